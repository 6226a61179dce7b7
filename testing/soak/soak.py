#!/usr/bin/env python3
"""Soak of the whole instrument: random gestures, knob moves, saves, erases, undos and
restarts over hours of logical time, in the real Pd (batch mode, many times faster than
real time), with what a musician would lose checked after every event.

    soak.py [--hours H | --minutes M] [--seed S] [--folder F] [--lib L]

The driver patch soak.pd runs the instrument and takes one command at a time on its
standard input (see there); after each it writes what it played and both loops to files and
prints a check line. This program draws the commands from a seeded generator and checks:

- no sample of the output or of a loop is infinite or NaN;
- the autosave file holds the loop: as long as the loop (empty when there is none), equal
  to the array over it while no recording runs, equal to what is written so far in a first
  take;
- nothing recorded is lost but by an erase: a held loop keeps every sample between checks,
  an overdub changes nothing outside the windows it was given, a first take keeps what it
  had recorded, a restart brings back the loops sample for sample (and the file Pd left),
  an undo brings back the saved copy, and once the jobs are done the saved copy is the loop;
- the loop mode, cycle and options come back after a restart.

A failure prints the seed, the logical time, the event and what was lost, and exits 1.
"""
import argparse
import array
import os
import random
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIDES = ("L", "R")
KNOBS = ("start", "length", "speed", "dub", "drive", "dry", "xfade", "clkdiv",
         "monitor", "volume")
# More reports than this between two checks is a loop without end (a check follows every
# event, and a wait ends when the jobs do).
MAX_EVENTS = 20000
# Samples beside a window that an overdub may still touch (rounding of the fractions).
WINDOW_MARGIN = 2


class SoakFailure(Exception):
    pass


class SoakStopped(Exception):
    """A termination signal: the soak ends early with what it has checked so far."""


def stop(signum, frame):
    raise SoakStopped()


# ---------------------------------------------------------------------------------------
# Files


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def wav_data(path):
    """The sample bytes of a 32-bit float WAV file written by Pd."""
    raw = read_bytes(path)
    if raw is None or raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        raise SoakFailure(f"{path}: not a WAV file")
    pos = 12
    while pos + 8 <= len(raw):
        tag, size = raw[pos:pos + 4], int.from_bytes(raw[pos + 4:pos + 8], "little")
        if tag == b"data":
            return raw[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    raise SoakFailure(f"{path}: no data chunk")


def first_non_finite(data):
    """Index of the first infinite or NaN 32-bit float in data, or None."""
    samples = array.array("f")
    samples.frombytes(data[:len(data) - len(data) % 4])
    if samples and not float("-inf") < sum(samples) < float("inf"):
        for i, v in enumerate(samples):
            if v != v or v in (float("inf"), float("-inf")):
                return i
    return None


def first_difference(a, b):
    """First sample index where two sample byte strings differ (a length difference counts)."""
    n = min(len(a), len(b))
    lo, hi = 0, n
    if a[:n] == b[:n]:
        return None if len(a) == len(b) else n // 4
    while hi - lo > 4096:  # bisect on whole slices: fast in C
        mid = (lo + hi) // 2
        if a[lo:mid] != b[lo:mid]:
            hi = mid
        else:
            lo = mid
    for i in range(lo, hi):
        if a[i] != b[i]:
            return i // 4


def outside(intervals, n):
    """The sample ranges of 0..n not covered by intervals (start, end), ends exclusive."""
    covered = []
    for a, b in intervals:
        a, b = max(a, 0), min(b, n)
        if a < b:
            covered.append((a, b))
    covered.sort()
    free, pos = [], 0
    for a, b in covered:
        if a > pos:
            free.append((pos, a))
        pos = max(pos, b)
    if pos < n:
        free.append((pos, n))
    return free


def window_ranges(window, n):
    """The samples a window (start, length fractions, crossfade in 64-sample units) of an
    n-sample loop may reach: the recorder's window is at least 4096 samples and three
    crossfades long, so the whole of a shorter loop."""
    start, length, crossfade = window
    a = int(n * start) - 1 - WINDOW_MARGIN
    b = a + max(int(n * length), 4096, int(192 * crossfade)) + 2 + 2 * WINDOW_MARGIN
    if length >= 1 or b - a >= n:
        return [(0, n)]
    ranges = [(max(a, 0), min(b, n))]
    if a < 0:
        ranges.append((n + a, n))
    if b > n:
        ranges.append((0, b - n))
    return ranges


# ---------------------------------------------------------------------------------------
# The generator


class Gestures:
    """Seeded random gestures: each is a list of (receiver, value, ms until the next)."""

    def __init__(self, rng):
        self.rng = rng
        self.linked = 0
        self.table = [
            (9, self.rec), (2, self.erase), (3, self.retrig), (1, self.cycle),
            (1.5, self.undo), (1, self.other_option), (0.5, self.loop_mode),
            (0.3, self.gate_option), (1.5, self.punch_in), (1, self.rec_jack),
            (0.3, self.erase_jack), (1, self.link), (0.1, self.render), (8, self.knob),
        ]
        self.total = sum(w for w, _ in self.table)

    def next(self):
        pick = self.rng.uniform(0, self.total)
        for weight, make in self.table:
            pick -= weight
            if pick <= 0:
                return make(self.rng.choice(SIDES))
        return self.knob("L")

    def hold(self):
        return self.rng.randint(20, 300)

    def gap(self):
        return min(int(self.rng.expovariate(1 / 900)) + 10, 8000)

    def press(self, control, release_after=None):
        return [(f"velkor-{control}", 1, self.hold() if release_after is None else release_after),
                (f"velkor-{control}", 0, self.gap())]

    def rec(self, side):
        return self.press(f"rec-{side}")

    def erase(self, side):
        return self.press(f"erase-{side}")

    def retrig(self, side):
        return self.press(f"retrig-{side}")

    def with_held(self, held, control):
        """Holds the buttons in held, presses control, releases in reverse order."""
        steps = [(f"velkor-{b}", 1, self.hold()) for b in held]
        steps += self.press(control)
        steps[-1] = steps[-1][:2] + (self.hold(),)
        steps += [(f"velkor-{b}", 0, self.hold()) for b in reversed(held)]
        steps[-1] = steps[-1][:2] + (self.gap(),)
        return steps

    def cycle(self, side):
        return self.with_held([f"retrig-{side}"], f"rec-{side}")

    def undo(self, side):
        return self.with_held([f"retrig-{side}"], f"erase-{side}")

    def other_option(self, side):
        other = "R" if side == "L" else "L"
        button = self.rng.choice(("rec", "erase"))
        return self.with_held([f"retrig-{other}"], f"{button}-{side}")

    def loop_mode(self, side):
        return self.with_held(["retrig-L", "retrig-R"], f"rec-{side}")

    def gate_option(self, side):
        return self.with_held(["retrig-L", "retrig-R"], f"erase-{side}")

    def render(self, side):
        steps = [("velkor-retrig-L", 1, self.hold()), ("velkor-retrig-R", 1, self.hold())]
        steps += self.press("rec-L") + self.press("rec-R")
        steps += [("velkor-retrig-R", 0, self.hold()), ("velkor-retrig-L", 0, self.gap())]
        return steps

    def punch_in(self, side):
        take = self.rng.randint(100, 4000)
        return [(f"velkor-erase-{side}", 1, self.hold()), (f"velkor-rec-{side}", 1, take),
                (f"velkor-rec-{side}", 0, self.hold()), (f"velkor-erase-{side}", 0, self.gap())]

    def rec_jack(self, side):
        return self.press(f"recjack-{side}", self.rng.randint(5, 3000))

    def erase_jack(self, side):
        return self.press(f"erasejack-{side}", self.rng.randint(5, 500))

    def link(self, side):
        self.linked = 1 - self.linked
        return [("velkor-link", self.linked, self.gap())]

    def knob(self, side):
        name = self.rng.choice(KNOBS)
        if self.rng.random() < 0.2:
            value = self.rng.choice((0, 1023, 512, 640))
        else:
            value = self.rng.randint(0, 1023)
        return [(f"velkor-{name}-{side}", value, self.gap())]


# ---------------------------------------------------------------------------------------
# Pd


class Pd:
    """The driver patch in Pd, fed one command at a time; gives back its check lines."""

    def __init__(self, folder, lib, log):
        self.log = log
        self.faults = []
        self.proc = subprocess.Popen(
            ["nice", "-n", "10", os.environ.get("PD", "pd"), "-batch", "-nrt", "-nosound", "-nomidi",
             "-noprefs", "-stderr", "-r", "44100", "-path", lib, "-path",
             os.path.join(lib, "instrument"), "-open", "soak.pd"],
            cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True, bufsize=1)

    def command(self, text, timeout=600):
        """Sends a command and returns the events printed before its check line and the
        check line's numbers."""
        self.log.write(text + "\n")
        self.proc.stdin.write(text + ";\n")
        self.proc.stdin.flush()
        return self.until_check(timeout)

    def until_check(self, timeout):
        events = []
        timer = threading.Timer(timeout, self.proc.kill)
        timer.start()
        try:
            for line in self.proc.stdout:
                line = line.strip()
                if line.startswith("soak: "):
                    self.log.write("    " + line[6:] + "\n")
                if line.startswith("soak: check "):
                    return events, [float(v) for v in line.split()[2:]]
                if line.startswith("soak: "):
                    events.append(line[6:])
                    if len(events) > MAX_EVENTS:
                        raise SoakFailure(self.flood(events))
                elif line and not line.startswith(("velkor_cmd:", "velkor_load:")):
                    self.faults.append(line)
                elif "fail" in line or "error" in line:
                    self.faults.append(line)
        finally:
            timer.cancel()
        raise SoakFailure("Pd ended without a check line: " + " / ".join(self.faults[-5:]))

    @staticmethod
    def flood(events):
        counts = {}
        for e in events:
            counts[e] = counts.get(e, 0) + 1
        top = sorted(counts.items(), key=lambda kv: -kv[1])[:4]
        return (f"{len(events)} reports in one step and no end in sight (a recorder that starts "
                f"and stops without end?): " + ", ".join(f"{n} x {e}" for e, n in top))

    def finish(self):
        """Ends the input, which lets the patch quit, and waits for Pd to end."""
        self.proc.stdin.close()
        timer = threading.Timer(120, self.proc.kill)
        timer.start()
        rest = self.proc.stdout.read()
        code = self.proc.wait()
        timer.cancel()
        for line in rest.splitlines():
            if line.strip() and not line.startswith("soak: "):
                self.faults.append(line.strip())
        if code != 0:
            raise SoakFailure(f"Pd ended with status {code}")


# ---------------------------------------------------------------------------------------
# The check


class Side:
    """What the last check found on one channel."""

    def __init__(self, name):
        self.name = name
        self.state = 0
        self.length = 0
        self.written = 0
        self.loop = b""
        self.window = (0.0, 1.0, 0.0)
        self.settings = None
        # An overdub stopped during the last step: its mix may still be fading out.
        self.fading_out = False


def parse_check(values):
    """Splits a check line: 0, samples, link, three jobs, then 20 numbers per side."""
    head, per_side = values[:6], {}
    for k, side in enumerate(SIDES):
        v = values[6 + 20 * k:6 + 20 * (k + 1)]
        per_side[side] = {
            "state": int(v[1]), "length": int(v[2]) * 1000 + int(v[3]), "mode": int(v[4]),
            "window": (v[8], v[9], v[10]), "settings": (int(v[4]), int(v[11]), int(v[12]),
                                                         int(v[13]), v[14]),
            "written": int(v[15]) * 1000 + int(v[16]),
        }
    return {"samples": int(head[1]), "linked": int(head[2]), "jobs": head[3:6]}, per_side


class Soak:
    def __init__(self, args):
        self.args = args
        self.seed = args.seed
        self.rng = random.Random(self.seed)
        self.gestures = Gestures(self.rng)
        self.folder = os.path.abspath(args.folder)
        self.loops = os.path.join(self.folder, "velkor-loops")
        self.sides = {s: Side(s) for s in SIDES}
        self.now_ms = 0
        self.save_running = 0
        self.linked = 0
        self.event = "start"
        self.counts = {"events": 0, "checks": 0, "restarts": 0, "waits": 0, "erases": 0,
                       "undos": 0, "undos during a save": 0,
                       "recordings cut by a restart": 0, "takes": 0, "overdubs": 0, "compared MB": 0.0}
        self.pd = None

    # -- running

    def fail(self, what):
        raise SoakFailure(f"seed {self.seed}, at {self.now_ms / 1000:.3f} s logical "
                          f"({self.now_ms / 3.6e6:.3f} h), after {self.event}: {what}")

    def start_pd(self):
        self.pd = Pd(self.folder, self.args.lib, self.log)

    def run(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(os.path.join(self.folder, "soak"))
        shutil.copy(os.path.join(HERE, "soak.pd"), self.folder)
        self.log = open(os.path.join(self.folder, "soak-log.txt"), "w", buffering=1)
        self.log.write(f"seed {self.seed}: each command to the driver, then what it printed\n")
        end_ms = int(self.args.hours * 3.6e6)
        next_restart = self.restart_gap()
        next_wait = self.wait_gap()
        next_report = 300e3
        self.start_pd()
        self.step("soak-idle", 0, 500)
        wall = time.time()
        while self.now_ms < end_ms:
            if self.now_ms >= next_restart:
                self.restart()
                next_restart = self.now_ms + self.restart_gap()
            elif self.now_ms >= next_wait:
                self.wait()
                next_wait = self.now_ms + self.wait_gap()
            if self.args.sabotage and self.now_ms >= 20e3:
                self.sabotage()
            for receiver, value, ms in self.gestures.next():
                self.step(receiver, value, ms)
            if self.args.progress and self.now_ms >= next_report:
                print(f"soak: {self.now_ms / 3.6e6:.2f} of {self.args.hours:g} logical hours, "
                      f"{(time.time() - wall) / 60:.1f} min", flush=True)
                next_report += 300e3
        self.wait()
        self.quit()
        self.report_faults()
        return time.time() - wall

    def sabotage(self):
        """Changes a sample of a held loop's autosave file, which the next check must find."""
        for name, side in self.sides.items():
            if side.state == 2:
                with open(self.auto_path(name), "r+b") as f:
                    f.seek(4 * (side.length // 2))
                    sample = array.array("f", f.read(4))
                    sample[0] += 0.5
                    f.seek(4 * (side.length // 2))
                    f.write(sample.tobytes())
                self.args.sabotage = False
                self.step("soak-idle", 0, 100)
                return

    def restart_gap(self):
        """Restarts every 1 to 10 logical minutes, at least one in a run of two."""
        longest = min(600e3, self.args.hours * 3.6e6 / 2)
        return int(self.rng.uniform(longest / 10, longest))

    def wait_gap(self):
        return int(self.rng.uniform(20e3, 120e3))

    def command(self, text):
        try:
            return self.pd.command(text)
        except SoakFailure as failure:
            self.fail(str(failure))

    def step(self, receiver, value, ms):
        self.event = f"{receiver} {value}"
        events, values = self.command(f"step {ms} {receiver} {value}")
        self.now_ms += ms
        self.counts["events"] += 1
        self.check(events, values)

    def wait(self):
        self.event = "wait for the jobs"
        events, values = self.command("wait")
        self.counts["waits"] += 1
        self.check(events, values, after_wait=True)

    def quit(self):
        self.event = "quit"
        events, values = self.command("quit")
        self.check(events, values)
        try:
            self.pd.finish()
        except SoakFailure as failure:
            self.fail(str(failure))
        self.report_faults()

    def restart(self):
        self.wait()
        self.quit()
        left = {s: read_bytes(self.auto_path(s)) or b"" for s in SIDES}
        for s in SIDES:
            self.check_left_file(self.sides[s], left[s])
        shutil.rmtree(os.path.join(self.loops, "wav"), ignore_errors=True)
        self.counts["restarts"] += 1
        self.start_pd()
        self.gestures.linked = 0
        # While linked R shows L's settings, not its own: they are kept when it is unlinked,
        # and compared only if it was.
        kept = SIDES if not self.linked else ("L",)
        before = {s: self.sides[s].settings for s in kept}
        self.event = "restart"
        events, values = self.command("step 600 soak-idle 0")
        self.now_ms += 600
        self.check(events, values, restarted=left)
        for s in kept:
            if self.sides[s].settings != before[s]:
                self.fail(f"{s}: mode, options and cycle {before[s]} came back as "
                          f"{self.sides[s].settings}")

    def report_faults(self):
        faults = [f for f in self.pd.faults if "error" in f or "fail" in f or "couldn't" in f]
        if faults:
            self.fail("Pd said: " + " / ".join(faults[:5]))
        self.pd.faults.clear()

    # -- checks

    def auto_path(self, side):
        return os.path.join(self.loops, f"loop-{side}_auto")

    def check_left_file(self, side, left):
        """At Pd's exit: the autosave file holds what the last check found, and more of a
        first take at most."""
        if side.state == 2 and left != side.loop:
            self.fail(f"{side.name}: the autosave file Pd left differs from the loop at sample "
                      f"{first_difference(left, side.loop)} ({len(left) // 4} samples in the "
                      f"file, {side.length} in the loop)")
        if side.state == 1 and left[:len(side.loop)] != side.loop:
            self.fail(f"{side.name}: the first take in the file Pd left lost what it had "
                      f"(sample {first_difference(left[:len(side.loop)], side.loop)})")
        if side.state == 3 and len(left) != 4 * side.length:
            self.fail(f"{side.name}: Pd left the file {len(left) // 4} samples long, a loop of "
                      f"{side.length}")

    def check(self, events, values, restarted=None, after_wait=False):
        try:
            self.check_all(events, values, restarted, after_wait)
        except SoakFailure as failure:
            if str(failure).startswith("seed "):
                raise
            self.fail(str(failure))

    def check_all(self, events, values, restarted, after_wait):
        self.counts["checks"] += 1
        head, now = parse_check(values)
        if head["samples"] > 0:
            out = wav_data(os.path.join(self.folder, "soak", "out.wav"))
            bad = first_non_finite(out)
            if bad is not None:
                self.fail(f"output sample {bad // 2} of the step ({'LR'[bad % 2]}) is not finite")
        # A save job runs in real time beside the faster Pd: while one may run, the saved
        # copy an undo loaded can have been replaced since.
        saves_quiet = not (self.save_running or head["jobs"][0]
                           or any(e.startswith("job ") for e in events))
        self.save_running = head["jobs"][0]
        self.linked = head["linked"]
        for s in SIDES:
            self.check_side(self.sides[s], now[s], events, restarted, after_wait, saves_quiet)

    def check_side(self, side, now, events, restarted, after_wait, saves_quiet):
        name = side.name
        state, length, written = now["state"], now["length"], now["written"]
        mine = [e.split() for e in events if len(e.split()) > 1 and e.split()[1] == name]
        kinds = {e[0] for e in mine}
        states = [int(e[2]) for e in mine if e[0] == "state"]
        windows = [tuple(float(x) for x in e[2:5]) for e in mine if e[0] == "window"]
        self.counts["erases"] += "erase" in kinds
        self.counts["undos"] += "undo" in kinds
        self.counts["takes"] += states.count(1)
        self.counts["overdubs"] += states.count(3)

        auto = read_bytes(self.auto_path(name)) or b""
        if state == 0:
            loop = b""
            if auto:
                self.fail(f"{name}: no loop, but its autosave file holds {len(auto) // 4} samples")
        else:
            count = written if state == 1 else length
            loop = wav_data(os.path.join(self.folder, "soak", f"loop-{name}.wav")) if count else b""
            if len(loop) != 4 * count:
                self.fail(f"{name}: {len(loop) // 4} samples dumped of {count}")
            self.counts["compared MB"] += len(loop) / 1e6
            if loop != side.loop:
                bad = first_non_finite(loop)
                if bad is not None:
                    self.fail(f"{name}: loop sample {bad} is not finite")
            if state == 1:
                if auto != loop:
                    self.fail(f"{name}: first take: the autosave file differs from the array "
                              f"at sample {first_difference(auto, loop)}")
            elif len(auto) != 4 * length:
                self.fail(f"{name}: the loop is {length} samples, its autosave file "
                          f"{len(auto) / 4:g}")
            elif state == 2 and auto != loop:
                self.fail(f"{name}: the autosave file differs from the loop at sample "
                          f"{first_difference(auto, loop)}")

        if restarted is not None:
            self.check_restart(side, state, loop, restarted[name])
        else:
            self.check_kept(side, state, length, loop, kinds, states, windows + [now["window"]])
        self.counts["undos during a save"] += "undo" in kinds and not saves_quiet
        self.counts["recordings cut by a restart"] += restarted is not None and side.state in (1, 3)
        if "undo" in kinds and state == 2 and saves_quiet:
            saved = read_bytes(os.path.join(self.loops, "saved", f"loop-{name}"))
            if saved and loop != saved:
                self.fail(f"{name}: the undo brought back {length} samples that differ from the "
                          f"saved copy ({len(saved) // 4} samples) at sample "
                          f"{first_difference(loop, saved)}")
        if after_wait and state == 2:
            saved = read_bytes(os.path.join(self.loops, "saved", f"loop-{name}"))
            if saved != loop:
                self.fail(f"{name}: the jobs are done but the saved copy "
                          f"({len(saved or b'') // 4} samples) differs from the loop "
                          f"({length} samples) at sample {first_difference(saved or b'', loop)}")

        side.fading_out = state == 2 and (3 in states or side.state == 3)
        side.state, side.length, side.written, side.loop = state, length, written, loop
        side.window = now["window"]
        side.settings = now["settings"]

    def check_restart(self, side, state, loop, left):
        if state != (2 if left else 0):
            self.fail(f"{side.name}: after the restart the state is {state} with a file of "
                      f"{len(left) // 4} samples")
        if loop != left:
            self.fail(f"{side.name}: the restart brought back {len(loop) // 4} samples that "
                      f"differ from the file Pd left ({len(left) // 4} samples) at sample "
                      f"{first_difference(loop, left)}")

    def check_kept(self, side, state, length, loop, kinds, states, windows):
        """Between two checks without an erase, undo or load: a held loop is kept whole, an
        overdub keeps everything outside its windows, a first take keeps what it had."""
        if kinds & {"erase", "undo", "loaded"} or 0 in states or side.state == 0:
            return
        name = side.name
        if side.state == 1:
            # What the take had written stays, but where an overdub after its end reached.
            if 1 not in states:
                self.check_outside(side, loop, len(side.loop) // 4, windows,
                                   3 in states or state == 3, "the first take lost")
            return
        if 1 in states or state == 0:
            return
        if length != side.length:
            self.fail(f"{name}: the loop went from {side.length} to {length} samples")
        overdubbed = 3 in states or 3 in (state, side.state) or side.fading_out
        self.check_outside(side, loop, length, windows, overdubbed, "the held loop lost")

    def check_outside(self, side, loop, kept, windows, overdubbed, what):
        """The first `kept` samples of the loop are as the last check found them, but where
        an overdub (if one ran) could reach through the windows it was given."""
        reach = []
        if overdubbed:
            for w in windows + [side.window]:
                reach += window_ranges(w, len(loop) // 4)
        for a, b in outside(reach, kept):
            if loop[4 * a:4 * b] != side.loop[4 * a:4 * b]:
                bad = a + first_difference(loop[4 * a:4 * b], side.loop[4 * a:4 * b])
                where = f"outside the window {side.window[:2]}" if overdubbed else "with no recording"
                self.fail(f"{side.name}: {what} sample {bad} of {kept} {where}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("hours", nargs="?", type=float, default=1.0,
                        help="logical hours to play (default 1)")
    parser.add_argument("--minutes", type=float, help="logical minutes instead of hours")
    parser.add_argument("--seed", type=int, default=None, help="the generator's seed")
    parser.add_argument("--folder", default="build/soak", help="Pd's working folder")
    parser.add_argument("--lib", default="build/velkor", help="the library folder")
    parser.add_argument("--progress", action="store_true", help="print the progress")
    parser.add_argument("--sabotage", action="store_true",
                        help="change a sample of an autosave file once (the soak's own test)")
    args = parser.parse_args()
    if args.minutes is not None:
        args.hours = args.minutes / 60
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1 << 31)
    args.lib = os.path.abspath(args.lib)
    print(f"soak: seed {args.seed}, {args.hours:g} logical hours", flush=True)
    soak = Soak(args)
    signal.signal(signal.SIGTERM, stop)
    start = time.time()
    try:
        wall = soak.run()
    except SoakStopped:
        print(f"soak: stopped, nothing lost so far: seed {args.seed}, "
              f"{soak.now_ms / 3.6e6:.2f} logical hours in {(time.time() - start) / 60:.1f} min; "
              + ", ".join(f"{k} {v:.0f}" for k, v in soak.counts.items()), flush=True)
        if soak.pd and soak.pd.proc.poll() is None:
            soak.pd.proc.kill()
        return 2
    except SoakFailure as failure:
        print(f"soak FAILED: {failure}", flush=True)
        print("soak: " + ", ".join(f"{k} {v:.0f}" for k, v in soak.counts.items()), flush=True)
        if soak.pd and soak.pd.proc.poll() is None:
            soak.pd.proc.kill()
        return 1
    print(f"soak: passed: seed {args.seed}, {soak.now_ms / 3.6e6:.2f} logical hours in "
          f"{wall / 60:.1f} min; " + ", ".join(f"{k} {v:.0f}" for k, v in soak.counts.items()),
          flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
