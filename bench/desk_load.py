#!/usr/bin/env python3
"""The desk under load: N NIXO sessions on pseudo-terminals of their own, one
desk, each taking messages as fast as a script types them, beside a reader
that follows the desk (nixo-read --follow --json). For each N it prints the
messages accepted per second, the time from the visitor's A to the fresh
form (p50, p99), and how many messages were lost or duplicated, in the desk
and in the reader's feed.

One event loop drives every session (select over all the terminals), so the
times are the programs', not the script's threads'.

Usage: python3 bench/desk_load.py [--bin build/bin] [--sessions 1,10,50]
                                  [--messages 20]"""

import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import pty_terminal  # noqa: E402

# The cursor comes back on at the name field of a fresh form.
FORM_READY = b"\x1b[?25h"
GOAL_P99_MS = 50.0


class Session:
    """One NIXO taking `count` messages, as a small state machine fed by what
    its terminal shows."""

    def __init__(self, nixo, desk, number, count):
        self.t = pty_terminal.nixo(nixo, desk)
        self.number, self.count = number, count
        self.taken = 0
        self.state, self.waiting_for = "start", b"Last Access"
        self.seen = 0  # where the search for waiting_for starts
        self.sent_at = None
        self.latencies = []
        self.done = False

    def form(self):
        m = self.taken + 1
        return "load %02d\rmessage %d\r555\rnote %d of session %02d\r\r\r" % (
            self.number, m, m, self.number)

    def expect(self, state, text):
        self.state, self.waiting_for, self.seen = state, text, len(self.t.output)

    def step(self):
        """Acts on what has arrived; False once nothing more is expected."""
        if self.waiting_for not in self.t.output[self.seen:]:
            return True
        if self.state == "start":
            self.expect("form", FORM_READY)
            self.t.send("T")
        elif self.state == "form":
            self.expect("filled", b"ccept")
            self.first_form = time.monotonic()
            self.t.send(self.form())
        elif self.state == "filled":
            self.expect("accepting", FORM_READY)
            self.sent_at = time.monotonic()
            self.t.send("A")
        elif self.state == "accepting":
            self.last_form = time.monotonic()
            self.latencies.append(self.last_form - self.sent_at)
            self.taken += 1
            if self.taken < self.count:
                self.expect("filled", b"ccept")
                self.t.send(self.form())
            else:
                self.expect("leaving", b"Last Access")
                self.t.send("\r")  # an empty name leaves the form
        elif self.state == "leaving":
            self.expect("ending", b"\0never")
            self.t.send("\x1b")
            self.done = True
        return not self.done


class Follower:
    """nixo-read --follow --json on the desk, its lines kept as they come."""

    def __init__(self, reader, desk):
        self.process = subprocess.Popen([reader, "--follow", "--json", desk],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = []
        self.thread = threading.Thread(target=self.take, daemon=True)
        self.thread.start()

    def take(self):
        for line in self.process.stdout:
            self.lines.append(json.loads(line))

    def wait_for(self, n, seconds):
        deadline = time.monotonic() + seconds
        while len(self.lines) < n and time.monotonic() < deadline:
            time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.thread.join(10)


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def lost_and_duplicated(wanted, messages):
    got = [(m["from"], m["message"]) for m in messages]
    lost = len(set(wanted) - set(got))
    duplicated = len(got) - len(set(got))
    return lost, duplicated


def run(bin_dir, sessions, count):
    work = tempfile.mkdtemp(prefix="nixo-load-")
    try:
        desk = os.path.join(work, "desk")
        subprocess.run([os.path.join(bin_dir, "nixo-setup"), "--owner", "Load Bench", desk],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True)
        follower = Follower(os.path.join(bin_dir, "nixo-read"), desk)
        time.sleep(0.2)  # the reader is following before the first message
        running = [Session(os.path.join(bin_dir, "nixo"), desk, n, count)
                   for n in range(1, sessions + 1)]
        every = list(running)
        deadline = time.monotonic() + 120 + sessions * count * 0.5
        while running:
            if time.monotonic() > deadline:
                raise RuntimeError("the sessions did not finish: %s" % sorted(
                    (s.number, s.state, s.taken) for s in running))
            by_fd = {s.t.fd: s for s in running}
            ready, _, _ = select.select(list(by_fd), [], [], 1.0)
            for fd in ready:
                s = by_fd[fd]
                if not s.t.read(0):
                    raise RuntimeError("session %d ended early: %r" % (s.number, s.t.output[-300:]))
                if not s.step():
                    running.remove(s)
        # From the first form typed to the last one back: the start-up and
        # the title are no part of the rate.
        started = min(s.first_form for s in every)
        finished = max(s.last_form for s in every)
        for s in every:
            s.t.wait_exit(15)
        total = sessions * count
        follower.wait_for(total, 10)
        follower.stop()
        read = subprocess.run([os.path.join(bin_dir, "nixo-read"), "--json", desk],
                              capture_output=True, text=True, check=True).stdout
        stored = [json.loads(line) for line in read.splitlines()]
        wanted = [("Load %02d" % s, "note %d of session %02d" % (m, s))
                  for s in range(1, sessions + 1) for m in range(1, count + 1)]
        latencies = [x for s in every for x in s.latencies]
        return {
            "sessions": sessions,
            "messages": total,
            "per_second": total / (finished - started),
            "p50": percentile(latencies, 50) * 1000,
            "p99": percentile(latencies, 99) * 1000,
            "desk": lost_and_duplicated(wanted, stored),
            "feed": lost_and_duplicated(wanted, follower.lines),
        }
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    parser.add_argument("--sessions", default="1,10,50")
    parser.add_argument("--messages", type=int, default=20, help="messages per session")
    args = parser.parse_args()
    rows = [run(os.path.abspath(args.bin), int(n), args.messages)
            for n in args.sessions.split(",")]
    print("load average: %.2f, %d processors" % (os.getloadavg()[0], os.cpu_count()))
    print("| sessions | messages | messages/s | A to form p50, ms | A to form p99, ms "
          "| lost (desk, feed) | duplicated (desk, feed) | p99 goal < %g ms |" % GOAL_P99_MS)
    print("|---:|---:|---:|---:|---:|---|---|---|")
    met = True
    for r in rows:
        clean = r["desk"] == (0, 0) and r["feed"] == (0, 0)
        ok = clean and (r["sessions"] < 50 or r["p99"] < GOAL_P99_MS)
        met = met and ok
        print("| %d | %d | %.0f | %.1f | %.1f | %d, %d | %d, %d | %s |" % (
            r["sessions"], r["messages"], r["per_second"], r["p50"], r["p99"],
            r["desk"][0], r["feed"][0], r["desk"][1], r["feed"][1], "yes" if ok else "no"))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
