#!/usr/bin/env python3
"""The command-line manners of nixo, nixomon and tintview, on a terminal:
--help and --version answer on standard output with status 0; any other
argument is a usage error on standard error with status 2, told with its
control characters escaped. Nothing else happens in either case: no byte for the terminal beyond the answer, the
terminal's modes as they were.

Usage: command_line_test.py --version V PROGRAM..."""

import argparse
import os
import subprocess
import sys

# The tests' shared pseudo-terminal, imported without leaving compiled files
# in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_terminal  # noqa: E402
from checks import check, failures  # noqa: E402


def run_on_terminal(program, args):
    """(status, what reached the terminal, standard error) of `program` with
    standard input and output on a fresh pseudo-terminal, and whether the
    terminal's modes were left as they were."""
    env = {"PATH": "/usr/bin:/bin", "TERM": "xterm", "LANG": "C.UTF-8",
           "NIXO": "/nonexistent/desk"}
    t = pty_terminal.PtyTerminal([program, *args], env, stderr=subprocess.PIPE)
    try:
        status = t.wait_exit(timeout=20)
    except TimeoutError:
        status = t.kill()
    kept = t.end_modes == t.start_modes
    return status, t.output.replace(b"\r\n", b"\n").decode(), t.errors.decode(), kept


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("programs", nargs="+")
    options = parser.parse_args()

    for program in options.programs:
        name = os.path.basename(program)
        # NIXO has one option of its own besides the two.
        own = "--visitor-only | " if name == "nixo" else ""
        usage = f"usage: {name} [{own}--help | --version]\n"
        # (arguments, status, standard output, the start of standard error)
        cases = [
            (["--help"], 0, usage, ""),
            (["-h"], 0, usage, ""),
            (["--version"], 0, f"{name} {options.version}\n", ""),
            (["--bogus"], 2, "", f"{name}: unknown option --bogus\n{usage}"),
            (["-"], 2, "", f"{name}: takes no arguments: -\n{usage}"),
            (["desk"], 2, "", f"{name}: takes no arguments: desk\n{usage}"),
            (["--help", "--bogus"], 2, "", f"{name}: one option at most\n{usage}"),
            (["--version", "--help"], 2, "", f"{name}: one option at most\n{usage}"),
            # What was typed is told with its controls escaped.
            (["--n\nl\x1b[31m"], 2, "", f"{name}: unknown option --n\\nl\\033[31m\n{usage}"),
            (["\x1b]2;owned\x07 del\x7f"], 2, "",
             f"{name}: takes no arguments: \\033]2;owned\\a del\\177\n{usage}"),
        ]
        if name == "nixo":
            # Its own option stands alone and is taken only as spelled in full.
            cases += [
                (["--visitor-only", "--help"], 2, "", f"{name}: one option at most\n{usage}"),
                (["--visitor"], 2, "", f"{name}: unknown option --visitor\n{usage}"),
            ]
        for args, status, out, err in cases:
            what = f"{name} {' '.join(args)}"
            got_status, got_out, got_err, kept = run_on_terminal(program, args)
            check(got_status == status, f"{what}: status {got_status}, not {status}")
            if status == 0 and args[0] != "--version":
                check(got_out.startswith(out) and len(got_out) > len(out) and "\x1b" not in got_out,
                      f"{what}: printed {got_out!r}")
            else:
                check(got_out == out, f"{what}: printed {got_out!r}, not {out!r}")
            check(got_err == err, f"{what}: told {got_err!r}, not {err!r}")
            check(kept, f"{what}: the terminal's modes were changed")
    print("ok" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
