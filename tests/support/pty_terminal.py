"""A program on a pseudo-terminal of its own (80 x 25): the terminal is its
controlling terminal and its standard input and output, and its standard
error unless that is kept apart; the test holds the other side, reads every
byte written and types keys. Also the desks the scripts use: made by
nixo-setup, and the data file as the store reads it back (through
dump_desk)."""

import fcntl
import os
import select
import struct
import subprocess
import termios
import time

ROWS, COLUMNS = 25, 80


def _take_terminal():
    # In the child, after setsid: standard input becomes the controlling
    # terminal, as a login shell's would be.
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class PtyTerminal:
    """One program on its own pseudo-terminal."""

    def __init__(self, argv, env, stderr=None):
        """env: the program's whole environment. stderr: subprocess.PIPE to
        keep standard error off the terminal."""
        master, slave = os.openpty()
        # The size is set before the program looks at it.
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.start_modes = termios.tcgetattr(slave)
        try:
            self.process = subprocess.Popen(
                argv, env=env, stdin=slave, stdout=slave,
                stderr=slave if stderr is None else stderr,
                start_new_session=True, preexec_fn=_take_terminal)
        finally:
            # Only the program holds its side: once it has ended, reading
            # the terminal fails, so an end is never waited out.
            os.close(slave)
        self.pid = self.process.pid
        self.fd = master
        self.output = b""
        self.status = None
        self.end_modes = None
        self.errors = b""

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
                raise TimeoutError("the program never showed %r; it wrote at the end: %r"
                                   % (text, self.output[-400:]))

    mark_at = 0

    def mark(self):
        self.mark_at = len(self.output)

    def settle(self, quiet=0.15, timeout=10.0):
        """Reads until the program has written nothing for `quiet` seconds:
        a screen program writes its update at once when it is about to wait
        for a key."""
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
            self.status = self.process.poll()
        return self.status is not None

    def wait_exit(self, timeout=15.0):
        """The exit status once the program has ended (-signal when killed),
        with all it wrote read; the terminal is closed then, its modes kept
        in end_modes and standard error, when kept apart, in errors."""
        end = time.monotonic() + timeout
        while not self.exited():
            if time.monotonic() > end:
                raise TimeoutError("the program did not end; it wrote at the end: %r"
                                   % self.output[-400:])
            self.read(0.05)
        while self.read(0.01):
            pass
        self.end_modes = termios.tcgetattr(self.fd)
        os.close(self.fd)
        if self.process.stderr:
            self.errors = self.process.stderr.read()
            self.process.stderr.close()
        return self.status

    def kill(self):
        self.process.kill()
        return self.wait_exit()


def nixo(program, data_dir, env=None):
    """nixo on the desk data_dir, with TERM=xterm and PATH; env: variables to
    set besides (or to replace those)."""
    environment = {"NIXO": data_dir, "TERM": "xterm", "PATH": "/usr/bin:/bin"}
    environment.update(env or {})
    return PtyTerminal([program], environment)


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
