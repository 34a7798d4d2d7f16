#!/usr/bin/env python3
"""Many real nixo sessions on one desk, from the outside: 200 started at once
all run (or are refused with a clear line), none hangs; sessions killed
(SIGKILL) in the middle of a form, and one killed while it reads all
messages, leave a desk the others go on using: every message accepted is
there once, the file ends where LastRecord says, and the next session may
read all messages.

Usage: sessions_test.py --nixo PATH --setup PATH --dump PATH"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_terminal  # noqa: E402
from checks import check, failures  # noqa: E402

SESSIONS = 200


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nixo", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--dump", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="nixo-sessions-")
    sessions = []
    try:
        desk = os.path.join(work, "desk")
        pty_terminal.setup_desk(args.setup, desk)
        # A message for the reader to hold the reading over.
        seed = pty_terminal.nixo(args.nixo, desk)
        seed.wait_for("Last Access")
        seed.send("t")
        seed.wait_for("Name:")
        seed.send("Seed\r\r\rWaiting\r\r\r\ra\r")
        time.sleep(1)
        seed.send("\x1b")
        check(seed.wait_exit() == 0, "the first session did not end")
        sessions = [pty_terminal.nixo(args.nixo, desk) for _ in range(SESSIONS)]
        running = []
        for s in sessions:
            try:
                s.wait_for("Last Access", timeout=60)
                running.append(s)
            except TimeoutError:
                # Refused: it must have ended, with a line that says why.
                check(s.exited() and b"nixo: " in s.output,
                      "a session neither ran nor was refused: %r" % s.output[-200:])
        check(len(running) > SESSIONS // 2, "only %d of %d sessions ran" % (len(running), SESSIONS))

        # One session reads all messages (the desk has no password), then is
        # killed in the middle of it: the kernel lets its claim go.
        reader = running.pop()
        reader.send("r")
        reader.wait_for("Password:")
        reader.send("\r")
        reader.wait_for("Status:")
        reader.kill()

        for s in running:
            s.send("t")
        time.sleep(1)
        accepting = []
        for i, s in enumerate(running):
            if i % 10 == 0:
                s.send("Killed %d\r\r" % i)  # killed in the middle of the form
            else:
                s.send("Caller %d\r\r\rHello\r\r\r\ra\r" % i)
                accepting.append(i)
        time.sleep(3)
        for i, s in enumerate(running):
            if i % 10 == 0:
                s.kill()
        time.sleep(2)
        for s in running[1::10]:
            s.send("\x1b")
            check(s.wait_exit() == 0, "a session beside killed ones did not end")

        desk_now = pty_terminal.read_desk(args.dump, desk)
        check(not isinstance(desk_now, str), "the desk cannot be read: %r" % (desk_now,))
        if not isinstance(desk_now, str):
            last, messages = desk_now
            names = sorted(m[2][0].strip() for m in messages)
            wanted = sorted(["Seed"] + ["Caller %d" % i for i in accepting])
            check(names == wanted, "the messages are not the accepted ones, once each: %d of %d"
                  % (len(names), len(wanted)))
            size = os.path.getsize(os.path.join(desk, "NIXO.DB"))
            check(size == last * 303, "the file is %d bytes, LastRecord %d" % (size, last))
        check(not os.path.exists(os.path.join(desk, "NIXO.DB.NEW")), "a removal's copy was left")

        # The dead reader's claim is gone: the next session reads.
        nxt = pty_terminal.nixo(args.nixo, desk)
        nxt.wait_for("Last Access")
        nxt.send("r")
        nxt.wait_for("Password:")
        nxt.mark()
        nxt.send("\r")
        nxt.wait_for("Status:")
        check(b"another terminal" not in nxt.output, "the killed reader's claim held")
        nxt.kill()
    finally:
        for s in sessions:
            if not s.exited():
                s.kill()
        shutil.rmtree(work, ignore_errors=True)

    print("sessions: %s" % ("all as expected" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
