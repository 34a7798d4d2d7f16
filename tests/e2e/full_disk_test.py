#!/usr/bin/env python3
"""A removal on a really full disk, in a real terminal: the owner deletes a
message and quits; the new copy of the data file cannot be written, and NIXO
tells so on row 25, comes back to the main screen and keeps running. The
file is as it was before the quit, the delete mark included.

  full_disk_test.py --bin BUILD/bin

Where mounting is allowed (root), the desk sits on a small tmpfs filled to
the last byte, in a mount namespace of its own; elsewhere a file size limit
(RLIMIT_FSIZE) stands in for the full disk (NIXO_E2E_NO_MOUNT=1 chooses it
anyway). Exits with 77 when tmux is
missing."""

import argparse
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tmux_terminal import Terminal  # noqa: E402

SKIPPED = 77
BIN = ""
RECORD = 303


def program(name):
    return os.path.join(BIN, name)


def can_mount():
    probe = tempfile.mkdtemp(prefix="nixo-mount-probe-")
    try:
        return subprocess.run(
            ["unshare", "-m", "--propagation", "private", "sh", "-c",
             "mount -t tmpfs -o size=64k tmpfs %s" % shlex.quote(probe)],
            capture_output=True).returncode == 0
    except OSError:
        return False
    finally:
        os.rmdir(probe)


def last_record(data):
    return struct.unpack_from("<h", data, 8)[0]


class FullDiskCase(unittest.TestCase):

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="nixo-full-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.desk = os.path.join(self.root, "desk")
        subprocess.run([program("nixo-setup"), "--owner", "Disk Owner", self.desk],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        self.t = Terminal()
        self.addCleanup(self.t.close)

    def main_screen(self):
        return self.t.wait_for(lambda s: " Last Access: " in s.row(25)
                               and s.at(23, 30, 13) == "◄── Selection", "the main screen")

    def take_messages(self, names):
        t = self.t
        t.run("clear; NIXO=%s %s; echo TAKEN\"\"=$?" % (self.desk, program("nixo")))
        self.main_screen()
        for name in names:
            t.type("T")
            t.wait_at(10, 31, "▒" + " " * 30 + "▒")
            t.type(name)
            for _ in range(5):  # company, phone, one line, an empty line, urgent
                t.key("Enter")
            t.wait_at(25, 26, "ccept")
            t.type("A")
            t.wait_at(10, 31, "▒" + " " * 30 + "▒")
            t.key("Enter")
            self.main_screen()
        t.key("Escape")
        t.wait_text("TAKEN=0")

    def test_removal_on_a_full_disk_is_told_and_nixo_stays(self):
        self.take_messages(["ann", "bob", "cid"])
        after = os.path.join(self.root, "after.db")
        nixo = program("nixo")
        if can_mount() and not os.environ.get("NIXO_E2E_NO_MOUNT"):
            disk = os.path.join(self.root, "disk")
            os.mkdir(disk)
            # The desk's files on the tmpfs, then a filler to its last byte;
            # overwriting records in place needs no new space, a new copy
            # does.
            inner = ("mount -t tmpfs -o size=256k,mode=0700 tmpfs {disk} && "
                     "cp {desk}/NIXO.DB {desk}/*.SCR {disk}/ && "
                     "{{ cat /dev/zero > {disk}/FILL 2>/dev/null; true; }} && "
                     "NIXO={disk} {nixo}; echo NIXO-END=$?; "
                     "cp {disk}/NIXO.DB {after}").format(
                         disk=shlex.quote(disk), desk=shlex.quote(self.desk),
                         nixo=shlex.quote(nixo), after=shlex.quote(after))
            command = "unshare -m --propagation private sh -c %s" % shlex.quote(inner)
        else:
            # Room for the header and the first message's record, where the
            # marks are written, but not for the copy of the kept records.
            limit = ("import os, resource, signal, sys; signal.signal(signal.SIGXFSZ, signal.SIG_DFL); "
                     "resource.setrlimit(resource.RLIMIT_FSIZE, (700, resource.RLIM_INFINITY)); "
                     "os.execv(sys.argv[1], sys.argv[1:])")
            command = ("NIXO={desk} python3 -c {limit} {nixo}; echo NIXO-END=$?; "
                       "cp {desk}/NIXO.DB {after}").format(
                           desk=shlex.quote(self.desk), limit=shlex.quote(limit),
                           nixo=shlex.quote(nixo), after=shlex.quote(after))
        t = self.t
        t.run("clear; " + command)
        self.main_screen()
        t.type("R")
        t.wait_at(12, 21, "   Password:▒")
        t.key("Enter")  # the fresh desk's empty primary password
        t.wait_at(10, 32, "Ann")
        t.type("D")
        t.wait_at(20, 41, "DELETED")
        t.type("Q")
        told = t.wait_for(lambda s: "cannot write the new copy of the file" in s.row(25),
                          "the fault on row 25")
        self.assertTrue(told.row(25).startswith(" NIXO.DB: cannot write the new copy"), told)
        self.assertEqual(len(told.row(25)), 80)
        main = self.main_screen()
        self.assertNotIn("cannot write", main.row(25), main)
        # Still running and answering: the next Q tries again, and fails again.
        t.type("R")
        t.wait_at(12, 21, "   Password:▒")
        t.key("Enter")
        t.wait_at(20, 41, "DELETED")
        t.type("Q")
        t.wait_for(lambda s: "cannot write the new copy" in s.row(25), "the fault again")
        self.main_screen()
        t.key("Escape")
        t.wait_text("NIXO-END=0")

        with open(after, "rb") as f:
            data = f.read()
        self.assertEqual(last_record(data), 4)
        self.assertEqual(len(data), 4 * RECORD)
        self.assertEqual(chr(data[2 * RECORD - 1]), "D", "the delete mark stays for the next try")


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    if shutil.which("tmux") is None:
        print("tmux is not installed: the full-disk case is skipped")
        return SKIPPED
    global BIN
    BIN = os.path.abspath(args.bin)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
