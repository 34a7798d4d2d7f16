#!/usr/bin/env python3
"""The crash fault test: the real nixo, in a pseudo-terminal, is killed with
SIGKILL at random moments while it accepts a message or removes deleted ones,
and after every kill the data file must read back (through the store) as
either the state before or the state after:

- accepting: the messages as they were, or those and the new one, intact;
- removing: every record as before, or exactly the kept ones in order.

It also checks that no message is there twice, that the file keeps its mode
0600, and counts the copies a kill left beside the file. The kill lands within
the write's own time (measured at the start) most of the time, and anywhere
up to a few times that for the rest.

Usage: crash_test.py --nixo PATH --setup PATH --dump PATH [--kills N] [--seed S]
The number of kills is also taken from NIXO_CRASH_KILLS (default 200)."""

import argparse
import os
import random
import shutil
import stat
import sys
import tempfile
import time

# The tests' shared pseudo-terminal, imported without leaving compiled files
# in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_terminal  # noqa: E402

# The desk is set up afresh once it holds this many messages.
MAX_MESSAGES = 12


class Torn(Exception):
    pass


class Desk:
    def __init__(self, args, work):
        self.args = args
        self.dir = os.path.join(work, "desk")
        self.serial = 0
        self.reset()

    def reset(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        pty_terminal.setup_desk(self.args.setup, self.dir)

    def read(self):
        return pty_terminal.read_desk(self.args.dump, self.dir)

    def start(self):
        return pty_terminal.nixo(self.args.nixo, self.dir)

    def stray_copies(self):
        """Copies of the file a kill left beside it (removed after counting)."""
        strays = [n for n in os.listdir(self.dir) if n.startswith("NIXO.DB.")]
        for name in strays:
            os.remove(os.path.join(self.dir, name))
        return len(strays)

    def check_mode(self):
        mode = stat.S_IMODE(os.stat(os.path.join(self.dir, "NIXO.DB")).st_mode)
        if mode != 0o600:
            raise Torn("the data file's mode is %o, not 600" % mode)


def new_items(serial):
    """The seven items typed for message `serial`, as the editors keep them
    (the first letter of each word a capital in items 1 to 3 and 7)."""
    return ("Kill %04d" % serial, "Firm %d" % serial, "555-%04d" % serial,
            "Message %d of the fault test" % serial, "Second line %d" % serial, "",
            "N%d" % (serial % 10000))


def type_message(nixo, items):
    """T and the seven items, up to the choice prompt."""
    nixo.mark()
    nixo.send("T" + "".join(item + "\r" for item in items))
    nixo.wait_for("ccept")
    nixo.settle(quiet=0.05)


def accepted(before, after, items):
    """"before", "after" or None (torn) for the file after a kill."""
    if isinstance(after, str):
        return None
    if after == before:
        return "before"
    last, messages = after
    if (last == before[0] + 1 and messages[:-1] == before[1] and
            messages[-1][0] == "N" and messages[-1][2] == items):
        return "after"
    return None


def read_all_and_mark(nixo, desk, rng):
    """R, the empty primary password, then every message in turn, some
    marked D (at least one). Returns the file as it stands before Q."""
    before = desk.read()
    count = len(before[1])
    marked = [rng.random() < 0.4 for _ in range(count)]
    if not any(marked):
        marked[rng.randrange(count)] = True
    keys = "R\r"
    for i, mark in enumerate(marked):
        keys += ("D" if mark else "") + ("N" if i < count - 1 else "")
    nixo.mark()
    nixo.send(keys)
    # Each message shown has lost its new mark, each D is written at once.
    # A D left by an earlier visit stays.
    expected = (before[0], [("D" if mark or status == "D" else "R", stamp, items)
                            for mark, (status, stamp, items) in zip(marked, before[1])])
    end = time.monotonic() + 15
    while desk.read() != expected:
        if time.monotonic() > end:
            raise Torn("the marks never reached the file: keys %r, expected %r, file %r, "
                       "screen %r" % (keys, expected, desk.read(), nixo.output[-600:]))
        nixo.read(0.02)
    nixo.settle(quiet=0.05)
    return expected


def removed(before, after):
    if isinstance(after, str):
        return None
    if after == before:
        return "before"
    kept = [m for m in before[1] if m[0] != "D"]
    if after == (1 + len(kept), kept):
        return "after"
    return None


def time_until_changed(nixo, key, look):
    """Sends `key` and returns the seconds until `look()` gives something
    else than before: the moment the write that matters is done."""
    nixo.settle(quiet=0.05)
    seen = look()
    start = time.monotonic()
    nixo.send(key)
    while look() == seen:
        if time.monotonic() - start > 10:
            raise Torn("nixo never wrote after %r" % key)
    return time.monotonic() - start


def last_record_bytes(desk):
    """The header's LastRecord as it stands in the file: an accept is done
    once it is raised."""
    with open(os.path.join(desk.dir, "NIXO.DB"), "rb") as f:
        return f.read(10)[8:]


def file_inode(desk):
    """The data file's inode: a removal is done once the new file has been
    renamed into place."""
    return os.stat(os.path.join(desk.dir, "NIXO.DB")).st_ino


def calibrate(desk, rng):
    """Lets a few accepts and removals run to their end; returns how long
    each took at most, and checks what they left."""

    def accept_one():
        desk.serial += 1
        items = new_items(desk.serial)
        nixo = desk.start()
        type_message(nixo, items)
        before = desk.read()
        took = time_until_changed(nixo, "A", lambda: last_record_bytes(desk))
        nixo.send("\r\x1b")
        if nixo.wait_exit() != 0:
            raise Torn("nixo did not end cleanly")
        if accepted(before, desk.read(), items) != "after":
            raise Torn("an accept that ran to its end left %r" % (desk.read(),))
        return took

    def remove_once():
        nixo = desk.start()
        before = read_all_and_mark(nixo, desk, rng)
        took = time_until_changed(nixo, "Q", lambda: file_inode(desk))
        nixo.send("\x1b")
        if nixo.wait_exit() != 0:
            raise Torn("nixo did not end cleanly")
        if removed(before, desk.read()) != "after":
            raise Torn("a removal that ran to its end left %r" % (desk.read(),))
        return took

    accept_time = remove_time = 0.002
    for _ in range(3):
        accept_time = max(accept_time, accept_one())
    for _ in range(2):
        # A removal may have deleted every message; the next needs one.
        if not desk.read()[1]:
            accept_time = max(accept_time, accept_one())
        remove_time = max(remove_time, remove_once())
    desk.check_mode()
    return accept_time, remove_time


def kill_delay(rng, window):
    """Mostly spread evenly on a log scale from a three-hundredth of the
    write's time to twice it, as the time a write takes varies that much
    (the first syncs are slow, later ones can take well under a
    millisecond); now and then anywhere up to four times it."""
    if rng.random() < 0.85:
        return window * 10 ** rng.uniform(-2.5, 0.3)
    return rng.uniform(0, 4 * window)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nixo", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--kills", type=int,
                        default=int(os.environ.get("NIXO_CRASH_KILLS", "200")))
    parser.add_argument("--seed", type=int, default=random.randrange(1 << 30))
    args = parser.parse_args()
    rng = random.Random(args.seed)
    print("seed %d" % args.seed)

    work = tempfile.mkdtemp(prefix="nixo-crash-")
    tally = {("accept", "before"): 0, ("accept", "after"): 0,
             ("remove", "before"): 0, ("remove", "after"): 0}
    torn = []
    strays = 0
    started = time.monotonic()
    try:
        desk = Desk(args, work)
        accept_time, remove_time = calibrate(desk, rng)
        print("an accept takes %.1f ms, a removal %.1f ms"
              % (accept_time * 1000, remove_time * 1000))
        for kill in range(args.kills):
            state = desk.read()
            count = len(state[1])
            if count >= MAX_MESSAGES:
                desk.reset()
                count = 0
            removing = count > 0 and (count >= MAX_MESSAGES - 2 or rng.random() < 0.5)
            nixo = desk.start()
            if removing:
                before = read_all_and_mark(nixo, desk, rng)
                delay = kill_delay(rng, remove_time)
                nixo.send("Q")
            else:
                desk.serial += 1
                items = new_items(desk.serial)
                type_message(nixo, items)
                before = desk.read()
                delay = kill_delay(rng, accept_time)
                nixo.send("A")
            time.sleep(delay)
            nixo.kill()

            after = desk.read()
            kind = "remove" if removing else "accept"
            verdict = removed(before, after) if removing else accepted(before, after, items)
            if verdict is None:
                torn.append("kill %d (%s, after %.1f ms): before %r, after %r"
                            % (kill + 1, kind, delay * 1000, before, after))
                desk.reset()
                continue
            tally[(kind, verdict)] += 1
            firsts = [items[0] for _, _, items in after[1]]
            if len(set(firsts)) != len(firsts):
                torn.append("kill %d: a message twice: %r" % (kill + 1, firsts))
            strays += desk.stray_copies()
            desk.check_mode()
    except Torn as e:
        torn.append(str(e))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    before = tally[("accept", "before")] + tally[("remove", "before")]
    after = tally[("accept", "after")] + tally[("remove", "after")]
    print("kills %d: before %d, after %d, torn %d" % (args.kills, before, after, len(torn)))
    print("  accepting: before %d, after %d; removing: before %d, after %d; "
          "copies left beside the file %d; %.0f s"
          % (tally[("accept", "before")], tally[("accept", "after")],
             tally[("remove", "before")], tally[("remove", "after")], strays,
             time.monotonic() - started))
    for line in torn:
        print("TORN " + line)
    complete = before + after == args.kills
    return 0 if not torn and complete else 1


if __name__ == "__main__":
    sys.exit(main())
