#!/usr/bin/env python3
"""NIXO, NIXOMON and TINTVIEW as a person meets them: the real programs in a
real terminal (tmux, 80 x 25), each case on a desk of its own made by
nixo-setup, looking at the rows and columns that matter and at the terminal
the programs leave behind.

  nixo_e2e_test.py --bin BUILD/bin [--variant NAME] [--case NAME] [unittest options]
  nixo_e2e_test.py --list

The variant names the terminal the cases run on: xterm (xterm-256color,
UTF-8), linux (TERM=linux), mono (a monochrome desk) or nolocale (LANG and
LC_ALL unset). The visits (messages, passwords, the sign-out) run on xterm
only; the checks of what the screens look like run on every variant. --case
runs one case (its name without "test_"); --list prints "VARIANT CASE" for
every case on every variant it runs on, one a line, which is how the build
registers them one by one. Exits with 77 when tmux is missing."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tmux_terminal import Terminal, TerminalTimeout  # noqa: E402

SKIPPED = 77

VARIANTS = {
    "xterm": dict(term="xterm-256color", locale="C.UTF-8", mono=False),
    "linux": dict(term="linux", locale="C.UTF-8", mono=False),
    "mono": dict(term="xterm-256color", locale="C.UTF-8", mono=True),
    "nolocale": dict(term="xterm-256color", locale=None, mono=False),
}

# Set from the command line before the cases run.
BIN = ""
VARIANT = dict(VARIANTS["xterm"], name="xterm")

OWNER = "Tess Owner"

# ANSI colour numbers, as the terminal reports them.
BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8)

# Every box, block and shade character: none may stay on the shell's screen.
NIXO_GLYPHS = [chr(c) for c in range(0x2500, 0x2600)]


def program(name):
    return os.path.join(BIN, name)


def date_texts(pattern_of):
    """The texts a pattern gives for the minutes around now, so that a case
    that runs across a minute's end still matches."""
    now = time.time()
    return {pattern_of(time.localtime(now + d)) for d in (-120, -60, 0, 60)}


def bottom_line_date(t):
    # "h:mmAM/PM Dddd  Mmmm d, yyyy " without the time of day.
    return "%s  %s %d, %d " % (time.strftime("%A", t), time.strftime("%B", t), t.tm_mday, t.tm_year)


def form_date(t):
    # " Ddd\.   Mmm\. d "
    return " %s.   %s. %d " % (time.strftime("%a", t), time.strftime("%b", t), t.tm_mday)


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def child_of(pid):
    """The process the shell pid is running (the program it started)."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    # pid (name) state ppid ...; the name may hold blanks.
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        return int(entry)
            except (OSError, IndexError, ValueError):
                continue
    raise AssertionError("the shell %d runs nothing" % pid)


class DeskCase(unittest.TestCase):
    """A fresh desk and a fresh terminal for every case."""

    # The variants the class's cases run on.
    variants = tuple(VARIANTS)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="nixo-e2e-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.desk = os.path.join(self.root, "desk")
        setup = [program("nixo-setup"), "--owner", OWNER] + (["--mono"] if VARIANT["mono"] else [])
        subprocess.run(setup + [self.desk], check=True, capture_output=True)
        self.colour = not VARIANT["mono"]
        self.t = Terminal(term=VARIANT["term"], locale=VARIANT["locale"], tz=os.environ.get("TZ"))
        self.addCleanup(self.t.close)

    # Starting and ending the programs from the shell.

    def start(self, name, env_prefix=None):
        """Types the command for a program of the desk on a cleared screen;
        its exit status follows it as ENDn=status. The command line itself
        never shows "ENDn=", so an end is never taken for the next one."""
        self.runs = getattr(self, "runs", 0) + 1
        self.end_tag = "END%d=" % self.runs
        prefix = "NIXO=%s " % self.desk if env_prefix is None else env_prefix
        self.t.run('clear; %s%s; echo "END%d""=$?"' % (prefix, program(name), self.runs))

    def start_nixo(self):
        self.start("nixo")
        return self.wait_main()

    def wait_main(self):
        """The main screen: its bottom line, and rows 6 to 24 as they were
        the first time (nothing written over the menu, the prompt back)."""
        reference = getattr(self, "main_rows", None)

        def shown(s):
            if " Last Access: " not in s.row(25) and " Password Failure: " not in s.row(25):
                return False
            if reference is None:
                return s.at(23, 25, 1) == "■" and s.at(23, 30, 13) == "◄── Selection"
            return s.lines[5:24] == reference
        screen = self.t.wait_for(shown, "the main screen")
        self.main_rows = screen.lines[5:24]
        return screen

    def wait_exit(self, status=0):
        screen = self.t.wait_for(lambda s: self.end_tag in s, "the program's end")
        row, column = screen.find(self.end_tag)
        self.assertEqual(screen.row(row)[column - 1:].strip(), self.end_tag + str(status), screen)
        return screen

    def output_of(self, name):
        """Runs a stream program (NIXOMON) and returns the lines it printed."""
        self.start(name)
        screen = self.wait_exit()
        return [screen.row(r).rstrip() for r in range(1, screen.find(self.end_tag)[0])]

    def assert_terminal_usable(self, screen_after_exit):
        """What a shell user needs after a program ended: NIXO's screen gone,
        the cursor shown, the main screen left, cooked mode with echo, and
        the shell's text in the default colours."""
        t = self.t
        for glyph in NIXO_GLYPHS:
            self.assertNotIn(glyph, screen_after_exit, "NIXO's screen stayed:\n%s" % screen_after_exit)
        self.assertEqual(t.pane("cursor_flag"), "1", "cursor hidden")
        self.assertEqual(t.pane("alternate_on"), "0", "still on the alternate screen")
        t.run("clear; printf 'ST''TY:'; stty -a | tr ' ;' '\\n\\n' | "
              "grep -x -E -- '-?(icanon|echo|isig|icrnl|opost)' | tr '\\n' ' '; echo; echo PLAIN\"\"-MARK")
        screen = t.wait_for(lambda s: s.line_of("PLAIN-MARK") is not None, "stty's answer")
        row, column = screen.find("STTY:")
        # Each flag as stty names it; "-icanon" would mean raw mode was left.
        self.assertEqual(sorted(screen.row(row)[column + 4:].split()),
                         ["echo", "icanon", "icrnl", "isig", "opost"], screen)
        row = screen.line_of("PLAIN-MARK")
        for c in range(1, 1 + len("PLAIN-MARK")):
            self.assertTrue(screen.cell(row, c).plain(), "leftover attributes: %r" % screen.cell(row, c))

    def leave_exit(self):
        """Esc on the main screen while signed in: NIXO ends at once."""
        self.t.key("Escape")
        self.assert_terminal_usable(self.wait_exit())

    # The screens of a visit.

    def take_message(self, name, company, phone, lines, urgent):
        """Fills in the message form (items 1 to 7) and waits for the
        choice prompt."""
        t = self.t
        t.wait_at(10, 31, "▒" + " " * 30 + "▒")
        for item in [name, company, phone] + lines + ([""] if len(lines) < 3 else []) + [urgent]:
            t.type(item)
            t.key("Enter")
        return t.wait_at(25, 26, "ccept")

    def leave_two_messages(self):
        t = self.t
        t.type("T")
        form = self.take_message("ann caller", "acme ltd", "555-0101",
                                 ["Please call back about the order."], "yes")
        t.type("A")
        t.wait_at(10, 31, "▒" + " " * 30 + "▒")  # a fresh, empty form
        self.take_message("bob sender", "", "", ["Lunch moved to one.", "Same place."], "")
        t.type("a")
        t.wait_at(10, 31, "▒" + " " * 30 + "▒")
        t.key("Enter")  # an empty name leaves the form
        return form, self.wait_main()

    def assert_count_line(self, screen, text, column):
        self.assertEqual(screen.at(5, column, len(text)), text, screen)
        digit = screen.cell(5, column + 7)
        if self.colour:
            self.assertEqual(digit.colours(), (YELLOW, BLUE, True), digit)
        else:
            self.assertEqual(digit.colours()[:2], (BLACK, WHITE), digit)

    def wrong_password(self, word):
        t = self.t
        t.type("R")
        t.wait_at(12, 21, "   Password:▒")
        if word:
            t.type(word)
        t.key("Enter")

    def assert_failure_line(self, main):
        """The bottom line of a lockout: centred, dated, in the desk's
        colours."""
        line = self.assert_centred_bottom_line(main, " Password Failure: ", lambda n: (80 - n) // 2)
        self.assertTrue(any(d in line for d in date_texts(bottom_line_date)), main)
        column = main.row(25).find(" Password Failure: ") + 2
        fg, bg, bright = main.cell(25, column).colours()
        if self.colour:
            self.assertEqual((fg, bright), (YELLOW, True), main.cell(25, column))
        else:
            self.assertEqual((fg, bg), (BLACK, WHITE), main.cell(25, column))

    def assert_centred_bottom_line(self, screen, label, placement):
        line = screen.row(25)
        column = line.find(label) + 1
        self.assertGreater(column, 0, screen)
        length = len(line.rstrip()) - column + 2  # the text ends in a blank
        self.assertEqual(column, placement(length), "bottom line placed wrongly:\n%s" % screen)
        return line[column - 1:]


class MessagesCase(DeskCase):
    variants = ("xterm",)

    def test_visit_leaves_two_messages_and_monitor_counts_them(self):
        main = self.start_nixo()
        self.assertEqual(main.row(5).strip(), "", "no count line on a fresh desk")
        self.assertEqual(main.cell(23, 25).ch, "■", main)
        self.assertTrue(main.cell(23, 25).blink, main.cell(23, 25))

        form, main = self.leave_two_messages()
        # The first form as the visitor left it: names capitalised by the
        # editor, the date of today at row 6.
        self.assertEqual(form.at(10, 31, 32), "▒Ann Caller" + " " * 20 + "▒", form)
        self.assertEqual(form.at(11, 32, 8), "Acme Ltd", form)
        self.assertEqual(form.at(15, 8, 33), "Please call back about the order.", form)
        self.assertEqual(form.at(20, 68, 3), "Yes", form)
        self.assertIn(form.at(6, 37, len(form_date(time.localtime()))), date_texts(form_date), form)

        self.assert_count_line(main, "────►  2 New Messages  ◄────", 27)
        self.leave_exit()
        self.assertEqual(self.output_of("nixomon"), ["NIXO:  2 New messages."])

    def test_the_owners_program_hears_of_a_message_and_nixo_read_prints_it_meanwhile(self):
        hook = os.path.join(self.desk, "on-message")
        with open(hook, "w") as f:
            f.write('#!/bin/sh\ncat > "$NIXO_DESK/got.json"\necho $$ > "$NIXO_DESK/hook.pid"\n'
                    'sleep 60\ntouch "$NIXO_DESK/finished"\n')
        os.chmod(hook, 0o700)
        self.start_nixo()
        t = self.t
        t.type("T")
        self.take_message("ann caller", "acme ltd", "555-0101", ["Please call back."], "yes")
        t.type("A")
        t.wait_at(10, 31, "▒" + " " * 30 + "▒")  # the fresh form, while the program sleeps
        pid_file = os.path.join(self.desk, "hook.pid")
        for _ in range(1000):
            if os.path.exists(pid_file) and read_text(pid_file).strip():
                break
            time.sleep(0.01)
        pid = int(read_text(pid_file))
        self.addCleanup(lambda: os.killpg(pid, signal.SIGKILL))
        self.assertFalse(os.path.exists(os.path.join(self.desk, "finished")))
        got = json.loads(read_text(os.path.join(self.desk, "got.json")))
        self.assertEqual((got["event"], got["from"], got["message"], got["new"]),
                         ("message", "Ann Caller", "Please call back.", 1))

        # NIXO still holds the desk: nixo-read prints the message all the same.
        read = subprocess.run([program("nixo-read"), "--json", self.desk],
                              capture_output=True, text=True, check=True)
        lines = [json.loads(line) for line in read.stdout.splitlines()]
        self.assertEqual([(m["number"], m["status"], m["from"]) for m in lines],
                         [(1, "new", "Ann Caller")])
        t.key("Enter")
        self.wait_main()
        self.leave_exit()

    def test_owner_reads_deletes_and_quits_then_monitor_counts(self):
        self.start_nixo()
        self.leave_two_messages()
        t = self.t
        t.type("r")
        t.wait_at(12, 21, "   Password:▒")
        t.key("Enter")  # the fresh desk's primary password is empty
        shown = t.wait_at(10, 32, "Ann Caller")
        self.assertEqual(shown.at(20, 4, 21), "Message #▒ 1 ▒of▒ 2 ▒", shown)
        self.assertEqual(shown.at(20, 41, 7), "  NEW  ", shown)
        self.assertEqual(shown.at(15, 8, 33), "Please call back about the order.", shown)
        self.assertEqual(shown.at(20, 68, 3), "Yes", shown)

        t.type("D")
        t.wait_at(20, 41, "DELETED")
        t.type("Q")
        main = self.wait_main()
        # The message not yet shown is still new.
        self.assert_count_line(main, "────►  1 New Message  ◄────", 28)
        line = self.assert_centred_bottom_line(main, " Last Access: ", lambda n: round((81 - n) / 2))
        self.assertTrue(any(d in line for d in date_texts(bottom_line_date)), main)
        self.leave_exit()
        self.assertEqual(self.output_of("nixomon"), ["NIXO:  1 New message."])

        # Reading the one left marks it read: none are new, NIXOMON is quiet.
        self.start_nixo()
        t.type("R")
        t.wait_at(12, 21, "   Password:▒")
        t.key("Enter")
        shown = t.wait_at(10, 32, "Bob Sender")
        self.assertEqual(shown.at(20, 4, 21), "Message #▒ 1 ▒of▒ 1 ▒", shown)
        t.type("q")
        main = self.wait_main()
        self.assertNotIn("New Message", main.row(5))
        self.leave_exit()
        self.assertEqual(self.output_of("nixomon"), [])


class PasswordCase(DeskCase):
    variants = ("xterm",)

    def test_password_set_then_three_failures_lock_the_owner_out(self):
        t = self.t
        self.start_nixo()
        t.type("P")
        t.wait_at(12, 21, "   Password:▒")
        t.key("Enter")
        t.wait_at(11, 21, "     Please Enter The New Primary    ")
        t.type("secret")
        masked = t.wait_at(12, 34, "■" * 6)
        self.assertNotIn("secret", masked)
        t.key("Enter")
        t.wait_at(11, 21, "    Please Verify The New Primary    ")
        t.type("secret")
        t.key("Enter")
        t.wait_at(11, 21, "      Password has been changed.     ")
        self.wait_main()
        # The new password opens the reading of all messages (none here; the
        # access is recorded all the same). The alternate password is still
        # empty, which switches it off: Enter alone is a wrong password now.
        t.type("R")
        t.wait_at(12, 21, "   Password:▒")
        t.type("SECRET")
        t.key("Enter")
        t.wait_at(12, 21, "    Data Base Contains No Messages   ")
        main = self.wait_main()
        self.assertTrue(any(d in main.row(25) for d in date_texts(bottom_line_date)), main)

        for word in ("", "wrong1"):
            self.wrong_password(word)
            t.wait_at(12, 34, " Invalid Password!  ")
            self.wait_main()
        self.wrong_password("wrong2")
        t.wait_at(12, 22, " Password Failure - Access Denied. ")
        self.assert_failure_line(self.wait_main())

        # Locked: the next protected choice is refused without a password,
        # even with the right one at hand.
        t.type("S")
        refused = t.wait_at(12, 21, "         Option not available.       ")
        self.assertNotIn("Password:", refused)
        self.wait_main()
        t.type("A")
        t.wait_at(12, 21, "         Option not available.       ")
        self.wait_main()
        self.leave_exit()


class SignOutCase(DeskCase):
    variants = ("xterm",)

    def test_sign_out_then_monitor_brings_nixo_back_and_leaving_asks_the_password(self):
        t = self.t
        self.start_nixo()
        t.type("S")
        t.wait_at(12, 21, "   Password:▒")
        t.key("Enter")
        t.wait_at(3, 1, "║  Is at ▒")
        t.type("lunch")
        t.key("Enter")
        t.key("Enter")
        notice = "║  Is at ▒" + "Lunch".ljust(30) + "▒   Return ▒" + " " * 25 + "▒ ║"
        main = t.wait_for(lambda s: s.row(3) == notice and " Last Access: " in s.row(25),
                          "the main screen with the notice")
        self.assertEqual(main.at(2, 1, 20), "╔" + "═" * 17 + "╩═", main)
        self.assertEqual(main.at(1, 36, len(OWNER)), OWNER, main)

        # Leaving asks for the password; a wrong one keeps NIXO running.
        t.key("Escape")
        t.wait_at(12, 21, "   Password:▒")
        t.type("x")
        t.key("Enter")
        t.wait_at(12, 34, " Invalid Password!  ")
        self.wait_main()
        t.key("Escape")
        t.wait_at(12, 21, "   Password:▒")
        t.key("Enter")
        self.assert_terminal_usable(self.wait_exit())

        # NIXOMON sees the notice and puts NIXO back, which still asks.
        self.start("nixomon")
        main = t.wait_for(lambda s: s.row(3) == notice and " Last Access: " in s.row(25),
                          "NIXO again, with the notice")
        t.key("Escape")
        t.wait_at(12, 21, "   Password:▒")
        t.key("Enter")
        self.assert_terminal_usable(self.wait_exit())


class TerminalCase(DeskCase):

    def test_count_and_failure_lines_in_the_desks_colours(self):
        t = self.t
        self.start_nixo()
        t.type("T")
        self.take_message("ann caller", "", "", ["Please call back."], "")
        t.type("A")
        t.wait_at(10, 31, "▒" + " " * 30 + "▒")
        t.key("Enter")
        self.assert_count_line(self.wait_main(), "────►  1 New Message  ◄────", 28)
        # The fresh desk's primary password is empty: anything else is wrong.
        for word in ("x", "y"):
            self.wrong_password(word)
            t.wait_at(12, 34, " Invalid Password!  ")
            self.wait_main()
        self.wrong_password("z")
        t.wait_at(12, 22, " Password Failure - Access Denied. ")
        self.assert_failure_line(self.wait_main())
        self.leave_exit()

    def test_colour_chart(self):
        # No line after the chart: it ends at row 24, column 80, and the
        # shell's prompt takes row 25 without scrolling.
        self.t.run("clear; " + program("tintview"))
        chart = self.t.wait_for(lambda s: s.row(25).startswith("$"), "the chart and the prompt after it")
        cells = [
            # row, column, text, foreground, background, bright
            (1, 1, " Blue    Black  ", BLACK, BLUE, False),
            (2, 33, " Black   Blue   ", BLUE, BLACK, False),
            (13, 65, " Black  *Blue   ", BLUE, BLACK, True),
            (24, 65, " White  *White  ", WHITE, WHITE, True),
        ]
        for row, column, text, fg, bg, bright in cells:
            self.assertEqual(chart.at(row, column, 16), text, chart)
            for c in (column + 1, column + 9):
                self.assertEqual(chart.cell(row, c).colours(), (fg, bg, bright),
                                 "row %d, column %d: %r" % (row, c, chart.cell(row, c)))
            self.assertFalse(chart.cell(row, column + 1).blink)
        self.assertEqual(chart.row(24)[64:], " White  *White  ")
        # The chart's last colour stays for the shell, as documented; the
        # terminal is otherwise the shell's.
        self.assertEqual(chart.cell(25, 1).colours(), (WHITE, WHITE, True), chart.cell(25, 1))
        self.assertEqual(self.t.pane("cursor_flag"), "1")
        self.t.run("tput sgr0; clear; stty -a | grep -c -E '(^| )-(icanon|echo)( |$)'")
        self.t.wait_for(lambda s: s.row(1).strip() == "0", "stty: neither -icanon nor -echo")

    def test_smaller_terminal_is_told_and_the_screen_comes_back_whole(self):
        t = self.t
        before = self.start_nixo()
        t.resize(60, 20)
        small = t.wait_for(lambda s: "80 x 25" in " ".join(" ".join(s.lines).split()),
                           "the too-small notice")
        text = " ".join(" ".join(small.lines).split())
        self.assertIn("at least 80 x 25", text, small)
        self.assertIn("60 x 20", text, small)
        t.resize(80, 25)
        after = t.wait_for(lambda s: s.lines == before.lines, "the main screen whole again")
        for row in (1, 23, 25):
            self.assertEqual([after.cell(row, c).colours() for c in range(1, 81)],
                             [before.cell(row, c).colours() for c in range(1, 81)], "row %d" % row)
        # Still answering keys.
        t.type("x")
        t.wait_at(23, 32, "  Not a valid Selection  ")
        self.leave_exit()

    def test_control_keys_are_choices_and_sigterm_ends_cleanly(self):
        t = self.t
        self.start_nixo()
        for key in ("C-c", "C-\\", "C-z"):
            t.key(key)
            t.wait_at(23, 32, "  Not a valid Selection  ")
            t.wait_at(23, 30, "◄── Selection")
        os.kill(child_of(int(t.pane("pane_pid"))), signal.SIGTERM)
        # NIXO ends by the signal itself: the shell's status for that is 128 + 15.
        self.assert_terminal_usable(self.wait_exit(status=128 + signal.SIGTERM))

    def test_startup_failures_stay_readable(self):
        missing = "/nixo-e2e-no-such-desk"
        cases = [
            # environment, then each text with the row and column it stands at
            ("", [("The environmental variable NIXO has not been set - terminating.", 1, 10)]),
            ("NIXO=%s " % missing, [(missing + "\\NIXO.DB  not found", 10, 26),
                                    ("Processing Terminated", 12, 29)]),
        ]
        for prefix, texts in cases:
            with self.subTest(environment=prefix):
                self.start("nixo", env_prefix=prefix)
                screen = self.wait_exit()
                for text, row, column in texts:
                    self.assertEqual(screen.find(text), (row, column), screen)
                self.assertEqual(self.t.pane("cursor_flag"), "1")
                self.assertEqual(self.t.pane("alternate_on"), "0")

    def test_paste_holding_a_line_end_leaves_nixo_on_the_main_screen(self):
        if subprocess.run(["tput", "-T", VARIANT["term"], "BE"], capture_output=True).returncode != 0:
            self.skipTest("%s has no bracketed paste" % VARIANT["term"])
        t = self.t
        main = self.start_nixo()
        # Unbracketed, "x" would bring the notice and the line end leave NIXO.
        t.tmux("set-buffer", "--", "xR\rT\r\x1b")
        t.tmux("paste-buffer", "-p", "-t", "e2e")
        t.stays(lambda s: s.lines == main.lines, "the main screen as it was", 2)
        t.type("x")  # still answering typed keys
        t.wait_at(23, 32, "  Not a valid Selection  ")
        self.wait_main()
        self.leave_exit()

    def test_idle_banner_runs_and_a_key_brings_the_main_screen_back(self):
        t = self.t
        main = self.start_nixo()
        banner = t.wait_for(lambda s: "Velmora. . ." in s, "the idle banner", seconds=30)
        row, column = banner.find("Velmora. . .")
        self.assertEqual(row, 1, banner)
        fg = banner.cell(row, column).colours()[0]
        self.assertEqual(fg, BLUE if self.colour else WHITE, banner.cell(row, column))
        t.type("x")  # swallowed by the banner, not taken as a choice
        t.wait_for(lambda s: s.lines == main.lines, "the main screen again")
        # A choice "x" would bring the invalid-choice notice at once.
        t.stays(lambda s: "Not a valid Selection" not in s, "no notice for the swallowed key", 1.5)
        self.leave_exit()

    def test_stray_write_then_keys_then_ctrl_l_put_the_screen_right(self):
        t = self.t
        self.start_nixo()
        t.type("T")
        form = t.wait_at(10, 31, "▒" + " " * 30 + "▒")
        # Written to the terminal by someone else (a kernel message, line
        # noise): the cursor is left after it, on another row.
        with open(t.pane("pane_tty"), "w") as tty:
            tty.write("\r\n\r\nstray: a line written over the form\r\n")
        t.wait_text("stray: a line")
        time.sleep(1.2)  # a quiet second: the next echo places the cursor afresh
        t.type("John")
        t.wait_at(10, 32, "John")
        self.assertIn("stray: a line", t.screen())
        t.key("C-l")
        repaired = t.wait_gone("stray: a line")
        for row in range(1, 26):
            if row != 10:
                self.assertEqual(repaired.row(row), form.row(row), "row %d:\n%s" % (row, repaired))
        self.assertEqual(repaired.at(10, 31, 32), "▒John" + " " * 26 + "▒", repaired)
        # Ctrl-L typed nothing: the field goes on where it was.
        t.type("ny")
        t.wait_at(10, 32, "Johnny ")
        os.kill(child_of(int(t.pane("pane_pid"))), signal.SIGTERM)
        self.assert_terminal_usable(self.wait_exit(status=128 + signal.SIGTERM))


def cases():
    """(variant, case name, the test's id) of every case on every variant it
    runs on."""
    found = []
    for cls in (MessagesCase, PasswordCase, SignOutCase, TerminalCase):
        for method in unittest.TestLoader().getTestCaseNames(cls):
            for variant in cls.variants:
                found.append((variant, method[len("test_"):], "%s.%s" % (cls.__name__, method)))
    return found


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--bin")
    parser.add_argument("--variant", default="xterm", choices=sorted(VARIANTS))
    parser.add_argument("--case")
    args, rest = parser.parse_known_args()
    if args.list:
        for variant, name, _ in cases():
            print(variant, name)
        return 0
    if not args.bin:
        parser.error("--bin is needed")
    # Without a case named, every case the variant runs.
    ids = [i for v, name, i in cases() if v == args.variant and args.case in (None, name)]
    if not ids:
        print("no case %r on the variant %s" % (args.case, args.variant))
        return 1
    if args.case or not [a for a in rest if not a.startswith("-")]:
        rest = ids + rest
    if shutil.which("tmux") is None:
        print("tmux is not installed: the end-to-end cases are skipped")
        return SKIPPED
    global BIN, VARIANT
    BIN = os.path.abspath(args.bin)
    VARIANT = dict(VARIANTS[args.variant], name=args.variant)
    for name in ("nixo", "nixomon", "tintview", "nixo-setup", "nixo-read"):
        if not os.access(program(name), os.X_OK):
            print("%s is missing: build the programs first" % program(name))
            return 1
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
