"""PRJDUP.COM and PRJZAP.COM in DOSBox: many cases per DOSBox start, each writing its
output to a file and its exit code through IF ERRORLEVEL; the bytes and the files left
behind are checked from the host. Cases with relative paths run on the host build too and
must print the same bytes. The others cannot: the host has one drive (C:, its root the host
root), where these cases name C: and D: directories of the mounted test tree; and critical
errors, DOS 2 and video memory exist only in DOS. Directory order is the same on both (the
byte order of the DOS names), so no case has to allow for it."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from common import MKPROJECT, PRJDUP, PRJZAP, lines  # noqa: E402

BUILD = os.environ.get("PRJ_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
DOS = os.path.join(BUILD, "dos")
CONF = """[sdl]
output=surface
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
keyboardlayout=none
"""
FATAL = r"\r\n%s in module %s at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"


def fatal_after(first_line, message, module):
    """The fatal report after one line, as a pattern over bytes."""
    return re.compile((("^" + re.escape(first_line + "\r\n") + FATAL + "$") % (message, module)).encode())
Y, N, BIG_Y, F1 = "1579", "316E", "1559", "3B00"


class Case:
    def __init__(self, name, cwd, command, expected, rc=0, host=None, console=False):
        assert len(name) <= 8, "the name of a DOS output file"
        self.console = console    # output to the screen, read back from video memory
        self.name = name
        self.cwd = cwd            # DOS directory it runs in
        self.command = command    # the batch line
        self.expected = expected  # bytes, or a compiled regular expression
        self.rc = rc
        self.host = host          # (tool, arguments, keys): the same on the host build, same bytes


class Scenario:
    """Host directories for C: and D:, one DOSBox start for all of its cases."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="prjdos.")
        self.c = os.path.join(self.root, "c")
        self.d = os.path.join(self.root, "d")
        os.makedirs(os.path.join(self.c, "OUT"))
        os.makedirs(self.d)
        for name in ("PRJDUP.COM", "PRJZAP.COM", "HARNESS.COM", "SCREEN.COM", "HEAP.COM"):
            shutil.copy(os.path.join(DOS, name), self.c)
        self.cases = []
        self.mounts = []  # (drive letter, directory under root): more drives beside C: and D:

    def write(self, path, data=b""):
        p = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def project(self, path, *members, raw=None):
        p = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        subprocess.run([MKPROJECT, *(["--raw"] if raw else []), p, *(raw or members)], check=True)

    def add(self, *args, **kwargs):
        self.cases.append(Case(*args, **kwargs))

    def run(self):
        batch = ["@echo off"]
        for case in self.cases:
            out = "C:\\OUT\\%s.TXT" % case.name
            drive = case.cwd[:2]
            run = "%s > %s" % (case.command, out)
            if case.console:
                run = case.command if case.command.startswith("C:\\SCREEN.COM /") else "cls\r\n" + case.command
            batch += [drive, "cd " + case.cwd[2:], run,
                      "set RC=other", "if not errorlevel 1 set RC=0", "if errorlevel 255 set RC=255",
                      "echo %%RC%%> C:\\OUT\\%s.RC" % case.name]
            if case.console:
                batch.append("C:\\SCREEN.COM " + out)
        with open(os.path.join(self.c, "RUN.BAT"), "wb") as f:
            f.write(("\r\n".join(batch) + "\r\n").encode())
        with open(os.path.join(self.root, "dosbox.conf"), "w") as f:
            f.write(CONF)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=self.root)
        subprocess.run(["timeout", "120", "dosbox", "-conf", os.path.join(self.root, "dosbox.conf"),
                        "-c", "mount c " + self.c, "-c", "mount d " + self.d,
                        *[a for letter, where in self.mounts
                          for a in ("-c", "mount %s %s" % (letter, os.path.join(self.root, where)))],
                        "-c", "c:",
                        "-c", "call RUN.BAT", "-c", "exit"],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    def output(self, case):
        with open(os.path.join(self.c, "OUT", case.name + ".TXT"), "rb") as f:
            out = f.read()
        with open(os.path.join(self.c, "OUT", case.name + ".RC"), "rb") as f:
            rc = f.read().strip().decode()
        return out, rc

    def listing(self, path):
        return sorted(os.listdir(os.path.join(self.root, path)))

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class DosTest(unittest.TestCase):
    def check(self, scenario):
        # The fixture as it was, for the cases that run on the host build too.
        fixture = tempfile.mkdtemp(prefix="prjfix.")
        self.addCleanup(shutil.rmtree, fixture, True)
        shutil.copytree(scenario.c, fixture, dirs_exist_ok=True)
        scenario.run()
        for case in scenario.cases:
            with self.subTest(case=case.name, command=case.command):
                out, rc = scenario.output(case)
                if isinstance(case.expected, bytes):
                    self.assertEqual(out, case.expected)
                else:
                    self.assertRegex(out, case.expected)
                self.assertEqual(rc, str(case.rc))
                if case.host is not None:
                    tool, args, keys = case.host
                    self.assertEqual(self.host_run(fixture, case, tool, args, keys), case.expected,
                                     "the host build prints other bytes")

    def host_run(self, tree, case, tool, args, keys):
        """The same command on the host build, on its own copy of the fixture."""
        work = tempfile.mkdtemp(prefix="prjhost.")
        try:
            shutil.copytree(tree, os.path.join(work, "c"), dirs_exist_ok=True)
            cwd = os.path.join(work, "c", *[p for p in case.cwd[3:].split("\\") if p])
            r = subprocess.run([tool, *args], cwd=cwd, input=keys, stdout=subprocess.PIPE,
                               env=dict(os.environ, TZ="UTC"), timeout=30)
            return r.stdout
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def test_copy_with_drive_letters(self):
        s = Scenario()
        self.addCleanup(s.close)
        # The typical request: a project on C: with a member in a directory of its own, to D:.
        s.project("c/PROJ/SALES.MAK", "INVOICE.FRM", "LIB\\TOOLS.FRM")
        s.write("c/PROJ/INVOICE.FRM", "invoice\r\n")
        s.write("c/PROJ/LIB/TOOLS.FRM", b"\x00\x01" * 5000)
        os.makedirs(os.path.join(s.d, "BACKUP"))
        s.add("TYPICAL", "C:\\", "C:\\PRJDUP.COM c:\\proj\\sales d:\\backup", lines(
            "Copying C:\\PROJ\\SALES.MAK   ",
            "  Copying C:\\PROJ\\SALES.MAK    to D:\\BACKUP\\SALES.MAK   ",
            "  Copying C:\\PROJ\\INVOICE.FRM to D:\\BACKUP\\INVOICE.FRM",
            "  Copying C:\\PROJ\\LIB\\TOOLS.FRM to D:\\BACKUP\\TOOLS.FRM"))
        # The command-line table: C:\WORK holds SALES.MAK and SALES.FRM, C:\PROJ ORDERS.MAK.
        s.project("c/WORK/SALES.MAK", "SALES.FRM")
        s.write("c/WORK/SALES.FRM", "sales form")
        s.project("c/PROJ/ORDERS.MAK", "ORDERS.FRM")
        s.write("c/PROJ/ORDERS.FRM", "orders")
        usage = "Format is 'PRJDUP sourcefile destpath'"
        copied = lines("Copying SALES.MAK   ", "  Copying SALES.MAK    to D:\\BACKUP\\SALES.MAK   ",
                       "  Copying SALES.FRM to D:\\BACKUP\\SALES.FRM")
        rows = [
            ("EMPTY", "", lines("Invalid Source File", usage)),
            ("BASIC", "sales d:\\backup", copied),
            ("DOUBLE", "sales.mak d:\\backup\\", copied),  # DOSBox takes the doubled backslash
            ("STARSTAR", "c:\\proj\\*.* d:", lines(
                "Copying C:\\PROJ\\ORDERS.MAK  ", "  Copying C:\\PROJ\\ORDERS.MAK   to D:\\ORDERS.MAK  ",
                "  Copying C:\\PROJ\\ORDERS.FRM to D:\\ORDERS.FRM",
                "Copying C:\\PROJ\\SALES.MAK   ", "  Copying C:\\PROJ\\SALES.MAK    to D:\\SALES.MAK   ",
                "  Copying C:\\PROJ\\INVOICE.FRM to D:\\INVOICE.FRM",
                "  Copying C:\\PROJ\\LIB\\TOOLS.FRM to D:\\TOOLS.FRM")),
            ("ITSELF", "sales", lines("Copying SALES.MAK   ", "  Copying SALES.MAK    to .\\SALES.MAK   ",
                                      "Error occured while copying")),
            ("STAREXT", "sales.* d:\\backup", copied),
            ("FRM", "sales.frm d:\\backup",
             lines("Copying SALES.FRM   ", "SALES.FRM    does not appear to be a Velmora .MAK file")),
            ("NOTHING", "nothing d:\\backup", lines("Invalid Source File", usage)),
            ("PARENT", "..\\proj\\orders d:\\backup", lines("Invalid Source File", usage)),
            ("EXTRA", "sales d:\\backup extra", lines("Invalid Destination Path", usage)),
            ("EXTRA2", "nothing d:\\backup extra", lines("Invalid Destination Path", usage)),
            ("WILDDEST", "sales d:\\back?p", lines("Invalid Destination Path", usage)),
            ("NONE", "sales d:\\none", lines("Invalid Destination Path", usage)),
            ("SPACES", "  sales    d:\\backup  ", copied),
        ]
        for name, tail, expected in rows:
            s.add(name, "C:\\WORK", "C:\\PRJDUP.COM " + tail, expected)
        # Relative paths name the same files on both platforms: same bytes on the host.
        s.project("c/REL/P.MAK", "M.FRM", "SUB\\N.FRM")
        s.write("c/REL/M.FRM", "m")
        s.write("c/REL/SUB/N.FRM", "n")
        os.makedirs(os.path.join(s.c, "REL", "OUT"))
        rel = lines("Copying P.MAK       ", "  Copying P.MAK        to OUT\\P.MAK       ",
                    "  Copying M.FRM to OUT\\M.FRM", "  Copying SUB\\N.FRM to OUT\\N.FRM")
        s.add("RELATIVE", "C:\\REL", "C:\\PRJDUP.COM p out", rel, host=(PRJDUP, ["p", "out"], b""))
        # A "/" reads as "\\", in the source and in the destination, as on the host.
        os.makedirs(os.path.join(s.c, "REL", "OUT2"))
        s.add("SLASH", "C:\\", "C:\\PRJDUP.COM rel/p rel/out2", lines(
            "Copying REL\\P.MAK       ", "  Copying REL\\P.MAK        to REL\\OUT2\\P.MAK       ",
            "  Copying REL\\M.FRM to REL\\OUT2\\M.FRM", "  Copying REL\\SUB\\N.FRM to REL\\OUT2\\N.FRM"),
            host=(PRJDUP, ["rel/p", "rel/out2"], b""))
        self.check(s)
        self.assertEqual(s.listing("d/BACKUP"), ["INVOICE.FRM", "SALES.FRM", "SALES.MAK", "TOOLS.FRM"])
        self.assertEqual(s.listing("c/REL/OUT"), ["M.FRM", "N.FRM", "P.MAK"])
        self.assertEqual(s.listing("c/REL/OUT2"), ["M.FRM", "N.FRM", "P.MAK"])
        self.assertNotIn("P.MAK", s.listing("c"), "no stray file where the run was started")
        with open(os.path.join(s.c, "WORK", "SALES.MAK"), "rb") as f:
            self.assertEqual(f.read()[:4], b"\xbe\xba\x02\x00", "the copy onto itself left the source")

    def test_delete_with_keys(self):
        s = Scenario()
        self.addCleanup(s.close)
        s.project("c/PROJ/DEMO.MAK", "MAIN.SRC", "ABOUT.SRC", "CALC.SRC")
        s.write("c/PROJ/MAIN.SRC", "main")
        s.write("c/PROJ/CALC.SRC", "calc")
        os.makedirs(os.path.join(s.c, "WORK"))
        prompt = lambda p: ["", "You are about to delete %s and all of its forms." % p,
                            "Are you sure? (Press 'Y', anything else cancels)"]
        zap = "C:\\HARNESS.COM %s - C:\\PRJZAP.COM %s"
        # A project with one member missing, from C:\WORK.
        s.add("DEMO", "C:\\WORK", zap % (Y, "\\proj\\demo"), lines(
            "", *prompt("\\PROJ\\DEMO.MAK    "), "Deleting \\PROJ\\DEMO.MAK    ",
            "  Deleting \\PROJ\\MAIN.SRC", "  File \\PROJ\\ABOUT.SRC not found",
            "  Deleting \\PROJ\\CALC.SRC"))
        s.add("TWOWORDS", "C:\\WORK", zap % ("-", "demo other"),
              lines("", "Invalid Velmora .MAK File", "Format is 'PRJZAP sourcefile'"))
        s.add("NOTFOUND", "C:\\WORK", zap % ("-", "demo"),
              lines("", "File not Found", "Format is 'PRJZAP filetodelete'"))
        s.write("c/TXT/DEMO.TXT", "text")
        s.add("STARTXT", "C:\\TXT", zap % (Y, "demo.*"), lines(""), host=(PRJZAP, ["demo.*"], b"y"))
        # n, then y: only the second project goes.
        for name in ("A", "B"):
            s.project("c/TWO/%s.MAK" % name, name + "1.SRC")
            s.write("c/TWO/%s1.SRC" % name, name)
        s.add("NTHENY", "C:\\TWO", zap % (N + "," + Y, "*"), lines(
            "", *prompt("A.MAK       "), *prompt("B.MAK       "), "Deleting B.MAK       ",
            "  Deleting B1.SRC"), host=(PRJZAP, ["*"], b"ny"))
        # A Y typed before the prompt is thrown away; F1 cancels; a fresh y confirms.
        for name in ("A", "B", "C"):
            s.project("c/KEYS/%s.MAK" % name, name + "1.SRC")
            s.write("c/KEYS/%s1.SRC" % name, name)
        s.add("KEYS", "C:\\KEYS", zap % ("!" + BIG_Y + "," + F1 + "," + "!" + BIG_Y + "," + Y + ",0000", "*"),
              lines("", *prompt("A.MAK       "), *prompt("B.MAK       "), "Deleting B.MAK       ",
                    "  Deleting B1.SRC", *prompt("C.MAK       ")))
        # Keys come from the keyboard only: a y in standard input is no answer, the n typed is.
        s.project("c/STDIN/P.MAK", "M.SRC")
        s.write("c/STDIN/M.SRC")
        s.write("c/STDIN/Y.TXT", "y\r\n")
        s.add("STDIN", "C:\\STDIN", zap % (N, "p") + " < Y.TXT", lines("", *prompt("P.MAK       ")))
        s.project("c/TWICE/P.MAK", "M.SRC", "M.SRC")
        s.write("c/TWICE/M.SRC")
        s.add("TWICE", "C:\\TWICE", zap % (Y, "p"), lines(
            "", *prompt("P.MAK       "), "Deleting P.MAK       ", "  Deleting M.SRC", "  File M.SRC not found"),
            host=(PRJZAP, ["p"], b"y"))
        self.check(s)
        self.assertEqual(s.listing("c/PROJ"), [])
        self.assertEqual(s.listing("c/TWO"), ["A.MAK", "A1.SRC"])
        self.assertEqual(s.listing("c/KEYS"), ["A.MAK", "A1.SRC", "C.MAK", "C1.SRC"])
        self.assertEqual(s.listing("c/TXT"), ["DEMO.TXT"])
        self.assertEqual(s.listing("c/STDIN"), ["M.SRC", "P.MAK", "Y.TXT"])

    def test_critical_errors_through_the_real_handler(self):
        s = Scenario()
        self.addCleanup(s.close)
        s.project("c/P/P.MAK", "M.FRM", "N.FRM")
        s.write("c/P/M.FRM", b"m" * 10000)
        s.write("c/P/N.FRM", "n")
        os.makedirs(os.path.join(s.d, "B"))
        dup = "C:\\HARNESS.COM - %s C:\\PRJDUP.COM p d:\\b"
        start = ["Copying P.MAK       ", "  Copying P.MAK        to D:\\B\\P.MAK       "]
        failed = lines(*start, "Error occured while copying")
        # Find first: the source test, the destination test, the count, the names, the members.
        # The cases that fail the first create come before any copy lands in D:\\B: a copy
        # over an identical earlier copy makes no create at all.
        s.add("NOTREADY", "C:\\P", dup % "3C:1:02", failed)           # the create of the copy
        s.add("SHARING", "C:\\P", dup % "3C:1:0C:0020", failed)       # extended error 32
        s.add("DOS2", "C:\\P", dup % "v2,3C:1:02", failed)            # the critical-error table only
        # Write 100: 67 bytes of output (one write each), P.MAK's one block, the 31 bytes
        # of the next line, then the first block of M.FRM, which is kept as written.
        s.add("WPROT", "C:\\P", dup % "40:100:00", lines(*start, "  Copying M.FRM to D:\\B\\M.FRM",
                                                                 "Error occured while copying"))
        # A device failure on redirected output loses that byte and nothing else.
        s.add("OUTPUT", "C:\\P", dup % "40:3:00", lines(
            "Coying P.MAK       ", *start[1:], "  Copying M.FRM to D:\\B\\M.FRM",
            "  Copying N.FRM to D:\\B\\N.FRM"))
        s.add("READER", "C:\\P", dup % "3D:1:02",
              fatal_after("Copying P.MAK       ", "Disk not ready", "PRJDUP  "), rc=255)
        s.add("RSHARE", "C:\\P", dup % "3F:1:0C:0020",
              fatal_after("Copying P.MAK       ", "Permission denied", "PRJDUP  "), rc=255)
        s.add("ITSELF2", "C:\\P", "C:\\HARNESS.COM - v2 C:\\PRJDUP.COM p",
              lines("Copying P.MAK       ", "  Copying P.MAK        to .\\P.MAK       ",
                    "Error occured while copying"))  # DOS 2: the names qualified by hand
        s.project("c/Z/P.MAK", "M.SRC")
        s.write("c/Z/M.SRC")
        s.add("ZAPPROT", "C:\\Z", "C:\\HARNESS.COM %s 41:1:00 C:\\PRJZAP.COM p" % Y, lines(
            "", "", "You are about to delete P.MAK        and all of its forms.",
            "Are you sure? (Press 'Y', anything else cancels)", "Deleting P.MAK       ",
            "Error occured while attemping Delete"))
        self.check(s)
        self.assertEqual(s.listing("c/Z"), ["M.SRC", "P.MAK"])
        with open(os.path.join(s.c, "P", "P.MAK"), "rb") as f:
            self.assertEqual(f.read()[:4], b"\xbe\xba\x02\x00")

    def test_one_file_by_any_spelling(self):
        """A copy onto its own source under another spelling of the same directory is
        refused, on DOS 5 (DOSBox's canonical name) and on DOS 2 (names qualified by
        hand), and the source keeps its bytes."""
        s = Scenario()
        self.addCleanup(s.close)
        member = b"member bytes\r\n" * 300
        spellings = [  # (directory on disk, member as listed, destination as typed)
            ("SUB", "SUB\\M.FRM", "sub."),
            ("SUB", "SUB.\\M.FRM", "sub"),
            ("SUBDIRLO", "SUBDIRLO\\M.FRM", "subdirlongname"),
            ("SUB", "SUB\\M.FRM", ".\\sub\\..\\sub"),
        ]
        n = 0
        for version in ("", "v2"):
            for directory, listed, dest in spellings:
                n += 1
                where = "c/S%d" % n
                s.project(where + "/P.MAK", listed)
                s.write(where + "/" + directory + "/M.FRM", member)
                shown = dest.upper() + "\\"
                expected = lines("Copying P.MAK       ", "  Copying P.MAK        to %sP.MAK       " % shown,
                                 "  Copying %s to %sM.FRM" % (listed, shown), "Error occured while copying")
                if version:
                    s.add("SPELL%d" % n, "C:\\S%d" % n, "C:\\HARNESS.COM - v2 C:\\PRJDUP.COM p " + dest,
                          expected)
                else:
                    s.add("SPELL%d" % n, "C:\\S%d" % n, "C:\\PRJDUP.COM p " + dest, expected,
                          host=(PRJDUP, ["p", dest], b""))
        self.check(s)
        for i in range(1, n + 1):
            directory = spellings[(i - 1) % len(spellings)][0]
            with open(os.path.join(s.c, "S%d" % i, directory, "M.FRM"), "rb") as f:
                self.assertEqual(f.read(), member, "S%d: the source keeps its bytes" % i)

    def test_one_directory_under_two_drive_letters(self):
        """A directory mounted as C:\\PROJ and again as E: has two canonical names, so the
        identity test cannot see that E:\\X and C:\\PROJ\\X are one file: the copy compares
        the bytes before it creates. A destination that holds the source's bytes is not
        written, so the source keeps them; one that differs is replaced as usual."""
        s = Scenario()
        self.addCleanup(s.close)
        s.mounts.append(("e", "c/PROJ"))
        s.mounts.append(("f", "c"))
        files = {"c/PROJ/P.MAK": None, "c/PROJ/M.FRM": b"m" * 9000, "c/PROJ/N.FRM": b"n" * 4096,
                 "c/OTHER/O.FRM": b"older copy", "c/NEW/O.FRM": b"newer copy"}
        s.project("c/PROJ/P.MAK", "M.FRM")
        s.project("c/OTHER/Q.MAK", "E:\\N.FRM")
        s.project("c/NEW/R.MAK", "O.FRM")
        for path, data in files.items():
            if data is not None:
                s.write(path, data)
        s.add("TWICE", "C:\\PROJ", "C:\\PRJDUP.COM p e:\\", lines(
            "Copying P.MAK       ", "  Copying P.MAK        to E:\\P.MAK       ",
            "  Copying M.FRM to E:\\M.FRM"))
        s.add("MEMBER", "C:\\OTHER", "C:\\PRJDUP.COM q c:\\proj", lines(
            "Copying Q.MAK       ", "  Copying Q.MAK        to C:\\PROJ\\Q.MAK       ",
            "  Copying E:\\N.FRM to C:\\PROJ\\N.FRM"))
        s.add("ROOTS", "C:\\PROJ", "C:\\PRJDUP.COM p f:\\proj", lines(
            "Copying P.MAK       ", "  Copying P.MAK        to F:\\PROJ\\P.MAK       ",
            "  Copying M.FRM to F:\\PROJ\\M.FRM"))
        # SUB\\X.FRM and X.FRM take one name: through F: the first would land on C:\\SH\\X.FRM
        # itself, whose bytes differ. It is refused, and X.FRM keeps its bytes.
        s.project("c/SH/P.MAK", "SUB\\X.FRM", "X.FRM")
        for path, data in (("c/SH/X.FRM", b"member bytes"), ("c/SH/SUB/X.FRM", b"the other member")):
            s.write(path, data)
            files[path] = data
        s.add("SHARED", "C:\\SH", "C:\\PRJDUP.COM p f:\\sh", lines(
            "Copying P.MAK       ", "  Copying P.MAK        to F:\\SH\\P.MAK       ",
            "  Copying SUB\\X.FRM to F:\\SH\\X.FRM", "Error occured while copying"))
        s.add("DIFFERS", "C:\\NEW", "C:\\PRJDUP.COM r f:\\other", lines(
            "Copying R.MAK       ", "  Copying R.MAK        to F:\\OTHER\\R.MAK       ",
            "  Copying O.FRM to F:\\OTHER\\O.FRM"))
        with open(os.path.join(s.c, "PROJ", "P.MAK"), "rb") as f:
            files["c/PROJ/P.MAK"] = f.read()
        self.check(s)
        files["c/OTHER/O.FRM"] = b"newer copy"
        for path, data in files.items():
            with open(os.path.join(s.root, path), "rb") as f:
                self.assertEqual(f.read(), data, path)
        self.assertEqual(s.listing("c/PROJ"), ["M.FRM", "N.FRM", "P.MAK", "Q.MAK"])

    def test_drive_relative_names_and_lower_case_drive_letters(self):
        """A source named relative to another drive's current directory (C:SALES typed on
        D:) finds its project there and its members beside it, and its canonical name is
        that drive's, so a copy onto it by its full name is refused; a member named with a
        lower-case drive letter (c:SUB\\M.FRM, c:\\L\\SUB\\N.FRM) is the same file as the
        destination that holds it. On DOS 5 and DOS 3.30 (DOSBox's canonical name) and on DOS
        2 (names qualified by hand)."""
        s = Scenario()
        self.addCleanup(s.close)
        s.project("c/DR/SALES.MAK", "INVOICE.FRM", "LIB\\TOOLS.FRM")
        s.write("c/DR/INVOICE.FRM", "invoice")
        s.write("c/DR/LIB/TOOLS.FRM", "tools")
        s.write("d/X/INVOICE.FRM", "not this one")
        for version in ("5", "3", "2"):
            os.makedirs(os.path.join(s.d, "B" + version))
            where = "c/L" + version
            s.project(where + "/P.MAK", "c:sub\\m.frm")
            s.project(where + "/Q.MAK", "c:\\l%s\\sub\\n.frm" % version)
            s.write(where + "/SUB/M.FRM", "m")
            s.write(where + "/SUB/N.FRM", "n")
        s.project("c/DZ/Z.MAK", "M.SRC")
        s.write("c/DZ/M.SRC", "m")
        s.write("d/X/M.SRC", "not this one")
        # Each case sets C:'s current directory from D: first. DOS 3.30 comes last: the
        # version DOSBox reports stays set.
        for version, harness, ver in (("5", "", ""), ("2", "C:\\HARNESS.COM - v2 ", ""),
                                      ("3", "", "ver set 3 30\r\n")):
            s.add("DREL" + version, "D:\\X", ver + "cd c:\\dr\r\n%sC:\\PRJDUP.COM c:sales d:\\b%s" % (harness, version),
                  lines("Copying C:SALES.MAK   ", "  Copying C:SALES.MAK    to D:\\B%s\\SALES.MAK   " % version,
                        "  Copying C:INVOICE.FRM to D:\\B%s\\INVOICE.FRM" % version,
                        "  Copying C:LIB\\TOOLS.FRM to D:\\B%s\\TOOLS.FRM" % version))
            s.add("DSELF" + version, "D:\\X", "cd c:\\dr\r\n%sC:\\PRJDUP.COM c:sales c:\\dr" % harness, lines(
                "Copying C:SALES.MAK   ", "  Copying C:SALES.MAK    to C:\\DR\\SALES.MAK   ",
                "Error occured while copying"))
            for project, member, dest in (("p", "c:sub\\m.frm", "SUB\\m.frm"),
                                          ("q", "c:\\l%s\\sub\\n.frm" % version, "SUB\\n.frm")):
                s.add("LOWER%s%s" % (version, project.upper()), "C:\\L" + version,
                      "%sC:\\PRJDUP.COM %s sub" % (harness, project), lines(
                          "Copying %s.MAK       " % project.upper(),
                          "  Copying %s.MAK        to SUB\\%s.MAK       " % (project.upper(), project.upper()),
                          "  Copying %s to %s" % (member, dest), "Error occured while copying"))
            if version == "5":
                s.add("DZAP", "D:\\X", "cd c:\\dz\r\nC:\\HARNESS.COM %s - C:\\PRJZAP.COM c:z" % Y, lines(
                    "", "", "You are about to delete C:Z.MAK        and all of its forms.",
                    "Are you sure? (Press 'Y', anything else cancels)", "Deleting C:Z.MAK       ",
                    "  Deleting C:M.SRC"))
        self.check(s)
        for version in ("5", "3", "2"):
            self.assertEqual(s.listing("d/B" + version), ["INVOICE.FRM", "SALES.MAK", "TOOLS.FRM"])
            with open(os.path.join(s.d, "B" + version, "INVOICE.FRM"), "rb") as f:
                self.assertEqual(f.read(), b"invoice")
            for name, data in (("M.FRM", b"m"), ("N.FRM", b"n")):
                with open(os.path.join(s.c, "L" + version, "SUB", name), "rb") as f:
                    self.assertEqual(f.read(), data)
        self.assertEqual(s.listing("c/DR"), ["INVOICE.FRM", "LIB", "SALES.MAK"])
        self.assertEqual(s.listing("c/DZ"), [])
        self.assertEqual(s.listing("d/X"), ["INVOICE.FRM", "M.SRC"])

    def test_the_heap_merges_its_free_blocks(self):
        """The DOS programs' heap, through HEAP.COM: free neighbours merge into one block
        that a larger request gets, a block in use keeps free ones apart and its bytes, a
        merged block is split again, and a heap filled and emptied is one block again."""
        s = Scenario()
        self.addCleanup(s.close)
        s.add("HEAP", "C:\\", "C:\\HEAP.COM", lines(
            "two free neighbours merge: ok", "three free neighbours merge: ok",
            "a block in use keeps free blocks apart: ok", "a merged block is split again: ok",
            "a full heap emptied is one block: ok"))
        self.check(s)
    def test_the_comparisons_open_proves_or_fails(self):
        """A destination that is the source under another drive letter, whose open for the
        comparison DOS refuses: only "file not found" and "path not found" say that nothing
        is there; any other refusal fails the copy before the create, which would truncate
        the source."""
        s = Scenario()
        self.addCleanup(s.close)
        s.mounts.append(("g", "c"))
        # 3Dh: 1 the reader's open of P.MAK, 2 the copy's source, 3 the destination's.
        for code in ("04", "05", "06", "0C", "1F", "20", "53"):
            where = "O" + code
            s.project("c/%s/P.MAK" % where, "M.FRM")
            s.write("c/%s/M.FRM" % where, "m" * 100)
            s.add(where, "C:\\" + where, "C:\\HARNESS.COM - 3D:3:E%s C:\\PRJDUP.COM p g:\\%s" % (code, where),
                  lines("Copying P.MAK       ", "  Copying P.MAK        to G:\\%s\\P.MAK       " % where,
                        "Error occured while copying"))
        # The harness's plain error reaches the tool: the reader's open failing with
        # path not found is its fatal report.
        s.project("c/OREAD/P.MAK", "M.FRM")
        s.write("c/OREAD/M.FRM", "m")
        s.add("OREAD", "C:\\OREAD", "C:\\HARNESS.COM - 3D:1:E03 C:\\PRJDUP.COM p g:\\oread",
              fatal_after("Copying P.MAK       ", "Path not found", "PRJDUP  "), rc=255)
        projects = {}
        for where in [c.cwd[3:] for c in s.cases]:
            with open(os.path.join(s.c, where, "P.MAK"), "rb") as f:
                projects[where] = f.read()
        self.check(s)
        for where, data in projects.items():
            with open(os.path.join(s.c, where, "P.MAK"), "rb") as f:
                self.assertEqual(f.read(), data, where + ": the source keeps its bytes")
            self.assertEqual(s.listing("c/" + where), ["M.FRM", "P.MAK"])

    def test_sources_of_the_run_are_never_overwritten(self):
        """The destination inside the source is refused (the keys of the project's files);
        two members under one name are refused at the first copy to that name, before
        anything is written there (the check of one project's destination names); in two
        projects they are not, and a module that two projects share is copied by both."""
        s = Scenario()
        self.addCleanup(s.close)
        s.write("c/K/P/UTIL.BAS", "top")
        s.write("c/K/P/SUB/UTIL.BAS", "keep")
        s.project("c/K/P/K.MAK", "UTIL.BAS", "SUB\\UTIL.BAS")
        s.add("INSIDE", "C:\\K", "C:\\PRJDUP.COM p\\k p\\sub", lines(
            "Copying P\\K.MAK       ", "  Copying P\\K.MAK        to P\\SUB\\K.MAK       ",
            "  Copying P\\UTIL.BAS to P\\SUB\\UTIL.BAS", "Error occured while copying"),
            host=(PRJDUP, ["p\\k", "p\\sub"], b""))
        s.write("c/X/A/X.FRM", "from a")
        s.write("c/X/B/X.FRM", "from b")
        s.project("c/X/Q.MAK", "A\\X.FRM", "B\\X.FRM")
        os.makedirs(os.path.join(s.c, "X", "D"))
        s.add("TWO", "C:\\X", "C:\\PRJDUP.COM q d", lines(
            "Copying Q.MAK       ", "  Copying Q.MAK        to D\\Q.MAK       ",
            "  Copying A\\X.FRM to D\\X.FRM", "Error occured while copying"),
            host=(PRJDUP, ["q", "d"], b""))
        # The destination names come in ascending order (past the table's first eight
        # slots), and one of them, X, begins another, X.FRM: each is a name of its own.
        # X.FRM listed twice is one file copied twice; SUB\\X takes the name X as well, so
        # the copy of X is refused. The keys are the canonical names. On DOS 5 and on DOS 2.
        members = ["%s.FRM" % c for c in "BCDEFGHI"] + ["X.FRM", "X.FRM", "X", "SUB\\X"]
        shown = ["  Copying %s to D\\%s" % (m, m.split("\\")[-1]) for m in members[:-1]]
        for where, version in (("R5", ""), ("R2", "v2")):
            s.project("c/%s/A.MAK" % where, *members)
            for m in members:
                s.write("c/%s/%s" % (where, m.replace("\\", "/")), m)
            os.makedirs(os.path.join(s.c, where, "D"))
            expected = lines("Copying A.MAK       ", "  Copying A.MAK        to D\\A.MAK       ", *shown,
                             "Error occured while copying")
            if version:
                s.add("RECORD" + where, "C:\\" + where, "C:\\HARNESS.COM - v2 C:\\PRJDUP.COM a d", expected)
            else:
                s.add("RECORD" + where, "C:\\" + where, "C:\\PRJDUP.COM a d", expected,
                      host=(PRJDUP, ["a", "d"], b""))
        s.write("c/Y/A/X.FRM", "from a")
        s.write("c/Y/B/X.FRM", "from b")
        s.write("c/Y/M.FRM", "shared")
        s.project("c/Y/P.MAK", "A\\X.FRM", "M.FRM")
        s.project("c/Y/Q.MAK", "M.FRM", "B\\X.FRM")
        os.makedirs(os.path.join(s.c, "Y", "D"))
        # The segment has no room for a whole project beside the record: each project
        # starts a record of its own, so the second X.FRM replaces the first project's copy
        # (the Linux and Windows programs refuse it).
        s.add("ACROSS", "C:\\Y", "C:\\PRJDUP.COM * d", lines(
            "Copying P.MAK       ", "  Copying P.MAK        to D\\P.MAK       ",
            "  Copying A\\X.FRM to D\\X.FRM", "  Copying M.FRM to D\\M.FRM",
            "Copying Q.MAK       ", "  Copying Q.MAK        to D\\Q.MAK       ",
            "  Copying M.FRM to D\\M.FRM", "  Copying B\\X.FRM to D\\X.FRM"))
        self.check(s)
        with open(os.path.join(s.c, "K", "P", "SUB", "UTIL.BAS"), "rb") as f:
            self.assertEqual(f.read(), b"keep")
        self.assertEqual(s.listing("c/X/D"), ["Q.MAK"])
        for where in ("R5", "R2"):
            self.assertEqual(s.listing("c/%s/D" % where), ["A.MAK"] + sorted(set(members[:-2])))
        with open(os.path.join(s.c, "Y", "D", "X.FRM"), "rb") as f:
            self.assertEqual(f.read(), b"from b")
        self.assertEqual(s.listing("c/Y/D"), ["M.FRM", "P.MAK", "Q.MAK", "X.FRM"])

    def test_device_failures_in_searches(self):
        """A critical error in a search that a run takes as "found" or "not found" ends the
        run with the fatal report that names it."""
        s = Scenario()
        self.addCleanup(s.close)
        os.makedirs(os.path.join(s.d, "B"))
        nothing = re.compile(("^" + FATAL + "$").encode() % (b"Disk not ready", b"PRJDUP  "))
        # PRJDUP's finds: 1 the source test, 2 the destination test, 3 the count, 4 the
        # names, 5 the first member; find next: 1 the count's, 2 the names'.
        rows = [
            ("DCOUNT", "4E:3:02", nothing),
            ("DNAMES", "4E:4:02", nothing),
            ("DCOUNTN", "4F:1:02", nothing),
            ("DNAMESN", "4F:2:0C", re.compile(("^" + FATAL + "$").encode() % (b"Device I/O error", b"PRJDUP  "))),
            ("DMEMBER", "4E:5:02", fatal_after("Copying P.MAK       ", "Disk not ready", "PRJDUP  ")),
            ("DMEDIA", "4E:5:07", fatal_after("Copying P.MAK       ", "Disk-media error", "PRJDUP  ")),
        ]
        for name, fault, expected in rows:
            s.project("c/%s/P.MAK" % name, "M.FRM")
            s.write("c/%s/M.FRM" % name, "m")
            s.add(name, "C:\\" + name, "C:\\HARNESS.COM - %s C:\\PRJDUP.COM p d:\\b" % fault, expected, rc=255)
        # PRJZAP's finds: 1 the source test, 2 the count, 3 the names, 4 the member test,
        # after the project file is gone.
        zapped = lines("", "", "You are about to delete P.MAK        and all of its forms.",
                       "Are you sure? (Press 'Y', anything else cancels)", "Deleting P.MAK       ")
        for name, fault, before in [("ZCOUNT", "4E:2:02", lines("")), ("ZNAMES", "4E:3:02", lines("")),
                                    ("ZMEMBER", "4E:4:02", zapped)]:
            s.project("c/%s/P.MAK" % name, "M.SRC")
            s.write("c/%s/M.SRC" % name, "m")
            s.add(name, "C:\\" + name, "C:\\HARNESS.COM %s %s C:\\PRJZAP.COM p" % (Y, fault),
                  re.compile(b"^" + re.escape(before) + (FATAL % ("Disk not ready", "PRJZAP  ")).encode() + b"$"),
                  rc=255)
        self.check(s)
        self.assertEqual(os.listdir(os.path.join(s.d, "B")), [], "nothing is copied")
        self.assertEqual(s.listing("c/ZCOUNT"), ["M.SRC", "P.MAK"])
        self.assertEqual(s.listing("c/ZMEMBER"), ["M.SRC"], "the member stays, the run stops")

    def test_devices_and_memory(self):
        s = Scenario()
        self.addCleanup(s.close)
        # A member named after a device is never copied as a file (nor waited on).
        s.project("c/DEV/P.MAK", "CON.FRM")
        os.makedirs(os.path.join(s.d, "B"))
        s.add("DEVICE", "C:\\DEV", "C:\\PRJDUP.COM p d:\\b", lines(
            "Copying P.MAK       ", "  Copying P.MAK        to D:\\B\\P.MAK       ",
            "  Copying CON.FRM to D:\\B\\CON.FRM", "Error occured while copying"))
        # 9990 empty names: more slots than the 64 KiB segment can hold.
        s.project("c/MEM/P.MAK", raw=["BEBA0200"] + ["1200FF"] * 9990)
        s.add("MEMORY", "C:\\MEM", "C:\\PRJDUP.COM p d:\\b",
              fatal_after("Copying P.MAK       ", "Out of memory", "PRJDUP  "), rc=255)
        # Ten projects of 60 members: the record of every copy of the run outgrows the
        # segment, one project's does not. The record then keeps one project's copies, and
        # the run goes on to the end.
        expected = []
        for p in range(1, 11):
            project = ("P%02d.MAK" % p).ljust(12)
            members = ["F%02d%02d.FRM" % (p, m) for m in range(1, 61)]
            s.project("c/MANY/" + project.strip(), *members)
            for member in members:
                s.write("c/MANY/" + member, member[1:5])
            expected += ["Copying " + project, "  Copying %s to OUT\\%s" % (project, project)]
            expected += ["  Copying %s to OUT\\%s" % (member, member) for member in members]
        os.makedirs(os.path.join(s.c, "MANY", "OUT"))
        s.add("MANY", "C:\\MANY", "C:\\PRJDUP.COM * out", lines(*expected), host=(PRJDUP, ["*", "out"], b""))
        self.check(s)
        self.assertEqual(len(s.listing("c/MANY/OUT")), 610)

    def test_a_big_project_is_copied_whole_or_not_at_all(self):
        """What a project's copies need is taken before its first copy: a project the
        segment holds is copied whole, one it does not ends with the fatal report before
        anything of it is written. 256 members of three characters, and 255 of nine, used
        to stop after 129 and 214 copies; past them, sizes 16 members apart span the most
        the segment holds, for short and for 9-character names."""
        s = Scenario()
        self.addCleanup(s.close)
        short = lambda i: "%03X" % i
        long = lambda i: "M%04d.FRM" % i
        rows = [("W256", short, 256), ("W255", long, 255)]
        rows += [("S%d" % n, short, n) for n in range(384, 529, 16)]
        rows += [("L%d" % n, long, n) for n in range(368, 513, 16)]
        fatal = re.compile(("^" + re.escape("Copying P.MAK       \r\n") + FATAL + "$").encode() % (
            b"(Out of memory|Out of string space)", b"PRJDUP  "))
        for where, name, n in rows:
            members = [name(i) for i in range(n)]
            s.project("c/%s/P.MAK" % where, *members)
            for m in members:
                s.write("c/%s/%s" % (where, m), m)
            os.makedirs(os.path.join(s.c, where, "OUT"))
            s.add(where, "C:\\" + where, "C:\\PRJDUP.COM p out", b"")
        s.run()
        outcomes = {}
        for (where, name, n), case in zip(rows, s.cases):
            with self.subTest(case=where):
                out, rc = s.output(case)
                outcomes[where] = rc
                copied = s.listing("c/%s/OUT" % where)
                members = [name(i) for i in range(n)]
                if rc == "0":
                    self.assertEqual(out, lines("Copying P.MAK       ", "  Copying P.MAK        to OUT\\P.MAK       ",
                                                *["  Copying %s to OUT\\%s" % (m, m) for m in members]))
                    self.assertEqual(copied, sorted(members + ["P.MAK"]))
                    with open(os.path.join(s.c, where, "OUT", members[-1]), "rb") as f:
                        self.assertEqual(f.read(), members[-1].encode())
                else:
                    self.assertEqual(rc, "255")
                    self.assertRegex(out, fatal)
                    self.assertEqual(copied, [], "nothing of the project is written")
        self.assertEqual((outcomes["W256"], outcomes["W255"]), ("0", "0"))
        for kind, first, last in (("S", 384, 528), ("L", 368, 512)):
            self.assertEqual((outcomes["%s%d" % (kind, first)], outcomes["%s%d" % (kind, last)]), ("0", "255"),
                             "the sizes span the most the segment holds")

    def test_older_processors_and_too_little_memory(self):
        """A processor older than a 386 gets a line, not a crash: DOSBox emulates none, so
        the harness runs the program traced and makes each PUSHF show FLAGS as an 8086 (bits
        12-15 always set) or a 286 in real mode (always clear) shows them; traced with the
        flags left as they are, the program runs as usual. With less than the 64 KiB segment
        the program gives the fatal report for out of memory, on the screen followed by the
        wait for a key."""
        s = Scenario()
        self.addCleanup(s.close)
        s.project("c/P/P.MAK", "M.FRM")
        s.write("c/P/M.FRM", "m")
        os.makedirs(os.path.join(s.d, "B"))
        older = lines("This program needs a 386 or later processor")
        for tool, module, args in (("PRJDUP", "PRJDUP  ", "p d:\\b"), ("PRJZAP", "PRJZAP  ", "p")):
            run = "C:\\HARNESS.COM %s %s C:\\" + tool + ".COM " + args
            s.add(tool[3:] + "86", "C:\\P", run % (N, "cpu86"), older, rc=255)
            s.add(tool[3:] + "286", "C:\\P", run % (N, "cpu286"), older, rc=255)
            s.add(tool[3:] + "MEM", "C:\\P", run % (N, "mem:0800"),
                  re.compile(("^" + FATAL + "$").encode() % (b"Out of memory", module.encode())), rc=255)
        # Traced with the flags as they are, the run goes on as on any 386.
        s.add("DUP386", "C:\\P", "C:\\HARNESS.COM - cpu386 C:\\PRJDUP.COM p d:\\b", lines(
            "Copying P.MAK       ", "  Copying P.MAK        to D:\\B\\P.MAK       ", "  Copying M.FRM to D:\\B\\M.FRM"))
        s.add("MEMSCR", "C:\\P", "C:\\HARNESS.COM 1C0D mem:0800 C:\\PRJDUP.COM p d:\\b", re.compile(
            (r"^\r\nOut of memory in module PRJDUP   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n\r\n"
             r"Hit any key to return to system\r\n(\r\n){21}$").encode()), rc=255, console=True)
        self.check(s)
        self.assertEqual(s.listing("c/P"), ["M.FRM", "P.MAK"])
        self.assertEqual(s.listing("d/B"), ["M.FRM", "P.MAK"])

    def test_console_output_through_the_bios(self):
        s = Scenario()
        self.addCleanup(s.close)
        s.project("c/Z/DEMO.MAK", "MAIN.SRC")
        s.write("c/Z/MAIN.SRC", "m")
        s.add("SCREEN1", "C:\\Z", "C:\\HARNESS.COM %s - C:\\PRJZAP.COM demo" % Y, lines(
            "", "", "You are about to delete DEMO.MAK     and all of its forms.",
            "Are you sure? (Press 'Y', anything else cancels)", "Deleting DEMO.MAK",
            "  Deleting MAIN.SRC") + b"\r\n" * 19, console=True)
        # The fatal report on the console waits for a key, which Enter gives.
        s.project("c/F/BAD.MAK", raw=["BEBA0200", "12"])
        os.makedirs(os.path.join(s.d, "B"))
        s.add("SCREEN2", "C:\\F", "C:\\HARNESS.COM 1C0D - C:\\PRJDUP.COM bad d:\\b", re.compile(
            (r"^Copying BAD\.MAK\r\n\r\nIllegal function call in module PRJDUP   at address "
             r"[0-9A-F]{4}:[0-9A-F]{4}\r\n\r\nHit any key to return to system\r\n(\r\n){20}$").encode()),
            rc=255, console=True)
        # On a 40-column screen lines are fitted to 40 columns.
        s.project("c/W/P.MAK", "M.FRM")
        s.write("c/W/M.FRM", "m")
        # (Setting the mode clears the screen; CLS would set 80 columns again.)
        s.add("SCREEN40", "C:\\W", "C:\\SCREEN.COM /40\r\nC:\\PRJDUP.COM p d:\\b", lines(
            "Copying P.MAK", "  Copying P.MAK        to", "D:\\B\\P.MAK", "  Copying M.FRM to D:\\B\\M.FRM")
            + b"\r\n" * 21, console=True)
        # An item that ends exactly at the last column leaves the cursor at the start of
        # the next row, where the next item goes on without another line break: on 80
        # columns and on 40.
        for where, width in (("F80", 80), ("F40", 40)):
            fill = "X" * (width - 11) + ".FRM"  # "  File " and the name: the whole row
            s.project("c/%s/Q.MAK" % where, fill)
            mode = "C:\\SCREEN.COM /40\r\n" if width == 40 else ""
            s.add("FILL" + where, "C:\\" + where, mode + "C:\\PRJDUP.COM q d:\\b", lines(
                "Copying Q.MAK", "  File " + fill, " not found") + b"\r\n" * 22, console=True)
        s.add("MODE80", "C:\\W", "C:\\SCREEN.COM /80", b"")
        # Redirected, a full line is followed by a line end.
        s.add("FILLED", "C:\\F80", "C:\\PRJDUP.COM q d:\\b", lines(
            "Copying Q.MAK       ", "  File " + "X" * 69 + ".FRM", " not found"))
        # Control bytes in a name are shown, not obeyed: DOS deletes KEEP.FRM (the name ends
        # at its NUL), and the backspaces may not paint HARMLESS.FRM over it.
        s.project("c/CB/P.MAK", raw=["BEBA0200", "121D00", "'KEEP.FRM", "00", "0808080808080808", "'HARMLESS.FRM"])
        s.write("c/CB/KEEP.FRM", "k")
        s.add("SCREENC", "C:\\CB", "C:\\HARNESS.COM %s - C:\\PRJZAP.COM p" % Y, lines(
            "", "", "You are about to delete P.MAK        and all of its forms.",
            "Are you sure? (Press 'Y', anything else cancels)", "Deleting P.MAK",
            "  Deleting KEEP.FRM^@^H^H^H^H^H^H^H^HHARMLESS.FRM") + b"\r\n" * 19, console=True)
        self.check(s)
        self.assertEqual(s.listing("c/CB"), [])


if __name__ == "__main__":
    unittest.main()
