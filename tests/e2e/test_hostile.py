"""Both tools under hostile set-ups and on a faulty machine: overlapping directories, links,
closed streams, kernel limits, signals, names that would drive a terminal. Every case
compares the digest of every file before and after: the sources unchanged, nothing written
outside the destination."""

import os
import pty
import resource
import signal
import subprocess
import time
import unittest

from common import EMULATED, MKPROJECT, PRJDUP, PRJZAP, ScratchTest, command, lines, linux_only, wait_for_key_read

FAILED = "Error occured while copying"


def limited(kind, value):
    """A child set-up that lowers one resource limit, with the usual signal dispositions."""
    def start():
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_DFL)
        if kind is not None:
            resource.setrlimit(kind, (value, value))
    return start


class Overwrites(ScratchTest):
    """No copy replaces a file of its own run, and none writes outside the destination."""

    def run_rows(self, rows):
        for name, setup, args, expected, added, kept in rows:
            with self.subTest(case=name):
                base = self.path(name)
                os.makedirs(base)
                setup(name)
                before = self.tree()
                out, rc = self.run_tool(PRJDUP, *args, cwd=base)
                self.assertEqual(out, expected)
                self.assertEqual(rc, 0)
                self.assertTreeChanged(before, added=[name + "/" + a for a in added])
                for path, data in kept.items():
                    self.assertEqual(self.read(name + "/" + path), data, path)

    def test_sources_of_the_run_are_never_overwritten(self):
        def inside(n):  # the destination is a directory of the source
            self.write(n + "/p/util.bas", "top")
            self.write(n + "/p/sub/util.bas", "keep")
            self.project(n + "/p/k.mak", "UTIL.BAS", "SUB\\UTIL.BAS")

        def two_sources(n):  # two members land under one name
            self.write(n + "/a/x.frm", "from a")
            self.write(n + "/b/x.frm", "from b")
            self.project(n + "/q.mak", "A\\X.FRM", "B\\X.FRM")
            os.makedirs(self.path(n + "/d"))

        def hard_link(n):  # the destination is a member under another name
            self.write(n + "/m.frm", "m")
            self.write(n + "/sub/n.frm", "n")
            os.makedirs(self.path(n + "/d"))
            os.link(self.path(n + "/m.frm"), self.path(n + "/d/N.FRM"))
            self.project(n + "/p.mak", "M.FRM", "SUB\\N.FRM")

        def project_name(n):  # a member named like the project file, from elsewhere
            self.project(n + "/p.mak", "SUB\\P.MAK")
            self.write(n + "/sub/p.mak", "another file")
            os.makedirs(self.path(n + "/d"))

        def shared(n):  # one source twice: listed twice, and in two projects
            self.write(n + "/shared.frm", "shared")
            self.project(n + "/a.mak", "SHARED.FRM", "SHARED.FRM")
            self.project(n + "/b.mak", "SHARED.FRM")
            os.makedirs(self.path(n + "/d"))

        self.run_rows([
            ("inside", inside, ["p\\k", "p\\sub"], lines(
                "Copying P\\K.MAK       ", "  Copying P\\K.MAK        to P\\SUB\\K.MAK       ",
                "  Copying P\\UTIL.BAS to P\\SUB\\UTIL.BAS", FAILED),
             ["p/sub/K.MAK"], {"p/sub/util.bas": b"keep", "p/util.bas": b"top"}),
            ("two", two_sources, ["q", "d"], lines(
                "Copying Q.MAK       ", "  Copying Q.MAK        to D\\Q.MAK       ",
                "  Copying A\\X.FRM to D\\X.FRM", "  Copying B\\X.FRM to D\\X.FRM", FAILED),
             ["d/Q.MAK", "d/X.FRM"], {"d/X.FRM": b"from a"}),
            ("link", hard_link, ["p", "d"], lines(
                "Copying P.MAK       ", "  Copying P.MAK        to D\\P.MAK       ",
                "  Copying M.FRM to D\\M.FRM", "  Copying SUB\\N.FRM to D\\N.FRM", FAILED),
             ["d/P.MAK", "d/M.FRM"], {"m.frm": b"m", "d/N.FRM": b"m"}),
            ("name", project_name, ["p", "d"], lines(
                "Copying P.MAK       ", "  Copying P.MAK        to D\\P.MAK       ",
                "  Copying SUB\\P.MAK to D\\P.MAK", FAILED),
             ["d/P.MAK"], {"sub/p.mak": b"another file"}),
            ("shared", shared, ["*", "d"], lines(
                "Copying A.MAK       ", "  Copying A.MAK        to D\\A.MAK       ",
                "  Copying SHARED.FRM to D\\SHARED.FRM", "  Copying SHARED.FRM to D\\SHARED.FRM",
                "Copying B.MAK       ", "  Copying B.MAK        to D\\B.MAK       ",
                "  Copying SHARED.FRM to D\\SHARED.FRM"),
             ["d/A.MAK", "d/B.MAK", "d/SHARED.FRM"], {"d/SHARED.FRM": b"shared"}),
        ])

    @linux_only("symbolic links, which Wine shows as the files they name")
    def test_links_in_the_destination_are_not_followed(self):
        def link(target, name="A.FRM"):
            def setup(n):
                self.project(n + "/src/p.mak", "A.FRM")
                self.write(n + "/src/a.frm", "new bytes")
                self.write(n + "/out/victim", "victim")
                os.makedirs(self.path(n + "/dst"))
                os.symlink(target, self.path(n + "/dst/" + name))
            return setup

        def source_link(n):  # a link in the source is read as the file it names
            self.project(n + "/src/p.mak", "A.FRM")
            self.write(n + "/elsewhere/real.frm", "real bytes")
            os.symlink("../elsewhere/real.frm", self.path(n + "/src/a.frm"))
            os.makedirs(self.path(n + "/dst"))

        refused = lines("Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to DST\\P.MAK       ",
                        "  Copying SRC\\A.FRM to DST\\A.FRM", FAILED)
        self.run_rows([
            ("exact", link("../out/victim"), ["src\\p", "dst"], refused, ["dst/P.MAK"],
             {"out/victim": b"victim"}),
            ("case", link("../out/victim", "a.frm"), ["src\\p", "dst"], refused, ["dst/P.MAK"],
             {"out/victim": b"victim"}),
            ("dangling", link("../out/new"), ["src\\p", "dst"], refused, ["dst/P.MAK"], {}),
            ("source", source_link, ["src\\p", "dst"], lines(
                "Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to DST\\P.MAK       ",
                "  Copying SRC\\A.FRM to DST\\A.FRM"), ["dst/P.MAK", "dst/A.FRM"],
             {"dst/A.FRM": b"real bytes"}),
        ])
        self.assertFalse(os.path.lexists(self.path("dangling/out/new")))

    @linux_only("closed file descriptors")
    def test_closed_standard_streams(self):
        def closing(*fds, keys=None):
            def start():
                if keys is not None:
                    r, w = os.pipe()
                    os.write(w, keys)
                    os.close(w)
                    os.dup2(r, 0)
                    os.close(r)
                for fd in fds:
                    os.close(fd)
            return start

        rows = [  # (tool, arguments, closed streams, keys, files the run removes)
            (PRJDUP, ["src\\p", "dst"], (1,), None, []),
            (PRJDUP, ["src\\p", "dst"], (0, 1, 2), None, []),
            (PRJZAP, ["src\\p"], (1,), b"n", []),
            (PRJZAP, ["src\\p"], (0,), None, []),  # no keys at all: cancels
            (PRJZAP, ["src\\p"], (1, 2), b"y", ["src/p.mak", "src/m.frm"]),
        ]
        for i, (tool, args, fds, keys, removed) in enumerate(rows):
            with self.subTest(tool=tool, closed=fds, keys=keys):
                base = self.path("c%d" % i)
                self.project("c%d/src/p.mak" % i, "M.FRM")
                self.write("c%d/src/m.frm" % i, "member")
                os.makedirs(base + "/dst")
                before = self.tree()
                r = subprocess.run(command(tool, *args), cwd=base, preexec_fn=closing(*fds, keys=keys),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
                self.assertEqual(r.returncode, 0)
                copied = ["c%d/dst/P.MAK" % i, "c%d/dst/M.FRM" % i] if tool == PRJDUP else []
                self.assertTreeChanged(before, added=copied, removed=["c%d/%s" % (i, f) for f in removed])


class Limits(ScratchTest):
    """Kernel limits give the tools' own answers, never a death by signal or a no-op."""

    def run_limited(self, args, preexec, cwd=None, stdin=b""):
        r = subprocess.run(args, cwd=cwd or self.dir, input=stdin, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, preexec_fn=preexec, timeout=120)
        self.assertEqual(r.stderr, b"")
        return r.stdout, r.returncode

    @linux_only("the file-size limit")
    def test_file_size_limit_is_a_full_disk(self):
        self.project("p.mak", "BIG.FRM")
        self.write("big.frm", os.urandom(300_000))
        os.makedirs(self.path("dst"))
        before = self.tree()
        out, rc = self.run_limited(command(PRJDUP, "p", "dst"), limited(resource.RLIMIT_FSIZE, 100 * 1024))
        self.assertEqual((out, rc), (lines("Copying P.MAK       ", "  Copying P.MAK        to DST\\P.MAK       ",
                                           "  Copying BIG.FRM to DST\\BIG.FRM", FAILED), 0))
        self.assertTreeChanged(before, added=["dst/P.MAK"])  # no partial copy

    @unittest.skipIf(os.environ.get("PRJ_SANITIZE") == "1", "AddressSanitizer needs more address space")
    @unittest.skipIf(EMULATED, "qemu-user itself needs more address space")
    @linux_only("the address-space limit")
    def test_out_of_memory_is_an_answer(self):
        os.makedirs(self.path("big"))
        for i in range(20000):
            open(self.path("big/f%05d.frm" % i), "w").close()
        self.project("big/p.mak", "F00001.FRM")
        os.makedirs(self.path("dst"))
        before = self.tree()
        for tool, args in [(PRJDUP, ["big\\*", "dst"]), (PRJDUP, ["big\\p", "dst"]), (PRJZAP, ["big\\*"])]:
            with self.subTest(tool=tool, args=args):
                out, rc = self.run_limited(command(tool, *args), limited(resource.RLIMIT_AS, 2000 * 1024), stdin=b"n")
                # Wherever memory runs out, the tool answers: a line of its own, or the fatal
                # report, and the exit code that goes with it.
                self.assertIn(rc, (0, 255))
                self.assertTrue(out.endswith(b"\r\n"), out)
                if rc == 255:
                    self.assertIn(b"Out of", out)
                after = self.tree()
                for name in after.keys() - before.keys():
                    self.assertTrue(name.startswith("dst/"), name)
                    self.assertEqual(after[name], before["big/" + name[4:].lower()], "a copy is whole")
                self.assertEqual({k: v for k, v in after.items() if k in before}, before)

    def test_counts_past_16_bits_saturate(self):
        os.makedirs(self.path("many"))
        for i in range(32768):
            open(self.path("many/m%05d.mak" % i), "w").close()
        os.makedirs(self.path("dst"))
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "many\\*", "dst")
        self.assertEqual((out, rc), (lines("Copying MANY\\M00000.MAK  ",
                                           "M00000.MAK   does not appear to be a Velmora .MAK file"), 0))
        out, rc = self.run_tool(PRJZAP, "many\\*", stdin=b"y")
        self.assertEqual((out, rc), (lines("", "M00000.MAK   does not appear to be a Velmora .MAK file"), 0))
        self.assertTreeChanged(before)

    @linux_only("command lines past 32767 characters, more than Windows passes")
    def test_command_tails_past_16_bits_never_wrap(self):
        self.project("src/p.mak", "M.FRM")
        self.write("src/m.frm", "m")
        os.makedirs(self.path("dest"))
        before = self.tree()
        for tool, head in [(PRJDUP, "src/p dest"), (PRJZAP, "src/p")]:
            with self.subTest(tool=tool):
                # The tail is joined from the arguments with single spaces.
                just_under = head + "/" * (65535 - len(head))
                answer = self.run_tool(tool, just_under, stdin=b"y")
                for extra in (1, len(head) + 2, 65536):
                    with self.subTest(extra=extra):
                        self.assertEqual(self.run_tool(tool, just_under + "/" * extra, stdin=b"y"), answer)
        self.assertTreeChanged(before)


class Interruptions(ScratchTest):
    """A run cut short, and what a person watching it sees."""

    @linux_only("signals")
    def test_signals_mid_copy_remove_the_partial_copy(self):
        os.makedirs(self.path("src"))
        with open(self.path("src/big.bin"), "wb") as f:
            f.truncate(1 << 30)  # sparse: quick to read, slow enough to copy
        self.project("src/p.mak", "BIG.BIN")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig):
                dst = "dst%d" % sig
                os.makedirs(self.path(dst))
                before = self.tree()
                with open(self.path("log%d.txt" % sig), "wb") as log:
                    proc = subprocess.Popen(command(PRJDUP, "src\\p", dst), cwd=self.dir, stdout=log,
                                            stderr=subprocess.DEVNULL, preexec_fn=limited(None, 0))
                    big = self.path(dst + "/BIG.BIN")
                    deadline = time.time() + 60
                    while not (os.path.exists(big) and os.path.getsize(big) >= 4 << 20):
                        self.assertIsNone(proc.poll(), "the copy ended before the signal")
                        self.assertLess(time.time(), deadline)
                        time.sleep(0.001)
                    proc.send_signal(sig)
                    self.assertEqual(proc.wait(timeout=30), -sig)
                shown = dst.upper()
                self.assertEqual(self.read("log%d.txt" % sig), lines(
                    "Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to %s\\P.MAK       " % shown,
                    "  Copying SRC\\BIG.BIN to %s\\BIG.BIN" % shown))
                self.assertTreeChanged(before, added=[dst + "/P.MAK", "log%d.txt" % sig])

    def on_terminal(self, argv, keys=b""):
        """Runs a tool on a pseudo-terminal (the console) and gives what it showed."""
        master, slave = pty.openpty()
        proc = subprocess.Popen(command(*argv), cwd=self.dir, stdin=slave, stdout=slave, stderr=slave)
        seen = b""
        try:
            if keys:
                wait_for_key_read(self, proc, slave)
                os.write(master, keys)
            self.assertEqual(proc.wait(timeout=10), 0)
            os.close(slave)
            slave = None
            while True:  # what the terminal holds, until it reports the other end closed
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            proc.kill()
            os.close(master)
            if slave is not None:
                os.close(slave)
        return seen

    @linux_only("pseudo-terminals")
    def test_names_cannot_drive_the_terminal(self):
        # A member whose name holds a NUL and backspaces: DOS reads KEEP.FRM, the screen
        # would show HARMLESS.FRM.
        self.write("keep.frm", "keep")
        subprocess.run([MKPROJECT, "--raw", self.path("p.mak"), "BEBA0200", "121D00", "'KEEP.FRM", "00",
                        "0808080808080808", "'HARMLESS.FRM"], check=True)
        shown = self.on_terminal([PRJZAP, "p"], keys=b"y")
        self.assertIn(b"\r\r\n  Deleting KEEP.FRM^@^H^H^H^H^H^H^H^HHARMLESS.FRM\r\r\n", shown)
        self.assertNotIn(b"\x08", shown)
        self.assertFalse(os.path.exists(self.path("keep.frm")))
        # An escape sequence, and the line fit counting what is shown: 7 + 77 columns do
        # not fit in 80, where 7 + 70 bytes would (and then " not found" does not).
        name = "\x1b[2J" + "\x1b" * 6 + "X" * 60
        os.makedirs(self.path("d"))
        subprocess.run([MKPROJECT, "--raw", self.path("q.mak"), "BEBA0200", "124600", "'" + name], check=True)
        shown = self.on_terminal([PRJDUP, "q", "d"])
        self.assertEqual(shown, b"Copying Q.MAK       \r\r\n  File \r\r\n^[[2J" + b"^[" * 6 + b"X" * 60 +
                         b"\r\r\n not found\r\r\n")
        # Redirected, the same run keeps the exact bytes.
        out, rc = self.run_tool(PRJDUP, "q", "d")
        self.assertEqual(out, lines("Copying Q.MAK       ", "  File " + name, " not found"))

    @linux_only("the limit of open file descriptors")
    def test_no_descriptor_outlives_the_call_that_needed_it(self):
        self.project("src/p.mak", "M.FRM")
        self.project("src/q.mak", "M.FRM")
        self.write("src/m.frm", "m")
        os.makedirs(self.path("dst"))
        before = self.tree()
        five = subprocess.run(command(PRJDUP, "src\\*", "dst"), cwd=self.dir, stdout=subprocess.PIPE,
                              preexec_fn=limited(resource.RLIMIT_NOFILE, 5), timeout=30)
        self.assertEqual(five.returncode, 0)
        self.assertEqual(five.stdout, lines(
            "Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to DST\\P.MAK       ",
            "  Copying SRC\\M.FRM to DST\\M.FRM", "Copying SRC\\Q.MAK       ",
            "  Copying SRC\\Q.MAK        to DST\\Q.MAK       ", "  Copying SRC\\M.FRM to DST\\M.FRM"))
        self.assertTreeChanged(before, added=["dst/P.MAK", "dst/Q.MAK", "dst/M.FRM"])


if __name__ == "__main__":
    unittest.main()
