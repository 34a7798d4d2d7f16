#!/usr/bin/env python3
"""Power cuts: no acknowledged message is lost when the power goes.

The kiosk runs in a VM as the kiosk test sets it up. A driver on the host
takes messages over NIXO's serial line (T, the items, A), each with a serial
number in its text; a message is acknowledged when the form closes after A
(the line carries the fresh form). At a random moment the driver kills qemu
with SIGKILL, which loses the guest's page cache as a power cut would, boots
again and reads the desk. Some cuts land while messages are removed (R, D
marks, Q) and while a password change is stored.

After each cut it checks: every acknowledged message is there, once; every
record has a valid status and stamp; LastRecord matches the file's length;
no message is there that was not accepted (A sent), and each reads as it
was typed; a removal left the file before it or the file after it (after
it, once the main screen came back); the password in force is the old or
the new one (the new one, once the change was confirmed), and NIXO starts.
It prints a tally: cuts, acknowledged, found, lost and duplicated.

The cuts are shared among VMs that run side by side (three by default), each
with a desk of its own.

Usage: power_cut_test.py --deb PATH [--build DIR] [--cuts N] [--lanes N] [--seed S]
NIXO_VM_CUTS sets the number of cuts (default 20), NIXO_VM_LANES the VMs."""

import base64
import json
import math
import os
import random
import re
import shutil
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vmlib  # noqa: E402
from vmlib import VmError, log  # noqa: E402

RECORD = 303
# Cuts of each kind in every lane, whatever the dice say: a removal at the
# third cut and every fourth after it, a password change at the fifth and
# every fifth after it (once the desk holds a message).
# A removal round comes once the desk holds this many messages.
FULL = 8
SERIAL = re.compile(r"^Serial (\d+) of the power cut$")


class Fault(Exception):
    """An invariant that a cut broke."""


def items(serial):
    """The items typed for message `serial`, as the form offers them: an
    empty second message line ends the message, so the third is never
    asked for, and Urgent? is left empty."""
    return ("Cut %04d" % serial, "Firm %d" % serial, "555-%04d" % serial,
            "Serial %d of the power cut" % serial, "", "")


def log_delay(rng, shortest, longest):
    return math.exp(rng.uniform(math.log(shortest), math.log(longest)))


class Desk:
    """What the driver knows of the desk: the messages accepted (A sent)
    that may be in the file, those acknowledged that must be, the messages
    found at the last reading, the password and its field; and the
    tally."""

    def __init__(self):
        self.accepted = {}
        self.acknowledged = set()
        self.new_acks = set()
        self.found = []
        # Those found marked for deletion (a cut before Q leaves the marks).
        self.deleted = set()
        self.password = ""
        self.field = None
        self.serial = 0
        self.tally = {"acknowledged": 0, "found": 0, "lost": 0, "duplicated": 0}

    def acknowledge(self, serial):
        self.acknowledged.add(serial)
        self.new_acks.add(serial)


def read_desk(vm):
    """The data file as it stands in the VM: (raw bytes, nixo-read's
    messages, the desk's file names)."""
    raw = base64.b64decode(vm.check("base64 -w0 %s/NIXO.DB" % vmlib.DESK))
    status, out = vm.run("runuser -u nixo -- nixo-read --json %s" % vmlib.DESK)
    if status != 0:
        raise Fault("nixo-read refuses the desk: %s" % out.strip())
    names = vm.check("ls -A %s" % vmlib.DESK).split()
    return raw, [json.loads(line) for line in out.splitlines()], names


def password_field(raw):
    return raw[10:30]


def check_file(raw, messages, names):
    """The invariants of the file itself; returns the serials found."""
    if len(raw) < RECORD:
        raise Fault("the file is %d bytes, shorter than its header" % len(raw))
    last = struct.unpack_from("<h", raw, 8)[0]
    if last < 1 or last * RECORD != len(raw):
        raise Fault("LastRecord %d does not match the file's %d bytes" % (last, len(raw)))
    now = time.time() / 86400 + 25569  # the date serial of now (the VM keeps UTC)
    for n in range(2, last + 1):
        record = raw[(n - 1) * RECORD:n * RECORD]
        status = chr(record[302])
        stamp = struct.unpack_from("<d", record, 0)[0]
        if status not in "NRD":
            raise Fault("record %d is torn: status %r" % (n, status))
        if not (math.isfinite(stamp) and now - 1 < stamp < now + 1):
            raise Fault("record %d is torn: stamp %r" % (n, stamp))
    if len(messages) != last - 1:
        raise Fault("nixo-read shows %d messages of %d" % (len(messages), last - 1))
    serials = []
    for m in messages:
        found = SERIAL.match(m["message"])
        if not found:
            raise Fault("a message that was never typed: %r" % m)
        serials.append(int(found.group(1)))
    strays = [n for n in names if n not in ("NIXO.DB", "NIXO.LCK", "NIXO.EXE", "NIXO.DB.NEW")
              and not re.match(r"NIXO-..\.SCR$", n)]
    if strays:
        raise Fault("files beside the data file: %s" % strays)
    return serials


def check_messages(desk, messages, serials):
    """Each message as typed, none that was not accepted (or that went
    before)."""
    for m, serial in zip(messages, serials):
        if serial not in desk.accepted:
            raise Fault("message %d is there, but it was never accepted or went before" % serial)
        want = desk.accepted[serial]
        got = (m["from"], m["company"], m["phone"], m["message"])
        if got != want[:4]:
            raise Fault("message %d reads %r, typed %r" % (serial, got, want[:4]))


def wait_answer(vm, mark, timeout):
    """Whether the line carried anything after `mark` (the screen answered
    the key), waiting at most `timeout` seconds."""
    try:
        vm.line.stream.wait(lambda data: len(data) > mark, timeout, "an answer")
        return True
    except VmError:
        return False


# The rounds: each ends with the cut.

def take_round(vm, desk, rng):
    """Messages one after another, the cut after the A of one of them."""
    count = rng.randint(1, 3)
    vmlib.at_main_screen(vm)
    mark = vm.line.mark()
    vm.line.send("T")
    vm.line.wait_for("LEAVE A MESSAGE", mark, 10)
    for i in range(count):
        desk.serial += 1
        serial = desk.serial
        typed = items(serial)
        vm.line.settle(quiet=0.3)
        mark = vm.line.mark()
        vm.line.send("".join(item + "\r" for item in typed))
        vm.line.wait_for("ccept", mark, 20)
        vm.line.settle(quiet=0.3)
        mark = vm.line.mark()
        desk.accepted[serial] = typed
        vm.line.send("A")
        if i == count - 1:
            delay = log_delay(rng, 0.001, 2.0)
            time.sleep(delay)
            vm.power_cut()
            if len(vm.line.since(mark)) > 0:
                desk.acknowledge(serial)
            return ("take",), "after A of message %d, %.0f ms" % (serial, delay * 1000)
        if not wait_answer(vm, mark, 20):
            raise VmError("the form never closed after A")
        if b"could not be stored" in vm.line.since(mark):
            raise Fault("message %d could not be stored" % serial)
        desk.acknowledge(serial)


def removal_round(vm, desk, rng):
    """R, the password, D on some messages, Q; the cut mostly after Q."""
    before = list(desk.found)
    marked = [rng.random() < 0.5 for _ in before]
    if not any(marked):
        marked[rng.randrange(len(marked))] = True
    vmlib.choose_with_password(vm, "R", desk.password, "READING ALL MESSAGES")
    vm.line.settle(quiet=0.5)
    keys = ""
    for i, mark_it in enumerate(marked):
        keys += ("D" if mark_it else "") + ("N" if i < len(marked) - 1 else "")
    early = rng.random() < 0.2
    if early:
        # The cut among the marks, before Q.
        cut_after = rng.randrange(len(keys))
        vm.line.send(keys[:cut_after + 1], gap=0.05)
        time.sleep(log_delay(rng, 0.001, 0.5))
        vm.power_cut()
        return ("remove", before, None, False), "among the marks"
    vm.line.send(keys, gap=0.05)
    vm.line.settle(quiet=0.7)
    mark = vm.line.mark()
    vm.line.send("Q")
    delay = log_delay(rng, 0.001, 2.0)
    time.sleep(delay)
    vm.power_cut()
    done = len(vm.line.since(mark)) > 0
    kept = [s for s, m in zip(before, marked) if not m and s not in desk.deleted]
    return ("remove", before, kept, done), "after Q, %.0f ms%s" % (delay * 1000, ", done" if done else "")


def password_round(vm, desk, rng):
    """P, the password, the new one twice; the cut after the last Enter."""
    new = "NEW%d" % rng.randrange(1000, 10000)
    vmlib.choose_with_password(vm, "P", desk.password, "Please Enter")
    vm.line.settle(quiet=0.5)
    mark = vm.line.mark()
    vm.line.send(new + "\r")
    vm.line.wait_for("Please Verify", mark, 20)
    vm.line.settle(quiet=0.5)
    mark = vm.line.mark()
    vm.line.send(new + "\r")
    # The new password's hash (64 MiB, two passes) takes seconds under TCG.
    delay = log_delay(rng, 0.005, 8.0)
    time.sleep(delay)
    vm.power_cut()
    done = b"Password has been changed." in vm.line.since(mark)
    return ("password", desk.password, new, done), \
        "after the new password's second Enter, %.0f ms%s" % (delay * 1000, ", confirmed" if done else "")


def password_opens(vm, password):
    """R with `password`: whether it opens the messages (False for an
    invalid password). Leaves with Q."""
    mark = vmlib.choose_with_password(vm, "R", password, None)
    end = time.monotonic() + 20
    while time.monotonic() < end:
        seen = vm.line.since(mark)
        if b"Invalid Password" in seen:
            return False
        if b"READING ALL MESSAGES" in seen:
            vm.line.settle(quiet=0.5)
            vm.line.send("Q")
            return True
        time.sleep(0.1)
    raise VmError("R with the password: no answer")


def check_after_cut(vm, desk, round_):
    """Every invariant after a cut, and the tally; returns the acknowledged
    messages lost and the messages there twice."""
    raw, messages, names = read_desk(vm)
    serials = check_file(raw, messages, names)
    check_messages(desk, messages, serials)
    kind = round_[0]
    if kind == "remove":
        _, before, kept, done = round_
        if not (serials == before and not done or serials == kept):
            raise Fault("the removal left neither the file before it nor the one after it: "
                        "before %s, kept %s, found %s (the main screen %s back)"
                        % (before, kept, serials, "was" if done else "was not"))
        if serials == kept:
            desk.acknowledged -= set(before) - set(kept)
    if kind == "password":
        _, old, new, done = round_
        if password_field(raw) == desk.field and done:
            raise Fault("the confirmed new password was lost")
    lost = sorted(desk.acknowledged - set(serials))
    twice = sorted({s for s in serials if serials.count(s) > 1})
    desk.tally["acknowledged"] += len(desk.new_acks)
    desk.tally["found"] += len(desk.new_acks & set(serials))
    desk.tally["lost"] += len(lost)
    desk.tally["duplicated"] += len(twice)
    desk.new_acks = set()
    if kind == "password" and password_field(raw) != desk.field:
        if not password_opens(vm, new):
            raise Fault("the password field changed, but the new password does not open")
        desk.password = new
        # R and Q wrote the header, and removed what was marked for deletion.
        raw, messages, names = read_desk(vm)
        serials = check_file(raw, messages, names)
    desk.field = password_field(raw)
    # What is not there now may never come back.
    desk.acknowledged &= set(serials)
    desk.accepted = {s: desk.accepted[s] for s in serials}
    desk.found = serials
    desk.deleted = {s for s, m in zip(serials, messages) if m["status"] == "deleted"}
    return lost, twice


def plan(cut, rng, desk):
    if desk.found and (cut % 4 == 2 or len(desk.found) >= FULL):
        return removal_round
    if desk.found and cut % 5 == 4:
        return password_round
    if desk.found and rng.random() < 0.1:
        return removal_round
    return take_round


def set_first_password(vm, desk):
    """A primary password, so that the removals and changes go through the
    gate as an owner's would."""
    mark = vmlib.choose_with_password(vm, "P", "", "Please Enter")
    vm.line.settle(quiet=0.5)
    vm.line.send("FIRST\r")
    vm.line.wait_for("Please Verify", mark, 20)
    vm.line.settle(quiet=0.5)
    vm.line.send("FIRST\r")
    vm.line.wait_for("Password has been changed.", mark, 20)
    desk.password = "FIRST"


class Lane:
    """One VM and its desk, cut `cuts` times; lanes run side by side."""

    def __init__(self, number, cuts, seed, image, work, args):
        self.number = number
        self.cuts_wanted = cuts
        self.rng = random.Random(seed)
        self.image = image
        self.work = work
        self.args = args
        self.desk = Desk()
        self.faults = []
        self.kinds = {"take": 0, "remove": 0, "password": 0}
        self.cuts = 0

    def say(self, text):
        log("[%d] %s" % (self.number, text))

    def run(self):
        os.makedirs(self.work)
        disk = os.path.join(self.work, "disk.ext4")
        vmlib.copy_image(self.image, disk, [(os.path.abspath(self.args.deb), "/root/nixo.deb")])
        desk, rng = self.desk, self.rng
        started = time.monotonic()
        vm = None
        try:
            vm, accel = vmlib.boot(self.image, disk, self.work, self.args.accel, 300)
            mark = vm.line.mark()
            vmlib.setup_kiosk(vm, "/root/nixo.deb")
            vm.line.wait_for(vmlib.MAIN, mark, 60, "the main screen")
            set_first_password(vm, desk)
            desk.field = password_field(read_desk(vm)[0])
            self.say("first boot (%s), the set-up and a password: %.1f s"
                     % (accel, time.monotonic() - started))
            while self.cuts < self.cuts_wanted:
                outcome, where = plan(self.cuts, rng, desk)(vm, desk, rng)
                self.cuts += 1
                self.kinds[outcome[0]] += 1
                vm = vmlib.Machine(self.image, disk, self.work, accel).start()
                mark = vm.line.mark()
                try:
                    vm.line.wait_for(vmlib.TITLE, mark, 180, "the title after the cut")
                    vm.line.wait_for(vmlib.MAIN, mark, 30, "the main screen after the cut")
                    vm.wait_agent(60)
                    lost, twice = check_after_cut(vm, desk, outcome)
                except Fault as e:
                    self.faults.append("cut %d (%s, %s): %s" % (self.cuts, outcome[0], where, e))
                    self.say("FAULT: " + self.faults[-1])
                    break
                if outcome[0] == "password":
                    where += "; the %s password" % ("new" if desk.password == outcome[2] else "old")
                self.say("cut %2d: %-8s %s; %d messages%s%s" %
                         (self.cuts, outcome[0], where, len(desk.found),
                          "; LOST %s" % lost if lost else "", "; TWICE %s" % twice if twice else ""))
            vm.shutdown()
            vm = None
        except VmError as e:
            self.faults.append("after %d cuts: %s" % (self.cuts, e))
            self.say("FAILED: " + self.faults[-1])
            if vm is not None:
                self.say("the line's last bytes: %r" % vm.line.since(0)[-300:])
        finally:
            if vm is not None:
                vm.stop()


def main():
    parser = vmlib.arguments()
    parser.add_argument("--cuts", type=int, default=int(os.environ.get("NIXO_VM_CUTS", "20")))
    parser.add_argument("--lanes", type=int, default=int(os.environ.get("NIXO_VM_LANES", "3")),
                        help="VMs cut side by side, the cuts shared among them")
    parser.add_argument("--seed", type=int, default=random.randrange(1 << 30))
    args = parser.parse_args()

    why = vmlib.qemu_runs()
    if why:
        log("SKIPPED: the power-cut VM test: %s" % why)
        return 0
    log("seed %d" % args.seed)
    phases = vmlib.Phases()
    cache = os.path.join(os.path.abspath(args.build), "vm")
    image = vmlib.ensure_image(cache, args.deb)
    phases.done("the image")
    work = os.path.join(cache, "power-cut")
    shutil.rmtree(work, ignore_errors=True)
    lanes = [Lane(n + 1, args.cuts // args.lanes + (n < args.cuts % args.lanes), args.seed + n,
                  image, os.path.join(work, str(n + 1)), args) for n in range(args.lanes)]
    threads = [threading.Thread(target=lane.run) for lane in lanes]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    cuts = sum(lane.cuts for lane in lanes)
    phases.done("%d cuts" % cuts)
    faults = [f for lane in lanes for f in lane.faults]
    t = {key: sum(lane.desk.tally[key] for lane in lanes) for key in lanes[0].desk.tally}
    kinds = {key: sum(lane.kinds[key] for lane in lanes) for key in lanes[0].kinds}
    log("cuts %d (taking %d, removing %d, changing the password %d): acknowledged %d, found %d, "
        "lost %d, duplicated %d" % (cuts, kinds["take"], kinds["remove"], kinds["password"],
                                    t["acknowledged"], t["found"], t["lost"], t["duplicated"]))
    ok = not faults and t["lost"] == 0 and t["duplicated"] == 0 and cuts >= args.cuts
    log("the power-cut VM test: %s in %.0f s (%s)" % ("ok" if ok else "FAILED", phases.total(), work))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
