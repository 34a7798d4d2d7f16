#!/usr/bin/env python3
"""Terminal figures of nixo, set beside a naive reference program.

Runs the real nixo in a pseudo-terminal (80 x 25, TERM=xterm-256color) on a
desk made by nixo-setup in a temporary folder, and naive_reference (a tight
keyboard poll and a full repaint on every change) on the same desk's pictures,
and prints, for both and with their ratios, measured in the same run:

  - CPU used while idle: on the main screen before the idle banner (which
    starts after 10 s), and with the banner running;
  - bytes sent to the terminal for one character typed into a field of the
    message form, and for one step of the banner;
  - the time from a key written to its echo read back (median, 99th percentile);
  - the time from fork to the title picture complete on the screen.

A second yardstick, curses_echo (a plain blocking ncurses echo program), has
its key-to-echo time measured in the same run and set beside nixo's.

The last thing printed is a Markdown table. Benchmarks are figures, not tests:
the script ends with status 0 whatever the figures are (2 when it cannot run
at all, e.g. a program is missing).

usage: bench/terminal_bench.py [--build DIR] [--idle SECONDS] [--samples N] [--starts N]
"""

import argparse
import codecs
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLUMNS = 25, 80
BANNER_AFTER = 10.0      # nixo starts the idle banner after this long without a key
QUIET = 0.030            # no output for this long: the program has finished its update
BURST_GAP = 0.050        # output further apart than this belongs to another banner step

# The form's fields, as nixo's message form places them: (row, column of the
# left bracket, length). Items 4 to 6 are the long message lines.
ITEM1 = (10, 31, 30)
LONG_LINES = [(15, 7, 66), (16, 7, 66), (17, 7, 66)]


# --- a small terminal emulator: enough of xterm for what ncurses sends ----

TOKEN = re.compile(r"""
    \x1b\[(?P<params>[0-?]*)(?P<inter>[\x20-/]*)(?P<final>[@-~])
  | \x1b\][^\x07\x1b]*(?:\x07|\x1b\\)
  | \x1b(?P<designate>[()*+])(?P<charset>.)
  | \x1b(?P<esc>[^\[\]()*+])
  | (?P<control>[\x00-\x1a\x1c-\x1f\x7f])
  | (?P<text>[^\x00-\x1f\x7f]+)
""", re.X | re.S)

# The DEC line-drawing set, for "ESC ( 0".
DEC_GRAPHICS = str.maketrans("`afgjklmnopqrstuvwxyz{|}~",
                             "◆▒°±┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·")


class Terminal:
    """The cells of an 80 x 25 xterm fed with bytes; colours are not kept."""

    def __init__(self):
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.held = ""
        self.reset()

    def reset(self):
        self.cells = [[" "] * COLUMNS for _ in range(ROWS)]
        self.row = self.col = 0
        self.wrap = False         # column 80 written: the next character wraps
        self.autowrap = True
        self.insert = False
        self.top, self.bottom = 0, ROWS - 1
        self.saved = (0, 0)
        self.graphics = False
        self.last = " "

    def text(self, row):
        """Row `row` (1-based) as a string."""
        return "".join(self.cells[row - 1])

    def cell(self, row, column):
        return self.cells[row - 1][column - 1]

    def feed(self, data):
        text = self.held + self.decoder.decode(data)
        self.held = ""
        pos = 0
        while pos < len(text):
            m = TOKEN.match(text, pos)
            if m is None:
                if len(text) - pos < 64:
                    self.held = text[pos:]   # a sequence cut off by the read
                    return
                pos += 1                     # not a sequence after all
                continue
            pos = m.end()
            if m.group("text") is not None:
                self.put(m.group("text"))
            elif m.group("final") is not None:
                self.csi(m.group("params"), m.group("inter"), m.group("final"))
            elif m.group("designate") is not None:
                if m.group("designate") == "(":
                    self.graphics = m.group("charset") == "0"
            elif m.group("esc") is not None:
                self.escape(m.group("esc"))
            elif m.group("control") is not None:
                self.control(m.group("control"))

    def put(self, run):
        if self.graphics:
            run = run.translate(DEC_GRAPHICS)
        self.last = run[-1]
        while run:
            if self.wrap:
                self.wrap = False
                if self.autowrap:
                    self.col = 0
                    self.linefeed()
            line = self.cells[self.row]
            n = min(len(run), COLUMNS - self.col)
            if self.insert:
                line[self.col:self.col] = list(run[:n])
                del line[COLUMNS:]
            else:
                line[self.col:self.col + n] = list(run[:n])
            self.col += n
            run = run[n:]
            if self.col >= COLUMNS:
                self.col = COLUMNS - 1
                self.wrap = True
                if not self.autowrap:
                    run = ""

    def linefeed(self):
        if self.row == self.bottom:
            self.scroll_up(1)
        elif self.row < ROWS - 1:
            self.row += 1

    def scroll_up(self, n, top=None):
        top = self.top if top is None else top
        for _ in range(n):
            del self.cells[top]
            self.cells.insert(self.bottom, [" "] * COLUMNS)

    def scroll_down(self, n, top=None):
        top = self.top if top is None else top
        for _ in range(n):
            del self.cells[self.bottom]
            self.cells.insert(top, [" "] * COLUMNS)

    def control(self, c):
        if c == "\r":
            self.col, self.wrap = 0, False
        elif c in "\n\x0b\x0c":
            self.wrap = False
            self.linefeed()
        elif c == "\b":
            self.col, self.wrap = max(0, self.col - 1), False
        elif c == "\t":
            self.col = min(COLUMNS - 1, (self.col // 8 + 1) * 8)

    def escape(self, c):
        if c == "7":
            self.saved = (self.row, self.col)
        elif c == "8":
            self.row, self.col = self.saved
            self.wrap = False
        elif c == "M":
            if self.row == self.top:
                self.scroll_down(1)
            elif self.row > 0:
                self.row -= 1
        elif c == "D":
            self.linefeed()
        elif c == "E":
            self.col = 0
            self.linefeed()
        elif c == "c":
            self.reset()

    def csi(self, params, inter, final):
        private = params.startswith(("?", ">", "=", "<"))
        values = [int(p) if p.isdigit() else 0 for p in params.lstrip("?>=<").split(";")]
        first = values[0]
        n = max(1, first)
        if inter:
            return                          # cursor shape and the like
        if private:
            if final in "hl":
                on = final == "h"
                for v in values:
                    if v == 7:
                        self.autowrap = on
                    elif v in (47, 1047, 1049) and on:
                        self.cells = [[" "] * COLUMNS for _ in range(ROWS)]
            return
        line = self.cells[self.row]
        if final in "Hf":
            self.row = min(ROWS, max(1, first)) - 1
            self.col = min(COLUMNS, max(1, values[1] if len(values) > 1 else 1)) - 1
        elif final == "A":
            self.row = max(0, self.row - n)
        elif final == "B":
            self.row = min(ROWS - 1, self.row + n)
        elif final == "C":
            self.col = min(COLUMNS - 1, self.col + n)
        elif final == "D":
            self.col = max(0, self.col - n)
        elif final == "E":
            self.row, self.col = min(ROWS - 1, self.row + n), 0
        elif final == "F":
            self.row, self.col = max(0, self.row - n), 0
        elif final in "G`":
            self.col = min(COLUMNS, n) - 1
        elif final == "d":
            self.row = min(ROWS, n) - 1
        elif final == "K":
            if first == 0:
                line[self.col:] = [" "] * (COLUMNS - self.col)
            elif first == 1:
                line[:self.col + 1] = [" "] * (self.col + 1)
            else:
                line[:] = [" "] * COLUMNS
        elif final == "J":
            if first == 0:
                line[self.col:] = [" "] * (COLUMNS - self.col)
                for r in range(self.row + 1, ROWS):
                    self.cells[r] = [" "] * COLUMNS
            elif first == 1:
                line[:self.col + 1] = [" "] * (self.col + 1)
                for r in range(self.row):
                    self.cells[r] = [" "] * COLUMNS
            else:
                self.cells = [[" "] * COLUMNS for _ in range(ROWS)]
        elif final == "X":
            end = min(COLUMNS, self.col + n)
            line[self.col:end] = [" "] * (end - self.col)
        elif final == "@":
            line[self.col:self.col] = [" "] * n
            del line[COLUMNS:]
        elif final == "P":
            del line[self.col:self.col + n]
            line.extend([" "] * (COLUMNS - len(line)))
        elif final == "L":
            if self.top <= self.row <= self.bottom:
                self.scroll_down(min(n, self.bottom - self.row + 1), top=self.row)
        elif final == "M":
            if self.top <= self.row <= self.bottom:
                self.scroll_up(min(n, self.bottom - self.row + 1), top=self.row)
        elif final == "S":
            self.scroll_up(n)
        elif final == "T":
            self.scroll_down(n)
        elif final == "b":
            self.put(self.last * n)
            return
        elif final == "r":
            self.top = max(1, first) - 1
            self.bottom = (values[1] if len(values) > 1 and values[1] else ROWS) - 1
            self.row = self.col = 0
        elif final in "hl":
            if 4 in values:
                self.insert = final == "h"
            return
        elif final == "s":
            self.saved = (self.row, self.col)
        elif final == "u":
            self.row, self.col = self.saved
        else:
            return                          # colours, reports and the rest
        self.wrap = False


# --- pictures: what the title and the main screen must show ---------------

def picture_rows(path):
    """The 25 rows of a picture file's characters, as the terminal shows
    them; None for a cell whose glyph is a control code's (not compared)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 7 or data[0] != 253:
        raise SystemExit(f"{path}: not a picture file")
    offset, length = struct.unpack_from("<HH", data, 3)
    screen = bytearray(b" \x07" * (ROWS * COLUMNS))
    screen[offset:offset + length] = data[7:7 + length]
    rows = []
    for r in range(ROWS):
        row = []
        for c in range(COLUMNS):
            ch = screen[(r * COLUMNS + c) * 2]
            if ch == 0:
                row.append(" ")
            elif ch < 32 or ch == 127:
                row.append(None)
            else:
                row.append(bytes([ch]).decode("cp437"))
        rows.append(row)
    return rows


def shows(term, rows, first, last):
    """Whether rows first..last (1-based) of the terminal show the picture."""
    for r in range(first, last + 1):
        expected = rows[r - 1]
        actual = term.cells[r - 1]
        for e, a in zip(expected, actual):
            if e is not None and e != a:
                return False
    return True


# --- a program in a pseudo-terminal ---------------------------------------

def cpu_seconds(pid):
    """utime + stime of the process, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Session:
    def __init__(self, argv, env):
        self.term = Terminal()
        self.total = 0               # bytes read from the terminal so far
        self.log = []                # (time, bytes) of every read, when logging
        self.logging = False
        self.forked = time.monotonic()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.alive = True
        os.set_blocking(fd, False)

    def read(self, timeout):
        """Reads what has come within `timeout` seconds; the time of the read
        (None when nothing came)."""
        if not self.alive:
            time.sleep(max(0.0, timeout))
            return None
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return None
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return None
        except OSError:              # the program has ended
            self.alive = False
            return None
        when = time.monotonic()
        if not data:
            self.alive = False
            return None
        self.total += len(data)
        if self.logging:
            self.log.append((when, len(data)))
        self.term.feed(data)
        return when

    def until(self, done, timeout):
        """Reads until done() holds; the time of the read that made it hold,
        or None after `timeout` seconds."""
        end = time.monotonic() + timeout
        if done():
            return time.monotonic()
        while time.monotonic() < end:
            when = self.read(end - time.monotonic())
            if when is not None and done():
                return when
            if not self.alive:
                return None
        return None

    def quiet(self, quiet=QUIET, timeout=5.0):
        """Reads until nothing has come for `quiet` seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.read(quiet) is None:
                return True
        return False

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.read(end - time.monotonic())

    def write(self, text):
        """Sends keys; the time just before they went."""
        sent = time.monotonic()
        os.write(self.fd, text.encode())
        return sent

    def cpu(self):
        return cpu_seconds(self.pid)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        end = time.monotonic() + 3.0
        while time.monotonic() < end:
            self.read(0.02)          # the goodbye must not block on a full pty
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                break
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


# --- the figures ----------------------------------------------------------

class Program:
    def __init__(self, name, argv, env, pictures):
        self.name, self.argv, self.env, self.pictures = name, argv, env, pictures

    def start(self):
        return Session(self.argv, self.env)

    def start_on_main_screen(self):
        s = self.start()
        main = self.pictures["main"]
        if s.until(lambda: shows(s.term, main, 6, 21), 10.0) is None:
            s.close()
            raise RuntimeError(f"{self.name}: the main screen did not come up")
        s.quiet()
        return s


def measure_start_up(program, starts):
    title = program.pictures["title"]
    times = []
    for _ in range(starts):
        s = program.start()
        when = s.until(lambda: shows(s.term, title, 1, ROWS), 10.0)
        s.close()
        if when is None:
            raise RuntimeError(f"{program.name}: the title picture did not come up")
        times.append((when - s.forked) * 1000.0)
    return times


def banner_showing(term):
    return any("Velmora" in term.text(r) for r in range(1, 23))


def bursts(log):
    """The reads grouped into bursts of output, one per screen update."""
    groups = []
    last = None
    for when, n in log:
        if last is None or when - last > BURST_GAP:
            groups.append(0)
        groups[-1] += n
        last = when
    return groups


def measure_idle(program, idle):
    """CPU share of one core on the main screen before the banner, and with
    the banner running; the bytes of every banner step."""
    s = program.start_on_main_screen()
    try:
        # The banner starts 10 s after the main screen is ready; the quiet
        # wait above took a little of that already.
        before = min(idle, BANNER_AFTER - 1.0)
        c0, t0 = s.cpu(), time.monotonic()
        s.drain(before)
        main_share = (s.cpu() - c0) / (time.monotonic() - t0)

        if s.until(lambda: banner_showing(s.term), BANNER_AFTER + 5.0) is None:
            raise RuntimeError(f"{program.name}: the idle banner did not start")
        s.drain(1.0)                 # past the screen cleared for the banner
        s.log, s.logging = [], True
        c0, t0 = s.cpu(), time.monotonic()
        s.drain(idle)
        banner_share = (s.cpu() - c0) / (time.monotonic() - t0)
        steps = bursts(s.log)
        return {"main": main_share * 100.0, "main_seconds": before,
                "banner": banner_share * 100.0, "steps": steps}
    finally:
        s.close()


def letters():
    while True:
        yield from "abcdefghijklmnopqrstuvwxyz"


def type_key(s, ch, row, column):
    """Types one character and waits for it at (row, column); its latency
    in ms and the bytes it cost, up to quiescence."""
    before = s.total
    sent = s.write(ch)
    seen = s.until(lambda: s.term.cell(row, column) == ch, 2.0)
    if seen is None:
        raise RuntimeError(f"no echo of {ch!r} at row {row}, column {column}")
    s.quiet()
    return (seen - sent) * 1000.0, s.total - before


def press(s, key):
    s.write(key)
    s.quiet()


def measure_typing(program, samples):
    """Opens the message form as often as needed and types `samples`
    characters into its long lines; also one letter into the first field of
    each form, the figure the bytes goal is about."""
    s = program.start_on_main_screen()
    latencies, line_bytes, first_bytes = [], [], []
    source = letters()
    try:
        while len(latencies) < samples:
            press(s, "T")
            row, column, _ = ITEM1
            if s.until(lambda: s.term.cell(row, column) == "▒", 2.0) is None:
                raise RuntimeError(f"{program.name}: the message form did not open")
            s.quiet()
            _, n = type_key(s, "N", row, column + 1)   # made a capital anyway
            first_bytes.append(n)
            press(s, "\r")                            # item 1 done
            press(s, "\r")                            # item 2 left empty
            press(s, "\r")                            # item 3 left empty
            for row, column, length in LONG_LINES:
                for position in range(1, length + 1):
                    if len(latencies) == samples:
                        break
                    ms, n = type_key(s, next(source), row, column + position)
                    latencies.append(ms)
                    line_bytes.append(n)
                press(s, "\r")
            if len(latencies) < samples:
                press(s, "\r")                        # item 7 left empty
                press(s, "C")                         # cancelled: nothing written
        return {"latency": latencies, "bytes": line_bytes, "first": first_bytes}
    finally:
        s.close()


def measure_echo(program, samples):
    """Types `samples` characters into the plain echo program, each waited
    for at the cell it goes to (rows 2 to 24, then row 2 again)."""
    s = program.start()
    latencies, sizes = [], []
    source = letters()
    try:
        if s.until(lambda: s.term.text(1).startswith("curses echo ready"), 10.0) is None:
            raise RuntimeError(f"{program.name}: did not come up")
        s.quiet()
        for i in range(samples):
            place = i % (23 * COLUMNS)
            ms, n = type_key(s, next(source), 2 + place // COLUMNS, 1 + place % COLUMNS)
            latencies.append(ms)
            sizes.append(n)
        return {"latency": latencies, "bytes": sizes}
    finally:
        s.close()


def percentile(values, p):
    ordered = sorted(values)
    k = (len(ordered) - 1) * p / 100.0
    lo, hi = int(k), min(int(k) + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


def measure(program, args):
    """Every figure of one program; a figure that cannot be had is left out
    and the reason printed."""
    figures = {}
    if program.name == "curses echo":
        steps = [("typing", f"typing {args.samples} characters",
                  lambda: measure_echo(program, args.samples))]
    else:
        steps = [("start", f"start-up, {args.starts} times", lambda: measure_start_up(program, args.starts)),
             ("typing", f"typing {args.samples} characters", lambda: measure_typing(program, args.samples)),
                 ("idle", f"idle, about {BANNER_AFTER + args.idle + 2:.0f} s", lambda: measure_idle(program, args.idle))]
    for key, what, run in steps:
        print(f"  {program.name}: {what} ...", flush=True)
        try:
            figures[key] = run()
        except RuntimeError as e:
            print(f"  {program.name}: {e}", flush=True)
    return figures


# --- the report -----------------------------------------------------------

def ratio(reference, nixo):
    if reference is None or nixo is None:
        return "n/a"
    if nixo == 0:
        return "∞" if reference > 0 else "1"
    r = reference / nixo
    return f"{r:,.0f}×" if r >= 100 else f"{r:.1f}×" if r >= 10 else f"{r:.2f}×"


def rows_of(n, r, idle):
    """(figure, nixo value, reference value, format, goal, goal test)."""
    def get(f, *path):
        try:
            for p in path:
                f = f[p]
            return f
        except (KeyError, TypeError):
            return None

    def mean(xs):
        return statistics.mean(xs) if xs else None

    def median(xs):
        return statistics.median(xs) if xs else None

    steps_n = get(n, "idle", "steps")
    steps_r = get(r, "idle", "steps")
    lat_n, lat_r = get(n, "typing", "latency"), get(r, "typing", "latency")
    main_seconds = get(n, "idle", "main_seconds") or min(idle, BANNER_AFTER - 1.0)
    return [
        (f"CPU idle, main screen before the banner ({main_seconds:.0f} s), % of one core",
         get(n, "idle", "main"), get(r, "idle", "main"), "{:.3f}", "< 0.5", lambda v: v < 0.5),
        (f"CPU idle, banner running ({idle:.0f} s), % of one core",
         get(n, "idle", "banner"), get(r, "idle", "banner"), "{:.3f}", "< 0.1", lambda v: v < 0.1),
        ("bytes for one character typed into a field (first field, median)",
         median(get(n, "typing", "first")), median(get(r, "typing", "first")),
         "{:.0f}", "< 32", lambda v: v < 32),
        ("bytes for one character typed into a long line (median)",
         median(get(n, "typing", "bytes")), median(get(r, "typing", "bytes")),
         "{:.0f}", "< 32", lambda v: v < 32),
        ("bytes for one banner step (mean)",
         mean(steps_n), mean(steps_r), "{:.1f}", "< 60", lambda v: v < 60),
        ("key to echo, median, ms",
         median(lat_n), median(lat_r), "{:.3f}", "", None),
        ("key to echo, 99th percentile, ms",
         percentile(lat_n, 99) if lat_n else None, percentile(lat_r, 99) if lat_r else None,
         "{:.3f}", "< 2", lambda v: v < 2),
        ("start-up to the title picture, median, ms",
         median(get(n, "start")), median(get(r, "start")), "{:.1f}", "< 50", lambda v: v < 50),
    ]


def details(name, f):
    if not f:
        return
    print(f"\n{name}:")
    if "start" in f:
        print("  start-up, ms: " + ", ".join(f"{t:.1f}" for t in f["start"]))
    if "typing" in f:
        t = f["typing"]
        first = f"; first-field letters: {t['first']}" if "first" in t else ""
        print(f"  typed: {len(t['latency'])} characters; bytes each: min {min(t['bytes'])}, "
              f"median {statistics.median(t['bytes']):.0f}, max {max(t['bytes'])}{first}")
        print(f"  key to echo, ms: min {min(t['latency']):.3f}, "
              f"median {statistics.median(t['latency']):.3f}, "
              f"p99 {percentile(t['latency'], 99):.3f}, max {max(t['latency']):.3f}")
    if "idle" in f:
        i = f["idle"]
        steps = i["steps"]
        if steps:
            print(f"  banner: {len(steps)} steps seen; bytes each: min {min(steps)}, "
                  f"median {statistics.median(steps):.0f}, max {max(steps)}, "
                  f"mean {statistics.mean(steps):.1f}")


def echo_table(n, e):
    """NIXO's key-to-echo time beside the plain ncurses echo program's."""
    lat_n = (n.get("typing") or {}).get("latency")
    lat_e = (e.get("typing") or {}).get("latency")
    if not lat_n or not lat_e:
        return
    print()
    print("| key to echo, ms | nixo | plain ncurses echo | nixo / echo | goal | met? |")
    print("|---|---:|---:|---:|---|---|")
    for what, p in (("median", 50), ("99th percentile", 99)):
        vn, ve = percentile(lat_n, p), percentile(lat_e, p)
        print(f"| {what} | {vn:.3f} | {ve:.3f} | {vn / ve:.2f} | no higher than the echo program's "
              f"| {'yes' if vn <= ve else '**no**'} |")
    print(f"\nbytes per key: nixo {statistics.median((n['typing'])['bytes']):.0f}, "
          f"the echo program {statistics.median((e['typing'])['bytes']):.0f} (medians)")


def report(n, r, idle, e=None):
    details("nixo", n)
    details("reference", r)
    details("curses echo", e)
    print()
    print("| figure | nixo | reference | reference / nixo | goal | met? |")
    print("|---|---:|---:|---:|---|---|")
    for figure, vn, vr, fmt, goal, test in rows_of(n, r, idle):
        shown_n = fmt.format(vn) if vn is not None else "n/a"
        shown_r = fmt.format(vr) if vr is not None else "n/a"
        met = "" if test is None else ("n/a" if vn is None else ("yes" if test(vn) else "**no**"))
        print(f"| {figure} | {shown_n} | {shown_r} | {ratio(vr, vn)} | {goal} | {met} |")
    print()
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    print("80 x 25 pseudo-terminal, TERM=xterm-256color; both programs measured in the same "
          "run of this script, one after the other. The reference polls the keyboard without "
          "sleeping and repaints the whole screen on every change. Load average at the end: "
          f"{load} on {os.cpu_count()} CPUs (the latency tail follows the machine's load).")
    echo_table(n, e or {})


# --- set-up ---------------------------------------------------------------

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(here), "build"),
                        help="the build directory (bin/nixo, bin/nixo-setup, bench/naive_reference, bench/curses_echo)")
    parser.add_argument("--idle", type=float, default=30.0,
                        help="seconds of the idle window with the banner running (default 30)")
    parser.add_argument("--samples", type=int, default=200,
                        help="characters typed into the form's long lines (default 200)")
    parser.add_argument("--starts", type=int, default=7,
                        help="start-ups timed for each program (default 7)")
    parser.add_argument("--only", choices=["nixo", "reference", "echo"],
                        help="measure one program only")
    args = parser.parse_args()

    nixo = os.path.join(args.build, "bin", "nixo")
    setup = os.path.join(args.build, "bin", "nixo-setup")
    reference = os.path.join(args.build, "bench", "naive_reference")
    echo = os.path.join(args.build, "bench", "curses_echo")
    needed = [setup]
    if args.only in (None, "nixo"):
        needed.append(nixo)
    if args.only in (None, "reference"):
        needed.append(reference)
    if args.only in (None, "echo"):
        needed.append(echo)
    missing = [p for p in needed if not os.access(p, os.X_OK)]
    if missing:
        print("terminal_bench: missing " + ", ".join(missing) +
              f"\n  build them: cmake --build {args.build} --target nixo nixo-setup naive_reference curses_echo",
              file=sys.stderr)
        return 2

    work = tempfile.mkdtemp(prefix="nixo-terminal-bench-")
    try:
        desk = os.path.join(work, "desk")
        made = subprocess.run([setup, "--owner", "Bench Owner", desk],
                              capture_output=True, text=True)
        if made.returncode != 0:
            print(f"terminal_bench: nixo-setup failed: {made.stderr.strip()}", file=sys.stderr)
            return 2
        pictures = {"title": picture_rows(os.path.join(desk, "NIXO-C0.SCR")),
                    "main": picture_rows(os.path.join(desk, "NIXO-C1.SCR"))}
        env = {"PATH": "/usr/bin:/bin", "HOME": work, "TERM": "xterm-256color",
               "LANG": "C.UTF-8", "NIXO": desk}
        programs = []
        if args.only in (None, "nixo"):
            programs.append(Program("nixo", [nixo], env, pictures))
        if args.only in (None, "reference"):
            programs.append(Program("reference", [reference, desk], env, pictures))
        if args.only in (None, "echo"):
            programs.append(Program("curses echo", [echo], env, pictures))

        print(f"terminal_bench: desk in {desk}", flush=True)
        figures = {}
        for program in programs:
            figures[program.name] = measure(program, args)
        report(figures.get("nixo", {}), figures.get("reference", {}), args.idle,
               figures.get("curses echo", {}))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
