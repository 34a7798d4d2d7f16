#!/usr/bin/env python3
"""The kiosk on a real systemd and a real serial line: a Debian 12 VM under
qemu, the package installed with apt (which brings what it recommends), a
kiosk desk set up and nixo@ttyS1 enabled as the README says, and the line
read and written byte by byte as a visitor's terminal would.

It checks that apt brought ncurses-term with the package; that the push
example, installed in the desk as the README says (as the desk's user, its
address in a drop-in, a restart), sends a message taken over the line to a
server on the guest's loopback; that nixo-notice run as the desk's user
shows the notice on the line; that the title arrives after boot and after
each way out (Enter, Esc, SIGKILL), within 5 s; that Ctrl-C, Ctrl-Z, Ctrl-\\ and a BREAK never
bring a shell or a login prompt; that with LANG=C no byte >= 0x80 is sent;
that a message typed over the line in one burst is in the desk, each item
where it was typed; that three wrong
passwords reach the journal; that a stop leaves the unit inactive; that
TERM=vt320 puts row 25 on the status line; what dpkg -r and dpkg -P
leave, and that a getty started after dpkg -r gives the line a login prompt. It prints the time of each phase, the boot-to-title time and the
restart times.

Usage: kiosk_test.py --deb PATH [--build DIR] [--accel auto|kvm|tcg]"""

import json
import os
import re
import shutil
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vmlib  # noqa: E402
from vmlib import VmError, log  # noqa: E402

# What a shell or a login prompt on the line would show: the guest's name
# (in a login prompt and in a shell's prompt) and "login".
FORBIDDEN = (vmlib.HOSTNAME.encode(), b"login")
# A VT320: 24 lines and a host-writable status line; the README says
# TERM is enough (the line's size comes from it): the kiosk's drop-in
# without the size.
VT320_DROPIN = "[Service]\nEnvironment=TERM=vt320 LANG=C\nExecStartPre=+stty -F /dev/%I 9600\n"
# terminfo vt320: tsl (to the status line, column 1) and fsl.
TSL = b"\x1b[2$~\x1b[1$}\x1b[1`"
FSL = b"\x1b[0$}"
# What the visitor types on the form, item by item as the form offers them:
# name, company, telephone, the first message line, an empty second line,
# and the "Urgent?" item. An empty message line ends the message: the line
# after it is not offered, and the next Enter goes to "Urgent?".
ITEMS = ("Vm Visitor", "Qemu Ltd", "555-0100", "Left over ttyS1", "", "Y")
# The message as nixo-read --json prints it.
STORED = {"from": "Vm Visitor", "company": "Qemu Ltd", "phone": "555-0100",
          "message": "Left over ttyS1", "urgent": "Y"}
# "An on-message program in a kiosk desk": the push example, its address
# in a drop-in of its own; nc plays the push server on the guest's loopback
# (the guest has no other network), answering every request with 200.
EXAMPLE = "/usr/share/doc/nixo/contrib/on-message-push"
PUSH_URL = "http://127.0.0.1:8080/nixo-desk"
PUSH_DROPIN = "[Service]\nEnvironment=NIXO_PUSH_URL=%s\n" % PUSH_URL
PUSHED = "/root/push.txt"
SERVER = ("printf 'HTTP/1.1 200 OK\\r\\nContent-Length: 0\\r\\nConnection: close\\r\\n\\r\\n' | "
          "nc -N -l 127.0.0.1 8080 >%s" % PUSHED)
NOTICE = ("Meeting, room 4", "3 pm")


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        if ok:
            log("ok: " + what)
        else:
            log("FAILED: " + what)
            self.failures.append(what)


def unit_state(vm):
    out = vm.check("systemctl show -p ActiveState -p Result -p MainPID %s" % vmlib.UNIT)
    return dict(line.split("=", 1) for line in out.split())


def on_the_line(vm):
    """The commands of the processes whose terminal is ttyS1."""
    return vm.check("ps -t ttyS1 -o comm= || true").split()


def no_shell(vm, checks, mark, what):
    seen = vm.line.since(mark)
    bad = [word.decode() for word in FORBIDDEN if word in seen]
    checks.expect(not bad, "%s: no shell and no login prompt on the line%s"
                  % (what, " (saw %s)" % bad if bad else ""))
    programs = on_the_line(vm)
    checks.expect(set(programs) <= {"nixo"}, "%s: only nixo on ttyS1 (%s)" % (what, programs))


def recommended(vm, checks):
    out = vm.check("dpkg-query -W -f='${Status}' ncurses-term 2>&1 || true")
    checks.expect(out.endswith("installed") and "not-installed" not in out,
                  "apt installed ncurses-term with the package (%s)" % out)


def install_on_message(vm, checks):
    """The README's steps, command for command; then a push server."""
    vm.check("install -o nixo -g nixo -m 0700 %s %s/on-message" % (EXAMPLE, vmlib.DESK))
    vmlib.put_dropin(vm, "push", PUSH_DROPIN)
    mark = vm.line.mark()
    vm.check("systemctl restart %s" % vmlib.UNIT)
    vm.line.wait_for(vmlib.MAIN, mark, 15, "the main screen after the restart")
    vm.check("rm -f %s && systemd-run --quiet --unit=push-server sh -c %s"
             % (PUSHED, vmlib.quote(SERVER)))
    environment = vm.check("tr '\\0' '\\n' </proc/$(systemctl show -p MainPID --value %s)/environ"
                           % vmlib.UNIT)
    checks.expect("NIXO_PUSH_URL=" + PUSH_URL in environment.split(),
                  "the drop-in's Environment= reaches NIXO after the restart")


def pushed(vm, checks):
    """The message taken over the line, pushed over the network."""
    end = time.monotonic() + 30
    while True:
        status, out = vm.run("systemctl is-active --quiet push-server || cat %s" % PUSHED)
        if status == 0 and out or time.monotonic() > end:
            break
        time.sleep(1)
    checks.expect("POST /nixo-desk " in out and "Title: Message from %s" % STORED["from"] in out
                  and STORED["message"] in out, "the push example sent the message to %s: %r" % (PUSH_URL, out[:300]))
    log_text = vm.check("cat %s/on-message.log 2>&1 || true" % vmlib.DESK)
    checks.expect("exit status 0" in log_text and "not run" not in log_text,
                  "on-message.log: the run ended with status 0: %r" % log_text.strip()[-300:])


def notice(vm, checks):
    """The README's nixo-notice form for a kiosk desk."""
    vmlib.at_main_screen(vm)
    mark = vm.line.mark()
    status, out = vm.run("runuser -u nixo -- nixo-notice --is-at %s --return %s %s"
                         % (vmlib.quote(NOTICE[0]), vmlib.quote(NOTICE[1]), vmlib.DESK))
    checks.expect(status == 0, "runuser -u nixo -- nixo-notice: status %d %s" % (status, out.strip()))
    # A blank of the field may be drawn in the line-drawing set, between the
    # words: each text is looked for by a part drawn in one piece.
    for text in ("Meeting, room", NOTICE[1]):
        vm.line.wait_for(text, mark, 10, "%r of the notice on the main screen" % text)
    checks.expect(True, "the notice shows on the line")
    vm.check("runuser -u nixo -- nixo-notice --clear %s" % vmlib.DESK)
    vm.line.settle(quiet=1.0)


def take_message(vm, checks):
    vmlib.at_main_screen(vm)
    mark = vm.line.mark()
    vm.line.send("T")
    vm.line.wait_for("LEAVE A MESSAGE", mark, 10)
    vm.line.settle(quiet=0.5)
    vm.line.send("".join(item + "\r" for item in ITEMS))
    vm.line.wait_for("ccept", mark, 10)
    vm.line.settle(quiet=0.5)
    vm.line.send("A")
    time.sleep(1.0)
    vm.line.settle(quiet=0.5)
    vm.line.send("\r")
    vmlib.at_main_screen(vm)
    out = vm.check("runuser -u nixo -- nixo-read --json %s" % vmlib.DESK)
    found = [m for m in map(json.loads, out.splitlines())
             if m["from"] == STORED["from"] and m["message"].startswith(STORED["message"])]
    checks.expect(len(found) == 1, "a message taken over the line is in the desk (nixo-read: %s)"
                  % out.strip())
    # Every item typed in the one burst is stored where it was typed.
    stored = {key: found[0][key] for key in STORED} if len(found) == 1 else {}
    checks.expect(stored == STORED, "each item of the message is stored as typed: %s" % stored)


def ways_out(vm, checks, times):
    """Keys and signals that must never leave the line to a shell."""
    for name, key, leaves in (("Enter", "\r", True), ("Esc", "\x1b", True),
                              ("Ctrl-C", "\x03", False), ("Ctrl-Z", "\x1a", False),
                              ("Ctrl-\\", "\x1c", False), ("BREAK", None, None),
                              ("SIGKILL", None, True)):
        vmlib.at_main_screen(vm)
        before = unit_state(vm)["MainPID"]
        mark = vm.line.mark()
        if name == "BREAK":
            breaks = serial_breaks(vm)
            vm.send_break()
        elif name == "SIGKILL":
            vm.check("systemctl kill --signal=SIGKILL %s" % vmlib.UNIT)
        else:
            vm.line.send(key)
        if leaves is None:
            # A BREAK may end NIXO or be ignored by it; either way NIXO holds
            # the line again within 5 s.
            time.sleep(1.5)
            checks.expect(serial_breaks(vm) > breaks, "BREAK: the line saw it")
            leaves = unit_state(vm)["MainPID"] != before or vmlib.TITLE.encode() in vm.line.since(mark)
        if leaves:
            try:
                took = vmlib.wait_title(vm, mark)
                times.append((name, took))
                checks.expect(True, "%s: the title is back in %.1f s" % (name, took))
            except VmError as e:
                checks.expect(False, "%s: %s" % (name, e))
        else:
            time.sleep(2.0)
            checks.expect(unit_state(vm)["MainPID"] == before, "%s: NIXO goes on" % name)
        no_shell(vm, checks, mark, name)


def serial_breaks(vm):
    """The BREAKs ttyS1 has received, as the serial driver counts them."""
    out = vm.check("cat /proc/tty/driver/serial")
    for line in out.splitlines():
        if line.startswith("1:"):
            found = re.search(r"brk:(\d+)", line)
            return int(found.group(1)) if found else 0
    raise VmError("no ttyS1 in /proc/tty/driver/serial: %s" % out)


def wrong_passwords(vm, checks):
    vm.check("journalctl --rotate >/dev/null 2>&1; true")
    since = vm.check("date +%s").strip()
    for attempt in range(3):
        # The notice of the last attempt (2 s) and the password box are not
        # sent again when they stand unchanged: the line goes quiet instead.
        if attempt == 0:
            vmlib.at_main_screen(vm)
        else:
            vm.line.settle(quiet=2.5)
        vm.line.send("R")
        vm.line.settle(quiet=1.0)
        mark = vm.line.mark()
        vm.line.send("WRONG%d\r" % attempt)
        vm.line.wait_for("Invalid Password" if attempt < 2 else "Access Denied", mark, 10)
    vm.line.settle(quiet=2.5)
    out = vm.check("journalctl -t nixo --since @%s --no-pager -o cat" % since)
    wrong = [line for line in out.splitlines() if 'wrong password at "' in line]
    checks.expect(len(wrong) == 3 and "lockout" in out,
                  "three wrong passwords are in the journal: %r" % out.strip())


def vt320(vm, checks):
    vmlib.put_dropin(vm, vmlib.DROPIN, VT320_DROPIN)
    mark = vm.line.mark()
    vm.check("systemctl restart %s" % vmlib.UNIT)
    vm.line.wait_for(vmlib.MAIN, mark, 15, "the main screen on a VT320")
    vmlib.at_main_screen(vm)
    seen = vm.line.since(mark)
    at = seen.rfind(TSL)
    end = seen.find(FSL, at) if at >= 0 else -1
    row25 = seen[at + len(TSL):end] if end >= 0 else b""
    checks.expect(b"Last Access" in row25 or b"Password Failure" in row25,
                  "TERM=vt320: row 25 goes on the status line (tsl %r fsl)" % row25[:90])
    vmlib.put_dropin(vm, vmlib.DROPIN, vmlib.KIOSK_DROPIN)
    mark = vm.line.mark()
    vm.check("systemctl restart %s" % vmlib.UNIT)
    vm.line.wait_for(vmlib.MAIN, mark, 15, "the main screen back on 25 lines")


def stop(vm, checks):
    vm.check("systemctl stop %s" % vmlib.UNIT)
    state = unit_state(vm)
    checks.expect(state["ActiveState"] == "inactive" and state["Result"] == "success",
                  "systemctl stop leaves the unit inactive: %s" % state)
    mark = vm.line.mark()
    vm.check("systemctl start %s" % vmlib.UNIT)
    vm.line.wait_for(vmlib.MAIN, mark, 15, "the main screen after a start")


def seven_bits(vm, checks):
    sent = vm.line.since(0)
    high = sum(1 for b in sent if b >= 0x80)
    checks.expect(high == 0, "LANG=C: %d bytes on the line, %d of them >= 0x80" % (len(sent), high))


def recover(vm):
    """After a failed check: NIXO started again on the stock set-up, for the
    checks after it."""
    vmlib.put_dropin(vm, vmlib.DROPIN, vmlib.KIOSK_DROPIN)
    vm.run("systemctl reset-failed %s; systemctl restart %s" % (vmlib.UNIT, vmlib.UNIT))
    time.sleep(3)


def package_removal(vm, checks):
    vmlib.at_main_screen(vm)
    mark = vm.line.mark()
    vm.check("dpkg -r nixo", timeout=120)
    state = unit_state(vm)
    checks.expect(state["ActiveState"] == "inactive" and state["Result"] == "success",
                  "dpkg -r: the unit is stopped, inactive: %s" % state)
    checks.expect(vm.run("test ! -e /usr/bin/nixo")[0] == 0, "dpkg -r: the programs are gone")
    checks.expect(vm.run("getent passwd nixo")[0] == 0, "dpkg -r: the user nixo stays")
    checks.expect(vm.run("test -s %s/NIXO.DB" % vmlib.DESK)[0] == 0, "dpkg -r: the desk stays")
    time.sleep(3)
    no_shell(vm, checks, mark, "dpkg -r")
    # The README: after the removal the line is blank until a getty starts.
    mark = vm.line.mark()
    vm.check("systemctl start serial-getty@ttyS1")
    vm.line.wait_for("login:", mark, 20, "a login prompt from the getty")
    checks.expect(True, "after dpkg -r, serial-getty@ttyS1 gives the line a login prompt")
    vm.check("dpkg -P nixo", timeout=120)
    checks.expect(vm.run("test -s %s/NIXO.DB" % vmlib.DESK)[0] == 0, "dpkg -P: the desk stays")
    checks.expect(vm.run("getent passwd nixo")[0] == 0, "dpkg -P: the user nixo stays")
    checks.expect(vm.run("test ! -e /etc/systemd/system/multi-user.target.wants/%s" % vmlib.UNIT)[0] == 0,
                  "dpkg -P: the kiosk instance is no longer enabled")
    state = unit_state(vm)
    checks.expect(state["ActiveState"] == "inactive", "dpkg -P: the unit stays inactive: %s" % state)


def main():
    parser = vmlib.arguments()
    args = parser.parse_args()

    why = vmlib.qemu_runs()
    if why:
        log("SKIPPED: the kiosk VM test: %s" % why)
        return 0
    phases = vmlib.Phases()
    checks = Checks()
    cache = os.path.join(os.path.abspath(args.build), "vm")
    image = vmlib.ensure_image(cache, args.deb)
    phases.done("the image")
    work = os.path.join(cache, "kiosk")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    disk = os.path.join(work, "disk.ext4")
    vmlib.copy_image(image, disk, [(os.path.abspath(args.deb), "/root/nixo.deb")])
    vm = None
    try:
        vm, accel = vmlib.boot(image, disk, work, args.accel, 180)
        log("booted with %s" % accel)
        vmlib.setup_kiosk(vm, "/root/nixo.deb")
        phases.done("first boot and the set-up as the README says")
        vm.shutdown()

        vm = vmlib.Machine(image, disk, work, accel).start()
        mark = vm.line.mark()
        vm.line.wait_for(vmlib.TITLE, mark, 180, "the title after boot")
        boot_to_title = time.monotonic() - vm.started
        checks.expect(True, "the title arrives %.1f s after the machine starts" % boot_to_title)
        vm.wait_agent(60)
        vm.line.wait_for(vmlib.MAIN, mark, 20, "the main screen")
        phases.done("boot to the title")

        times = []
        for what, check in (("ncurses-term", lambda: recommended(vm, checks)),
                            ("an on-message program in the desk", lambda: install_on_message(vm, checks)),
                            ("a message over the line", lambda: take_message(vm, checks)),
                            ("the message pushed", lambda: pushed(vm, checks)),
                            ("nixo-notice", lambda: notice(vm, checks)),
                            ("the ways out", lambda: ways_out(vm, checks, times)),
                            ("three wrong passwords", lambda: wrong_passwords(vm, checks)),
                            ("TERM=vt320", lambda: vt320(vm, checks)),
                            ("systemctl stop", lambda: stop(vm, checks)),
                            ("LANG=C", lambda: seven_bits(vm, checks)),
                            ("dpkg -r and dpkg -P", lambda: package_removal(vm, checks))):
            try:
                check()
            except VmError as e:
                checks.expect(False, "%s: %s" % (what, e))
                log("the line's last bytes: %r" % vm.line.since(0)[-300:])
                recover(vm)
            phases.done(what)
        vm.shutdown()
        vm = None
        log("boot to title %.1f s; restart to title: %s" %
            (boot_to_title, ", ".join("%s %.1f s" % t for t in times)))
    except VmError as e:
        checks.expect(False, str(e))
        log("the line's last bytes: %r" % (vm.line.since(0)[-400:] if vm else b""))
    finally:
        if vm is not None:
            vm.stop()
    log("the kiosk VM test: %s in %.0f s (%s)" %
        ("ok" if not checks.failures else "%d FAILED" % len(checks.failures), phases.total(), work))
    return 0 if not checks.failures else 1


if __name__ == "__main__":
    sys.exit(main())
