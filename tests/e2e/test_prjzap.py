"""PRJZAP end to end: exact bytes printed, exit codes, which files remain, and the key
prompt on a real pseudo-terminal."""

import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import termios
import shutil
import time
import unittest

from common import MKPROJECT, PRJDUP, PRJZAP, ROOT_DRIVE, RUNNER, WINDOWS, ScratchTest, command, lines, linux_only, wait_for_key_read

SURE = "Are you sure? (Press 'Y', anything else cancels)"


def untraced_leaks():
    """The environment for a tool run under strace: a sanitized build's leak check cannot
    run under a tracer, and would fail the run."""
    options = os.environ.get("ASAN_OPTIONS", "")
    return dict(os.environ, ASAN_OPTIONS=(options + ":" if options else "") + "detect_leaks=0")


def prompt(path):
    return ["", "You are about to delete " + path + " and all of its forms.", SURE]


class Delete(ScratchTest):
    def demo(self):
        self.project("proj/demo.mak", "MAIN.SRC", "ABOUT.SRC", "CALC.SRC")
        self.write("proj/main.src", "main")
        self.write("proj/calc.src", "calc")
        self.write("proj/keep.src", "keep")

    def test_the_members_that_exist_are_deleted_the_missing_reported(self):
        self.demo()
        before = self.tree()
        out, rc = self.run_tool(PRJZAP, "proj\\demo", stdin=b"y")
        self.assertEqual(out, lines(
            "",
            *prompt("PROJ\\DEMO.MAK    "),
            "Deleting PROJ\\DEMO.MAK    ",
            "  Deleting PROJ\\MAIN.SRC",
            "  File PROJ\\ABOUT.SRC not found",
            "  Deleting PROJ\\CALC.SRC"))
        self.assertEqual(rc, 0)
        self.assertTreeChanged(before, removed=["proj/demo.mak", "proj/main.src", "proj/calc.src"])

    def test_members_past_4_gib_are_deleted(self):
        # Sparse, so quick to make; past 31 and 32 bits of size, which a 32-bit system must
        # still see. (No digest of the whole tree: it would read them.)
        self.project("p.mak", "HUGE.BIN", "LARGE.BIN")
        for name, size in [("huge.bin", 5 << 30), ("large.bin", 3 << 30)]:
            with open(self.path(name), "wb") as f:
                f.truncate(size)
        self.write("keep.bin", "keep")
        out, rc = self.run_tool(PRJZAP, "p", stdin=b"y")
        self.assertEqual((out, rc), (lines("", *prompt("P.MAK       "), "Deleting P.MAK       ",
                                           "  Deleting HUGE.BIN", "  Deleting LARGE.BIN"), 0))
        self.assertEqual(sorted(os.listdir(self.dir)), ["keep.bin"])

    def test_usage_errors(self):
        self.demo()
        before = self.tree()
        cases = [
            (["proj\\demo", "other"], ["Invalid Velmora .MAK File", "Format is 'PRJZAP sourcefile'"]),
            ([], ["File not Found", "Format is 'PRJZAP filetodelete'"]),
            (["nothing"], ["File not Found", "Format is 'PRJZAP filetodelete'"]),
            (["--help"], ["File not Found", "Format is 'PRJZAP filetodelete'"]),
            (["proj\\demo\tx"], ["File not Found", "Format is 'PRJZAP filetodelete'"]),
            (["a" * 61], ["File not Found", "Format is 'PRJZAP filetodelete'"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                out, rc = self.run_tool(PRJZAP, *args, stdin=b"y")
                self.assertEqual((out, rc), (lines("", *expected), 0))
        self.assertTreeChanged(before)

    def test_star_extension_with_only_a_text_file(self):
        self.write("demo.txt", "text")
        before = self.tree()
        out, rc = self.run_tool(PRJZAP, "demo.*", stdin=b"y")
        self.assertEqual((out, rc), (lines(""), 0))
        self.assertTreeChanged(before)

    def two_projects(self):
        self.project("a.mak", "A1.SRC")
        self.project("b.mak", "B1.SRC")
        self.write("a1.src", "a1")
        self.write("b1.src", "b1")

    def test_two_projects_no_then_yes(self):
        for keys in [b"ny", b"n\ny\n", b"n\r\ny\r\n"]:
            with self.subTest(keys=keys):
                self.two_projects()
                before = self.tree()
                out, rc = self.run_tool(PRJZAP, "*", stdin=keys)
                self.assertEqual(out, lines(
                    "", *prompt("A.MAK       "), *prompt("B.MAK       "),
                    "Deleting B.MAK       ", "  Deleting B1.SRC"))
                self.assertEqual(rc, 0)
                self.assertTreeChanged(before, removed=["b.mak", "b1.src"])

    @linux_only("SIGKILL")
    def test_killed_at_a_later_prompt_the_log_keeps_what_was_deleted(self):
        # Killed outright (no handler runs) while it waits for the second project's key:
        # the log already holds the first project's Deleting lines and the question asked.
        self.two_projects()
        before = self.tree()
        reader, writer = os.pipe()
        try:
            with open(self.path("log"), "wb") as log:
                proc = subprocess.Popen(command(PRJZAP, "*"), cwd=self.dir, stdin=reader, stdout=log,
                                        stderr=subprocess.DEVNULL)
            os.write(writer, b"y")
            deadline = time.time() + 10
            while True:
                self.assertIsNone(proc.poll(), "the run ended before its second question")
                self.assertLess(time.time(), deadline, "the run never asked a second time")
                try:
                    with open("/proc/%d/syscall" % proc.pid) as f:
                        waiting = f.read().split()[:2] == ["0", "0x0"]  # read(0, ...)
                except OSError:
                    waiting = False
                if waiting and not os.path.exists(self.path("a.mak")):
                    break
                time.sleep(0.01)
            proc.kill()
            self.assertEqual(proc.wait(timeout=10), -9)
        finally:
            os.close(reader)
            os.close(writer)
        self.assertEqual(self.read("log"), lines(
            "", *prompt("A.MAK       "), "Deleting A.MAK       ", "  Deleting A1.SRC", *prompt("B.MAK       ")))
        self.assertTreeChanged(before, added=["log"], removed=["a.mak", "a1.src"])

    def test_a_wildcard_over_a_large_directory_takes_files_and_links_not_directories(self):
        # Some 3600 project files: the later matches are looked at in batches of 1024 and
        # then 1584, each shared among processors (shares of 512 and 528 entries) where the
        # tool may use two or more. A directory named like a project is no match, in the
        # calling thread's share and in every other one; a link to a project file is one,
        # as the file itself would be.
        self.project("real.mak", "M.SRC")
        data = self.read("real.mak")
        names = ["P%04d.MAK" % i for i in range(3600)]
        # Matches 992-2015 are one batch, 2016-3599 the next; the directories fall at the
        # start and end of each share, the link in the middle of one.
        directories = {"P0992.MAK", "P1503.MAK", "P1504.MAK", "P2015.MAK",
                       "P2016.MAK", "P2543.MAK", "P2544.MAK", "P3071.MAK", "P3072.MAK", "P3599.MAK"}
        for name in names:
            if name in directories:
                os.makedirs(self.path("big/" + name))
            elif name == "P1200.MAK":
                os.symlink("../real.mak", self.path("big/" + name))
            else:
                self.write("big/" + name, data)
        before = self.tree()
        out, rc = self.run_tool(PRJZAP, "big\\*", stdin=b"")
        self.assertEqual(rc, 0)
        taken = [name for name in names if name not in directories]
        self.assertEqual(out, lines("", *(line for name in taken for line in prompt("BIG\\" + name + "   "))))
        self.assertTreeChanged(before)

    def test_keys_from_a_pipe(self):
        cases = [
            (b"yy", ["a.mak", "a1.src", "b.mak", "b1.src"]),  # like yes |
            (b"y\ny\n", ["a.mak", "a1.src", "b.mak", "b1.src"]),
            (b"Y", ["a.mak", "a1.src"]),  # end of input cancels the rest
            (b"\ny", ["b.mak", "b1.src"]),  # a line end alone is Enter, which cancels
            (b"", []),
            (b"\x1bOP y", []),  # bytes, not terminal keys, from a pipe
        ]
        for keys, gone in cases:
            with self.subTest(keys=keys):
                self.two_projects()
                before = self.tree()
                out, rc = self.run_tool(PRJZAP, "*.*", stdin=keys)
                self.assertEqual(rc, 0)
                self.assertTreeChanged(before, removed=gone)

    def test_member_listed_twice(self):
        self.project("p.mak", "M.SRC", "M.SRC")
        self.write("m.src")
        out, rc = self.run_tool(PRJZAP, "p", stdin=b"y")
        self.assertEqual(out, lines("", *prompt("P.MAK       "), "Deleting P.MAK       ",
                                    "  Deleting M.SRC", "  File M.SRC not found"))
        self.assertEqual(os.listdir(self.dir), [])

    def test_refused_delete_stops_the_run(self):
        self.project("p.mak", "ONE.SRC", "RO.SRC", "THREE.SRC")
        self.write("one.src")
        self.write("ro.src", "read only")
        self.write("three.src")
        os.chmod(self.path("ro.src"), 0o444)
        self.two_projects()
        before = self.tree()
        out, rc = self.run_tool(PRJZAP, "*", stdin=b"nny")
        self.assertEqual(out, lines(
            "", *prompt("A.MAK       "), *prompt("B.MAK       "), *prompt("P.MAK       "),
            "Deleting P.MAK       ", "  Deleting ONE.SRC", "  Deleting RO.SRC",
            "Error occured while attemping Delete"))
        self.assertEqual(rc, 0)
        self.assertTreeChanged(before, removed=["p.mak", "one.src"])

    def test_read_only_project_file(self):
        self.project("p.mak", "M.SRC")
        self.write("m.src")
        os.chmod(self.path("p.mak"), 0o444)
        before = self.tree()
        out, rc = self.run_tool(PRJZAP, "p", stdin=b"y")
        self.assertEqual(out, lines("", *prompt("P.MAK       "), "Deleting P.MAK       ",
                                    "Error occured while attemping Delete"))
        self.assertTreeChanged(before)

    def test_read_only_file_systems(self):
        # A delete the system reports as done must be done: Wine answers one on a read-only
        # mount with success and keeps the file. The whole project on a read-only tmpfs, and
        # a member behind a read-only bind mount of a writable directory.
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")
        cases = [("whole", "small\\p", ["SMALL\\P.MAK       "], []),
                 ("member", "p", ["P.MAK       ", "  Deleting RO\\M.SRC"], ["p.mak"])]
        for case, pattern, deleting, removed in cases:
            with self.subTest(case=case):
                if case == "whole":
                    mnt = self.mount_small()
                    self.project("small/p.mak", "M.SRC")
                    self.write("small/m.src", "member")
                    subprocess.run(["mount", "-o", "remount,ro", mnt], check=True)
                else:
                    self.project("p.mak", "RO\\M.SRC")
                    self.write("rw/m.src", "member")
                    os.makedirs(self.path("ro"))
                    subprocess.run(["mount", "--bind", self.path("rw"), self.path("ro")], check=True)
                    self.mounts.append(self.path("ro"))
                    subprocess.run(["mount", "-o", "remount,bind,ro", self.path("ro")], check=True)
                before = self.tree()
                out, rc = self.run_tool(PRJZAP, pattern, stdin=b"y")
                self.assertEqual(out, lines("", *prompt(deleting[0]), "Deleting " + deleting[0], *deleting[1:],
                                            "Error occured while attemping Delete"))
                self.assertEqual(rc, 0)
                self.assertTreeChanged(before, removed=removed)

    @unittest.skipUnless(WINDOWS, "a delete that waits for another program's close, on the Windows build")
    def test_a_delete_pending_until_another_program_closes_the_file(self):
        # Another program has the file open and lets others delete it: Windows takes the
        # delete, and the name goes only when that program closes the file. Under Wine the
        # name stays meanwhile and still opens; the delete is done all the same, and the run
        # goes on to the members after it. Once the other program lets the file go, every
        # file of the project is gone. On a read-only mount Wine takes the delete too and
        # keeps the file for good: there a held file still fails the delete.
        hold = os.path.join(os.path.dirname(PRJZAP), "hold.exe")
        windows = lambda p: ROOT_DRIVE + p.replace("/", "\\")
        members = ["  Deleting A.SRC", "  Deleting SUB\\B.SRC"]
        cases = [("project file", "p.mak", members, ["p.mak", "a.src", "sub/b.src"]),
                 ("member", "a.src", members, ["p.mak", "a.src", "sub/b.src"]),
                 ("last member", "sub/b.src", members, ["p.mak", "a.src", "sub/b.src"])]
        if os.geteuid() == 0:  # mounting needs root
            cases.append(("member on a read-only mount", "sub/b.src", members + ["Error occured while attemping Delete"],
                          ["p.mak", "a.src"]))
        for case, held, deleting, removed in cases:
            with self.subTest(case=case):
                self.project("p.mak", "A.SRC", "SUB\\B.SRC")
                self.write("a.src", "a")
                self.write("sub/b.src", "b")
                if "read-only" in case:
                    subprocess.run(["mount", "--bind", self.path("sub"), self.path("sub")], check=True)
                    self.mounts.append(self.path("sub"))
                    subprocess.run(["mount", "-o", "remount,bind,ro", self.path("sub")], check=True)
                before = self.tree()
                r = subprocess.run(command(hold, "shared", windows(self.path(held)), windows(PRJZAP), "p"),
                                   cwd=self.dir, input=b"y", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=60)
                self.assertEqual((r.stdout, r.returncode, r.stderr), (lines(
                    "", *prompt("P.MAK       "), "Deleting P.MAK       ", *deleting), 0, b""))
                self.assertTreeChanged(before, removed=removed)
                if "read-only" in case:
                    subprocess.run(["umount", self.path("sub")], check=True)
                    self.mounts.remove(self.path("sub"))
                for name in ("p.mak", "a.src", "sub/b.src"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))

    def test_non_project_after_a_project(self):
        self.project("a.mak", "A1.SRC")
        self.write("a1.src")
        self.write("b.mak", "not a project")
        self.project("c.mak", "C1.SRC")
        before = self.tree()
        out, rc = self.run_tool(PRJZAP, "*", stdin=b"yy")
        self.assertEqual(out, lines("", *prompt("A.MAK       "), "Deleting A.MAK       ",
                                    "  Deleting A1.SRC",
                                    "B.MAK        does not appear to be a Velmora .MAK file"))
        self.assertEqual(rc, 0)
        self.assertTreeChanged(before, removed=["a.mak", "a1.src"])

    def test_a_member_name_dos_cannot_hold_is_not_found(self):
        self.project("p.mak", "M Y.FRM")
        self.write("M Y.FRM", "kept")
        out, rc = self.run_tool(PRJZAP, "p", stdin=b"y")
        self.assertEqual(out, lines("", *prompt("P.MAK       "), "Deleting P.MAK       ",
                                    "  File M Y.FRM not found"))
        self.assertEqual(os.listdir(self.dir), ["M Y.FRM"])

    def test_members_with_a_directory_of_their_own(self):
        self.project("proj/p.mak", "SUB\\PANEL.SRC")
        self.write("proj/sub/panel.src")
        out, rc = self.run_tool(PRJZAP, "proj\\p.mak", stdin=b"y")
        self.assertEqual(out, lines("", *prompt("PROJ\\P.MAK       "), "Deleting PROJ\\P.MAK       ",
                                    "  Deleting PROJ\\SUB\\PANEL.SRC"))
        self.assertEqual(os.listdir(self.path("proj/sub")), [])

    def test_malformed_project_file(self):
        self.raw_project("p.mak", "BEBA0200", "'abc")
        before = self.tree()
        out, rc = self.run_tool(PRJZAP, "p", stdin=b"y")
        self.assertEqual((out, rc), (lines("", "Invalid Velmora .Mak File"), 0))
        self.assertTreeChanged(before)


@linux_only("the prompt on a pseudo-terminal, as the Linux build reads it")
class Terminal(ScratchTest):
    """The prompt on a pseudo-terminal, as a person at a keyboard meets it."""

    @staticmethod
    def controlling_terminal():
        # The terminal becomes the tool's own, so that Ctrl-C reaches it as at a console.
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def spawn(self, typed_ahead, argv=None):
        master, slave = pty.openpty()
        os.write(master, typed_ahead)  # typed before the tool even started
        original = termios.tcgetattr(slave)
        proc = subprocess.Popen(command(*(argv or [PRJZAP, "*"])), cwd=self.dir, stdin=slave, stdout=slave,
                                stderr=slave, env=dict(os.environ, TZ="UTC"),
                                preexec_fn=self.controlling_terminal)
        return master, slave, original, proc

    def read_until(self, master, text, seen):
        deadline = time.time() + 10
        while text not in seen:
            left = deadline - time.time()
            self.assertGreater(left, 0, "timed out waiting for %r in %r" % (text, seen))
            r, _, _ = select.select([master], [], [], left)
            if r:
                try:
                    seen += os.read(master, 4096)
                except OSError:
                    break
        return seen

    def wait_for_key_read(self, slave):
        wait_for_key_read(self, self.proc, slave)

    def key(self, slave, data):
        """Types a key once the tool waits for one."""
        self.wait_for_key_read(slave)
        os.write(self.master, data)

    def test_typed_ahead_key_function_key_and_yes(self):
        self.project("a.mak", "A1.SRC")
        self.project("b.mak", "B1.SRC")
        self.project("c.mak", "C1.SRC")
        for n in ["a1.src", "b1.src", "c1.src"]:
            self.write(n)
        master, slave, original, proc = self.spawn(b"Y")
        self.master, self.proc = master, proc
        try:
            seen = self.read_until(master, b"A.MAK", b"")
            seen = self.read_until(master, SURE.encode(), seen)
            self.key(slave, b"\x1bOP")  # F1 cancels, read whole
            seen = self.read_until(master, b"B.MAK", seen)
            seen = self.read_until(master, SURE.encode() + b"\r", seen[seen.index(b"B.MAK"):])
            self.key(slave, b"y")
            seen = self.read_until(master, b"C.MAK", seen)
            seen = self.read_until(master, SURE.encode() + b"\r", seen[seen.index(b"C.MAK"):])
            self.key(slave, b"\x1b[B")  # a cursor key cancels too
            self.assertEqual(proc.wait(timeout=10), 0)
            self.assertEqual(termios.tcgetattr(slave), original, "the terminal is left as it was")
        finally:
            proc.kill()
            os.close(master)
            os.close(slave)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.mak", "a1.src", "c.mak", "c1.src"])

    def test_the_question_is_out_before_the_key_is_read_when_the_output_is_a_pipe(self):
        # Keys from the terminal, the lines into a pipe (prjzap | tee log): the question is
        # in the pipe by the time the tool waits for the key.
        self.project("a.mak", "A1.SRC")
        self.write("a1.src")
        master, slave = pty.openpty()
        proc = subprocess.Popen(command(PRJZAP, "a"), cwd=self.dir, stdin=slave, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        try:
            wait_for_key_read(self, proc, slave)
            os.set_blocking(proc.stdout.fileno(), False)
            asked = proc.stdout.read() or b""
            os.write(master, b"n")
            self.assertEqual(proc.wait(timeout=10), 0)
            os.set_blocking(proc.stdout.fileno(), True)
            shown = asked + proc.stdout.read()
        finally:
            proc.kill()
            proc.stdout.close()
            os.close(master)
            os.close(slave)
        self.assertEqual(asked, lines("", *prompt("A.MAK       ")), "the question before the wait")
        self.assertEqual(shown, asked, "a cancelled project prints nothing more")
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.mak", "a1.src"])

    @linux_only("the tool's own system calls, traced")
    @unittest.skipIf(RUNNER, "the system calls of the tool's own process, not an emulator's")
    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_a_terminal_gets_each_line_whole_as_it_ends(self):
        # The lines after the answer have no read or open after them that would write them
        # out: each goes to the terminal in one write of its own as it ends, not a write per
        # byte and not all at the end.
        self.project("a.mak", "A1.SRC", "A2.SRC", "A3.SRC")
        for n in ["a1.src", "a2.src", "a3.src"]:
            self.write(n)
        log = self.path("writes.log")
        master, slave = pty.openpty()
        # The key from a pipe (an answer, never typed ahead), the lines onto the terminal.
        proc = subprocess.Popen(["strace", "-qq", "-xx", "-s", "65536", "-e", "trace=write", "-e", "signal=none",
                                 "-o", log, PRJZAP, "a"], cwd=self.dir, stdin=subprocess.PIPE, stdout=slave,
                                stderr=slave, env=untraced_leaks())
        try:
            proc.communicate(b"y", timeout=30)
            self.assertEqual(proc.returncode, 0)
        finally:
            proc.kill()
            os.close(master)
            os.close(slave)
        with open(log) as f:
            writes = [bytes.fromhex(m.group(1).replace("\\x", "")) for m in
                      re.finditer(r'^write\(1, "((?:\\x[0-9a-f]{2})*)", \d+\)\s+= \d+$', f.read(), re.M)]
        asked = [i for i, w in enumerate(writes) if SURE.encode() in w]
        self.assertEqual(len(asked), 1, writes)
        after = writes[asked[0] + 1:]
        self.assertEqual(after, [line + b"\r\n" for line in (b"Deleting A.MAK       ", b"  Deleting A1.SRC",
                                                                b"  Deleting A2.SRC", b"  Deleting A3.SRC")])
        self.assertEqual(sorted(os.listdir(self.dir)), ["writes.log"])

    def test_ctrl_c_at_the_prompt_puts_the_terminal_back(self):
        self.project("a.mak", "A1.SRC")
        self.write("a1.src")
        master, slave, original, proc = self.spawn(b"")
        self.master, self.proc = master, proc
        try:
            self.read_until(master, SURE.encode() + b"\r", b"")
            self.key(slave, b"\x03")
            self.assertNotEqual(proc.wait(timeout=10), 0)
            self.assertEqual(termios.tcgetattr(slave), original)
        finally:
            proc.kill()
            os.close(master)
            os.close(slave)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.mak", "a1.src"])

    def test_a_narrow_terminal_fits_lines_to_40_columns(self):
        self.project("p.mak", "M.FRM")
        self.write("m.frm", "m")
        os.makedirs(self.path("bb"))
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 60, 0, 0))
        proc = subprocess.Popen(command(PRJDUP, "p", "bb"), cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=slave, stderr=slave)
        try:
            self.assertEqual(proc.wait(timeout=10), 0)
            seen = self.read_until(master, b"M.FRM to", b"")
            seen = self.read_until(master, b"BB\\M.FRM\r\r\n", seen)
        finally:
            proc.kill()
            os.close(master)
            os.close(slave)
        # 26 columns used, and the 15 of the destination do not fit into 40.
        self.assertEqual(seen, b"Copying P.MAK       \r\r\n  Copying P.MAK        to \r\r\n"
                               b"BB\\P.MAK       \r\r\n  Copying M.FRM to BB\\M.FRM\r\r\n")

    def test_what_a_terminal_shows_of_a_member_name(self):
        # DEL is shown as ^? and counts two columns; an item that ends exactly at the last
        # column leaves the cursor at the start of the next line, where the next item goes
        # on without another line break. Redirected, the bytes are the name's own and a
        # full line is followed by a line end.
        fill = "X" * 69 + ".FRM"  # 7 + 73 = 80 columns
        found = " not found"
        cases = [
            ("DEL", "A\x7fB.FRM", ["  File A^?B.FRM" + found], ["  File A\x7fB.FRM" + found]),
            ("a line filled exactly", fill, ["  File " + fill + found], ["  File " + fill, found]),
            ("DEL filling the line", "\x7f" + fill[2:], ["  File ^?" + fill[2:] + found],
             ["  File \x7f" + fill[2:], found]),
            ("DEL one past the line", "\x7f" + fill[1:], ["  File ", "^?" + fill[1:], found],
             ["  File \x7f" + fill[1:], found]),
        ]
        os.makedirs(self.path("d"))
        for what, name, shown, redirected in cases:
            with self.subTest(case=what):
                raw = name.encode("latin-1")
                subprocess.run([MKPROJECT, "--raw", self.path("q.mak"), "BEBA0200",
                                "12%02X%02X" % (len(raw) & 0xFF, len(raw) >> 8), raw.hex()], check=True)
                self.assertEqual(self.on_terminal([PRJDUP, "q", "d"]),
                                 lines("Copying Q.MAK       ", *shown).replace(b"\r\n", b"\r\r\n"))
                out, rc = self.run_tool(PRJDUP, "q", "d")
                self.assertEqual((out, rc), (lines("Copying Q.MAK       ", *redirected), 0))

    def test_fatal_report_on_a_terminal_waits_for_a_key(self):
        self.raw_project("a.mak", "BEBA0200", "12")
        master, slave, original, proc = self.spawn(b"x", [PRJDUP, "a", "."])
        self.master, self.proc = master, proc
        try:
            seen = self.read_until(master, b"Hit any key to return to system", b"")
            self.assertRegex(seen, rb"Illegal function call in module PRJDUP   at address "
                                   rb"[0-9A-F]{4}:[0-9A-F]{4}\r\r\n\r\r\nHit any key")
            self.wait_for_key_read(slave)
            self.assertIsNone(proc.poll(), "the x typed ahead must not answer the report")
            os.write(master, b"q")
            self.assertEqual(proc.wait(timeout=10), 255)
            self.assertEqual(termios.tcgetattr(slave), original)
        finally:
            proc.kill()
            os.close(master)
            os.close(slave)


@unittest.skipUnless(WINDOWS, "the Windows programs on the console Wine gives a terminal")
class WindowsConsole(ScratchTest):
    """The prompt on a Windows console: keys from ReadConsoleInputW, the console's width for
    the line fit. Wine draws the console on a pseudo-terminal with cursor movements, which
    are read back as the text they show."""

    @staticmethod
    def shown(raw):
        """The lines as the terminal shows them; Wine's console writes UTF-8 to it."""
        text = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), raw)
        text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text)
        return [line.rstrip().decode("utf-8", "replace") for line in re.split(rb"\r*\n", text)]

    def run_console(self, argv, keys=(), columns=80, typed_ahead=b""):
        """Runs a tool on a console, typing each key once the text before it is shown.

        Before each prompt the tool empties the console input until nothing has come for a
        moment (the first time for half a second), so a key typed then is thrown away: a
        key that nothing answers within a second is typed again. A key typed again after it
        was taken reaches the tool before its next prompt, which throws it away too."""
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        os.write(master, typed_ahead)  # typed before the tool even started
        proc = subprocess.Popen(command(*argv), cwd=self.dir, stdin=slave, stdout=slave, stderr=slave)
        seen = {"raw": b"", "key": None, "typed": 0.0}

        def until(done, what):
            deadline = time.time() + 30
            while not done():
                self.assertLess(time.time(), deadline, "never %s: %r" % (what, self.shown(seen["raw"])))
                if seen["key"] is not None and time.time() - seen["typed"] > 1:
                    os.write(master, seen["key"])
                    seen["typed"] = time.time()
                r, _, _ = select.select([master], [], [], 0.1)
                if r:
                    seen["raw"] += os.read(master, 4096)

        try:
            for i, (waited, key) in enumerate(keys):
                # Each prompt waits for its own key: the n-th key waits for the n-th showing.
                times = sum(1 for w, _ in keys[:i + 1] if w == waited)
                until(lambda: self.shown(seen["raw"]).count(waited) >= times, "shown: %r" % waited)
                time.sleep(0.3)
                os.write(master, key)
                seen["key"], seen["typed"] = key, time.time()
            until(lambda: proc.poll() is not None, "ended")
            while True:
                r, _, _ = select.select([master], [], [], 0.3)
                if not r:
                    break
                seen["raw"] += os.read(master, 4096)
        finally:
            proc.kill()
            os.close(master)
            os.close(slave)
        return proc.returncode, self.shown(seen["raw"])

    def test_keys_from_the_console(self):
        for name in ("a", "b", "c"):
            self.project(name + ".mak", name.upper() + "1.SRC")
            self.write(name + "1.src")
        ask = "Are you sure? (Press 'Y', anything else cancels)"
        code, shown = self.run_console([PRJZAP, "*"], [(ask, b"\x1bOP"), (ask, b"y"), (ask, b"n")])
        self.assertEqual(code, 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.mak", "a1.src", "c.mak", "c1.src"])
        text = [line for line in shown if line]
        self.assertEqual(text, ["You are about to delete A.MAK        and all of its forms.", ask,
                                "You are about to delete B.MAK        and all of its forms.", ask,
                                "Deleting B.MAK", "  Deleting B1.SRC",
                                "You are about to delete C.MAK        and all of its forms.", ask])

    def assert_each_cancels_and_y_confirms(self, keys):
        """A project a key, deleted with PRJZAP *: each of keys cancels its project, then y
        deletes the last one, and only that one."""
        ask = "Are you sure? (Press 'Y', anything else cancels)"
        names = "abcdefgh"[:len(keys) + 1]
        for name in names:
            self.project(name + ".mak", name.upper() + "1.SRC")
            self.write(name + "1.src")
        code, shown = self.run_console([PRJZAP, "*"], [(ask, key) for key in keys + [b"y"]])
        self.assertEqual(code, 0)
        kept = [f for name in names[:-1] for f in (name + ".mak", name + "1.src")]
        self.assertEqual(sorted(os.listdir(self.dir)), kept)
        last = names[-1].upper()
        self.assertEqual([line for line in shown if line.startswith(("Deleting", "  Deleting"))],
                         ["Deleting %s.MAK" % last, "  Deleting %s1.SRC" % last])

    def test_alt_with_a_key_is_an_extended_key(self):
        # Wine reads Alt from the terminal as ESC before the key; Windows puts the letter with
        # Alt+Y, DOS gives character 0 and the scan code: each cancels. A plain y confirms.
        alt_keys = [b"\x1by", b"\x1bY", b"\x1b\x19", b"\x1b1", b"\x1b[1;3P"]  # Alt+y, Alt+Y, Ctrl+Alt+Y, Alt+1, Alt+F1
        self.assert_each_cancels_and_y_confirms(alt_keys)

    def test_a_key_the_console_knows_no_code_for_cancels(self):
        # Home and End as some terminals send them (ESC [1~, ESC [4~) reach Wine's console as
        # a key with neither scan code nor character: code 0, which cancels like any key but
        # Y. Home and End as others send them (ESC [H, ESC [F) carry their scan codes.
        self.assert_each_cancels_and_y_confirms([b"\x1b[1~", b"\x1b[4~", b"\x1b[H", b"\x1b[F"])

    def test_keys_typed_before_the_prompt_never_answer_it(self):
        # Typed before the tool started: Wine's console holds them until input is first
        # waited for, and takes them in only after the first flush.
        ask = "Are you sure? (Press 'Y', anything else cancels)"
        for name in ("a", "b"):
            self.project(name + ".mak", name.upper() + "1.SRC")
            self.write(name + "1.src")
        code, shown = self.run_console([PRJZAP, "*"], [(ask, b"n"), (ask, b"y")], typed_ahead=b"Yy")
        self.assertEqual(code, 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.mak", "a1.src"])
        self.assertEqual([line for line in shown if line],
                         ["Yy",  # the terminal's own echo, before Wine's console takes it over
                          "You are about to delete A.MAK        and all of its forms.", ask,
                          "You are about to delete B.MAK        and all of its forms.", ask,
                          "Deleting B.MAK", "  Deleting B1.SRC"])

    def test_names_on_a_utf8_console_show_their_characters(self):
        # The project names CAF\x90.FRM, É in the DOS code pages 437 and 850, Wine's OEM code
        # pages; on a console set to UTF-8 it must show as É, not as a byte UTF-8 cannot read.
        self.project("p.mak", b"CAF\x90.FRM")
        for page in ("437", "65001"):
            with self.subTest(code_page=page):
                tool = ROOT_DRIVE + PRJDUP.replace("/", "\\")
                code, shown = self.run_console(["cmd", "/c", "chcp %s >nul & %s p" % (page, tool)])
                self.assertEqual(code, 0)
                self.assertEqual([line for line in shown if line], ["Copying P.MAK", "  File CAF\u00c9.FRM not found"])
        self.assertEqual(sorted(os.listdir(self.dir)), ["p.mak"])

    def test_a_narrow_console_fits_lines_to_40_columns(self):
        self.project("p.mak", "M.FRM")
        self.write("m.frm", "m")
        os.makedirs(self.path("bb"))
        code, shown = self.run_console([PRJDUP, "p", "bb"], columns=60)
        self.assertEqual(code, 0)
        self.assertEqual([line for line in shown if line],
                         ["Copying P.MAK", "  Copying P.MAK        to", "BB\\P.MAK", "  Copying M.FRM to BB\\M.FRM"])


if __name__ == "__main__":
    unittest.main()
