#!/usr/bin/env python3
"""NIXO on a real serial terminal's settings, on a pseudo-terminal: with a
locale that is not UTF-8 (LANG=C) and TERM=vt100 or vt220, every byte NIXO
writes, from start to exit, is below 0x80, and the main screen's and the
message form's texts show.

Usage: serial_test.py --nixo PATH --setup PATH"""

import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_terminal  # noqa: E402
from checks import check, failures  # noqa: E402

OWNER = "Serial Owner"


def run(nixo, setup, term, work):
    desk = os.path.join(work, term)
    pty_terminal.setup_desk(setup, desk, owner=OWNER)
    n = pty_terminal.nixo(nixo, desk, env={"TERM": term, "LANG": "C"})
    n.wait_for("Last Access")
    n.settle()
    for text in ("Selection", "Last Access", OWNER):
        check(text.encode() in n.output, "%s: the main screen does not show %r" % (term, text))
    n.mark()
    n.send("T")  # the message form, then an empty name leaves it
    n.wait_for("Message")
    n.settle()
    n.send("\r")
    n.wait_for("Selection")
    n.settle()
    n.send("\x1b")  # a fresh desk: Esc leaves at once
    status = n.wait_exit()
    check(status == 0, "%s: nixo ended with %d" % (term, status))
    high = sorted({b for b in n.output if b >= 0x80})
    check(not high, "%s: %d bytes of 0x80 or above, such as %s" % (
        term, sum(1 for b in n.output if b >= 0x80), [hex(b) for b in high[:8]]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nixo", required=True)
    parser.add_argument("--setup", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="nixo-serial-")
    try:
        for term in ("vt100", "vt220"):
            run(args.nixo, args.setup, term, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    print("serial terminals: every byte below 0x80")
    return 0


if __name__ == "__main__":
    sys.exit(main())
