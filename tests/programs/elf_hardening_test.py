#!/usr/bin/env python3
"""The programs as the hardened build makes them, read back with readelf:
every one is a position-independent executable, binds all its symbols at
start (BIND_NOW) behind a read-only relocation table (GNU_RELRO), has the
stack protector, calls the fortified forms of the C library calls that
have them, and has the standard library's checks of its indexes
(_GLIBCXX_ASSERTIONS). On x86-64 each is built with control-flow
protection: its GNU property note names IBT and SHSTK, or, where the C
library's start files lack that note (Debian 12's do, and the linker then
drops it from the whole program), its code has the endbr64 landing pads.
Where the programs carry their debugging information, its compiler line
shows the stack-clash and control-flow protection too.

Usage: elf_hardening_test.py PROGRAM...
Exits with 77 when readelf is missing."""

import re
import shutil
import subprocess
import sys

SKIPPED = 77

# Calls the fortified build always replaces by a checking form: a plain
# import of one of them means the program was built without it.
ALWAYS_FORTIFIED = {
    "printf", "fprintf", "vprintf", "vfprintf", "sprintf", "vsprintf", "snprintf",
    "vsnprintf", "dprintf", "vdprintf", "asprintf", "vasprintf", "syslog", "vsyslog",
}
# Calls replaced where the compiler knows the size of the buffer or the
# flags are not constant: a program that makes any of them shows at least
# one checking form. memcpy, memmove and memset are left out: in C++ they
# are nearly always copies of known, safe sizes and stay plain.
SOMETIMES_FORTIFIED = {
    "read", "pread", "pread64", "readlink", "readlinkat", "getcwd", "realpath",
    "fgets", "fread", "poll", "ppoll", "recv", "recvfrom", "strcpy", "stpcpy",
    "strcat", "strncpy", "strncat", "open", "open64", "openat", "openat64",
    "ttyname_r", "gethostname", "getlogin_r", "wcrtomb", "mbstowcs", "wcstombs",
}
CHECKING_FORM = re.compile(r"^__(\w+?)_(chk|2)$")
# What a failed check of the standard library calls: std::__glibcxx_assert_fail
# in its shared library, or, in a libstdc++ older than that function, the
# message its inline stand-in prints. Every program indexes a string or a
# vector somewhere, so each of them has one.
ASSERT_FAIL = "_ZSt21__glibcxx_assert_failPKciS0_S0_"
ASSERT_TEXT = b"Assertion '%s' failed"


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], capture_output=True, text=True,
                          check=True).stdout


def imports(path):
    names = set()
    for line in readelf("--dyn-syms", path).splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[6] == "UND":
            names.add(fields[7].split("@")[0])
    return names


# endbr64, the landing pad of an indirect call or jump.
ENDBR64 = b"\xf3\x0f\x1e\xfa"
# The landing pads a program built without control-flow protection has all
# the same, from the C library's own objects linked into it (2 on Debian
# 12): a protected program has one at nearly every function.
FEW_LANDING_PADS = 20


def landing_pads(path):
    """The endbr64 in the program's .text."""
    for line in readelf("--section-headers", path).splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) >= 6 and fields[1] == ".text":
            offset, size = int(fields[4], 16), int(fields[5], 16)
            with open(path, "rb") as program:
                program.seek(offset)
                return program.read(size).count(ENDBR64)
    return 0


def control_flow_problem(path, producers):
    """Why the x86-64 program lacks control-flow protection, or None."""
    notes = readelf("--notes", path)
    if re.search(r"x86 feature:.*\bIBT\b.*\bSHSTK\b", notes):
        return None
    pads = landing_pads(path)
    if pads < FEW_LANDING_PADS:
        return "no control-flow protection (-fcf-protection): %d endbr64, no IBT/SHSTK note" % pads
    if any("-fcf-protection" not in p for p in producers):
        return "compiled without -fcf-protection"
    return None


def problems(path):
    found = []
    dynamic = readelf("--dynamic", path)
    if not re.search(r"\(FLAGS\).*\bBIND_NOW\b", dynamic) and \
            not re.search(r"\(FLAGS_1\).*\bNOW\b", dynamic):
        found.append("no BIND_NOW (link with -z now)")
    if not re.search(r"\(FLAGS_1\).*\bPIE\b", dynamic) or \
            "DYN" not in readelf("--file-header", path):
        found.append("not a position-independent executable")
    if "GNU_RELRO" not in readelf("--program-headers", path):
        found.append("no GNU_RELRO (link with -z relro)")

    names = imports(path)
    if "__stack_chk_fail" not in names:
        found.append("no stack protector")
    checking = {n for n in names if CHECKING_FORM.match(n) and not n.startswith("__stack_chk")}
    plain = sorted(names & ALWAYS_FORTIFIED)
    if plain:
        found.append("unfortified calls: " + ", ".join(plain))
    elif not checking and names & SOMETIMES_FORTIFIED:
        found.append("no fortified call, though it calls " +
                     ", ".join(sorted(names & SOMETIMES_FORTIFIED)))

    if ASSERT_FAIL not in names:
        with open(path, "rb") as program:
            if ASSERT_TEXT not in program.read():
                found.append("the standard library's checks are off (_GLIBCXX_ASSERTIONS)")

    producers = re.findall(r"DW_AT_producer.*?: (GNU .*)",
                           readelf("--debug-dump=info", path))
    if any("-fstack-clash-protection" not in p for p in producers):
        found.append("compiled without -fstack-clash-protection")
    if "X86-64" in readelf("--file-header", path):
        problem = control_flow_problem(path, producers)
        if problem:
            found.append(problem)
    return found, sorted(checking)


def main():
    if shutil.which("readelf") is None:
        print("readelf is missing: skipped")
        return SKIPPED
    failed = False
    for path in sys.argv[1:]:
        found, checking = problems(path)
        name = path.rsplit("/", 1)[-1]
        for p in found:
            print(f"FAILED: {name}: {p}")
        if not found:
            print(f"ok: {name} (fortified: {', '.join(checking) or 'no call needs it'})")
        failed = failed or bool(found)
    return 1 if failed or len(sys.argv) < 2 else 0


if __name__ == "__main__":
    sys.exit(main())
