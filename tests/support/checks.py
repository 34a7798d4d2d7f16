"""What a test script found wrong: every check that failed, said at once
and kept, so that the script goes on and tells them all before it ends."""

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what)
