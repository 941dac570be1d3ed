"""PRJDUP end to end: exact bytes printed, exit codes and the files left behind."""

import os
import re
import shutil
import subprocess
import unittest

from common import (BUILD, EMULATED, PRJDUP, PRJZAP, ROOT_DRIVE, ScratchTest, command, lines, linux_only,
                    same_time, windows_only)

USAGE = "Format is 'PRJDUP sourcefile destpath'"
T1 = 1_600_000_000_123_456_789
T2 = 1_500_000_000_987_654_321


class Copy(ScratchTest):
    def sales(self):
        """The typical project, with host files in lower case."""
        self.project("proj/sales.mak", "INVOICE.FRM", "LIB\\TOOLS.FRM")
        self.write("proj/invoice.frm", "invoice form\r\n", mtime_ns=T1)
        self.write("proj/lib/tools.frm", b"\x00\x01tools" * 3000, mtime_ns=T2)
        os.makedirs(self.path("backup"))

    def test_typical_run(self):
        self.sales()
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "proj\\sales", "backup")
        self.assertEqual(out, lines(
            "Copying PROJ\\SALES.MAK   ",
            "  Copying PROJ\\SALES.MAK    to BACKUP\\SALES.MAK   ",
            "  Copying PROJ\\INVOICE.FRM to BACKUP\\INVOICE.FRM",
            "  Copying PROJ\\LIB\\TOOLS.FRM to BACKUP\\TOOLS.FRM"))
        self.assertEqual(rc, 0)
        self.assertTreeChanged(before, added=["backup/SALES.MAK", "backup/INVOICE.FRM",
                                              "backup/TOOLS.FRM"])
        self.assertEqual(self.read("backup/SALES.MAK"), self.read("proj/sales.mak"))
        self.assertEqual(self.read("backup/INVOICE.FRM"), self.read("proj/invoice.frm"))
        self.assertEqual(self.read("backup/TOOLS.FRM"), self.read("proj/lib/tools.frm"))
        self.assertEqual(os.stat(self.path("backup/INVOICE.FRM")).st_mtime_ns, same_time(T1))
        self.assertEqual(os.stat(self.path("backup/TOOLS.FRM")).st_mtime_ns, same_time(T2))

    def test_absolute_paths_with_the_drive_and_forward_slashes(self):
        self.sales()
        src = ROOT_DRIVE.lower() + self.path("proj/sales")
        out, rc = self.run_tool(PRJDUP, src, self.path("backup"), cwd="/")
        up = self.dir.upper().replace("/", "\\")
        self.assertEqual(out.split(b"\r\n")[0], ("Copying " + ROOT_DRIVE + up + "\\PROJ\\SALES.MAK   ").encode())
        self.assertEqual(out.count(b"\r\n"), 4)
        self.assertEqual(rc, 0)
        self.assertEqual(sorted(os.listdir(self.path("backup"))),
                         ["INVOICE.FRM", "SALES.MAK", "TOOLS.FRM"])

    def test_command_line_rejections(self):
        self.sales()
        self.write("proj/sales.frm")
        self.write("proj/plain.txt")
        cases = [
            ([], "Invalid Source File"),
            (["   "], "Invalid Source File"),
            (["nothing", "backup"], "Invalid Source File"),
            (["..\\proj\\sales", "backup"], "Invalid Source File"),
            (["proj\\sales\tbackup"], "Invalid Source File"),
            (["proj\\sales", "backup", "extra"], "Invalid Destination Path"),
            (["nothing", "backup", "extra"], "Invalid Destination Path"),
            (["proj\\sales", "back?p"], "Invalid Destination Path"),
            (["proj\\sales", "back*"], "Invalid Destination Path"),
            (["proj\\sales", "none"], "Invalid Destination Path"),
            (["proj\\sales", "proj\\plain.txt"], "Invalid Destination Path"),
            (["proj\\sales", "d:\\backup"], "Invalid Destination Path"),
            (["--help"], "Invalid Source File"),
            (["a" * 61], "Invalid Source File"),
            (["proj\\sales", "." + "\\." * 29 + "\\backup"], "Invalid Destination Path"),
        ]
        # Above the root of the drive: no directory at all, not the root again.
        up = ROOT_DRIVE + "\\.." + self.dir.replace("/", "\\")
        cases += [([up + "\\proj\\sales", "backup"], "Invalid Source File"),
                  (["proj\\sales", up + "\\backup"], "Invalid Destination Path")]
        before = self.tree()
        for args, message in cases:
            with self.subTest(args=args):
                out, rc = self.run_tool(PRJDUP, *args)
                self.assertEqual(out, lines(message, USAGE))
                self.assertEqual(rc, 0)
        self.assertTreeChanged(before)

    def test_accepted_destinations(self):
        self.sales()
        os.makedirs(self.path("empty"))
        for dest, shown in [("backup\\", "BACKUP\\"), ("backup//", "BACKUP\\\\"), ("empty", "EMPTY\\"),
                            ("c:", "C:\\")]:
            with self.subTest(dest=dest):
                out, rc = self.run_tool(PRJDUP, "proj\\invoice.frm", dest)
                # The destination passed; the source is then no project file.
                self.assertEqual(out, lines("Copying PROJ\\INVOICE.FRM ",
                                            "INVOICE.FRM  does not appear to be a Velmora .MAK file"))

    def test_a_dot_after_a_directory_names_the_directory(self):
        # DIR\. is DIR itself as a destination, shown as typed; in a source, no project file
        # is found through it.
        self.sales()
        for dest, shown in [("backup\\.", "BACKUP\\.\\"), ("backup\\.\\", "BACKUP\\.\\"), ("backup/.", "BACKUP\\.\\"),
                            ("backup\\.\\.", "BACKUP\\.\\.\\")]:
            with self.subTest(dest=dest):
                shutil.rmtree(self.path("backup"))
                os.makedirs(self.path("backup"))
                before = self.tree()
                out, rc = self.run_tool(PRJDUP, "proj\\sales", dest)
                self.assertEqual((out, rc), (lines(
                    "Copying PROJ\\SALES.MAK   ",
                    "  Copying PROJ\\SALES.MAK    to %sSALES.MAK   " % shown,
                    "  Copying PROJ\\INVOICE.FRM to %sINVOICE.FRM" % shown,
                    "  Copying PROJ\\LIB\\TOOLS.FRM to %sTOOLS.FRM" % shown), 0))
                self.assertTreeChanged(before, added=["backup/SALES.MAK", "backup/INVOICE.FRM", "backup/TOOLS.FRM"])
        before = self.tree()
        for source in ("proj\\.\\sales", "proj\\."):
            with self.subTest(source=source):
                out, rc = self.run_tool(PRJDUP, source, "backup")
                self.assertEqual((out, rc), (lines("Invalid Source File", USAGE), 0))
        self.assertTreeChanged(before)

    def test_star_extension_is_tested_then_rewritten(self):
        self.write("proj/only.frm")
        self.sales()
        out, rc = self.run_tool(PRJDUP, "proj\\only.*", "backup")
        self.assertEqual((out, rc), (b"", 0))  # ONLY.MAK matches nothing: nothing printed
        out, rc = self.run_tool(PRJDUP, "proj\\sales.*", "backup")
        self.assertEqual(out.count(b"  Copying "), 3)

    def test_missing_member_stops_before_anything_is_copied(self):
        self.sales()
        os.remove(self.path("proj/lib/tools.frm"))
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "proj\\sales", "backup")
        self.assertEqual(out, lines("Copying PROJ\\SALES.MAK   ",
                                    "  File PROJ\\LIB\\TOOLS.FRM not found"))
        self.assertEqual(rc, 0)
        self.assertTreeChanged(before)

    def test_names_outside_ascii_keep_their_bytes_when_redirected(self):
        # É in the DOS code pages 437 and 850: the byte the project file holds is the byte
        # a redirected output gets, whatever the console's code page.
        self.project("p.mak", b"CAF\x90.FRM")
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "p")
        self.assertEqual((out, rc), (lines("Copying P.MAK       ", "  File CAF\x90.FRM not found"), 0))
        self.assertTreeChanged(before)

    def test_not_a_project_file(self):
        self.write("proj/sales.mak", "just text")
        os.makedirs(self.path("backup"))
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "proj\\sales", "backup")
        self.assertEqual(out, lines("Copying PROJ\\SALES.MAK   ",
                                    "SALES.MAK    does not appear to be a Velmora .MAK file"))
        self.assertEqual(rc, 0)
        self.assertTreeChanged(before)

    def test_project_files_past_64_kib_that_begin_as_one_are_not_read(self):
        # A valid project file at its start, the whole file longer than 30000 bytes by a
        # multiple of 64 KiB and more: its length, not its length cut to 16 bits, decides.
        self.write("m.frm", "m")
        head = open(self.project("head.mak", "M.FRM"), "rb").read()
        os.remove(self.path("head.mak"))
        os.makedirs(self.path("backup"))
        for size in (65536 + len(head), 2 * 65536 + len(head), 65536 + 30000):
            with self.subTest(size=size):
                self.write("big.mak", head + b"\0" * (size - len(head)))
                before = self.tree()
                self.assertEqual(self.run_tool(PRJDUP, "big", "backup"), (lines(
                    "Copying BIG.MAK     ", "BIG.MAK      does not appear to be a Velmora .MAK file"), 0))
                self.assertEqual(self.run_tool(PRJZAP, "big", stdin=b"y"), (lines(
                    "", "BIG.MAK      does not appear to be a Velmora .MAK file"), 0))
                self.assertTreeChanged(before)

    def test_the_readers_own_ends(self):
        os.makedirs(self.path("backup"))
        self.raw_project("a.mak", "BEBA0200")
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "a", "backup")
        self.assertEqual((out, rc), (lines("Copying A.MAK       ", "Invalid Velmora .Mak File"), 0))
        self.assertTreeChanged(before)
        self.raw_project("a.mak", "BEBA0200", "12")
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "a", "backup")
        self.assertEqual(rc, 255)
        self.assertRegex(out, re.compile(
            rb"^Copying A\.MAK       \r\n\r\nIllegal function call in module PRJDUP   at address "
            rb"[0-9A-F]{4}:[0-9A-F]{4}\r\n$"))
        self.assertTreeChanged(before)

    def test_second_project_lacks_a_member(self):
        self.project("a.mak", "A1.FRM")
        self.project("b.mak", "B1.FRM", "B2.FRM")
        self.write("a1.frm", "a1")
        self.write("b1.frm", "b1")
        os.makedirs(self.path("backup"))
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "*", "backup")
        self.assertEqual(out, lines(
            "Copying A.MAK       ",
            "  Copying A.MAK        to BACKUP\\A.MAK       ",
            "  Copying A1.FRM to BACKUP\\A1.FRM",
            "Copying B.MAK       ",
            "  File B2.FRM not found"))
        self.assertEqual(rc, 0)
        self.assertTreeChanged(before, added=["backup/A.MAK", "backup/A1.FRM"])

    def test_line_fit_breaks_before_a_long_destination(self):
        self.project("p.mak", "MEMBER.FRM")
        self.write("member.frm", "m")
        deep = "backup/aaaaaaaa/bbbbbbbb/cccccccc/dddddddd"
        os.makedirs(self.path(deep))
        out, rc = self.run_tool(PRJDUP, "p", deep)
        dest = deep.upper().replace("/", "\\") + "\\"
        self.assertEqual(out, lines(
            "Copying P.MAK       ",
            "  Copying P.MAK        to ",  # 10 + 12 + 4 = 26 columns, then 55 do not fit
            dest + "P.MAK       ",
            "  Copying MEMBER.FRM to " + dest + "MEMBER.FRM"))  # 24 + 53: fits

    def test_read_only_destination_file(self):
        self.sales()
        self.write("backup/INVOICE.FRM", "old copy")
        os.chmod(self.path("backup/INVOICE.FRM"), 0o444)
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "proj\\sales", "backup")
        self.assertEqual(out, lines(
            "Copying PROJ\\SALES.MAK   ",
            "  Copying PROJ\\SALES.MAK    to BACKUP\\SALES.MAK   ",
            "  Copying PROJ\\INVOICE.FRM to BACKUP\\INVOICE.FRM",
            "Error occured while copying"))
        self.assertEqual(rc, 0)
        self.assertTreeChanged(before, added=["backup/SALES.MAK"])

    @linux_only("an ordinary user's write permission on a directory")
    def test_read_only_destination_directory(self):
        self.sales()
        os.chmod(self.path("backup"), 0o555)
        before = self.tree()

        def as_nobody():
            # Root may write into any directory: run as an ordinary user instead.
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)

        r = subprocess.run(command(PRJDUP, "proj\\sales", "backup"), cwd=self.dir, stdout=subprocess.PIPE,
                           preexec_fn=as_nobody, timeout=30)
        self.assertEqual(r.stdout, lines("Copying PROJ\\SALES.MAK   ",
                                         "  Copying PROJ\\SALES.MAK    to BACKUP\\SALES.MAK   ",
                                         "Error occured while copying"))
        self.assertEqual(r.returncode, 0)
        self.assertTreeChanged(before)

    def test_copy_onto_itself_is_refused(self):
        self.sales()
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "sales", cwd=self.path("proj"))
        self.assertEqual(out, lines("Copying SALES.MAK   ",
                                    "  Copying SALES.MAK    to .\\SALES.MAK   ",
                                    "Error occured while copying"))
        self.assertEqual(rc, 0)
        self.assertTreeChanged(before)
        out, rc = self.run_tool(PRJDUP, "proj\\sales", "proj")
        self.assertEqual(out.splitlines()[-1], b"Error occured while copying")
        self.assertTreeChanged(before)

    def test_members_stay_in_the_destination(self):
        self.project("proj/p.mak", "SUB/X.FRM", "../OUT.FRM", "SUB\\..\\Y.FRM")
        self.write("proj/sub/x.frm", "x")
        self.write("out.frm", "outside")
        self.write("proj/y.frm", "y")
        os.makedirs(self.path("backup/sub"))
        out, rc = self.run_tool(PRJDUP, "proj\\p", "backup")
        self.assertEqual(out, lines(
            "Copying PROJ\\P.MAK       ",
            "  Copying PROJ\\P.MAK        to BACKUP\\P.MAK       ",
            "  Copying PROJ\\SUB/X.FRM to BACKUP\\X.FRM",
            "  Copying PROJ\\../OUT.FRM to BACKUP\\OUT.FRM",
            "  Copying PROJ\\SUB\\..\\Y.FRM to BACKUP\\Y.FRM"))
        self.assertEqual(sorted(os.listdir(self.path("backup"))),
                         ["OUT.FRM", "P.MAK", "X.FRM", "Y.FRM", "sub"])
        self.assertEqual(os.listdir(self.path("backup/sub")), [])
        self.assertEqual(self.read("out.frm"), b"outside")

    def test_copies_take_the_names_as_written(self):
        """The project file's copy in capitals, from the upper-cased tail; each member's as the
        project file stores its name, lower case kept."""
        self.project("proj/p.mak", "lower.frm", "Mixed.Bas", "UPPER.FRM")
        for name in ("lower.frm", "Mixed.Bas", "UPPER.FRM"):
            self.write("proj/" + name, name)
        os.makedirs(self.path("backup"))
        out, rc = self.run_tool(PRJDUP, "proj\\p", "backup")
        self.assertEqual(out, lines(
            "Copying PROJ\\P.MAK       ",
            "  Copying PROJ\\P.MAK        to BACKUP\\P.MAK       ",
            "  Copying PROJ\\lower.frm to BACKUP\\lower.frm",
            "  Copying PROJ\\Mixed.Bas to BACKUP\\Mixed.Bas",
            "  Copying PROJ\\UPPER.FRM to BACKUP\\UPPER.FRM"))
        self.assertEqual(sorted(os.listdir(self.path("backup"))), ["Mixed.Bas", "P.MAK", "UPPER.FRM", "lower.frm"])

    @linux_only("a FIFO is a Linux file")
    def test_fifos_are_never_waited_on(self):
        """A FIFO member is no file: not found, nothing copied. A FIFO destination is refused
        as a device is. Neither is opened, so no run waits for another end."""
        self.write("x.frm", "x")
        os.mkfifo(self.path("fifo.frm"))
        os.makedirs(self.path("backup"))
        os.mkfifo(self.path("backup/X.FRM"))
        self.project("member.mak", "FIFO.FRM")
        self.project("dest.mak", "X.FRM")
        cases = [("member", lines("Copying MEMBER.MAK  ", "  File FIFO.FRM not found")),
                 ("dest", lines("Copying DEST.MAK    ", "  Copying DEST.MAK     to BACKUP\\DEST.MAK    ",
                                "  Copying X.FRM to BACKUP\\X.FRM", "Error occured while copying"))]
        for project, expected in cases:
            with self.subTest(project=project):
                out, rc = self.run_tool(PRJDUP, project, "backup")
                self.assertEqual((out, rc), (expected, 0))
        self.assertEqual(self.tree()["backup/X.FRM"], "fifo")

    def test_member_name_cut_to_twelve_after_the_last_backslash(self):
        self.project("p.mak", "LIB\\LONGNAME.FRMXYZ")
        self.write("lib/longname.frm", "n")  # DOS reads the name as LONGNAME.FRM
        os.makedirs(self.path("backup"))
        out, rc = self.run_tool(PRJDUP, "p", "backup")
        self.assertEqual(out, lines("Copying P.MAK       ",
                                    "  Copying P.MAK        to BACKUP\\P.MAK       ",
                                    "  Copying LIB\\LONGNAME.FRMXYZ to BACKUP\\LONGNAME.FRM"))
        self.assertEqual(sorted(os.listdir(self.path("backup"))), ["LONGNAME.FRM", "P.MAK"])

    def test_a_member_without_a_dos_name_is_not_found(self):
        # Host names DOS could not hold are not there, whether searched for or named exactly.
        os.makedirs(self.path("backup"))
        for member, host_file in [("NOSLASHNAME.LONGER", "noslashname.longer"),  # not 8.3
                                  ("M Y.FRM", "M Y.FRM"),                        # a space inside
                                  ("M Y\\X.FRM", "M Y/X.FRM"),                   # in a directory
                                  ("SUB\\A+B.FRM", "sub/A+B.FRM")]:             # a forbidden character
            with self.subTest(member=member):
                self.project("p.mak", member)
                self.write(host_file, "n")
                before = self.tree()
                out, rc = self.run_tool(PRJDUP, "p", "backup")
                self.assertEqual(out, lines("Copying P.MAK       ", "  File %s not found" % member))
                self.assertTreeChanged(before)

    @linux_only("host names Wine shows under names of its own")
    def test_host_names_with_a_character_dos_forbids_are_not_searched(self):
        # Each character DOS forbids in a name, in the name part and in the extension: such
        # a host file is not there for a wildcard search, and its project is not copied.
        self.write("m.frm", "m")
        self.project("src/q.mak", "..\\M.FRM")
        for c in '"[]:<|>+=;,\x01\x1f':
            self.project("src/p%s.mak" % c, "M.FRM")
            self.project("src/p.m%sk" % c, "M.FRM")
        os.makedirs(self.path("backup"))
        before = self.tree()
        for pattern in ["src\\*", "src\\*.*"]:
            with self.subTest(pattern=pattern):
                out, rc = self.run_tool(PRJDUP, pattern, "backup")
                self.assertEqual(rc, 0)
                self.assertEqual(out, lines("Copying SRC\\Q.MAK       ",
                                            "  Copying SRC\\Q.MAK        to BACKUP\\Q.MAK       ",
                                            "  Copying SRC\\..\\M.FRM to BACKUP\\M.FRM"))
        self.assertTreeChanged(before, added=["backup/Q.MAK", "backup/M.FRM"])

    def test_times_past_2038_are_kept(self):
        # Past 32-bit seconds, up to the last moment DOS can date: a 32-bit system must
        # still see these files, and the copies get the exact times.
        when = {"LEAP.FRM": 2_214_131_696_000_000_123, "LAST.FRM": 4_354_819_198_999_999_900}
        self.project("p.mak", *when)
        for name, ns in when.items():
            self.write(name.lower(), name, mtime_ns=ns)
        os.makedirs(self.path("backup"))
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "p", "backup")
        self.assertEqual((out, rc), (lines("Copying P.MAK       ", "  Copying P.MAK        to BACKUP\\P.MAK       ",
                                           "  Copying LEAP.FRM to BACKUP\\LEAP.FRM",
                                           "  Copying LAST.FRM to BACKUP\\LAST.FRM"), 0))
        self.assertTreeChanged(before, added=["backup/P.MAK", "backup/LEAP.FRM", "backup/LAST.FRM"])
        for name, ns in when.items():
            self.assertEqual(self.read("backup/" + name), name.encode())
            self.assertEqual(os.stat(self.path("backup/" + name)).st_mtime_ns, same_time(ns), name)

    @unittest.skipIf(EMULATED, "256 MiB through qemu-user takes too long")
    @linux_only("the file system copies what is read as it was read")
    def test_members_of_every_size_keep_their_bytes_and_times(self):
        # 50 members of 1 KiB to 1 MiB and one of 256 MiB mostly holes, with data blocks at
        # odd places and a last block not whole, here and on xfs, where the file system
        # clones what the tool read of each large one: every copy has its member's bytes and
        # exact time.
        for place in ("here", "xfs"):
            with self.subTest(place=place):
                top = "" if place == "here" else os.path.relpath(self.mount_small("1g", "xfs"), self.dir) + "/"
                self.copy_members_of_every_size(top)

    def copy_members_of_every_size(self, top):
        sizes = {"M%02d.FRM" % i: int(1024 * 1024 ** (i / 49)) for i in range(50)}
        self.project(top + "p.mak", *sizes, "HUGE.FRM")
        for i, (name, size) in enumerate(sizes.items()):
            self.write(top + name.lower(), os.urandom(size), mtime_ns=T1 + i * 1_000_001)
        huge = (256 << 20) + 4321
        with open(self.path(top + "huge.frm"), "wb") as f:
            f.truncate(huge)
            for at in range(3 << 20, huge, 37 << 20):
                f.seek(at + 1234)
                f.write(os.urandom(1 << 20))
            f.seek(huge - 100)
            f.write(os.urandom(100))
        os.utime(self.path(top + "huge.frm"), ns=(T2, T2))
        os.makedirs(self.path(top + "backup"))
        out, rc = self.run_tool(PRJDUP, "p", "backup", cwd=self.path(top))
        self.assertEqual(rc, 0)
        self.assertEqual(out.count(b"  Copying "), 52)
        for name in [*sizes, "HUGE.FRM", "P.MAK"]:
            with open(self.path(top + name.lower()), "rb") as a, open(self.path(top + "backup/" + name), "rb") as b:
                while True:
                    one, other = a.read(1 << 22), b.read(1 << 22)
                    self.assertTrue(one == other, name)
                    if not one:
                        break
            if name != "P.MAK":
                self.assertEqual(os.stat(self.path(top + "backup/" + name)).st_mtime_ns,
                                 os.stat(self.path(top + name.lower())).st_mtime_ns, name)

    def test_projects_in_directory_order(self):
        self.write("m.frm")
        # Names that differ in more than one byte, in the name and in the extension: their
        # byte order is no order of words read in either byte order of a machine.
        for name in ["c.mak", "a.mak", "b.mak", "ba.mak", "ab.mak", "zyxwvuts.mba", "zyxwvuts.mab"]:
            self.project(name, "M.FRM")
        os.makedirs(self.path("backup"))
        for pattern, shown in [("*.mak", ["A.MAK       ", "AB.MAK      ", "B.MAK       ", "BA.MAK      ",
                                          "C.MAK       "]),
                               ("z*.m*", ["ZYXWVUTS.MAB", "ZYXWVUTS.MBA"])]:
            with self.subTest(pattern=pattern):
                out, rc = self.run_tool(PRJDUP, pattern, "backup")
                self.assertEqual([l for l in out.split(b"\r\n") if l.startswith(b"Copying")],
                                 [b"Copying " + name.encode() for name in shown])

    def test_full_disk_leaves_no_partial_copy(self):
        # A tmpfs, and an ext4 file system of its own in a loop file: both file systems on
        # which writes are held back in reserved space.
        for kind, size, member in [("tmpfs", "64k", 200_000), ("ext4", "8m", 9_000_000)]:
            with self.subTest(kind=kind):
                mnt = self.mount_small(size, kind)
                self.project("p.mak", "BIG.FRM")
                self.write("big.frm", os.urandom(member))
                before = self.tree()
                out, rc = self.run_tool(PRJDUP, "p", "small")
                self.assertEqual(out, lines("Copying P.MAK       ",
                                            "  Copying P.MAK        to SMALL\\P.MAK       ",
                                            "  Copying BIG.FRM to SMALL\\BIG.FRM",
                                            "Error occured while copying"))
                self.assertEqual(rc, 0)
                self.assertEqual(sorted(n for n in os.listdir(mnt) if n != "lost+found"), ["P.MAK"])
                self.assertTreeChanged(before, added=["small/P.MAK"])
                self.unmount(mnt)


    def test_a_copy_that_fills_the_disk_exactly(self):
        # 256 pages: the project file takes one, the member the other 255 to the byte, or
        # one byte more. Writes held back for speed go only into space reserved for them, so
        # neither case ends otherwise than with the disk's own answer.
        for extra, fits in [(0, True), (1, False)]:
            with self.subTest(extra=extra):
                mnt = self.mount_small("1m")
                self.project("p.mak", "BIG.FRM")
                data = os.urandom(255 * 4096 + extra)
                self.write("big.frm", data)
                before = self.tree()
                out, rc = self.run_tool(PRJDUP, "p", "small")
                copying = ["Copying P.MAK       ", "  Copying P.MAK        to SMALL\\P.MAK       ",
                           "  Copying BIG.FRM to SMALL\\BIG.FRM"]
                self.assertEqual(out, lines(*copying) if fits else lines(*copying, "Error occured while copying"))
                self.assertEqual(rc, 0)
                self.assertTreeChanged(before, added=["small/P.MAK"] + (["small/BIG.FRM"] if fits else []))
                if fits:
                    self.assertEqual(self.read("small/BIG.FRM"), data)
                self.unmount(mnt)


class RealFaults(ScratchTest):
    """Failures of the real file system, not injected ones; nothing outside the
    destination may change."""

    def test_read_only_file_system(self):
        mnt = self.mount_small()
        self.project("p.mak", "M.FRM")
        self.write("m.frm", "member")
        subprocess.run(["mount", "-o", "remount,ro", mnt], check=True)
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "p", "small")
        self.assertEqual(out, lines("Copying P.MAK       ",
                                    "  Copying P.MAK        to SMALL\\P.MAK       ",
                                    "Error occured while copying"))
        self.assertEqual(rc, 0)
        self.assertTreeChanged(before)

    def test_project_files_read_from_a_read_only_file_system(self):
        mnt = self.mount_small()
        self.project("small/p.mak", "M.FRM")
        self.write("small/m.frm", "member")
        subprocess.run(["mount", "-o", "remount,ro", mnt], check=True)
        os.makedirs(self.path("backup"))
        out, rc = self.run_tool(PRJDUP, "small\\p", "backup")
        self.assertEqual(rc, 0)
        self.assertEqual(sorted(os.listdir(self.path("backup"))), ["M.FRM", "P.MAK"])

    @windows_only("share modes, which Windows (and Wine) enforce")
    def test_a_project_file_another_program_keeps_to_itself(self):
        # Another program holds the project file open, sharing it with none: the file is
        # found, but neither tool may open it, and both end with the fatal report.
        self.project("p.mak", "M.FRM")
        self.write("m.frm", "member")
        os.makedirs(self.path("backup"))
        before = self.tree()
        windows = lambda p: ROOT_DRIVE + p.replace("/", "\\")
        fatal = rb"\r\nPermission denied in module %s   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$"
        for tool, args, first in ((PRJDUP, ["p", "backup"], lines("Copying P.MAK       ")),
                                  (PRJZAP, ["p"], lines(""))):
            with self.subTest(tool=os.path.basename(tool)):
                r = subprocess.run(command(os.path.abspath(os.path.join(BUILD, "hold.exe")), windows(self.path("p.mak")),
                                           windows(tool), *args),
                                   cwd=self.dir, input=b"y", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=60)
                self.assertEqual((r.returncode, r.stderr), (255, b""))
                module = os.path.basename(tool)[:6].upper().encode()
                self.assertRegex(r.stdout, re.compile(b"^" + re.escape(first) + fatal % module))
                self.assertTreeChanged(before)

    @windows_only("hidden and system attributes, which Wine keeps in an extended attribute")
    def test_a_hidden_or_system_destination_keeps_its_attributes(self):
        # A copy that replaces a file is a new file under the old name: it takes the hidden
        # and system attributes the old one had, and no other; a plain one stays plain.
        # Wine keeps a file's hidden and system bits in user.DOSATTRIB, as "0x" and hex.
        hidden, system = 0x2, 0x4

        def attributes(name):
            try:
                return int(os.getxattr(self.path(name), "user.DOSATTRIB"), 16) & (hidden | system)
            except OSError:
                return 0

        cases = (("plain", 0), ("hidden", hidden), ("system", system), ("both", hidden | system))
        members = ["%s.FRM" % name.upper() for name, _ in cases]
        self.project("src/p.mak", *members)
        os.makedirs(self.path("dst"))
        for (name, bits), member in zip(cases, members):
            self.write("src/" + member.lower(), "new " + name)
            self.write("dst/" + member, "an older " + name)
            if bits:
                try:
                    os.setxattr(self.path("dst/" + member), "user.DOSATTRIB", b"0x%x" % bits)
                except OSError as e:
                    self.skipTest("no user extended attributes here: %s" % e)
        out, rc = self.run_tool(PRJDUP, "src\\p", "dst")
        self.assertEqual((out, rc), (lines(
            "Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to DST\\P.MAK       ",
            *["  Copying SRC\\%s to DST\\%s" % (m, m) for m in members]), 0))
        for (name, bits), member in zip(cases, members):
            with self.subTest(case=name):
                self.assertEqual(self.read("dst/" + member), ("new " + name).encode())
                self.assertEqual(attributes("dst/" + member), bits)
        self.assertEqual(attributes("dst/P.MAK"), 0, "a new file is plain")

    @linux_only("the limit of open file descriptors")
    def test_low_open_files_limit(self):
        import resource
        self.project("p.mak", "M.FRM")
        self.write("m.frm", "member")
        os.makedirs(self.path("backup"))
        before = self.tree()

        def four_files():
            resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))  # the standard three and one

        r = subprocess.run(command(PRJDUP, "p", "backup"), cwd=self.dir, stdout=subprocess.PIPE,
                           preexec_fn=four_files, timeout=30)
        self.assertEqual(r.stdout, lines("Copying P.MAK       ",
                                         "  Copying P.MAK        to BACKUP\\P.MAK       ",
                                         "Error occured while copying"))
        self.assertEqual(r.returncode, 0)
        self.assertTreeChanged(before)


if __name__ == "__main__":
    unittest.main()
