#!/usr/bin/env python3
"""Times PRJDUP and PRJZAP against cp -p and rm doing the same work, side by side.

Each case runs the tool, the same tool from a baseline build when one is given, and the
reference in turn (A B C A B C ...) on freshly laid out data, times every run as a whole
process, and reports the median of each and the ratios of the medians to the reference,
with the peak memory (largest resident set) of the tools. The data is built with the
project's own fixture tool. The case with 20,000 neighbours runs twice: with every command
held to one processor (taskset), and free to use the machine's.

Usage: bench/bench.py [--runs N] [--out FILE] [--baseline BUILD_DIR [--baseline-name NAME]]

The table goes to standard output and to FILE, by default results.md in the build directory's
bench/ (build/bench/results.md): a run never changes the sources. The table kept with the
sources, bench/results.md, is updated on purpose: --out bench/results.md.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.environ.get("PRJ_BUILD", os.path.join(ROOT, "build"))
MKPROJECT = os.path.join(BUILD, "mkproject")
MEMBERS = 50
NEIGHBOURS = 20_000
SMALL_MEMBERS = 2_000


def member_sizes():
    # 1 KiB to 1 MiB, evenly spread on a log scale.
    return [int(1024 * 1024 ** (i / (MEMBERS - 1))) for i in range(MEMBERS)]


def timed(argv, cwd, stdin=None):
    """Wall seconds of one process."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE if stdin is not None else None,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if stdin is not None:
        proc.stdin.write(stdin)
        proc.stdin.close()
    _, status = os.waitpid(proc.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s exited with %d" % (argv, code))
    return wall


class Layout:
    """A source directory with one project of 50 members and, if asked, neighbours."""

    def __init__(self, base, neighbours, big=False, sizes=None):
        self.src = os.path.join(base, "SRC")
        self.dst = os.path.join(base, "DST")
        os.makedirs(self.src)
        os.makedirs(self.dst)
        sizes = sizes or ([256 * 1024 * 1024] if big else member_sizes())
        self.members = ["M%04d.FRM" % i for i in range(len(sizes))]
        chunk = os.urandom(1024 * 1024)
        for name, size in zip(self.members, sizes):
            with open(os.path.join(self.src, name.lower()), "wb") as f:
                for _ in range(size // len(chunk)):
                    f.write(chunk)
                f.write(chunk[: size % len(chunk)])
        subprocess.run([MKPROJECT, os.path.join(self.src, "p.mak"), *self.members], check=True)
        for d in (self.src, self.dst):
            for i in range(neighbours):
                open(os.path.join(d, "n%05d.dat" % i), "wb").close()
        self.files = ["p.mak"] + [m.lower() for m in self.members]
        # A project is copied long after it was written: the tools trust a listing of a
        # directory only once its last change is two seconds old, so a layout made just now
        # would be timed as a project that is still being written.
        time.sleep(2.1)

    def clear_copies(self):
        for name in os.listdir(self.dst):
            if not name.startswith("n"):
                os.remove(os.path.join(self.dst, name))

    def restore_sources(self, saved):
        for name in self.files:
            if not os.path.exists(os.path.join(self.src, name)):
                os.link(os.path.join(saved, name), os.path.join(self.src, name))

    def save_sources(self, saved):
        os.makedirs(saved)
        for name in self.files:
            os.link(os.path.join(self.src, name), os.path.join(saved, name))


def peak_memory(argv, cwd, stdin=None):
    """Peak resident set (KiB) of the program itself, as GNU time reports it."""
    r = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], cwd=cwd, input=stdin or b"",
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(r.stderr.split()[-1])


def compare(runs, commands, prepare):
    """Runs the commands in turn, prepare() before each; gives each one's median."""
    times = [[] for _ in commands]
    for _ in range(runs + 1):  # the first round warms the caches and is not counted
        for i, command in enumerate(commands):
            prepare()
            times[i].append(command())
    prepare()
    return [statistics.median(t[1:]) for t in times]


def syscalls_per_file(argv, cwd, files):
    """System calls of one run (strace -c -f) per file it copies."""
    out = subprocess.run(["strace", "-f", "-c", "-o", "/dev/stdout", *argv], cwd=cwd,
                         capture_output=True, text=True).stdout
    total = re.search(r"^\s*\S+\s+\S+\s+\S+\s+(\d+)\s+\d*\s*total", out, re.M)
    return int(total.group(1)) / files if total else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--out", default=os.path.join(BUILD, "bench", "results.md"),
                        help="where the table goes besides standard output (default: %(default)s)")
    parser.add_argument("--baseline", help="a build directory of an earlier version, timed beside this one")
    parser.add_argument("--baseline-name", default="baseline", help="what the tables call the baseline")
    args = parser.parse_args()
    builds = [("this build", BUILD)] + ([(args.baseline_name, os.path.abspath(args.baseline))]
                                        if args.baseline else [])
    one_cpu = ["taskset", "-c", str(min(os.sched_getaffinity(0)))]
    base = tempfile.mkdtemp(prefix="prjbench.")
    rows, notes = [], []

    def row(name, runs, tools, reference, prepare, memory_argv, stdin=None):
        medians = compare(runs, [*tools, reference], prepare)
        peaks = [peak_memory(argv, work, stdin) for argv in memory_argv]
        rows.append((name, medians[:-1], medians[-1], peaks))

    try:
        for neighbours in (0, NEIGHBOURS):
            work = os.path.join(base, "copy%d" % neighbours)
            lay = Layout(work, neighbours)
            cp = ["cp", "-p"] + [os.path.join("SRC", f) for f in lay.files] + ["DST"]
            dup = [[os.path.join(b, "prjdup"), "SRC\\P.MAK", "DST"] for _, b in builds]
            suffix = ", 20,000 neighbours" if neighbours else ""
            pins = [("", [])] if not neighbours else [(", one processor", one_cpu), (", all processors", [])]
            for label, pin in pins:
                row("PRJDUP 50 members vs cp -p" + suffix + label, args.runs,
                    [lambda a=a: timed(pin + a, work) for a in dup], lambda: timed(pin + cp, work),
                    lay.clear_copies, [pin + a for a in dup])
            if neighbours:
                # The floor: every entry of the destination stat'ed once (what counting its
                # files costs), then the copy itself.
                listing = ["find", "DST", "-maxdepth", "1", "-printf", "%s\\n"]
                floor = compare(args.runs, [lambda: timed(one_cpu + listing, work), lambda: timed(one_cpu + cp, work)],
                                lay.clear_copies)
                serial = rows[-2][1][0] / rows[-2][2]
                notes.append("Floor of the 20,000-neighbour copy on one processor: the destination test must "
                             "count every file, and every find result carries its details, so each of the "
                             "20,000 entries is stat'ed once. Stat'ing them once (`find -printf %%s`, %.4f s) "
                             "plus the copy itself (`cp -p`, %.4f s) is %.2fx `cp -p`; this build, held to one "
                             "processor, takes %.2fx." % (floor[0], floor[1], (floor[0] + floor[1]) / floor[1],
                                                          serial))
            else:
                calls = []
                for argv in dup + [cp]:  # each into an empty destination
                    lay.clear_copies()
                    calls.append(syscalls_per_file(argv, work, len(lay.files)))
                lay.clear_copies()
                notes.append("System calls per file copied (strace -c -f, 51 files): " + ", ".join(
                    "%s %.1f" % (n, c) for (n, _), c in zip(builds, calls)) + ", cp -p %.1f" % calls[-1])

            saved = os.path.join(work, "saved")
            lay.save_sources(saved)
            rm = ["rm"] + [os.path.join("SRC", f) for f in lay.files]
            zap = [[os.path.join(b, "prjzap"), "SRC\\P.MAK"] for _, b in builds]
            row("PRJZAP 50 members vs rm" + suffix, args.runs,
                [lambda a=a: timed(a, work, stdin=b"y") for a in zap], lambda: timed(rm, work),
                lambda: lay.restore_sources(saved), zap, stdin=b"y")
            shutil.rmtree(work)

        # Many small members: what each file costs beyond its bytes.
        work = os.path.join(base, "small")
        lay = Layout(work, 0, sizes=[1024] * SMALL_MEMBERS)
        cp = ["cp", "-p"] + [os.path.join("SRC", f) for f in lay.files] + ["DST"]
        dup = [[os.path.join(b, "prjdup"), "SRC\\P.MAK", "DST"] for _, b in builds]
        row("PRJDUP 2,000 members of 1 KiB vs cp -p", args.runs,
            [lambda a=a: timed(a, work) for a in dup], lambda: timed(cp, work), lay.clear_copies, dup)
        calls = []
        for argv in dup + [cp]:
            lay.clear_copies()
            calls.append(syscalls_per_file(argv, work, len(lay.files)))
        notes.append("System calls per file copied (strace -c -f, 2,001 files of 1 KiB): " + ", ".join(
            "%s %.1f" % (n, c) for (n, _), c in zip(builds, calls)) + ", cp -p %.1f" % calls[-1])
        shutil.rmtree(work)

        # Onto an unchanged earlier copy: every destination exists and holds its source's bytes.
        work = os.path.join(base, "again")
        lay = Layout(work, 0)
        cp = ["cp", "-p"] + [os.path.join("SRC", f) for f in lay.files] + ["DST"]
        dup = [[os.path.join(b, "prjdup"), "SRC\\P.MAK", "DST"] for _, b in builds]
        subprocess.run(cp, cwd=work, check=True)
        row("PRJDUP 50 members onto an unchanged copy vs cp -p", args.runs,
            [lambda a=a: timed(a, work) for a in dup], lambda: timed(cp, work), lambda: None, dup)
        calls = [syscalls_per_file(a, work, len(lay.files)) for a in dup]
        calls.append(syscalls_per_file(cp, work, len(lay.files)))
        notes.append("System calls per file onto an unchanged copy (strace -c -f, 51 files): " + ", ".join(
            "%s %.1f" % (n, c) for (n, _), c in zip(builds, calls)) + ", cp -p %.1f" % calls[-1])
        shutil.rmtree(work)

        work = os.path.join(base, "big")
        lay = Layout(work, 0, big=True)
        cp = ["cp", "-p", os.path.join("SRC", "p.mak"), os.path.join("SRC", "m0000.frm"), "DST"]
        dup = [[os.path.join(b, "prjdup"), "SRC\\P.MAK", "DST"] for _, b in builds]
        row("PRJDUP one 256 MiB member vs cp -p", max(3, args.runs // 2),
            [lambda a=a: timed(a, work) for a in dup], lambda: timed(cp, work), lay.clear_copies, dup)
    finally:
        shutil.rmtree(base, ignore_errors=True)

    names = [n for n, _ in builds]
    lines = ["| case | " + " | ".join("%s median (s)" % n for n in names) + " | reference median (s) | " +
             " | ".join("%s ratio" % n for n in names) + " | " +
             " | ".join("%s peak memory (KiB)" % n for n in names) + " |",
             "|---|" + "---|" * (3 * len(names) + 1)]
    for name, tools, reference, peaks in rows:
        lines.append("| %s | %s | %.4f | %s | %s |" % (
            name, " | ".join("%.4f" % t for t in tools), reference,
            " | ".join("%.2f" % (t / reference) for t in tools), " | ".join("%d" % p for p in peaks)))
    lines.append("")
    lines.extend(notes)
    lines.append("")
    lines.append("%d counted rounds of each command per case, in turn, after one warm-up round; %s, %d "
                 "processors." % (args.runs, os.uname().machine, os.cpu_count()))
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        f.write("# Benchmark: PRJDUP and PRJZAP against cp -p and rm\n\n"
                "Made by `bench/bench.py`; medians of whole-process wall times.\n\n" + text)


if __name__ == "__main__":
    main()
