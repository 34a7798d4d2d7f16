"""A real terminal for the end-to-end cases: a private tmux server with one
80 x 25 pane running a plain shell, driven by send-keys and read back with
capture-pane (text, and attributes through -e)."""

import itertools
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time

ROWS, COLUMNS = 25, 80

# Long enough for a loaded machine; the screens themselves appear at once.
WAIT_SECONDS = float(os.environ.get("NIXO_E2E_WAIT", "15"))

_sockets = itertools.count()


class Cell:
    """One screen cell as the terminal shows it."""

    def __init__(self, ch, fg, bg, bold, blink, reverse):
        self.ch, self.fg, self.bg = ch, fg, bg
        self.bold, self.blink, self.reverse = bold, blink, reverse

    def plain(self):
        """Default colours and no attributes: what a shell prints in."""
        return (self.fg is None and self.bg is None and not self.bold
                and not self.blink and not self.reverse)

    def colours(self):
        """(foreground, background, bright) as the 8 ANSI colours, with the
        terminal's defaults taken as white on black and reverse video
        applied, so that a colour terminal and SGR 7 read alike."""
        fg = 7 if self.fg is None else self.fg
        bg = 0 if self.bg is None else self.bg
        if not (isinstance(fg, int) and isinstance(bg, int) and fg < 16 and bg < 16):
            return fg, bg, self.bold  # beyond the 16 colours: left as they are
        bright = self.bold or fg >= 8
        fg, bg = fg % 8, bg % 8
        if self.reverse:
            fg, bg = bg, fg
        return fg, bg, bright

    def __repr__(self):
        return "Cell(%r fg=%s bg=%s%s%s%s)" % (
            self.ch, self.fg, self.bg, " bold" if self.bold else "",
            " blink" if self.blink else "", " reverse" if self.reverse else "")


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def parse_attributes(text):
    """Turns capture-pane -p -e output into rows of Cells. tmux writes only
    the changes, and its state carries over from one line to the next."""
    state = {"fg": None, "bg": None, "bold": False, "blink": False, "reverse": False}
    rows = []
    for line in text.split("\n")[:ROWS]:
        cells = []
        pos = 0
        while pos < len(line):
            m = _SGR.match(line, pos)
            if m:
                _apply_sgr(state, m.group(1))
                pos = m.end()
                continue
            if line[pos] == "\x1b":  # any other sequence carries no cell
                other = re.match(r"\x1b[\[\]][^a-zA-Z\x07]*[a-zA-Z\x07]?", line[pos:])
                pos += other.end() if other else 1
                continue
            cells.append(Cell(line[pos], **state))
            pos += 1
        rows.append(cells)
    while len(rows) < ROWS:
        rows.append([])
    return rows


def _apply_sgr(state, params):
    codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.update(fg=None, bg=None, bold=False, blink=False, reverse=False)
        elif c == 1:
            state["bold"] = True
        elif c == 22:
            state["bold"] = False
        elif c == 5:
            state["blink"] = True
        elif c == 25:
            state["blink"] = False
        elif c == 7:
            state["reverse"] = True
        elif c == 27:
            state["reverse"] = False
        elif 30 <= c <= 37:
            state["fg"] = c - 30
        elif 90 <= c <= 97:
            state["fg"] = c - 90 + 8
        elif c == 39:
            state["fg"] = None
        elif 40 <= c <= 47:
            state["bg"] = c - 40
        elif 100 <= c <= 107:
            state["bg"] = c - 100 + 8
        elif c == 49:
            state["bg"] = None
        elif c in (38, 48):
            key = "fg" if c == 38 else "bg"
            if i + 2 < len(codes) and codes[i + 1] == 5:
                state[key] = codes[i + 2]
                i += 2
            elif i + 4 < len(codes) and codes[i + 1] == 2:
                state[key] = ("rgb", codes[i + 2], codes[i + 3], codes[i + 4])
                i += 4
        i += 1


class Screen:
    """One capture of the pane: 25 rows of text, 1-based rows and columns."""

    def __init__(self, text, attributes):
        lines = text.split("\n")[:ROWS]
        lines += [""] * (ROWS - len(lines))
        self.lines = [l.ljust(COLUMNS) for l in lines]
        self.cells = attributes

    def row(self, row):
        return self.lines[row - 1]

    def at(self, row, column, length):
        return self.lines[row - 1][column - 1:column - 1 + length]

    def cell(self, row, column):
        cells = self.cells[row - 1]
        return cells[column - 1] if column - 1 < len(cells) else Cell(" ", None, None, False, False, False)

    def find(self, text):
        """(row, column) of the first place that shows text, or None."""
        for r, line in enumerate(self.lines, 1):
            c = line.find(text)
            if c >= 0:
                return r, c + 1
        return None

    def line_of(self, text):
        """The row that shows exactly text (trailing blanks aside), or None."""
        for r, line in enumerate(self.lines, 1):
            if line.rstrip() == text:
                return r
        return None

    def __contains__(self, text):
        return self.find(text) is not None

    def same_as(self, other):
        return self.lines == other.lines and all(
            [repr(c) for c in a] == [repr(c) for c in b] for a, b in zip(self.cells, other.cells))

    def __str__(self):
        ruler = "    " + "".join(str(c // 10 % 10) if c % 10 == 0 else " " for c in range(1, COLUMNS + 1))
        return "\n".join([ruler] + ["%2d |%s|" % (r, l) for r, l in enumerate(self.lines, 1)])


class TerminalTimeout(AssertionError):
    pass


class Terminal:
    """A tmux server of its own (-L socket) with one window of 80 x 25 and a
    plain shell in it, started with exactly the environment given."""

    def __init__(self, term="xterm-256color", locale="C.UTF-8", tz=None):
        self.socket = "nixo-e2e-%d-%d" % (os.getpid(), next(_sockets))
        self.folder = tempfile.mkdtemp(prefix="nixo-e2e-term-")
        config = os.path.join(self.folder, "tmux.conf")
        with open(config, "w") as f:
            # No status line: the whole window is the pane. The TERM the
            # programs see is the one named here.
            f.write("set -g status off\n")
            f.write("set -g default-terminal %s\n" % shlex.quote(term))
            f.write("set -g escape-time 0\n")
            f.write("set -g history-limit 0\n")
        env = {"PATH": "/usr/bin:/bin", "TERM": term, "HOME": self.folder, "PS1": "$ "}
        if locale:
            env["LANG"] = locale
        if tz:
            env["TZ"] = tz  # the programs' clock reads as the test's
        shell = "env -i %s /bin/sh" % " ".join(
            shlex.quote("%s=%s" % kv) for kv in sorted(env.items()))
        # The server itself always reads UTF-8, whatever the shell is given.
        self._tmux_env = dict(os.environ, LC_ALL="C.UTF-8")
        self._tmux_env.pop("TMUX", None)
        try:
            self.tmux("-f", config, "new-session", "-d", "-s", "e2e", "-x", str(COLUMNS),
                      "-y", str(ROWS), shell)
            self.socket_path = self.tmux("display-message", "-p", "#{socket_path}").strip()
            self.wait_for(lambda s: s.row(1).startswith("$"), "the shell's prompt")
        except BaseException:
            self.close()
            raise

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-u", "-L", self.socket] + list(args),
                                env=self._tmux_env, capture_output=True, text=True,
                                timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def close(self):
        self.tmux("kill-server", check=False)
        # The server leaves its socket file behind.
        if getattr(self, "socket_path", ""):
            try:
                os.unlink(self.socket_path)
            except OSError:
                pass
        shutil.rmtree(self.folder, ignore_errors=True)

    # Keys. Literal text goes as it is; names are tmux key names
    # (Enter, Escape, BSpace...).
    def type(self, text):
        self.tmux("send-keys", "-t", "e2e", "-l", text)

    def key(self, *names):
        self.tmux("send-keys", "-t", "e2e", *names)

    def run(self, command):
        """Types a command line into the shell."""
        self.type(command)
        self.key("Enter")

    def screen(self):
        text = self.tmux("capture-pane", "-p", "-N", "-t", "e2e")
        attributes = self.tmux("capture-pane", "-p", "-e", "-N", "-t", "e2e")
        return Screen(text, parse_attributes(attributes))

    def pane(self, variable):
        return self.tmux("display-message", "-p", "-t", "e2e", "#{%s}" % variable).strip()

    def resize(self, columns, rows):
        self.tmux("resize-window", "-t", "e2e", "-x", str(columns), "-y", str(rows))

    def wait_for(self, condition, what, seconds=WAIT_SECONDS):
        """Polls the pane until condition(screen) holds on two captures in a
        row that show the same, so that a screen half drawn is never taken;
        fails with the last screen shown."""
        deadline = time.monotonic() + seconds
        last = None
        while True:
            screen = self.screen()
            if condition(screen):
                if last is not None and last.same_as(screen):
                    return screen
                last = screen
            else:
                last = None
            if time.monotonic() > deadline:
                raise TerminalTimeout("waited %.0f s for %s; the terminal shows:\n%s"
                                      % (seconds, what, screen))
            time.sleep(0.05)

    def stays(self, condition, what, seconds):
        """Fails as soon as condition(screen) stops holding within the given
        seconds: for what must not happen next (a notice that must not come)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            screen = self.screen()
            if not condition(screen):
                raise AssertionError("%s did not hold; the terminal shows:\n%s" % (what, screen))
            time.sleep(0.05)

    def wait_text(self, text, seconds=WAIT_SECONDS):
        return self.wait_for(lambda s: text in s, repr(text), seconds)

    def wait_at(self, row, column, text, seconds=WAIT_SECONDS):
        return self.wait_for(lambda s: s.at(row, column, len(text)) == text,
                             "%r at row %d, column %d" % (text, row, column), seconds)

    def wait_gone(self, text, seconds=WAIT_SECONDS):
        return self.wait_for(lambda s: text not in s, "%r to go" % text, seconds)
