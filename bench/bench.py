#!/usr/bin/env python3
"""Times PRJDUP and PRJZAP against cp -p and rm doing the same work, beside the build before.

Each case runs this build's tool, the same tool of the build before and the reference (cp -p
or rm) in paired rounds: one of each per round, the order turned by one each round, every run
on freshly prepared data, timed as a whole process. The tables give the median wall time of
each, the median over the rounds of each tool's time divided by the reference's of the same
round (with the quartiles of those ratios: the machine may be shared), user and system time
per file from the rusage of each child (os.wait4), the peak memory of each program (GNU time,
which starts it from a small process; a child of this script would report its parent's
memory), and for the main cases the system calls per file (strace -c -f). The targets are
printed beside the figures; nothing is asserted. The data is made with the project's own
fixture tool.

The build before is --before: a git revision (built once, in a temporary tree exported from
the repository, and kept under build/bench/before/) or a build directory holding prjdup and
prjzap; --before none times this build alone. The default is the last build that landed
before the current speed work.

Usage: bench/bench.py [--runs N] [--before REV|DIR|none] [--before-name NAME] [--out FILE]
                      [--only REGEX] [--no-syscalls]

The data is laid out under the temporary directory (TMPDIR, /tmp by default), whose file
system the table names.

The table goes to standard output and to FILE, by default results.md in the build directory's
bench/ (build/bench/results.md): a run never changes the sources. The table kept with the
sources, bench/results.md, is updated on purpose: --out bench/results.md.
"""

import argparse
import contextlib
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
DEFAULT_BEFORE = "8a5d7ad"
MEMBERS = 50
NEIGHBOURS = 20_000
SMALL_MEMBERS = 2_000
BIG = 256 * 1024 * 1024
SYSCALL_TARGET = 22


def member_sizes():
    # 1 KiB to 1 MiB, evenly spread on a log scale.
    return [int(1024 * 1024 ** (i / (MEMBERS - 1))) for i in range(MEMBERS)]


def git(*argv):
    return subprocess.run(["git", "-C", ROOT, *argv], check=True, capture_output=True,
                          text=True).stdout.strip()


def this_build_name():
    """Named by the last commit that changed anything but the benchmark: the tools' version."""
    outside = ["--", ".", ":(exclude)bench"]
    try:
        head = git("log", "-1", "--format=%h", *outside)
        changed = git("status", "--porcelain", "--untracked-files=no", *outside)
    except (OSError, subprocess.CalledProcessError):
        return "this build"
    return "this build (%s%s)" % (head, "+changes" if changed else "")


def before_build(given):
    """The directory of the build before and its name: given is a build directory or a revision.

    A revision is exported from the repository into a temporary tree, configured with that
    revision's own default preset and only its two programs built; they are kept by full
    commit id under build/bench/before/, so a second run builds nothing."""
    if os.path.isfile(os.path.join(given, "prjdup")):
        return os.path.abspath(given), "before (%s)" % os.path.basename(os.path.abspath(given).rstrip("/"))
    try:
        commit = git("rev-parse", "--verify", given + "^{commit}")
    except subprocess.CalledProcessError:
        sys.exit("bench: --before %s is neither a build directory holding prjdup nor a revision" % given)
    name = "before (%s)" % commit[:7]
    kept = os.path.join(BUILD, "bench", "before", commit)
    if all(os.path.isfile(os.path.join(kept, p)) for p in ("prjdup", "prjzap")):
        return kept, name
    sys.stderr.write("bench: building %s in a temporary tree\n" % commit[:7])
    tree = tempfile.mkdtemp(prefix="prjbench-before.")
    log = os.path.join(tree, "build.log")
    try:
        src = os.path.join(tree, "src")
        os.makedirs(src)
        archive = subprocess.Popen(["git", "-C", ROOT, "archive", "--format=tar", commit],
                                   stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", src], stdin=archive.stdout, check=True)
        archive.stdout.close()
        if archive.wait() != 0:
            raise RuntimeError("git archive %s failed" % commit)
        with open(log, "w") as out:
            for argv in (["cmake", "--preset", "default"],
                         ["cmake", "--build", "build", "--target", "prjdup", "prjzap", "-j", "8"]):
                if subprocess.run(argv, cwd=src, stdout=out, stderr=subprocess.STDOUT).returncode:
                    with open(log) as f:
                        sys.stderr.write(f.read()[-4000:])
                    sys.exit("bench: building %s failed (%s)" % (commit[:7], " ".join(argv)))
        os.makedirs(kept, exist_ok=True)
        for program in ("prjdup", "prjzap"):
            shutil.copy2(os.path.join(src, "build", program), os.path.join(kept, program))
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    return kept, name


class Run:
    """One whole process: wall seconds, and user and system seconds from its rusage."""

    def __init__(self, argv, cwd, stdin=None):
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE if stdin is not None else None,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if stdin is not None:
            proc.stdin.write(stdin)
            proc.stdin.close()
        _, status, usage = os.wait4(proc.pid, 0)
        self.wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise RuntimeError("%s exited with %d" % (argv, proc.returncode))
        self.user = usage.ru_utime
        self.system = usage.ru_stime


def peak_memory(argv, cwd, stdin=None):
    """Peak resident set (KiB) of the program itself, as GNU time reports it."""
    r = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], cwd=cwd, input=stdin or b"",
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(r.stderr.split()[-1])


def syscalls(argv, cwd, stdin=None):
    """System calls of one run, its children's too (strace -c -f)."""
    r = subprocess.run(["strace", "-f", "-c", "-o", "/dev/stderr", *argv], cwd=cwd,
                       input=stdin or b"", stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    total = re.search(r"^\s*\S+\s+\S+\s+\S+\s+(\d+)\s+(?:\d+\s+)?total\s*$", r.stderr.decode(), re.M)
    return int(total.group(1)) if total else float("nan")


@contextlib.contextmanager
def one_processor(pinned):
    """This process and every child it starts held to one processor (the children inherit it)."""
    if not pinned:
        yield
        return
    saved = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(saved)})
    try:
        yield
    finally:
        os.sched_setaffinity(0, saved)


class Layout:
    """A source directory with one project and, if asked, neighbours beside it and its copy."""

    def __init__(self, base, sizes, neighbours=0, settle=True):
        self.src = os.path.join(base, "SRC")
        self.dst = os.path.join(base, "DST")
        self.sizes = sizes
        self.members = ["M%04d.FRM" % i for i in range(len(sizes))]
        self.files = ["p.mak"] + [m.lower() for m in self.members]
        self.chunk = os.urandom(1024 * 1024)
        os.makedirs(self.dst)
        self.write_sources()
        for d in (self.src, self.dst):
            for i in range(neighbours):
                open(os.path.join(d, "n%05d.dat" % i), "wb").close()
        if settle:
            # A project is mostly copied long after it was written: a build that trusts a
            # directory's listing only once its last change is two seconds old would time
            # a layout made just now as a project still being written (the fresh case).
            time.sleep(2.1)

    def write_sources(self):
        """The source directory made anew: every member written, then the project file."""
        shutil.rmtree(self.src, ignore_errors=True)
        os.makedirs(self.src)
        chunk = self.chunk
        for name, size in zip(self.members, self.sizes):
            with open(os.path.join(self.src, name.lower()), "wb") as f:
                for _ in range(size // len(chunk)):
                    f.write(chunk)
                f.write(chunk[: size % len(chunk)])
        subprocess.run([MKPROJECT, os.path.join(self.src, "p.mak"), *self.members], check=True,
                       stdout=subprocess.DEVNULL)

    def clear_copies(self):
        for name in os.listdir(self.dst):
            if not name.startswith("n"):
                os.remove(os.path.join(self.dst, name))

    def fresh(self):
        self.clear_copies()
        self.write_sources()

    def save_sources(self, saved):
        os.makedirs(saved)
        for name in self.files:
            os.link(os.path.join(self.src, name), os.path.join(saved, name))

    def restore_sources(self, saved):
        for name in self.files:
            if not os.path.exists(os.path.join(self.src, name)):
                os.link(os.path.join(saved, name), os.path.join(self.src, name))

    def cp(self):
        return ["cp", "-p"] + [os.path.join("SRC", f) for f in self.files] + ["DST"]

    def rm(self):
        return ["rm"] + [os.path.join("SRC", f) for f in self.files]


def paired_rounds(runs, commands, prepare):
    """Runs the commands in rounds, prepare() before each run, the order turned each round.

    Gives each command's runs, round by round; the first round warms the caches and is dropped."""
    results = [[] for _ in commands]
    for r in range(runs + 1):
        for k in range(len(commands)):
            i = (k + r) % len(commands)
            prepare()
            results[i].append(commands[i]())
    prepare()
    return [runs_of[1:] for runs_of in results]


class Case:
    def __init__(self, name, target, files, results, peaks, calls=None):
        self.name, self.target, self.files = name, target, files
        self.results, self.peaks, self.calls = results, peaks, calls

    def median(self, i):
        return statistics.median(r.wall for r in self.results[i])

    def ratios(self, i):
        """Each round's time of command i over the reference's of the same round, sorted."""
        return sorted(a.wall / b.wall for a, b in zip(self.results[i], self.results[-1]))

    def per_file(self, i, field):
        """Mean microseconds of user or system time per file. The mean, not the median: the
        kernel splits a process's exact run time into user and system time by the clock ticks
        that fell in each, and a run of a few milliseconds sees one tick or none."""
        return statistics.fmean(getattr(r, field) for r in self.results[i]) / self.files * 1e6


def big_runs(runs):
    return max(5, runs // 2)


def quartiles(values):
    if len(values) < 4:
        return values[0], values[-1]
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=11,
                        help="counted rounds per case, after one warm-up round (default: %(default)s)")
    parser.add_argument("--before", "--baseline", default=DEFAULT_BEFORE,
                        help="the build timed beside this one: a git revision, a build directory, "
                             "or none (default: %(default)s)")
    parser.add_argument("--before-name", "--baseline-name",
                        help="what the tables call the build before")
    parser.add_argument("--out", default=os.path.join(BUILD, "bench", "results.md"),
                        help="where the table goes besides standard output (default: %(default)s)")
    parser.add_argument("--only", help="only the cases whose name matches this regular expression")
    parser.add_argument("--no-syscalls", action="store_true", help="leave out the counts of system calls")
    args = parser.parse_args()

    builds = [(this_build_name(), BUILD)]
    if args.before != "none":
        directory, name = before_build(args.before)
        builds.append((args.before_name or name, directory))
    names = [n for n, _ in builds]
    base = tempfile.mkdtemp(prefix="prjbench.")
    fs_type = subprocess.run(["stat", "-f", "-c", "%T", base], capture_output=True, text=True).stdout.strip()
    fs_type = {"ext2/ext3": "ext2/3/4"}.get(fs_type, fs_type)  # one magic number for the three
    cases, notes = [], []
    started, load_before = time.monotonic(), os.getloadavg()

    def wanted(name):
        return args.only is None or re.search(args.only, name)

    def dup():
        return [[os.path.join(b, "prjdup"), "SRC\\P.MAK", "DST"] for _, b in builds]

    def case(name, target, lay, tools, reference, prepare, runs=None, stdin=None, count_calls=False):
        """Times the tools beside the reference; tools and reference are argv lists, stdin
        what the tools read (the reference reads nothing)."""
        work = os.path.dirname(lay.src)
        everyone = [(a, stdin) for a in tools] + [(reference, None)]
        commands = [lambda a=a, i=i: Run(a, work, i) for a, i in everyone]
        results = paired_rounds(runs or args.runs, commands, prepare)
        peaks = []
        for argv, given in everyone:
            prepare()
            peaks.append(peak_memory(argv, work, given))
        calls = None
        if count_calls and not args.no_syscalls:
            calls = []
            for argv, given in everyone:
                prepare()
                calls.append(syscalls(argv, work, given) / len(lay.files))
        prepare()
        cases.append(Case(name, target, len(lay.files), results, peaks, calls))
        sys.stderr.write("bench: %s done (%.0f s)\n" % (name, time.monotonic() - started))

    try:
        # Fifty members of 1 KiB to 1 MiB, and deleting them.
        names_50 = ["PRJDUP 50 members vs cp -p", "PRJZAP 50 members vs rm"]
        if any(wanted(n) for n in names_50):
            lay = Layout(os.path.join(base, "fifty"), member_sizes())
            if wanted(names_50[0]):
                case(names_50[0], 1.1, lay, dup(), lay.cp(), lay.clear_copies, count_calls=True)
            if wanted(names_50[1]):
                saved = os.path.join(base, "fifty", "saved")
                lay.save_sources(saved)
                zap = [[os.path.join(b, "prjzap"), "SRC\\P.MAK"] for _, b in builds]
                case(names_50[1], 1.2, lay, zap, lay.rm(), lambda: lay.restore_sources(saved),
                     stdin=b"y", count_calls=True)
            shutil.rmtree(os.path.join(base, "fifty"))

        # Many small members: what each file costs beyond its bytes; settled, then with the
        # layout written just before each run.
        names_small = ["PRJDUP 2,000 members of 1 KiB vs cp -p",
                       "PRJDUP 2,000 members of 1 KiB, fresh layout, vs cp -p"]
        if any(wanted(n) for n in names_small):
            lay = Layout(os.path.join(base, "small"), [1024] * SMALL_MEMBERS)
            if wanted(names_small[0]):
                case(names_small[0], 1.3, lay, dup(), lay.cp(), lay.clear_copies, count_calls=True)
            if wanted(names_small[1]):
                case(names_small[1], 1.3, lay, dup(), lay.cp(), lay.fresh, count_calls=True)
            shutil.rmtree(os.path.join(base, "small"))

        # Onto an unchanged earlier copy: every destination exists and holds its source's bytes.
        for label, sizes in (("50 members", member_sizes()), ("2,000 members of 1 KiB", [1024] * SMALL_MEMBERS)):
            name = "PRJDUP %s onto an unchanged copy vs cp -p" % label
            if not wanted(name):
                continue
            work = os.path.join(base, "again")
            lay = Layout(work, sizes, settle=False)
            subprocess.run(lay.cp(), cwd=work, check=True)
            time.sleep(2.1)
            # Every run starts with the copy on the disk, as a copy made some time ago is:
            # cp -p empties and rewrites each destination, and emptying a file whose
            # write-out (started when cp -p last closed it) is still going waits for it.
            case(name, 0.35, lay, dup(), lay.cp(), os.sync, count_calls=True)
            shutil.rmtree(work)

        # Fifty members beside 20,000 other files, in the source and the destination.
        names_n = ["PRJDUP 50 members, 20,000 neighbours, all processors, vs cp -p",
                   "PRJDUP 50 members, 20,000 neighbours, one processor, vs cp -p",
                   "PRJZAP 50 members, 20,000 neighbours, vs rm"]
        if any(wanted(n) for n in names_n):
            work = os.path.join(base, "neighbours")
            lay = Layout(work, member_sizes(), neighbours=NEIGHBOURS)
            for name, pinned, target in ((names_n[0], False, 6.0), (names_n[1], True, None)):
                if not wanted(name):
                    continue
                with one_processor(pinned):
                    case(name, target, lay, dup(), lay.cp(), lay.clear_copies)
                    if pinned:
                        # The floor: every entry of the destination stat'ed once (what
                        # counting its files costs), then the copy itself.
                        listing = ["find", "DST", "-maxdepth", "1", "-printf", "%s\\n"]
                        floor = paired_rounds(args.runs, [lambda: Run(listing, work), lambda: Run(lay.cp(), work)],
                                              lay.clear_copies)
                        find_s, cp_s = (statistics.median(r.wall for r in f) for f in floor)
                        notes.append(
                            "Floor of the 20,000-neighbour copy on one processor: the destination test "
                            "counts every file, and every find result carries its details, so each of "
                            "the 20,000 entries is stat'ed once. Stat'ing them once (`find -printf %%s`, "
                            "%.4f s) plus the copy itself (`cp -p`, %.4f s) is %.2fx `cp -p`."
                            % (find_s, cp_s, (find_s + cp_s) / cp_s))
            if wanted(names_n[2]):
                saved = os.path.join(work, "saved")
                lay.save_sources(saved)
                zap = [[os.path.join(b, "prjzap"), "SRC\\P.MAK"] for _, b in builds]
                case(names_n[2], None, lay, zap, lay.rm(), lambda: lay.restore_sources(saved), stdin=b"y")
            shutil.rmtree(work)

        name = "PRJDUP one 256 MiB member vs cp -p"
        if wanted(name):
            work = os.path.join(base, "big")
            lay = Layout(work, [BIG])
            case(name, 0.9, lay, dup(), lay.cp(), lay.clear_copies, runs=big_runs(args.runs))
            shutil.rmtree(work)
    finally:
        shutil.rmtree(base, ignore_errors=True)

    text = report(cases, notes, names, args, load_before, time.monotonic() - started, fs_type)
    sys.stdout.write(text)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        f.write("# Benchmark: PRJDUP and PRJZAP against cp -p and rm\n\n"
                "Made by `bench/run.sh` (`bench/bench.py`); see the README's Benchmark section.\n\n"
                + text)


def report(cases, notes, names, args, load_before, took, fs_type):
    def row(cells):
        return "| " + " | ".join(cells) + " |"

    def header(cells):
        return [row(cells), "|" + "---|" * len(cells)]

    lines = ["Wall time: the median of each command's runs; the ratio is the median over the rounds "
             "of the tool's time over the reference's in the same round, with the lower and upper "
             "quartiles of those ratios in brackets. The target is for the ratio; it is reported, "
             "not asserted.", ""]
    lines += header(["case", "target"] + ["%s median (s)" % n for n in names] + ["reference median (s)"]
                    + ["%s ratio" % n for n in names] + ["meets target: " + " / ".join(names)])
    for c in cases:
        ratios = [c.ratios(i) for i in range(len(names))]
        mids = [statistics.median(r) for r in ratios]
        lines.append(row(
            [c.name, "at most %.2gx" % c.target if c.target else "-"]
            + ["%.4f" % c.median(i) for i in range(len(names) + 1)]
            + ["%.2f (%.2f-%.2f)" % ((m,) + quartiles(r)) for m, r in zip(mids, ratios)]
            + [" / ".join("yes" if m <= c.target else "no" for m in mids) if c.target else "-"]))
    lines += ["", "User and system time per file (microseconds, the means over the rounds of each run's "
              "rusage: the kernel splits a run's time between the two by clock ticks, so a run of a "
              "few milliseconds alone says little) and peak memory (KiB, GNU time):", ""]
    who = names + ["reference"]
    lines += header(["case", "files"] + ["%s user / system" % n for n in who]
                    + ["%s peak (KiB)" % n for n in who])
    for c in cases:
        lines.append(row([c.name, "%d" % c.files]
                         + ["%.1f / %.1f" % (c.per_file(i, "user"), c.per_file(i, "system"))
                            for i in range(len(who))]
                         + ["%d" % p for p in c.peaks]))
    counted = [c for c in cases if c.calls]
    if counted:
        lines += ["", "System calls per file (strace -c -f, one run each, the program's start "
                  "and end included; the target is for the copies):", ""]
        lines += header(["case", "files", "target"] + who)
        for c in counted:
            target = "at most %d" % SYSCALL_TARGET if c.name.startswith("PRJDUP") else "-"
            lines.append(row([c.name, "%d" % c.files, target] + ["%.1f" % n for n in c.calls]))
    lines.append("")
    lines.extend(notes)
    by_name = {c.name: c for c in cases}
    gauges = []
    for label in ("50 members", "2,000 members of 1 KiB"):
        again = by_name.get("PRJDUP %s onto an unchanged copy vs cp -p" % label)
        empty = by_name.get("PRJDUP %s vs cp -p" % label)
        if again and empty:
            gauges.append("%s %s" % (label, ", ".join(
                "%s %.2fx" % (n, again.median(i) / empty.median(len(names))) for i, n in enumerate(names))))
    lines.append("Onto an unchanged copy every run starts after a sync, with the copy on the disk as "
                 "a copy made some time ago is: `cp -p` then empties and rewrites every destination, "
                 "which frees and allocates its blocks, so the reference's time there follows the "
                 "disk and the machine's other writers." + (
                     " Beside `cp -p` into an empty destination instead (medians of the cases above, "
                     "not paired): %s." % "; ".join(gauges) if gauges else ""))
    lines.append("")
    load_after = os.getloadavg()
    lines.append("%d counted rounds per case (the 256 MiB case %d), after one warm-up round; %s, %d "
                 "processors, Linux %s; the data on %s; load average %.1f at the start, %.1f at the "
                 "end; the run took %.0f s."
                 % (args.runs, big_runs(args.runs), os.uname().machine, os.cpu_count(), os.uname().release,
                    fs_type, load_before[0], load_after[0], took))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    main()
