#!/usr/bin/env python3
"""The real nixo refuses, from the outside: a desk held by a program alone
(nixo-setup resetting the passwords) refuses a nixo at once with a message
that says which, and the data file stays as it was, while a second nixo runs
beside the first; the lock dies with its holder, however it ends; a damaged data file stops nixo with a
message that names the file, and the file stays as it was; a desk others
may write to is refused. The desk the installer made is private to its
owner.

Usage: refusal_test.py --nixo PATH --setup PATH"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile

# The tests' shared pseudo-terminal, imported without leaving compiled files
# in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_terminal  # noqa: E402
from checks import check, failures  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nixo", required=True)
    parser.add_argument("--setup", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="nixo-refusal-")
    try:
        desk = os.path.join(work, "desk")
        data_file = os.path.join(desk, "NIXO.DB")
        pty_terminal.setup_desk(args.setup, desk)
        check(stat.S_IMODE(os.stat(desk).st_mode) == 0o700, "the desk is not 0700")
        check(stat.S_IMODE(os.stat(data_file).st_mode) == 0o600, "the data file is not 0600")
        with open(data_file, "rb") as f:
            before = f.read()

        first = pty_terminal.nixo(args.nixo, desk)
        first.wait_for("Last Access")
        # Sessions share the desk: a second one runs beside the first.
        second = pty_terminal.nixo(args.nixo, desk)
        second.wait_for("Last Access")
        second.send("\x1b")
        check(second.wait_exit() == 0, "a second nixo beside the first did not run and end")
        check(not first.exited(), "the first nixo ended too")
        first.send("\x1b")
        check(first.wait_exit() == 0, "the first nixo did not end")

        # A program that holds the lock alone keeps every nixo out, and is
        # named by the refusal.
        holder = subprocess.Popen(
            [sys.executable, "-c",
             "import fcntl, sys\n"
             "f = open(sys.argv[1], 'r+')\n"
             "fcntl.flock(f, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\n"
             "sys.stdin.read()\n", os.path.join(desk, "NIXO.LCK")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        holder.stdout.readline()
        refused = pty_terminal.nixo(args.nixo, desk)
        status = refused.wait_exit()
        check(status == 1, "nixo beside a sole holder ended with %d, not 1" % status)
        message = "the desk %s is in use by another process (" % desk
        check(message.encode() in refused.output,
              "the refused nixo did not say %r: %r" % (message, refused.output[-300:]))
        with open(data_file, "rb") as f:
            check(f.read() == before, "the refused nixo changed the data file")

        # Killed, the holder leaves the desk free.
        holder.kill()
        holder.wait()
        third = pty_terminal.nixo(args.nixo, desk)
        third.wait_for("Last Access")
        third.send("\x1b")
        check(third.wait_exit() == 0, "nixo after a killed holder did not run and end")
        with open(data_file, "rb") as f:
            before = f.read()

        damaged = before[:302]
        with open(data_file, "wb") as f:
            f.write(damaged)
        fourth = pty_terminal.nixo(args.nixo, desk)
        status = fourth.wait_exit()
        check(status == 1, "nixo on a damaged file ended with %d, not 1" % status)
        message = desk + "/NIXO.DB: the file is shorter than one record (302 bytes)"
        check(message.encode() in fourth.output,
              "nixo on a damaged file did not say %r: %r" % (message, fourth.output[-300:]))
        with open(data_file, "rb") as f:
            check(f.read() == damaged, "nixo changed the damaged file")

        # A desk others may write to is refused before anything is made in it.
        with open(data_file, "wb") as f:
            f.write(before)
        os.remove(os.path.join(desk, "NIXO.LCK"))
        os.chmod(desk, 0o777)
        fifth = pty_terminal.nixo(args.nixo, desk)
        status = fifth.wait_exit()
        check(status == 1, "nixo on an open desk ended with %d, not 1" % status)
        message = (desk + ": group or others may write to the desk folder; make it yours alone: "
                   "chmod go-w " + desk)
        check(message.encode() in fifth.output,
              "nixo on an open desk did not say %r: %r" % (message, fifth.output[-300:]))
        check(not os.path.exists(os.path.join(desk, "NIXO.LCK")), "nixo made a lock file")
        os.chmod(desk, 0o700)

        # The message is the host's: in a C locale a folder named "Büro"
        # reaches the 7-bit terminal transliterated, never as raw UTF-8.
        buero = os.path.join(work, "B\u00fcro")
        pty_terminal.setup_desk(args.setup, buero)
        os.chmod(buero, 0o777)
        for env, shown in (({"LANG": "C", "LC_ALL": ""}, b"/Buro: group or others"),
                           ({"LC_ALL": "C.UTF-8"}, "/B\u00fcro: group or others".encode())):
            sixth = pty_terminal.nixo(args.nixo, buero, env)
            status = sixth.wait_exit()
            check(status == 1, "nixo on an open Büro desk ended with %d, not 1" % status)
            check(shown in sixth.output,
                  "nixo under %r did not say %r: %r" % (env, shown, sixth.output[-300:]))
            if env.get("LANG") == "C":
                check(all(b < 0x80 for b in sixth.output),
                      "nixo under LANG=C wrote 8-bit bytes: %r" % sixth.output[-300:])
        os.chmod(buero, 0o700)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("refusals: %s" % ("all as expected" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
