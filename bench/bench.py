#!/usr/bin/env python3
"""Times PRJDUP and PRJZAP against cp -p and rm doing the same work, side by side.

Each case runs the tool and the reference in turn (A B A B ...) on freshly laid out data,
times every run as a whole process, and reports the median of each and the ratio of the
medians, with the peak memory (largest resident set) of the tool. The data is built with
the project's own fixture tool. Usage: bench/bench.py [--runs N] [--out FILE]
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
PRJDUP = os.path.join(BUILD, "prjdup")
PRJZAP = os.path.join(BUILD, "prjzap")
MKPROJECT = os.path.join(BUILD, "mkproject")
MEMBERS = 50
NEIGHBOURS = 20_000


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
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError("%s exited with %d" % (argv, proc.returncode))
    return wall, 0


class Layout:
    """A source directory with one project of 50 members and, if asked, neighbours."""

    def __init__(self, base, neighbours, big=False):
        self.src = os.path.join(base, "SRC")
        self.dst = os.path.join(base, "DST")
        os.makedirs(self.src)
        os.makedirs(self.dst)
        sizes = [256 * 1024 * 1024] if big else member_sizes()
        self.members = ["M%02d.FRM" % i for i in range(len(sizes))]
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


def compare(runs, tool, reference, prepare, memory):
    """Alternates the two commands; gives the medians, their ratio and the tool's peak memory."""
    a, b = [], []
    for _ in range(runs + 1):  # the first pair warms the caches and is not counted
        prepare()
        a.append(tool()[0])
        prepare()
        b.append(reference()[0])
    a, b = a[1:], b[1:]
    ma, mb = statistics.median(a), statistics.median(b)
    prepare()
    return ma, mb, ma / mb, memory()


def syscalls_per_member(layout):
    if shutil.which("strace") is None:
        return None
    counts = {}
    for label, argv in (("prjdup", [PRJDUP, "SRC\\P.MAK", "DST"]),
                        ("cp -p", ["cp", "-p"] + [os.path.join("SRC", f) for f in layout.files] + ["DST"])):
        layout.clear_copies()
        out = subprocess.run(["strace", "-f", "-c", "-o", "/dev/stdout", *argv],
                             cwd=os.path.dirname(layout.src), capture_output=True, text=True).stdout
        total = re.search(r"^100\.00\s+\S+\s+\S+\s+(\d+)", out, re.M) or \
            re.search(r"^\s*\S+\s+\S+\s+\S+\s+(\d+)\s+\d*\s*total", out, re.M)
        counts[label] = int(total.group(1)) / len(layout.files) if total else float("nan")
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--out", default=os.path.join(ROOT, "bench", "results.md"))
    args = parser.parse_args()
    base = tempfile.mkdtemp(prefix="prjbench.")
    rows = []
    try:
        for neighbours in (0, NEIGHBOURS):
            work = os.path.join(base, "copy%d" % neighbours)
            lay = Layout(work, neighbours)
            cp = ["cp", "-p"] + [os.path.join("SRC", f) for f in lay.files] + ["DST"]
            ma, mb, ratio, peak = compare(
                args.runs, lambda: timed([PRJDUP, "SRC\\P.MAK", "DST"], work),
                lambda: timed(cp, work), lay.clear_copies,
                lambda: peak_memory([PRJDUP, "SRC\\P.MAK", "DST"], work))
            rows.append(("PRJDUP 50 members vs cp -p" + (", 20,000 neighbours" if neighbours else ""),
                         ma, mb, ratio, peak))
            if neighbours == 0:
                calls = syscalls_per_member(lay)

            saved = os.path.join(work, "saved")
            lay.save_sources(saved)
            rm = ["rm"] + [os.path.join("SRC", f) for f in lay.files]
            ma, mb, ratio, peak = compare(
                args.runs, lambda: timed([PRJZAP, "SRC\\P.MAK"], work, stdin=b"y"),
                lambda: timed(rm, work), lambda: lay.restore_sources(saved),
                lambda: peak_memory([PRJZAP, "SRC\\P.MAK"], work, stdin=b"y"))
            rows.append(("PRJZAP 50 members vs rm" + (", 20,000 neighbours" if neighbours else ""),
                         ma, mb, ratio, peak))
            shutil.rmtree(work)

        work = os.path.join(base, "big")
        lay = Layout(work, 0, big=True)
        cp = ["cp", "-p", os.path.join("SRC", "p.mak"), os.path.join("SRC", "m00.frm"), "DST"]
        ma, mb, ratio, peak = compare(
            max(3, args.runs // 2), lambda: timed([PRJDUP, "SRC\\P.MAK", "DST"], work),
            lambda: timed(cp, work), lay.clear_copies,
            lambda: peak_memory([PRJDUP, "SRC\\P.MAK", "DST"], work))
        rows.append(("PRJDUP one 256 MiB member vs cp -p", ma, mb, ratio, peak))
    finally:
        shutil.rmtree(base, ignore_errors=True)

    lines = ["| case | tool median (s) | reference median (s) | ratio | tool peak memory (KiB) |",
             "|---|---|---|---|---|"]
    for name, ma, mb, ratio, peak in rows:
        lines.append("| %s | %.4f | %.4f | %.2f | %d |" % (name, ma, mb, ratio, peak))
    if calls:
        lines.append("")
        lines.append("System calls per file copied (strace -c -f, 51 files): prjdup %.1f, cp -p %.1f"
                     % (calls["prjdup"], calls["cp -p"]))
    lines.append("")
    lines.append("%d counted runs of each command per case, alternating, after one warm-up pair; "
                 "%s, %d cores." % (args.runs, os.uname().machine, os.cpu_count()))
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(args.out, "w") as f:
        f.write("# Benchmark: PRJDUP and PRJZAP against cp -p and rm\n\n"
                "Made by `bench/bench.py`; medians of whole-process wall times.\n\n" + text)


if __name__ == "__main__":
    main()
