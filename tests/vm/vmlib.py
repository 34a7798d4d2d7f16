"""What the VM tests share: a Debian 12 image with systemd, made with
mmdebstrap and kept in the build folder; a qemu machine booted from it with
no network, a command agent on ttyS0 and NIXO's line on ttyS1, both unix
sockets read byte by byte; power cuts (SIGKILL of qemu) and serial BREAKs.

The image is made once for each package list and guest files (its key) and
copied afresh for each test run, so a run never sees another's changes."""

import argparse
import base64
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import threading
import time

SUITE = "bookworm"
# Where the image's packages come from: this machine's own apt sources
# unless NIXO_VM_MIRROR names another (a mirror's address, a "deb ..." line
# or a sources file, as mmdebstrap takes them).
HOST_SOURCES = ["/etc/apt/sources.list", "/etc/apt/sources.list.d"]
# What the guest holds besides the essential packages: systemd as PID 1, a
# kernel for virtual machines, apt to install the package with, ps, and
# The package's dependencies and recommendations are not installed: apt
# takes them from the image's cache when the test installs the package, so
# the guest gets what the package declares and nothing more.
# The test's own tools: curl for the push example, nc to play its server.
PACKAGES = ["systemd", "systemd-sysv", "udev", "linux-image-cloud-amd64", "apt", "procps", "curl",
            "netcat-openbsd"]
# Raised whenever the way the image is made changes.
IMAGE_VERSION = 4
IMAGE_SIZE = "1G"
GUEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "guest")
HOSTNAME = "nixo-vm"


class VmError(Exception):
    pass


def log(text):
    print(text, flush=True)


class Phases:
    """Prints how long each phase of a test took, and the total."""

    def __init__(self):
        self.start = self.last = time.monotonic()

    def done(self, what):
        now = time.monotonic()
        log("-- %s: %.1f s" % (what, now - self.last))
        self.last = now

    def total(self):
        return time.monotonic() - self.start


# The image.

def mirrors():
    """The sources the image is made from, as mmdebstrap's MIRROR arguments."""
    chosen = os.environ.get("NIXO_VM_MIRROR")
    if chosen:
        return [chosen]
    found = []
    for place in HOST_SOURCES:
        if os.path.isdir(place):
            found += sorted(os.path.join(place, n) for n in os.listdir(place)
                            if n.endswith((".list", ".sources")))
        elif os.path.isfile(place):
            found.append(place)
    found = [f for f in found if any(line.strip() and not line.lstrip().startswith("#")
                                     for line in open(f, errors="replace"))]
    if not found:
        raise VmError("this machine has no apt sources (%s): name one with NIXO_VM_MIRROR"
                      % ", ".join(HOST_SOURCES))
    return found


def declared(deb):
    """What the package asks of the system it is installed on."""
    fields = ("Pre-Depends", "Depends", "Recommends")
    out = subprocess.run(["dpkg-deb", "-f", deb] + list(fields), check=True, capture_output=True,
                         text=True).stdout
    return out.strip()


def image_key(deb):
    digest = hashlib.sha256()
    digest.update(json.dumps([IMAGE_VERSION, SUITE, PACKAGES, declared(deb)]).encode())
    for source in mirrors():
        digest.update(source.encode())
        if os.path.isfile(source):
            with open(source, "rb") as f:
                digest.update(f.read())
    for name in sorted(os.listdir(GUEST)):
        digest.update(name.encode())
        with open(os.path.join(GUEST, name), "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()[:16]


def customize(root):
    """The test's own parts of the guest: the agent, a fixed machine id (no first-boot work) and a root file
    system mounted from /dev/vda."""
    def write(path, text, mode=0o644):
        path = os.path.join(root, path.lstrip("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)

    def copy(name, path, mode):
        with open(os.path.join(GUEST, name)) as f:
            write(path, f.read(), mode)

    copy("nixo-vm-agent", "/usr/local/sbin/nixo-vm-agent", 0o755)
    copy("nixo-vm-agent.service", "/etc/systemd/system/nixo-vm-agent.service", 0o644)
    write("/etc/fstab", "/dev/vda / ext4 rw,errors=remount-ro 0 1\n")
    write("/etc/hostname", HOSTNAME + "\n")
    write("/etc/hosts", "127.0.0.1 localhost\n127.0.1.1 %s\n" % HOSTNAME)
    write("/etc/machine-id", hashlib.md5(HOSTNAME.encode()).hexdigest() + "\n", 0o444)
    subprocess.run(["chroot", root, "systemctl", "enable", "--quiet", "nixo-vm-agent.service"],
                   check=True)
    # An initramfs with only the modules the root disk needs boots seconds
    # sooner under TCG than one with most of them.
    write("/etc/initramfs-tools/conf.d/nixo-vm", "MODULES=list\n")
    with open(os.path.join(root, "etc/initramfs-tools/modules"), "a") as f:
        f.write("virtio_pci\nvirtio_blk\n")
    subprocess.run(["chroot", root, "update-initramfs", "-u", "-k", "all"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def ensure_image(cache_dir, deb):
    """The cached image for the current key, made when missing. Returns its
    folder: root.ext4, vmlinuz, initrd.img. The image keeps its package
    lists, and its apt cache holds what installing `deb` with apt fetches
    (downloaded on the host, as the guest has no network)."""
    key = image_key(deb)
    folder = os.path.join(cache_dir, "image-" + key)
    if os.path.exists(os.path.join(folder, "ready")):
        log("image %s (cached)" % key)
        return folder
    os.makedirs(cache_dir, exist_ok=True)
    for old in os.listdir(cache_dir):
        if old.startswith("image-"):
            shutil.rmtree(os.path.join(cache_dir, old), ignore_errors=True)
    sources = mirrors()
    log("image %s: mmdebstrap %s from %s" % (key, SUITE, ", ".join(sources)))
    building = folder + ".part"
    root = os.path.join(building, "root")
    os.makedirs(building)
    # mmdebstrap's apt leaves recommendations out; the guest's, as any
    # Debian's, installs them.
    fetch = ('APT_CONFIG="$MMDEBSTRAP_APT_CONFIG" apt-get install --download-only --yes -q '
             '-o APT::Install-Recommends=true %s' % quote(os.path.abspath(deb)))
    with open(os.path.join(building, "mmdebstrap.log"), "w") as out:
        done = subprocess.run(["mmdebstrap", "--variant=essential", "--include=" + ",".join(PACKAGES),
                               "--skip=cleanup/apt",
                               "--customize-hook=rm -f \"$1\"/var/cache/apt/archives/*.deb",
                               "--customize-hook=" + fetch,
                               SUITE, root] + sources,
                              stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise VmError("mmdebstrap failed, see %s/mmdebstrap.log" % building)
    customize(root)
    boot = os.path.join(root, "boot")
    kernels = sorted(n for n in os.listdir(boot) if n.startswith("vmlinuz-"))
    if not kernels:
        raise VmError("the image has no kernel")
    version = kernels[-1][len("vmlinuz-"):]
    shutil.copy(os.path.join(boot, "vmlinuz-" + version), os.path.join(building, "vmlinuz"))
    shutil.copy(os.path.join(boot, "initrd.img-" + version), os.path.join(building, "initrd.img"))
    subprocess.run(["mkfs.ext4", "-q", "-F", "-L", HOSTNAME, "-d", root,
                    os.path.join(building, "root.ext4"), IMAGE_SIZE], check=True)
    shutil.rmtree(root)
    open(os.path.join(building, "ready"), "w").close()
    os.rename(building, folder)
    return folder


def copy_image(image, path, files=()):
    """A fresh copy of the image's disk at `path`, with each (host file,
    guest path) of `files` written into it (debugfs: no mount needed)."""
    subprocess.run(["cp", "--sparse=always", os.path.join(image, "root.ext4"), path], check=True)
    for host, guest in files:
        done = subprocess.run(["debugfs", "-w", "-R", "write %s %s" % (host, guest), path],
                              capture_output=True, text=True)
        if done.returncode != 0 or "rror" in done.stderr:
            raise VmError("debugfs could not write %s: %s" % (guest, done.stderr))


def qemu_runs():
    """Why qemu cannot run here, or None."""
    if not shutil.which("qemu-system-x86_64"):
        return "qemu-system-x86_64 is not installed"
    try:
        probe = subprocess.Popen(["qemu-system-x86_64", "-accel", "tcg", "-nodefaults",
                                  "-display", "none", "-machine", "none", "-S"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
    except OSError as e:
        return "qemu-system-x86_64 cannot be started: %s" % e
    time.sleep(1)
    if probe.poll() is not None:
        return "qemu-system-x86_64 ends at once: %s" % probe.stdout.read().decode(errors="replace")
    probe.kill()
    probe.wait()
    return None


# The machine.

class Stream:
    """One socket read by a thread of its own into a growing buffer."""

    def __init__(self, sock, log_path):
        self.sock = sock
        self.data = bytearray()
        self.cond = threading.Condition()
        self.closed = False
        self.log = open(log_path, "ab")
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            with self.cond:
                if not chunk:
                    self.closed = True
                    self.cond.notify_all()
                    return
                self.data += chunk
                self.log.write(chunk)
                self.log.flush()
                self.cond.notify_all()

    def send(self, data):
        self.sock.sendall(data)

    def mark(self):
        with self.cond:
            return len(self.data)

    def since(self, mark):
        with self.cond:
            return bytes(self.data[mark:])

    def wait(self, test, timeout, what):
        """Waits until test(bytes so far) gives something true; returns it."""
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                found = test(self.data)
                if found:
                    return found
                left = end - time.monotonic()
                if left <= 0 or self.closed:
                    raise VmError("%s: not within %.0f s%s" % (what, timeout,
                                                               " (the line closed)" if self.closed else ""))
                self.cond.wait(min(left, 0.5))

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
        self.log.close()


class Line:
    """NIXO's serial line as a visitor's terminal has it: bytes out, bytes in."""

    def __init__(self, stream):
        self.stream = stream
        # When a key was last sent (NIXO's idle banner starts ten seconds
        # after the last key).
        self.last_send = 0.0

    def mark(self):
        return self.stream.mark()

    def since(self, mark):
        return self.stream.since(mark)

    def send(self, keys, gap=0.0):
        data = keys.encode("latin-1") if isinstance(keys, str) else keys
        self.last_send = time.monotonic()
        if gap <= 0:
            self.stream.send(data)
            return
        for byte in data:
            self.stream.send(bytes([byte]))
            time.sleep(gap)

    def wait_for(self, text, mark, timeout, what=None):
        """Waits until `text` has arrived after `mark`; returns the offset
        just past it."""
        needle = text.encode("latin-1") if isinstance(text, str) else text

        def found(data):
            at = data.find(needle, mark)
            return at + len(needle) if at >= 0 else None

        return self.stream.wait(found, timeout, what or "%r on the line" % needle)

    def settle(self, quiet=0.5, timeout=20):
        """Waits until nothing has arrived for `quiet` seconds."""
        end = time.monotonic() + timeout
        seen = self.mark()
        while time.monotonic() < end:
            time.sleep(quiet)
            now = self.mark()
            if now == seen:
                return
            seen = now
        raise VmError("the line never went quiet")


class Machine:
    """One boot of the image's copy `disk`: qemu with the agent on ttyS0,
    NIXO's line on ttyS1, the kernel's console in a file (ttyS2)."""

    def __init__(self, image, disk, work, accel):
        self.image = image
        self.disk = disk
        self.work = work
        self.accel = accel
        self.qemu = None
        self.next_id = 0

    def path(self, name):
        return os.path.join(self.work, name)

    def command(self):
        accel = ["-accel", "kvm", "-cpu", "host"] if self.accel == "kvm" else \
                ["-accel", "tcg,thread=multi", "-cpu", "max"]
        cmdline = "root=/dev/vda rw console=ttyS2 quiet loglevel=4 systemd.show_status=false"
        sockets = []
        for name in ("control", "line"):
            sockets += ["-chardev", "socket,id=%s,path=%s,server=on,wait=on" % (name, self.path(name + ".sock")),
                        "-serial", "chardev:" + name]
        return (["qemu-system-x86_64"] + accel +
                ["-m", "1024", "-smp", "4", "-nodefaults", "-no-user-config", "-display", "none",
                 "-no-reboot", "-nic", "none",
                 "-kernel", os.path.join(self.image, "vmlinuz"),
                 "-initrd", os.path.join(self.image, "initrd.img"),
                 "-append", cmdline,
                 "-drive", "file=%s,format=raw,if=virtio,cache=writeback" % self.disk] +
                sockets +
                ["-chardev", "file,id=console,path=%s" % self.path("console.log"), "-serial", "chardev:console",
                 "-qmp", "unix:%s,server=on,wait=off" % self.path("qmp.sock")])

    def _connect(self, name, timeout=20):
        path = self.path(name)
        end = time.monotonic() + timeout
        while True:
            if self.qemu.poll() is not None:
                raise VmError("qemu ended (status %d): %s" % (self.qemu.returncode, self.qemu_output()))
            try:
                sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                sock.connect(path)
                return sock
            except OSError:
                sock.close()
                if time.monotonic() > end:
                    raise VmError("qemu never opened " + path)
                time.sleep(0.02)

    def qemu_output(self):
        try:
            with open(self.path("qemu.log"), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def start(self):
        for name in ("control.sock", "line.sock", "qmp.sock"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        self.started = time.monotonic()
        with open(self.path("qemu.log"), "ab") as out:
            self.qemu = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT)
        # qemu waits for each serial socket in turn before the machine runs.
        self.control = Stream(self._connect("control.sock"), self.path("control.log"))
        self.line = Line(Stream(self._connect("line.sock"), self.path("line.log")))
        self.qmp = None
        return self

    def wait_agent(self, timeout):
        self.control.wait(lambda d: b"@@READY" in d, timeout, "the agent on ttyS0")

    def run(self, script, timeout=60):
        """Runs `script` with bash in the VM; returns (status, output)."""
        self.next_id += 1
        ident = self.next_id
        mark = self.control.mark()
        self.control.send(b"%d %s\n" % (ident, base64.b64encode(script.encode())))
        pattern = re.compile(rb"@@END %d (\d+) (\d+) ([A-Za-z0-9+/=]*)\r?\n" % ident)

        def answered(data):
            return pattern.search(data, mark)

        found = self.control.wait(answered, timeout, "the VM's answer to %r" % script[:60])
        status, length, out = int(found.group(1)), int(found.group(2)), found.group(3)
        if len(out) != length:
            raise VmError("the VM's answer to %r came back damaged" % script[:60])
        return status, base64.b64decode(out).decode(errors="replace")

    def check(self, script, timeout=60):
        status, out = self.run(script, timeout)
        if status != 0:
            raise VmError("in the VM, %r: status %d: %s" % (script, status, out.strip()))
        return out

    def _qmp(self, command, **arguments):
        if self.qmp is None:
            sock = self._connect("qmp.sock")
            self.qmp = sock.makefile("rwb")
            self.qmp.readline()
            self._qmp("qmp_capabilities")
        self.qmp.write(json.dumps({"execute": command, "arguments": arguments}).encode() + b"\n")
        self.qmp.flush()
        while True:
            reply = json.loads(self.qmp.readline())
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise VmError("qemu refused %s: %s" % (command, reply["error"]))

    def send_break(self):
        """A serial BREAK on NIXO's line."""
        self._qmp("chardev-send-break", id="line")

    def power_cut(self):
        """SIGKILL of qemu: the guest's page cache is gone with it."""
        os.kill(self.qemu.pid, signal.SIGKILL)
        self.qemu.wait()
        # What qemu sent before it died is still to be read.
        for stream in (self.control, self.line.stream):
            stream.thread.join(5)
        self._close()

    def shutdown(self, timeout=60):
        """A clean power-off through systemd."""
        try:
            self.run("systemctl poweroff --no-block", timeout=10)
        except VmError:
            pass
        try:
            self.qemu.wait(timeout)
        except subprocess.TimeoutExpired:
            self.qemu.kill()
            self.qemu.wait()
            raise VmError("the VM did not power off within %d s" % timeout)
        finally:
            self._close()

    def stop(self):
        """Ends qemu whatever state it is in (for cleaning up)."""
        if self.qemu is not None and self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait()
        self._close()

    def _close(self):
        for stream in (getattr(self, "control", None), getattr(getattr(self, "line", None), "stream", None)):
            if stream is not None:
                stream.close()
        if getattr(self, "qmp", None) is not None:
            try:
                self.qmp.close()
            except OSError:
                pass
            self.qmp = None


def boot(image, disk, work, accel, timeout):
    """Starts a machine and waits for its agent. `accel` "auto" tries KVM
    first with a short timeout and falls back to TCG (and remembers, beside
    the image, that KVM did not boot it); returns (machine, the accelerator
    that booted)."""
    verdict = os.path.join(image, "kvm-does-not-boot")
    tries = ["kvm", "tcg"] if accel == "auto" else [accel]
    if accel == "auto" and (not os.access("/dev/kvm", os.R_OK | os.W_OK) or os.path.exists(verdict)):
        tries = ["tcg"]
    for i, kind in enumerate(tries):
        last = i == len(tries) - 1
        machine = Machine(image, disk, work, kind).start()
        try:
            machine.wait_agent(timeout if last else 20)
            return machine, kind
        except VmError:
            machine.stop()
            if last:
                raise VmError("the VM did not boot (%s); its console: %s" % (kind, console_tail(work)))
            log("KVM did not boot within 20 s: on with TCG")
            open(verdict, "w").close()
    raise VmError("no accelerator to try")


def console_tail(work):
    try:
        with open(os.path.join(work, "console.log"), errors="replace") as f:
            return f.read()[-1500:]
    except OSError:
        return "(none)"


def quote(text):
    """`text` as one word for the guest's shell."""
    return "'" + text.replace("'", "'\\''") + "'"


# The kiosk, as the README sets it up on NIXO's line.

UNIT = "nixo@ttyS1.service"
DESK = "/var/lib/nixo/ttyS1"
OWNER = "Ann Example"
TITLE = "Desk-side message taker"
MAIN = "Take a Message"
# The README's drop-in for a kiosk on a serial line: the terminal's type
# and 7-bit bytes, its size (a serial line reports 0 x 0) and its speed.
DROPIN = "line"
KIOSK_DROPIN = ("[Service]\nEnvironment=TERM=vt220 LANG=C\nTTYRows=25\nTTYColumns=80\n"
                "ExecStartPre=+stty -F /dev/%I 9600\n")


def put_dropin(vm, name, text):
    """The drop-in `name`.conf of the unit, written as the README writes
    it (tee) and read at once."""
    path = "/etc/systemd/system/%s.d/%s.conf" % (UNIT, name)
    vm.check("mkdir -p %s && printf %%s %s | tee %s >/dev/null && systemctl daemon-reload"
             % (os.path.dirname(path), quote(text), path))


def setup_kiosk(vm, deb):
    """The README's kiosk set-up on a serial line, command for command."""
    folder, name = os.path.split(deb)
    vm.check("cd %s && DEBIAN_FRONTEND=noninteractive apt install --yes ./%s" % (quote(folder), quote(name)),
             timeout=300)
    put_dropin(vm, DROPIN, KIOSK_DROPIN)
    vm.check("runuser -u nixo -- nixo-setup --owner %s %s" % (quote(OWNER), DESK))
    vm.check("systemctl enable --now %s" % UNIT)
    # The set-up on the disk, as it would be long before any power cut (the
    # drop-in and the unit's links are written without a sync).
    vm.check("sync")


def wait_title(vm, mark, timeout=5.0):
    """Seconds from now until the title (then the main screen) arrives
    after `mark`."""
    start = time.monotonic()
    at = vm.line.wait_for(TITLE, mark, timeout, "the title")
    took = time.monotonic() - start
    vm.line.wait_for(MAIN, at, 10, "the main screen after the title")
    return took


def at_main_screen(vm):
    """Makes sure that the main screen stands, waiting for a choice. When
    no key has been sent for a while the idle banner may be running (or
    about to), and the next key would only end it: a key that chooses
    nothing goes first, ending the banner or shown for a second."""
    if time.monotonic() - vm.line.last_send > 5:
        vm.line.send("X")
        vm.line.settle(quiet=1.3)
    else:
        vm.line.settle(quiet=0.7)


def choose_with_password(vm, key, password, expect, timeout=20):
    """`key` on the main screen, then `password` and Enter at the password
    box; waits for `expect`, and returns where the key was sent."""
    at_main_screen(vm)
    mark = vm.line.mark()
    vm.line.send(key)
    vm.line.settle(quiet=1.0)
    vm.line.send(password + "\r")
    if expect:
        vm.line.wait_for(expect, mark, timeout)
    return mark


def arguments():
    """The options every VM test takes: the package, the build folder (the
    image is kept in its vm/) and the accelerator."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                        "..", "..", "build"))
    parser.add_argument("--accel", default=os.environ.get("NIXO_VM_ACCEL", "auto"),
                        choices=("auto", "kvm", "tcg"))
    return parser
