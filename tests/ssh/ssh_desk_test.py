#!/usr/bin/env python3
"""A desk over SSH, with Debian's own sshd, set up as the README's guide "A
desk over SSH" says: the guide's wrapper and Match block are taken from the
README itself, so the test and the guide cannot part. Run as root (it makes
an account and starts sshd on a loopback port); elsewhere it skips (77).

- 20 visitors over ssh on real pseudo-terminals, all at once, leave five
  messages each, while the owner's console session (a local NIXO on a
  terminal of its own) watches the count grow, reads all messages and
  removes the deleted ones twice; afterwards the desk holds the 100
  messages once each, and the deleted ones are gone.
- ssh -L, -R, -D, -W, -N, a command, sftp and scp get no shell, run no
  command, move no file and open no forwarding.
- A visitor's connection killed mid-form, or ended by ssh's ~., leaves no
  process of the account behind within 5 s, and the desk as it was.
- The guide's other way in, a published key for a locked account, gets
  NIXO with the key and nothing without it.

The account, the sshd and every process of the account end with the test.

Usage: ssh_desk_test.py --bin BUILD/bin"""

import argparse
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import pty_terminal  # noqa: E402
import tmux_terminal  # noqa: E402

SKIP = 77
README = os.path.join(HERE, "..", "..", "README.md")
SSHD = "/usr/sbin/sshd"
VISITORS, MESSAGES_EACH = 20, 5
# The cursor comes back on at the name field of a fresh form.
CURSOR_SHOWN = b"\x1b[?25h"

failures = []
passed = []


def check(ok, what):
    print(("ok: " if ok else "FAILED: ") + what, flush=True)
    (passed if ok else failures).append(what)


# The guide, as the README gives it.

def guide_blocks():
    """(the wrapper, the Match block) from the README's "A desk over SSH"."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("### A desk over SSH\n"):]
    section = section[:re.search(r"\n##+ ", section[4:]).start() + 4]
    blocks = re.findall(r"```[a-z]*\n(.*?)```", section, re.S)
    wrapper = next(b for b in blocks if b.startswith("#!/bin/sh\n"))
    match = next(b for b in blocks if b.startswith("Match User desk\n"))
    return wrapper, match


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SshDesk:
    """The desk's account, its desk and an sshd of the test's own."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="nixo-ssh-")
        os.chmod(self.work, 0o755)
        self.user = "nxssh%d" % os.getpid()
        self.sshd = None
        self.made_user = False
        self.uid = None

    def set_up(self, bin_dir):
        # The programs in a folder the account may enter.
        self.bin = os.path.join(self.work, "bin")
        os.mkdir(self.bin)
        for name in ("nixo", "nixo-read", "nixo-setup"):
            shutil.copy(os.path.join(bin_dir, name), self.bin)
        self.home = os.path.join(self.work, "home")
        self.desk = os.path.join(self.home, "desk")
        self.shell = os.path.join(self.work, "nixo-desk-shell")
        wrapper, match = guide_blocks()
        with open(self.shell, "w") as f:
            f.write(wrapper.replace("/var/lib/nixo-desk/desk", self.desk)
                           .replace("/usr/bin/nixo", os.path.join(self.bin, "nixo")))
        os.chmod(self.shell, 0o755)
        subprocess.run(["useradd", "--system", "--create-home", "--home-dir", self.home,
                        "--shell", self.shell, self.user], check=True)
        self.made_user = True
        subprocess.run(["passwd", "-q", "-d", self.user], check=True)
        entry = pwd.getpwnam(self.user)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        self.as_account([os.path.join(self.bin, "nixo-setup"), "--owner", "Ssh Desk", self.desk])

        self.port = free_port()
        conf_d = os.path.join(self.work, "sshd_config.d")
        os.mkdir(conf_d)
        self.block = os.path.join(conf_d, "nixo-desk.conf")
        self.write_block(match)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                        os.path.join(self.work, "host_ed25519")], check=True)
        self.config = os.path.join(self.work, "sshd_config")
        with open(self.config, "w") as f:
            # The test's own place first (the first value wins), then
            # Debian's own configuration, including the desk's block.
            f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nPidFile %s\n"
                    "MaxStartups 50:30:200\n"
                    % (self.port, os.path.join(self.work, "host_ed25519"),
                       os.path.join(self.work, "sshd.pid")))
            f.write(debian_sshd_config().replace("/etc/ssh/sshd_config.d", conf_d))
        # sshd's privilege separation folder, which the service makes.
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        self.start_sshd()

    def write_block(self, match):
        with open(self.block, "w") as f:
            f.write(match.replace("Match User desk", "Match User " + self.user)
                         .replace("/usr/local/sbin/nixo-desk-shell", self.shell))

    def start_sshd(self):
        subprocess.run([SSHD, "-t", "-f", self.config], check=True)
        self.sshd_log = open(os.path.join(self.work, "sshd.log"), "ab")
        self.sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", self.config],
                                     stdin=subprocess.DEVNULL, stderr=self.sshd_log)
        deadline = time.monotonic() + 10
        while not listening(self.port):
            if self.sshd.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("sshd did not start: " + self.log())
            time.sleep(0.05)

    def log(self):
        try:
            with open(os.path.join(self.work, "sshd.log"), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return "(none)"

    def as_account(self, argv, **kwargs):
        return subprocess.run(["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid,
                               "--clear-groups"] + argv, check=True, stdin=subprocess.DEVNULL,
                              capture_output=True, **kwargs)

    def messages(self):
        out = self.as_account([os.path.join(self.bin, "nixo-read"), "--json", self.desk]).stdout
        return [json.loads(line) for line in out.decode().splitlines()]

    def data_file(self):
        with open(os.path.join(self.desk, "NIXO.DB"), "rb") as f:
            return f.read()

    def leftovers(self):
        return sorted(n for n in os.listdir(self.desk) if n.endswith(".part"))

    def processes(self):
        """(pid, command) of every process of the account."""
        found = []
        if self.uid is None:
            return found
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.stat("/proc/" + entry).st_uid != self.uid:
                    continue
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    found.append((int(entry), f.read().replace(b"\0", b" ").decode(errors="replace")))
            except OSError:
                pass
        return found

    def no_processes_within(self, seconds):
        deadline = time.monotonic() + seconds
        while self.processes() and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.processes()

    def ssh(self, *options, target=True):
        argv = ["ssh", "-F", "/dev/null", "-p", str(self.port), "-o", "StrictHostKeyChecking=no",
                "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o", "LogLevel=ERROR",
                "-o", "ConnectTimeout=10"] + list(options)
        return argv + (["%s@127.0.0.1" % self.user] if target else [])

    def visitor(self):
        """An ssh client on a real terminal of its own, asking for one."""
        env = {"TERM": "xterm", "PATH": "/usr/bin:/bin", "HOME": self.work}
        return pty_terminal.PtyTerminal(self.ssh("-tt"), env)

    def stop_sshd(self):
        if self.sshd is not None:
            self.sshd.terminate()
            try:
                self.sshd.wait(5)
            except subprocess.TimeoutExpired:
                self.sshd.kill()
                self.sshd.wait()
            self.sshd_log.close()
            self.sshd = None

    def close(self):
        self.stop_sshd()
        if self.made_user:
            for pid, _ in self.processes():
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            self.no_processes_within(5)
            subprocess.run(["userdel", self.user], check=False)
        shutil.rmtree(self.work, ignore_errors=True)


def debian_sshd_config():
    """The configuration the openssh-server package installs."""
    for path in ("/usr/share/openssh/sshd_config", "/etc/ssh/sshd_config"):
        if os.path.exists(path):
            with open(path) as f:
                return f.read()
    raise RuntimeError("no sshd_config of Debian's package")


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


# A visit over ssh.

def fill_form(t, name, company, phone, line):
    """Types the items of a form shown on t, up to the accept prompt."""
    for item in (name, company, phone, line, "", ""):
        t.send(item + "\r")
    t.wait_for("ccept")


def visit(desk, number, ready, go, results, pause):
    """A visitor who leaves five messages and leaves; what went wrong, if
    anything, goes into results[number]. Each says when it sees the main
    screen, and begins on go."""
    t = None
    try:
        t = desk.visitor()
        t.wait_for("Last Access", 60)
        ready.append(number)
        go.wait(120)
        time.sleep(0.1 * number)  # not all in step
        t.mark()
        t.send("T")
        t.wait_for(CURSOR_SHOWN.decode())
        for m in range(1, MESSAGES_EACH + 1):
            for item in ("visitor %02d" % number, "line %02d" % number, "555"):
                t.send(item + "\r")
                time.sleep(pause)
            t.send("note %d of visitor %02d\r\r\r" % (m, number))
            t.wait_for("ccept")
            t.mark()
            t.send("A")
            t.wait_for(CURSOR_SHOWN.decode())
            time.sleep(pause)
        t.send("\r")  # an empty name leaves the form
        t.wait_for("Last Access")
        t.send("\x1b")  # the exit: the connection ends
        status = t.wait_exit(15)
        results[number] = None if status == 0 else "ssh ended with %r" % status
    except Exception as e:  # noqa: BLE001 - told in the results
        results[number] = "%s: %s" % (type(e).__name__, e)
        if t is not None and not t.exited():
            t.kill()


def end_banner(console):
    """A key that ends the idle banner, if it runs (it is no choice)."""
    if "Selection" not in console.screen().row(23):
        console.type("x")
        console.wait_text("Last Access")


def visitors_and_the_owner(desk):
    """20 visitors at once over ssh; the owner's console session meanwhile
    sees the count grow and reads all messages twice, deleting two old ones
    each time."""
    console = tmux_terminal.Terminal(term="xterm-256color")
    try:
        console.run("exec setpriv --reuid=%d --regid=%d --clear-groups env NIXO=%s %s"
                    % (desk.uid, desk.gid, desk.desk, os.path.join(desk.bin, "nixo")))
        console.wait_text("Last Access")
        # Four old messages, which the two readings delete.
        console.type("T")
        console.wait_at(10, 31, "\u2592" + " " * 30 + "\u2592")
        for n in range(1, 5):
            for item in ("old note", "old %d" % n, "", "to be deleted", "", ""):
                console.type(item)
                console.key("Enter")
            console.wait_at(25, 26, "ccept")
            console.type("A")
            console.wait_at(10, 31, "\u2592" + " " * 30 + "\u2592")
        console.key("Enter")
        console.wait_text("4 New Messages")

        ready, go, results = [], threading.Event(), {}
        threads = [threading.Thread(target=visit, args=(desk, n, ready, go, results, 0.6),
                                    daemon=True)
                   for n in range(1, VISITORS + 1)]
        for th in threads:
            th.start()
        deadline = time.monotonic() + 60
        while len(ready) + len(results) < VISITORS and time.monotonic() < deadline:
            time.sleep(0.05)
        # A key that is no choice: the idle banner's ten seconds start
        # again, before any visitor has a message.
        console.type("x")
        go.set()

        def count(screen):
            found = re.search(r"(\d+) New Messages?", screen.row(5))
            return int(found.group(1)) if found else None

        def shows_more_than(n):
            return lambda s: (count(s) or 0) > n

        # Within the ten seconds before the idle banner, and with no key
        # pressed: the count comes from the desk's watch alone.
        try:
            seen = console.wait_for(shows_more_than(4), "a visitor's message counted", 7)
            console.wait_for(shows_more_than(count(seen)), "a further message counted", 4)
            check(True, "the console shows the new messages while the visitors type")
        except tmux_terminal.TerminalTimeout as e:
            check(False, "the console shows the new messages while the visitors type: %s" % e)

        during = []
        for first, second in (("Old 1", "Old 2"), ("Old 3", "Old 4")):
            end_banner(console)
            console.type("R")
            console.wait_at(12, 21, "   Password:\u2592")
            console.key("Enter")  # the desk's primary password is empty
            console.wait_text(first)
            console.type("D")
            console.wait_at(20, 41, "DELETED")
            console.type("N")
            console.wait_text(second)
            console.type("D")
            console.wait_at(20, 41, "DELETED")
            console.type("Q")
            console.wait_text("Last Access")
            during.append(VISITORS - len(results))
        check(min(during) > 0, "both removals were made while visitors typed (%s of them still "
              "did)" % during)

        for th in threads:
            th.join(120)
        end_banner(console)
        problems = {n: r for n, r in sorted(results.items()) if r}
        check(len(results) == VISITORS and not problems,
              "every visitor left five messages and ended (%s)" % (problems or "all did"))
        console.type("\x1b")
    finally:
        console.close()

    messages = desk.messages()
    left = sorted((m["from"], m["message"]) for m in messages)
    wanted = sorted(("Visitor %02d" % n, "note %d of visitor %02d" % (m, n))
                    for n in range(1, VISITORS + 1) for m in range(1, MESSAGES_EACH + 1))
    check(left == wanted, "the desk holds the 100 messages once each and nothing else (%d held; "
          "missing %s; extra %s)" % (len(left), sorted(set(wanted) - set(left))[:5],
                                     sorted(set(left) - set(wanted))[:5]))
    check(not desk.no_processes_within(5), "no process of the account is left after the visits")
    check(desk.leftovers() == [], "no .part file is left in the desk")


# What the account does not get.

class Target:
    """A loopback listener that counts the connections it is given: what a
    forwarding would reach."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.accepted = 0
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while self.running:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            self.accepted += 1
            try:
                conn.sendall(b"RELAYED\n")
            finally:
                conn.close()

    def close(self):
        self.running = False
        self.thread.join()
        self.sock.close()


def wait_listening(port, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if listening(port):
            return True
        time.sleep(0.05)
    return False


def talk(port, hello):
    """Connects, says hello and reads what comes back until the connection
    closes, or 3 s."""
    answer = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=3) as s:
            s.sendall(hello)
            while True:
                data = s.recv(1024)
                if not data:
                    break
                answer += data
    except OSError:
        pass
    return answer


def no_forwarding_no_command(desk):
    target = Target()
    clients = []
    try:
        def background(*options):
            p = subprocess.Popen(desk.ssh("-N", "-o", "ExitOnForwardFailure=yes", *options),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            clients.append(p)
            return p

        # -L: the client listens, the server opens nothing for it.
        local = free_port()
        background("-L", "%d:127.0.0.1:%d" % (local, target.port))
        check(wait_listening(local), "ssh -L listens on its own side")
        check(b"RELAYED" not in talk(local, b"ping"), "ssh -L relays nothing")

        # -R: the server listens nowhere.
        remote = free_port()
        reverse = background("-R", "%d:127.0.0.1:%d" % (remote, target.port))
        try:
            reverse.wait(15)
        except subprocess.TimeoutExpired:
            pass
        check(reverse.returncode not in (None, 0), "ssh -R is refused (%r)" % reverse.returncode)
        check(not listening(remote), "ssh -R opens no port on the server")

        # -D: a SOCKS request to the target is refused.
        dynamic = free_port()
        background("-D", "%d" % dynamic)
        check(wait_listening(dynamic), "ssh -D listens on its own side")
        request = (b"\x05\x01\x00" + b"\x05\x01\x00\x01" + socket.inet_aton("127.0.0.1")
                   + target.port.to_bytes(2, "big"))
        answer = talk(dynamic, request)
        # The method's answer (5 0), then a success would be 5 0 again.
        check(b"RELAYED" not in answer and answer[2:4] != b"\x05\x00",
              "ssh -D opens no connection (%r)" % answer)

        # -W: standard input and output to the target, refused.
        done = subprocess.run(desk.ssh("-W", "127.0.0.1:%d" % target.port), input=b"ping\n",
                              capture_output=True, timeout=30)
        check(done.returncode != 0 and b"RELAYED" not in done.stdout,
              "ssh -W is refused (%d, %r)" % (done.returncode, done.stderr[-200:]))

        # -N alone: a connection, and nothing run for it but sshd's own.
        background()
        time.sleep(2)
        others = [c for _, c in desk.processes() if not c.startswith("sshd")]
        check(others == [], "ssh -N runs nothing for the account (%s)" % others)
        check(target.accepted == 0, "no forwarding reached the target (%d)" % target.accepted)
    finally:
        for p in clients:
            p.kill()
            p.wait()
        target.close()

    # A command, with and without a terminal: NIXO, never the command.
    marker = os.path.join(desk.work, "marker")
    done = subprocess.run(desk.ssh() + ["touch %s; echo SHELL-RAN" % marker],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    check(done.returncode != 0 and b"SHELL-RAN" not in done.stdout,
          "ssh host command runs NIXO, which ends without a terminal (%d, %r)"
          % (done.returncode, done.stderr[-200:]))
    env = {"TERM": "xterm", "PATH": "/usr/bin:/bin", "HOME": desk.work}
    t = pty_terminal.PtyTerminal(desk.ssh("-tt") + ["touch %s; echo SHELL-RAN" % marker], env)
    t.wait_for("Last Access", 30)
    check(b"SHELL-RAN" not in t.output, "ssh -tt host command gets NIXO's main screen")
    # The owner's choices, over the network: told, with no password box.
    t.mark()
    asked_from = len(t.output)
    for choice in "RAPS":
        t.send(choice)
        t.wait_for("Not offered at this terminal")
        t.mark()
        t.wait_for("Last Access")  # the notice's second is over
        t.mark()
    check(b"Password:" not in t.output[asked_from:], "R, A, P and S over ssh show no password box")
    t.send("\x1b")
    check(t.wait_exit(15) == 0, "the visitor's exit ends the connection at once")
    check(not os.path.exists(marker), "no command ran: the marker file was not made")

    # Files: neither way.
    upload = os.path.join(desk.work, "upload")
    with open(upload, "w") as f:
        f.write("a file\n")
    secret = os.path.join(desk.desk, "NIXO.DB")
    got = os.path.join(desk.work, "got")
    remote = "%s@127.0.0.1" % desk.user
    base = ["-F", "/dev/null", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
            "-o", "BatchMode=yes", "-o", "LogLevel=ERROR", "-P", str(desk.port)]
    tries = {
        "sftp": ["sftp"] + base + ["-b", "-", remote],
        "scp up": ["scp"] + base + [upload, remote + ":sent"],
        "scp down": ["scp"] + base + [remote + ":" + secret, got],
        "scp -O up": ["scp", "-O"] + base + [upload, remote + ":sent"],
        "scp -O down": ["scp", "-O"] + base + [remote + ":" + secret, got],
    }
    batch = ("put %s sent\nget %s %s\nls\n" % (upload, secret, got)).encode()
    for what, argv in tries.items():
        done = subprocess.run(argv, input=batch if what == "sftp" else b"", capture_output=True,
                              timeout=30)
        check(done.returncode != 0, "%s fails (%r)" % (what, done.stderr[-200:]))
    check(not os.path.exists(os.path.join(desk.home, "sent")), "no file was sent to the account")
    check(not os.path.exists(got), "no file came from the account")
    check(not desk.no_processes_within(5), "nothing of the account is left running")


def ended_mid_form(desk):
    """A visitor's connection killed during a form, and one ended by ~.:
    nothing left, the desk as it was."""
    before = desk.data_file()
    for how in ("killed", "~."):
        t = desk.visitor()
        t.wait_for("Last Access", 30)
        t.mark()
        t.send("T")
        t.wait_for(CURSOR_SHOWN.decode())
        t.send("half a visit\rcompany\r")
        t.settle()
        if how == "killed":
            t.kill()
        else:
            t.send("\r~.")
            t.wait_exit(15)
        left = desk.no_processes_within(5)
        check(not left, "a connection %s mid-form leaves no process within 5 s (%s)" % (how, left))
        check(desk.data_file() == before, "a connection %s mid-form leaves the data file as it was"
              % how)
        check(desk.leftovers() == [], "a connection %s mid-form leaves no .part file" % how)


def published_key(desk):
    """The guide's other login: the password locked, a published key in
    authorized_keys with restrict,pty, the block without empty passwords."""
    key = os.path.join(desk.work, "nixo-desk")
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "nixo-desk", "-f", key],
                   check=True)
    ssh_dir = os.path.join(desk.home, ".ssh")
    os.makedirs(ssh_dir, mode=0o700, exist_ok=True)
    authorized = os.path.join(ssh_dir, "authorized_keys")
    with open(key + ".pub") as f, open(authorized, "w") as out:
        out.write("restrict,pty " + f.read())
    for path in (ssh_dir, authorized):
        os.chown(path, desk.uid, desk.gid)
    os.chmod(authorized, 0o600)
    subprocess.run(["passwd", "-q", "-l", desk.user], check=True)
    _, match = guide_blocks()
    desk.write_block("".join(line for line in match.splitlines(True)
                             if "PermitEmptyPasswords" not in line)
                     .replace("PasswordAuthentication yes", "PasswordAuthentication no"))
    desk.stop_sshd()
    desk.start_sshd()

    refused = subprocess.run(desk.ssh("-o", "PubkeyAuthentication=no") + ["true"],
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    check(refused.returncode == 255 and b"Permission denied" in refused.stderr,
          "without the key the account is refused (%r)" % refused.stderr[-200:])
    with_key = ["-i", key, "-o", "IdentitiesOnly=yes"]
    env = {"TERM": "xterm", "PATH": "/usr/bin:/bin", "HOME": desk.work}
    marker = os.path.join(desk.work, "key-marker")
    t = pty_terminal.PtyTerminal(desk.ssh("-tt", *with_key) + ["touch " + marker], env)
    t.wait_for("Last Access", 30)
    t.send("\x1b")
    check(t.wait_exit(15) == 0, "the published key gets NIXO, and its exit ends the connection")
    done = subprocess.run(desk.ssh(*with_key) + ["touch " + marker], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)
    check(done.returncode != 0 and not os.path.exists(marker),
          "with the key, a command runs NIXO, never the command (%r)" % done.stderr[-200:])
    check(not desk.no_processes_within(5), "nothing of the account is left after the key logins")


def main():
    # A stop ends the test through its clean-up: sshd, the account's
    # processes and the account go with it.
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("skipped: the SSH test makes an account and starts sshd, as root")
        return SKIP
    for needed in (SSHD, shutil.which("ssh"), shutil.which("sftp"), shutil.which("scp"),
                   shutil.which("setpriv"), shutil.which("tmux")):
        if not needed or not os.path.exists(needed):
            print("skipped: openssh-server, openssh-client, util-linux and tmux are needed")
            return SKIP
    desk = SshDesk()
    try:
        desk.set_up(os.path.abspath(args.bin))
        started = time.monotonic()
        no_forwarding_no_command(desk)
        ended_mid_form(desk)
        visitors_and_the_owner(desk)
        published_key(desk)
        print("the SSH test took %.0f s" % (time.monotonic() - started))
    except Exception:
        print("sshd's log:\n" + desk.log())
        raise
    finally:
        desk.close()
    print("ssh: %d passed, %d failed" % (len(passed), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
