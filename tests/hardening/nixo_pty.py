"""The real nixo in a pseudo-terminal of 80 x 25, and a desk's data file as
the store reads it back (through dump_desk). Shared by the crash fault test
and the refusal test."""

import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import termios
import time


class Nixo:
    """One nixo process on its own pseudo-terminal."""

    def __init__(self, program, data_dir, env=None):
        """env: variables to set besides NIXO, TERM=xterm and PATH (or to
        replace them)."""
        env_extra = env or {}
        pid, fd = pty.fork()
        if pid == 0:
            try:
                # The size is set before the program looks at it.
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                env = {"NIXO": data_dir, "TERM": "xterm", "PATH": "/usr/bin:/bin"}
                env.update(env_extra)
                os.execve(program, [program], env)
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd
        self.output = b""
        self.status = None

    def send(self, keys):
        os.write(self.fd, keys.encode("latin-1") if isinstance(keys, str) else keys)

    def read(self, seconds):
        """Takes what the program wrote within `seconds`; False once it has
        closed the terminal."""
        ready, _, _ = select.select([self.fd], [], [], max(0.0, seconds))
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        self.output += data
        return bool(data)

    def wait_for(self, text, timeout=15.0):
        """Reads until the output since the last mark() holds `text`."""
        needle = text.encode("utf-8")
        end = time.monotonic() + timeout
        while needle not in self.output[self.mark_at:]:
            left = end - time.monotonic()
            if left <= 0 or not self.read(min(left, 0.1)) and self.exited():
                raise TimeoutError("nixo never showed %r; it wrote at the end: %r"
                                   % (text, self.output[-400:]))

    mark_at = 0

    def mark(self):
        self.mark_at = len(self.output)

    def settle(self, quiet=0.15, timeout=10.0):
        """Reads until the program has written nothing for `quiet` seconds:
        it presents the screen only when it is about to wait for a key."""
        end = time.monotonic() + timeout
        last = len(self.output)
        quiet_since = time.monotonic()
        while time.monotonic() < end:
            if not self.read(0.02):
                return
            if len(self.output) != last:
                last = len(self.output)
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since >= quiet:
                return

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == 0:
                return False
            self.status = status
        return True

    def wait_exit(self, timeout=15.0):
        """The exit status once the program has ended (-signal when killed)."""
        end = time.monotonic() + timeout
        while not self.exited():
            if time.monotonic() > end:
                raise TimeoutError("nixo did not end; it wrote at the end: %r"
                                   % self.output[-400:])
            self.read(0.05)
        while self.read(0.01):
            pass
        os.close(self.fd)
        if os.WIFSIGNALED(self.status):
            return -os.WTERMSIG(self.status)
        return os.WEXITSTATUS(self.status)

    def kill(self):
        os.kill(self.pid, signal.SIGKILL)
        return self.wait_exit()


def setup_desk(setup, data_dir, owner="Crash Test"):
    subprocess.run([setup, "--owner", owner, data_dir], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)


def read_desk(dump, data_dir):
    """(LastRecord, [(status, stamp, (item1, ..., item7)), ...]) as the store
    reads the file back, or the store's refusal as a text."""
    done = subprocess.run([dump, data_dir], capture_output=True, text=True)
    lines = done.stdout.splitlines()
    if done.returncode != 0:
        return " ".join(lines) or done.stderr.strip()
    last = int(lines[0].split()[1])
    messages = []
    for line in lines[1:]:
        fields = line.split()
        items = tuple("" if f == "-" else bytes.fromhex(f).decode("latin-1")
                      for f in fields[4:11])
        messages.append((fields[2], fields[3], items))
    return last, messages
