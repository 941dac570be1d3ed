"""Both tools under hostile set-ups and on a faulty machine: overlapping directories, links,
closed streams, kernel limits, signals, names that would drive a terminal. Every case
compares the digest of every file before and after: the sources unchanged, nothing written
outside the destination."""

import errno
import fcntl
import hashlib
import os
import platform
import pty
import pwd
import re
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import termios
import threading
import time
import unittest

from common import (BUILD, EMULATED, MKPROJECT, PRJDUP, PRJZAP, ROOT_DRIVE, WINDOWS, ScratchTest, command,
                    lines, linux_only, wait_for_key_read, windows_only, written_aside)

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

        def two_over_earlier(n):  # the same, where an earlier run left that name
            two_sources(n)
            self.write(n + "/d/X.FRM", "earlier")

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

        def across(n):  # two members under one name, in two projects
            self.write(n + "/a/x.frm", "from a")
            self.write(n + "/b/x.frm", "from b")
            self.project(n + "/p.mak", "A\\X.FRM")
            self.project(n + "/q.mak", "B\\X.FRM")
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
            # Two files of one project that land on one name: the first copy there is
            # refused, before anything is written under that name.
            ("two", two_sources, ["q", "d"], lines(
                "Copying Q.MAK       ", "  Copying Q.MAK        to D\\Q.MAK       ",
                "  Copying A\\X.FRM to D\\X.FRM", FAILED),
             ["d/Q.MAK"], {}),
            ("earlier", two_over_earlier, ["q", "d"], lines(
                "Copying Q.MAK       ", "  Copying Q.MAK        to D\\Q.MAK       ",
                "  Copying A\\X.FRM to D\\X.FRM", FAILED),
             ["d/Q.MAK"], {"d/X.FRM": b"earlier"}),
            ("link", hard_link, ["p", "d"], lines(
                "Copying P.MAK       ", "  Copying P.MAK        to D\\P.MAK       ",
                "  Copying M.FRM to D\\M.FRM", "  Copying SUB\\N.FRM to D\\N.FRM", FAILED),
             ["d/P.MAK", "d/M.FRM"], {"m.frm": b"m", "d/N.FRM": b"m"}),
            ("name", project_name, ["p", "d"], lines(
                "Copying P.MAK       ", "  Copying P.MAK        to D\\P.MAK       ", FAILED),
             [], {"sub/p.mak": b"another file"}),
            ("across", across, ["*", "d"], lines(
                "Copying P.MAK       ", "  Copying P.MAK        to D\\P.MAK       ",
                "  Copying A\\X.FRM to D\\X.FRM",
                "Copying Q.MAK       ", "  Copying Q.MAK        to D\\Q.MAK       ",
                "  Copying B\\X.FRM to D\\X.FRM", FAILED),
             ["d/P.MAK", "d/Q.MAK", "d/X.FRM"], {"d/X.FRM": b"from a"}),
            ("shared", shared, ["*", "d"], lines(
                "Copying A.MAK       ", "  Copying A.MAK        to D\\A.MAK       ",
                "  Copying SHARED.FRM to D\\SHARED.FRM", "  Copying SHARED.FRM to D\\SHARED.FRM",
                "Copying B.MAK       ", "  Copying B.MAK        to D\\B.MAK       ",
                "  Copying SHARED.FRM to D\\SHARED.FRM"),
             ["d/A.MAK", "d/B.MAK", "d/SHARED.FRM"], {"d/SHARED.FRM": b"shared"}),
        ])

    def test_two_files_of_a_project_never_share_a_destination_name(self):
        # Names compared as DOS compares them; one file by any spelling is one file, copied
        # as often as it is listed. Each row: the members and their files, then the copies
        # made before the refusal (None: every copy, and no refusal).
        rows = [
            ("case", ["SUB\\x.frm", "X.FRM"], {"sub/x.frm": "sub", "x.frm": "top"}, 0),
            ("cut", ["SUB\\LONGNAMEX.F", "LONGNAME.F"], {"sub/longname.f": "sub", "longname.f": "top"}, 0),
            ("spaces", ["X.FRM", "SUB\\X.FRM "], {"sub/x.frm": "sub", "x.frm": "top"}, 0),
            ("later", ["M.FRM", "X.FRM", "X.FRM", "SUB\\X.FRM"], {"m.frm": "m", "sub/x.frm": "sub", "x.frm": "top"}, 1),
            ("earliest", ["A\\X.FRM", "A\\Y.FRM", "B\\X.FRM", "B\\Y.FRM"],
             {"a/y.frm": "ay", "a/x.frm": "ax", "b/x.frm": "bx", "b/y.frm": "by"}, 0),
            ("spelled", ["X.FRM", "SUB\\..\\X.FRM", "x.frm "], {"x.frm": "top", "sub/m": ""}, None),
            ("itself", ["P.MAK", "M.FRM"], {"m.frm": "m"}, None),
        ]
        for name, members, files, copied in rows:
            with self.subTest(case=name):
                for path, data in files.items():
                    self.write(name + "/" + path, data)
                self.project(name + "/p.mak", *members)
                os.makedirs(self.path(name + "/d"))
                before = self.tree()
                out, rc = self.run_tool(PRJDUP, "p", "d", cwd=self.path(name))
                done = members if copied is None else members[:copied + 1]
                expected = ["Copying P.MAK       ", "  Copying P.MAK        to D\\P.MAK       "]
                expected += ["  Copying %s to D\\%s" % (m, m.split("\\")[-1]) for m in done]
                self.assertEqual((out, rc), (lines(*expected, *([] if copied is None else [FAILED])), 0))
                made = {name + "/d/" + ("P.MAK" if m == "P.MAK" else m.split("\\")[-1].strip().upper())
                        for m in ["P.MAK"] + (done if copied is None else done[:-1])}
                self.assertTreeChanged(before, added=sorted(made))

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


@windows_only("drive letters of the Wine prefix")
class DriveLetters(ScratchTest):
    """One directory or one file under two drive letters: Z: and entries that a case adds to
    the Wine prefix's dosdevices folder, which a running wine server follows at once. Wine
    gives a file the volume serial of the drive root nearest its host path (0 for a letter
    added after the server started), so one file reached by two host paths (a bind mount, a
    hard link) can show two serials, as two network drives over one share can on Windows. A
    copy onto a file of its own run is still refused, and the source keeps every byte."""

    def setUp(self):
        super().setUp()
        prefix = os.environ.get("WINEPREFIX")
        if not prefix:
            self.skipTest("no Wine prefix named")
        self.dosdevices = os.path.join(prefix, "dosdevices")
        self.drives = set()
        self.addCleanup(self.remove_drives)

    def remove_drives(self):
        for letter in self.drives:
            os.remove(os.path.join(self.dosdevices, letter.lower() + ":"))

    def drive(self, letter, where):
        """Drive letter: the scratch directory's where, for this case and the ones after it."""
        link = os.path.join(self.dosdevices, letter.lower() + ":")
        if letter in self.drives:
            os.remove(link)
        elif os.path.lexists(link):
            if os.path.exists(link):
                self.skipTest("drive %s: is taken in this Wine prefix" % letter)
            os.remove(link)  # left by a run that was killed: its scratch directory is gone
        os.symlink(self.path(where), link)
        self.drives.add(letter)

    def on_root_drive(self, where):
        """The scratch directory's where as a DOS path through the drive of the Linux root."""
        return (ROOT_DRIVE + self.path(where)).replace("/", "\\").upper()

    def bind(self, source, target):
        """The directory or file source again at target, by a bind mount."""
        if os.geteuid() != 0:
            self.skipTest("a bind mount needs root")
        if os.path.isdir(self.path(source)):
            os.makedirs(self.path(target))
        else:
            open(self.path(target), "wb").close()
        subprocess.run(["mount", "--bind", self.path(source), self.path(target)], check=True)
        self.mounts.append(self.path(target))

    def run_rows(self, rows):
        for name, setup, cwd, args, expected, added in rows:
            with self.subTest(case=name):
                os.makedirs(self.path(name))
                setup(name)
                before = self.tree()
                out, rc = self.run_tool(PRJDUP, *args, cwd=self.path(name + "/" + cwd))
                self.assertEqual((out, rc), (expected, 0))
                self.assertTreeChanged(before, added=[name + "/" + a for a in added])

    def test_one_directory_under_two_drive_letters(self):
        def files(n, member):  # M: is the case's directory C
            self.project(n + "/c/proj/p.mak", "M.FRM")
            self.write(n + "/c/proj/m.frm", b"m" * 9000)  # compared in more than one block
            self.write(n + "/c/proj/n.frm", b"n" * 4096)
            self.project(n + "/c/other/q.mak", member)
            self.drive("M", n + "/c")

        def linked(n):  # N: is C\PROJ: one host path, whose nearest drive root is N:
            files(n, "N:\\N.FRM")
            self.drive("N", n + "/c/proj")

        def bound(n):  # C\PROJ mounted again at BIND, beside C: a second host path, under Z:
            files(n, self.on_root_drive(n + "/bind/n.frm"))
            self.bind(n + "/c/proj", n + "/bind")

        def twice(dest):
            return lines("Copying P.MAK       ", "  Copying P.MAK        to %s\\P.MAK       " % dest, FAILED)

        def member(source):
            return lines("Copying Q.MAK       ", "  Copying Q.MAK        to M:\\PROJ\\Q.MAK       ",
                         "  Copying %s to M:\\PROJ\\N.FRM" % source, FAILED)

        bind = self.on_root_drive("bound/bind")
        self.run_rows([
            # From PROJ, which is N:\ there, and M:\PROJ here.
            ("linked", linked, "c/proj", ["p", "m:\\proj"], twice("M:\\PROJ"), []),
            ("bound", bound, "c/proj", ["p", bind.lower()], twice(bind), []),
            ("member1", linked, "c/other", ["q", "m:\\proj"], member("N:\\N.FRM"), ["c/proj/Q.MAK"]),
            ("member2", bound, "c/other", ["q", "m:\\proj"], member(self.on_root_drive("member2/bind/N.FRM")),
             ["c/proj/Q.MAK", "bind/Q.MAK"]),
        ])

    def test_hard_links_under_two_drive_letters(self):
        def linked(name, *members, mounted=False):
            # A\M.FRM under Z:, and as name in B, which is N:, by a hard link or a bind mount.
            def setup(n):
                self.project(n + "/a/p.mak", *members)
                self.write(n + "/a/m.frm", b"m" * 9000)
                self.write(n + "/a/sub/n.frm", b"n" * 9000)
                os.makedirs(self.path(n + "/b"))
                if mounted:
                    self.bind(n + "/a/m.frm", n + "/b/" + name)
                else:
                    os.link(self.path(n + "/a/m.frm"), self.path(n + "/b/" + name))
                self.drive("N", n + "/b")
            return setup

        start = ["Copying P.MAK       ", "  Copying P.MAK        to N:\\P.MAK       "]
        self.run_rows([
            ("source", linked("M.FRM", "M.FRM"), "a", ["p", "n:\\"],
             lines(*start, "  Copying M.FRM to N:\\M.FRM", FAILED), ["b/P.MAK"]),
            # Another member lands on the link before M.FRM is copied: its bytes would be all
            # that is left of M.FRM.
            ("member", linked("N.FRM", "SUB\\N.FRM", "M.FRM"), "a", ["p", "n:\\"],
             lines(*start, "  Copying SUB\\N.FRM to N:\\N.FRM", FAILED), ["b/P.MAK"]),
            ("mounted", linked("N.FRM", "SUB\\N.FRM", "M.FRM", mounted=True), "a", ["p", "n:\\"],
             lines(*start, "  Copying SUB\\N.FRM to N:\\N.FRM", FAILED), ["b/P.MAK"]),
        ])


def replace_by_link(target, name, put_time_back=True):
    """What another program may do: name (a file in a directory) becomes a hard link to
    target, and the directory's times are put back as they were (touch -r, rsync -t)."""
    directory = os.path.dirname(name)
    was = os.stat(directory)
    os.link(target, name + ".new")
    os.rename(name + ".new", name)
    if put_time_back:
        os.utime(directory, ns=(was.st_atime_ns, was.st_mtime_ns))


@linux_only("mounts, links and directories changed behind the run's back")
class Routes(ScratchTest):
    """Routes to a source that a directory listing cannot see: the destination is what the
    file system says it is now, whatever a listing read earlier said."""

    def test_a_source_mounted_onto_a_destination_file_is_refused(self):
        self.project("src/p.mak", "M.FRM")
        self.write("src/m.frm", "member bytes")
        self.write("dst/m.frm", "an older copy")  # covered: readdir still reports its inode
        self.mount("dst/m.frm", "--bind", self.path("src/m.frm"))
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "src\\p", "dst")
        self.assertEqual((out, rc), (lines(
            "Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to DST\\P.MAK       ",
            "  Copying SRC\\M.FRM to DST\\M.FRM", FAILED), 0))
        self.assertTreeChanged(before, added=["dst/P.MAK"])
        self.assertEqual(self.read("src/m.frm"), b"member bytes")

    def test_a_mirror_of_the_source_directory_loses_no_member(self):
        # The destination is the source directory again through a FUSE mirror, where every
        # file has another identity: SUB\\X.FRM would land on the source's own X.FRM, whose
        # bytes differ, so no comparison could stop it. Two files of the project take the
        # name X.FRM: the first copy there is refused, and X.FRM keeps its bytes.
        self.project("src/p.mak", "SUB\\X.FRM", "X.FRM")
        self.write("src/sub/x.frm", "the other member")
        self.write("src/x.frm", "member bytes")
        self.mount_bindfs("src", "mirror")
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "src\\p", "mirror")
        self.assertEqual((out, rc), (lines(
            "Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to MIRROR\\P.MAK       ",
            "  Copying SRC\\SUB\\X.FRM to MIRROR\\X.FRM", FAILED), 0))
        self.assertTreeChanged(before)
        self.assertEqual(self.read("src/x.frm"), b"member bytes")

    def test_an_overlay_over_two_file_systems_reached_by_another_route(self):
        # The overlay's files show the device of their layer, its directories the overlay's
        # own: a listing's inode under the directory's device names no file at all.
        for route in ("link", "bind"):
            with self.subTest(route=route):
                n = route
                self.mount(n + "/lower", "-t", "tmpfs", "tmpfs")
                self.mount(n + "/upper", "-t", "tmpfs", "tmpfs")
                self.write(n + "/lower/note.txt", "lower layer")
                self.write(n + "/upper/data/X.FRM", "member bytes")
                os.makedirs(self.path(n + "/upper/work"))
                self.mount(n + "/src/m", "-t", "overlay", "overlay", "-o",
                           "lowerdir=%s,upperdir=%s,workdir=%s" % (
                               self.path(n + "/lower"), self.path(n + "/upper/data"), self.path(n + "/upper/work")))
                self.project(n + "/src/p.mak", "M\\X.FRM")
                if route == "link":
                    os.symlink("m", self.path(n + "/src/m2"))
                else:
                    self.mount(n + "/src/m2", "--bind", self.path(n + "/src/m"))
                before = self.tree()
                out, rc = self.run_tool(PRJDUP, "p", "m2", cwd=self.path(n + "/src"))
                self.assertEqual((out, rc), (lines(
                    "Copying P.MAK       ", "  Copying P.MAK        to M2\\P.MAK       ",
                    "  Copying M\\X.FRM to M2\\X.FRM", FAILED), 0))
                added = [n + "/src/m/P.MAK", n + "/upper/data/P.MAK"] + ([n + "/src/m2/P.MAK"] if route == "bind" else [])
                self.assertTreeChanged(before, added=added)
                self.assertEqual(self.read(n + "/upper/data/X.FRM"), b"member bytes")

    def test_a_destination_replaced_while_the_run_is_busy_is_seen(self):
        # While the run copies the first project's member (a read held back by a FUSE file
        # system of the tests' own), another program makes the destination of the second
        # project's member a hard link to that member, and puts the directory's time back.
        self.project("src/a.mak", "F\\SLOW.FRM")
        self.project("src/b.mak", "X.FRM")
        self.write("src/x.frm", "source bytes")
        self.write("dst/x.frm", "an older copy")
        os.makedirs(self.path("kept"))
        os.link(self.path("dst/x.frm"), self.path("kept/x.frm"))  # its inode stays taken
        server = self.mount_fuse("src/f", {"slow.frm": b"slow" * 1000}, gate="slow.frm")
        try:
            proc = subprocess.Popen(command(PRJDUP, "src\\*", "dst"), cwd=self.dir, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            self.assertTrue(server.reached.wait(timeout=30), "the run never read the first member")
            replace_by_link(self.path("src/x.frm"), self.path("dst/x.frm"))
            before = self.tree()
        finally:
            server.release()
        out, err = proc.communicate(timeout=30)
        self.assertEqual((out, err, proc.returncode), (lines(
            "Copying SRC\\A.MAK       ", "  Copying SRC\\A.MAK        to DST\\A.MAK       ",
            "  Copying SRC\\F\\SLOW.FRM to DST\\SLOW.FRM",
            "Copying SRC\\B.MAK       ", "  Copying SRC\\B.MAK        to DST\\B.MAK       ",
            "  Copying SRC\\X.FRM to DST\\X.FRM", FAILED), b"", 0))
        self.assertTreeChanged(before, added=["dst/A.MAK", "dst/SLOW.FRM", "dst/B.MAK"])
        self.assertEqual(self.read("src/x.frm"), b"source bytes")

    def test_a_fuse_file_system_with_short_reads_and_no_inode_numbers(self):
        # Files opened with direct I/O, each read answered with fewer bytes than asked; every
        # listing entry shows one inode number (0xFFFFFFFF), as many FUSE servers give.
        big = bytes((i * 7 + i // 251) % 256 for i in range(100_000))
        made = {}
        for name, members in (("p.mak", ["A\\X.FRM", "B\\X.FRM"]), ("q.mak", ["BIG.FRM"])):
            self.project("made/" + name, *members)
            made[name] = self.read("made/" + name)
        shutil.rmtree(self.path("made"))
        self.mount_fuse("f", {"p.mak": made["p.mak"], "q.mak": made["q.mak"], "big.frm": big,
                              "a": {"x.frm": b"from a"}, "b": {"x.frm": b"from b"}},
                        chunk=61, d_ino=0xFFFFFFFF)
        os.makedirs(self.path("whole"))
        os.makedirs(self.path("two"))
        before = self.tree()
        out, rc = self.run_tool(PRJDUP, "f\\q", "whole")
        self.assertEqual((out, rc), (lines(
            "Copying F\\Q.MAK       ", "  Copying F\\Q.MAK        to WHOLE\\Q.MAK       ",
            "  Copying F\\BIG.FRM to WHOLE\\BIG.FRM"), 0))
        self.assertEqual(self.read("whole/BIG.FRM"), big, "the copy is whole")
        out, rc = self.run_tool(PRJDUP, "f\\p", "two")
        self.assertEqual((out, rc), (lines(
            "Copying F\\P.MAK       ", "  Copying F\\P.MAK        to TWO\\P.MAK       ",
            "  Copying F\\A\\X.FRM to TWO\\X.FRM", FAILED), 0))
        self.assertTreeChanged(before, added=["whole/Q.MAK", "whole/BIG.FRM", "two/P.MAK"])
        self.assertEqual(self.read("whole/Q.MAK"), made["q.mak"])

    def test_a_copy_that_cannot_take_its_name_is_no_copy(self):
        # The new file is whole, but the name will not take it: another file mounted on the
        # name (the rename meets EBUSY), or a directory that takes no new names and lets
        # nothing go (append-only). The run must say so, and the name keeps what it held.
        def mounted(n):
            self.write(n + "/outside.txt", "outside")
            self.write(n + "/dst/A.FRM", "")
            self.mount(n + "/dst/A.FRM", "--bind", self.path(n + "/outside.txt"))

        def append_only(n):
            self.write(n + "/dst/A.FRM", "an older copy")
            if subprocess.run(["chattr", "+a", self.path(n + "/dst")], stderr=subprocess.DEVNULL).returncode:
                self.skipTest("no chattr +a here")

        for name, setup, kept in (("mounted", mounted, b"outside"), ("append", append_only, b"an older copy")):
            with self.subTest(case=name):
                self.project(name + "/src/p.mak", "A.FRM")
                self.write(name + "/src/a.frm", "member bytes")
                os.makedirs(self.path(name + "/dst"), exist_ok=True)
                try:
                    setup(name)
                    out, rc = self.run_tool(PRJDUP, "src\\p", "dst", cwd=self.path(name))
                finally:
                    subprocess.run(["chattr", "-a", self.path(name + "/dst")], stderr=subprocess.DEVNULL)
                self.assertEqual((out, rc), (lines(
                    "Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to DST\\P.MAK       ",
                    "  Copying SRC\\A.FRM to DST\\A.FRM", FAILED), 0))
                self.assertEqual(self.read(name + "/dst/A.FRM"), kept)
                self.assertEqual(self.read(name + "/src/a.frm"), b"member bytes")

    def test_a_member_that_appears_while_prjzap_asks_is_deleted(self):
        # The directory was listed before the prompt; the member appears while it waits,
        # in one case with the directory's time put back, in the other on a file system
        # that keeps times to the second, within the second of the listing. Neither leaves
        # the directory's version changed but for its change time, or not at all.
        def setup(z):
            self.project(z + "/p.mak", "A.FRM", "B.FRM")
            self.write(z + "/a.frm", "a")

        for case in ("time put back", "one-second times"):
            with self.subTest(case=case):
                if case == "time put back":
                    z = "z"
                else:
                    z = os.path.relpath(self.mount_small("4M", kind="ext2"), self.dir) + "/z"
                unchanged = []
                for attempt in range(10):
                    if case == "one-second times":
                        # The change must fall within the second of the listing: start early
                        # in a second, and try again if it fell into the next one after all.
                        time.sleep(1.05 - time.time() % 1)
                    setup(z)
                    listed = os.stat(self.path(z))

                    def appear():
                        self.write(z + "/b.frm", "b")
                        if case == "time put back":
                            os.utime(self.path(z), ns=(listed.st_atime_ns, listed.st_mtime_ns))
                        now = os.stat(self.path(z))
                        unchanged.append(now.st_mtime_ns == listed.st_mtime_ns and
                                         (case == "time put back" or now.st_ctime_ns == listed.st_ctime_ns))

                    shown = self.on_terminal([PRJZAP, z.replace("/", "\\") + "\\p"], keys=b"y", meanwhile=appear)
                    if unchanged[-1]:
                        break
                    shutil.rmtree(self.path(z))
                self.assertTrue(unchanged[-1], "the change never fell within the second of the listing")
                shown_z = z.upper().replace("/", "\\")
                self.assertEqual(shown, b"".join(line.encode() + b"\r\r\n" for line in [
                    "", "", "You are about to delete %s\\P.MAK        and all of its forms." % shown_z,
                    "Are you sure? (Press 'Y', anything else cancels)", "Deleting %s\\P.MAK       " % shown_z,
                    "  Deleting %s\\A.FRM" % shown_z, "  Deleting %s\\B.FRM" % shown_z]))
                self.assertEqual(os.listdir(self.path(z)), [])


@linux_only("an ordinary user's permissions")
class OrdinaryUser(ScratchTest):
    """Copies placed by an ordinary user (the suites run as root, who may write anywhere):
    the tool runs as nobody."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("dropping to an ordinary user needs root and setpriv")
        os.chmod(self.dir, 0o755)
        self.project("src/p.mak", "A.FRM")
        self.new = bytes((i * 13 + i // 509) % 256 for i in range(100_000))
        self.write("src/a.frm", self.new)
        for p in ("src", "src/p.mak", "src/a.frm"):
            os.chmod(self.path(p), 0o755 if p == "src" else 0o644)

    def as_nobody(self, dst, file_size_limit=None):
        """Runs PRJDUP src\\p dst as nobody; gives its output and exit code."""
        def start():
            limited(None, 0)()
            if file_size_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        r = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                            *command(PRJDUP, "src\\p", dst)], cwd=self.dir, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, preexec_fn=start, timeout=60)
        self.assertEqual(r.stderr, b"")
        return r.stdout, r.returncode

    def copied(self, dst):
        shown = dst.upper()
        return lines("Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to %s\\P.MAK       " % shown,
                     "  Copying SRC\\A.FRM to %s\\A.FRM" % shown)

    def destination(self, name, mode, owner, old=b"an older copy", files_owner=None):
        """A directory of the given mode and owner (uid) holding P.MAK and A.FRM, both the
        earlier copies, owned by files_owner (default: the directory's owner)."""
        d = self.path(name)
        os.makedirs(d)
        for f, data in (("P.MAK", b"older project"), ("A.FRM", old)):
            self.write(name + "/" + f, data)
            os.chown(os.path.join(d, f), owner if files_owner is None else files_owner, -1)
        os.chown(d, owner, -1)
        os.chmod(d, mode)
        return d

    def test_a_replaced_destination_keeps_its_permissions(self):
        nobody = pwd.getpwnam("nobody").pw_uid
        for mode in (0o600, 0o640, 0o604, 0o666):
            with self.subTest(mode=oct(mode)):
                name = "d%o" % mode
                d = self.destination(name, 0o755, nobody)
                os.chmod(os.path.join(d, "A.FRM"), mode)
                was = os.stat(os.path.join(d, "A.FRM"))
                self.assertEqual(self.as_nobody(name), (self.copied(name), 0))
                now = os.stat(os.path.join(d, "A.FRM"))
                self.assertEqual(self.read(name + "/A.FRM"), self.new)
                self.assertNotEqual(now.st_ino, was.st_ino, "a new file took the name")
                self.assertEqual(stat.S_IMODE(now.st_mode), mode)
                self.assertEqual(sorted(os.listdir(d)), ["A.FRM", "P.MAK"])

    def test_a_directory_that_takes_no_new_names_has_its_files_written_in_place(self):
        # Root's directory, which nobody may not write into, holding files nobody may write.
        # Whole: the file as the source, longer earlier bytes gone. Cut short by the file-size
        # limit: the error, and the file, which the directory will not let go, is left empty:
        # nothing that looks like a copy stays.
        nobody = pwd.getpwnam("nobody").pw_uid
        for limit in (None, 8192):
            with self.subTest(file_size_limit=limit):
                name = "full" if limit else "whole"
                d = self.destination(name, 0o755, 0, old=b"o" * 150_000, files_owner=nobody)
                was = os.stat(os.path.join(d, "A.FRM"))
                out, rc = self.as_nobody(name, limit)
                after = self.read(name + "/A.FRM")
                self.assertEqual(os.stat(os.path.join(d, "A.FRM")).st_ino, was.st_ino, "written in place")
                self.assertEqual(sorted(os.listdir(d)), ["A.FRM", "P.MAK"], "nothing left beside")
                self.assertEqual(self.read(name + "/P.MAK"), self.read("src/p.mak"))
                if limit is None:
                    self.assertEqual((out, rc), (self.copied(name), 0))
                    self.assertEqual(after, self.new)
                else:
                    self.assertEqual((out, rc), (self.copied(name) + lines(FAILED), 0))
                    self.assertEqual(after, b"", "emptied")

    def test_a_sticky_directory(self):
        # A sticky directory lets its owner replace another's file there, and anyone else
        # only write it.
        nobody = pwd.getpwnam("nobody").pw_uid
        for owner, replaced in ((nobody, True), (0, False)):
            with self.subTest(owner=owner):
                name = "s%d" % owner
                d = self.destination(name, 0o1777, owner, files_owner=0)
                os.chmod(os.path.join(d, "A.FRM"), 0o666)
                os.chmod(os.path.join(d, "P.MAK"), 0o666)
                was = os.stat(os.path.join(d, "A.FRM"))
                self.assertEqual(self.as_nobody(name), (self.copied(name), 0))
                now = os.stat(os.path.join(d, "A.FRM"))
                self.assertEqual(self.read(name + "/A.FRM"), self.new)
                self.assertEqual(now.st_ino != was.st_ino, replaced, "replaced by a new file")
                self.assertEqual(now.st_uid, nobody if replaced else 0)
                self.assertEqual(sorted(os.listdir(d)), ["A.FRM", "P.MAK"])


class Refusals(ScratchTest):
    """Copies onto a FUSE file system of the tests' own over a real directory, which refuses
    the requests a case chooses: what permissions cannot show to root, who runs the suites,
    and what no disk does on purpose."""

    def setUp(self):
        super().setUp()
        self.project("src/p.mak", "A.FRM")

    def copied(self, *more):
        return lines("Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to F\\DST\\P.MAK       ",
                     "  Copying SRC\\A.FRM to F\\DST\\A.FRM", *more)

    def test_a_directory_that_takes_no_new_names_has_its_files_written_in_place(self):
        # The directory refuses every new name (a create, a link or a rename into it:
        # EACCES) but lets its files be written and deleted, as a Windows directory may.
        # Whole: the file written in place. Cut short by a full disk: the partial copy
        # deleted, as DOS's copy leaves none.
        def no_new_names(request, path, caller):
            new = request in ("create", "mknod", "mkdir", "link", "rename")
            return errno.EACCES if new and path is not None and path.startswith("dst/") else 0

        for case, size in (("whole", 20_000), ("full", 200_000)):
            with self.subTest(case=case):
                new = bytes((i * 29 + i // 263) % 256 for i in range(size))
                self.write("src/a.frm", new)
                backing = self.mount_small("64k")
                for f, data in (("P.MAK", b"older project"), ("A.FRM", b"o" * 1000)):
                    self.write("small/dst/" + f, data)
                was = os.stat(self.path("small/dst/A.FRM"))
                server = self.mount_fuse("f", backing, fail=no_new_names)
                out, rc = self.run_tool(PRJDUP, "src\\p", "f\\dst")
                self.assertTrue(server.failures, "a new name was asked for")
                self.unmount(self.path("f"))
                if case == "whole":
                    self.assertEqual((out, rc), (self.copied(), 0))
                    self.assertEqual(os.stat(self.path("small/dst/A.FRM")).st_ino, was.st_ino, "written in place")
                    self.assertEqual(self.read("small/dst/A.FRM"), new)
                else:
                    self.assertEqual((out, rc), (self.copied(FAILED), 0))
                    self.assertFalse(os.path.exists(self.path("small/dst/A.FRM")), "no partial copy")
                self.assertEqual(sorted(os.listdir(self.path("small/dst"))),
                                 ["A.FRM", "P.MAK"] if case == "whole" else ["P.MAK"], "nothing left beside")
                self.assertEqual(self.read("small/dst/P.MAK"), self.read("src/p.mak"))
                self.assertEqual(self.read("src/a.frm"), new)
                self.unmount(backing)

    @linux_only("signals")
    def test_a_signal_during_a_copy_written_in_place_removes_it(self):
        # As above, the directory refuses new names; the run's second write into the file
        # written in place waits (the whole file system with it) until the signal has been
        # sent. The handler deletes the partial copy, as it removes one written aside; where
        # the directory refuses that too, it empties it: nothing that looks like a copy stays.
        new = bytes((i * 29 + i // 263) % 256 for i in range(300_000))
        self.write("src/a.frm", new)
        for deletes in (True, False):
            with self.subTest(deletes=deletes):
                reached, release = threading.Event(), threading.Event()
                writes = []
                refused = ("create", "mknod", "mkdir", "link", "rename") + (() if deletes else ("unlink",))

                def no_new_names_then_wait(request, path, caller):
                    if path is None or not path.startswith("dst/"):
                        return 0
                    if request == "write" and path == "dst/A.FRM":
                        writes.append(path)
                        if len(writes) == 2:
                            reached.set()
                            release.wait(timeout=60)
                    return errno.EACCES if request in refused else 0

                back, mnt, log_name = ("back%d" % deletes, "f%d" % deletes, "log%d.txt" % deletes)
                for f, data in (("P.MAK", b"older project"), ("A.FRM", b"o" * 1000)):
                    self.write(back + "/dst/" + f, data)
                self.mount_fuse(mnt, self.path(back), fail=no_new_names_then_wait)
                with open(self.path(log_name), "wb") as log:
                    proc = subprocess.Popen(command(PRJDUP, "src\\p", mnt + "\\dst"), cwd=self.dir, stdout=log,
                                            stderr=subprocess.DEVNULL, preexec_fn=limited(None, 0))
                    try:
                        self.assertTrue(reached.wait(timeout=30), "the copy never wrote twice")
                        proc.send_signal(signal.SIGTERM)
                    finally:
                        release.set()
                    self.assertEqual(proc.wait(timeout=30), -signal.SIGTERM)
                self.assertEqual(self.read(log_name), self.copied().replace(b"F\\DST", mnt.upper().encode() + b"\\DST"))
                if deletes:
                    self.assertEqual(sorted(os.listdir(self.path(back + "/dst"))), ["P.MAK"], "no partial copy")
                else:
                    self.assertEqual(sorted(os.listdir(self.path(back + "/dst"))), ["A.FRM", "P.MAK"])
                    self.assertEqual(self.read(back + "/dst/A.FRM"), b"", "emptied")
                self.assertEqual(self.read(back + "/dst/P.MAK"), self.read("src/p.mak"))

    @linux_only("the Windows build takes a name whose look-up fails for one that holds nothing")
    @unittest.skipUnless(platform.machine() == "x86_64", "the stat calls are known by their x86-64 numbers")
    def test_a_look_up_that_fails_at_the_placing_is_a_failed_copy(self):
        # The copy is whole beside its name; as it takes the name, every stat of the name or
        # of the temporary name fails with EIO, until the tool makes another call: what the
        # name holds cannot be told. Meanwhile the name still holds the earlier file, or
        # another program has put its own file there. Either way: no copy, the name keeps
        # what it held just before, and nothing is left beside it.
        import fusefs
        for case, meanwhile in (("earlier", None), ("another's", b"another program's file")):
            with self.subTest(case=case):
                state = {"written": False, "failing": True}

                def at_the_placing(request, path, caller):
                    if path is None or not path.startswith("dst/"):
                        return 0
                    temp = path.startswith("dst/.A.FRM.prjdup-")
                    if temp and request == "write":
                        state["written"] = True
                    if not state["written"] or not (temp or path == "dst/A.FRM"):
                        return 0
                    if meanwhile is not None and not temp and not state.get("put"):
                        state["put"] = True
                        with open(self.path(case + "/dst/other"), "wb") as f:
                            f.write(meanwhile)
                        os.rename(self.path(case + "/dst/other"), self.path(case + "/dst/A.FRM"))
                    if request in ("lookup", "getattr") and state["failing"] and fusefs.in_stat_call(caller):
                        return errno.EIO
                    if server.failures:
                        state["failing"] = False  # one stat only
                    return 0

                self.write("src/a.frm", b"new bytes" * 1000)
                self.write(case + "/dst/P.MAK", self.read("src/p.mak"))
                self.write(case + "/dst/A.FRM", b"an older copy")
                server = self.mount_fuse("f", self.path(case), fail=at_the_placing)
                out, rc = self.run_tool(PRJDUP, "src\\p", "f\\dst")
                self.assertTrue(server.failures, "a stat failed")
                self.unmount(self.path("f"))
                self.assertEqual((out, rc), (self.copied(FAILED), 0))
                self.assertEqual(sorted(os.listdir(self.path(case + "/dst"))), ["A.FRM", "P.MAK"])
                self.assertEqual(self.read(case + "/dst/A.FRM"), meanwhile or b"an older copy")
                self.assertEqual(self.read("src/a.frm"), b"new bytes" * 1000)


class ServerFaults(ScratchTest):
    """Copies through the tests' own FUSE file system answering as some real FUSE servers
    do, where an ordinary file system shows nothing wrong."""

    # A source time with nanoseconds, and an access time after it and after the change time
    # that setting it gives, which a read under relatime leaves as it is.
    MODIFIED = 1_234_567_890_123_456_789
    ACCESSED = (int(time.time()) + 3600) * 10**9 + 987_654_321
    EARLIER = 1_111_111_111_000_000_001

    @linux_only("the Windows build leaves the access time to the system")
    def test_copies_keep_both_times_where_the_server_stamps_them(self):
        # Each way a copy is made: a new file under a free name, one that replaces an earlier
        # copy, and an identical copy that is only given the time. The copy has the source's
        # modification time to the nanosecond and, as cp -p gives it, its access time, whether
        # the server takes a time set alone for now or stamps a rename.
        faults = (("plain", {}), ("bindfs", {"lone_mtime_is_now": True}), ("fusefat", {"rename_stamps": True}),
                  ("both", {"lone_mtime_is_now": True, "rename_stamps": True}))
        self.project("src/p.mak", "NEW.FRM", "OLD.FRM", "SAME.FRM")
        for name, data in (("new.frm", b"a new form"), ("old.frm", b"a changed form" * 500), ("same.frm", b"same")):
            self.write("src/" + name, data)
        for name in ("p.mak", "new.frm", "old.frm", "same.frm"):
            os.utime(self.path("src/" + name), ns=(self.ACCESSED, self.MODIFIED))
        for case, options in faults:
            with self.subTest(server=case):
                self.write(case + "/dst/OLD.FRM", b"an earlier copy", mtime_ns=self.EARLIER)
                self.write(case + "/dst/SAME.FRM", b"same", mtime_ns=self.EARLIER)
                self.mount_fuse("f", self.path(case), **options)
                out, rc = self.run_tool(PRJDUP, "src\\p", "f\\dst")
                self.unmount(self.path("f"))
                if os.stat(self.path("src/p.mak")).st_atime_ns != self.ACCESSED:
                    self.skipTest("a read here changes the access time")
                self.assertEqual((out, rc), (lines(
                    "Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to F\\DST\\P.MAK       ",
                    "  Copying SRC\\NEW.FRM to F\\DST\\NEW.FRM", "  Copying SRC\\OLD.FRM to F\\DST\\OLD.FRM",
                    "  Copying SRC\\SAME.FRM to F\\DST\\SAME.FRM"), 0))
                self.assertEqual(sorted(os.listdir(self.path(case + "/dst"))),
                                 ["NEW.FRM", "OLD.FRM", "P.MAK", "SAME.FRM"])
                for name in ("P.MAK", "NEW.FRM", "OLD.FRM", "SAME.FRM"):
                    st = os.stat(self.path(case + "/dst/" + name))
                    self.assertEqual(self.read(case + "/dst/" + name), self.read("src/" + name.lower()))
                    self.assertEqual((st.st_mtime_ns, st.st_atime_ns), (self.MODIFIED, self.ACCESSED), name)

    @linux_only("Wine itself takes a name as it is spelt wherever the Unix file system answers to it")
    def test_a_file_is_read_under_the_name_its_directory_lists(self):
        # The project and its member sit on a server that finds any case spelling of a name,
        # where a spelling the directory does not list keeps its own old bytes. The member
        # is edited in place between two runs, keeping its size: the second run copies the
        # new bytes, read under the names the directories list, in lower case, where the
        # names as the tool spells them, read once before the edit, still give the old ones.
        old, new = b"the first form " * 300, b"the other form " * 300
        self.project("back/src/p.mak", "A.FRM")
        self.write("back/src/a.frm", old)
        self.mount_fuse("f", self.path("back"), folds_case=True)
        os.makedirs(self.path("dst"))
        copied = lines("Copying F\\SRC\\P.MAK       ", "  Copying F\\SRC\\P.MAK        to DST\\P.MAK       ",
                       "  Copying F\\SRC\\A.FRM to DST\\A.FRM")
        for data in (old, new):
            with open(self.path("back/src/a.frm"), "r+b") as f:
                f.write(data)
            self.assertEqual(self.run_tool(PRJDUP, "f\\src\\p", "dst"), (copied, 0))
            self.assertEqual(self.read("dst/A.FRM"), data)
            self.assertEqual(self.read("dst/P.MAK"), self.read("back/src/p.mak"))
            self.assertEqual(self.read("f/SRC/A.FRM"), old, "a spelling not listed keeps its bytes")
        self.assertEqual(self.read("f/src/a.frm"), new)


class Limits(ScratchTest):
    """Kernel limits give the tools' own answers, never a death by signal or a no-op."""

    def run_limited(self, args, preexec, cwd=None, stdin=b""):
        r = subprocess.run(args, cwd=cwd or self.dir, input=stdin, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, preexec_fn=preexec, timeout=120)
        self.assertEqual(r.stderr, b"")
        return r.stdout, r.returncode

    @linux_only("the watches of directories")
    @unittest.skipIf(os.environ.get("PRJ_SANITIZE") == "1", "LeakSanitizer does not run under strace")
    def test_the_watches_end_before_the_process(self):
        # A process that ends holding watches takes longer to be reaped: the inotify
        # descriptor is closed before the exit.
        if EMULATED or shutil.which("strace") is None:
            self.skipTest("no strace of the program itself here")
        self.project("src/p.mak", "M.FRM")
        self.write("src/m.frm", "m")
        os.makedirs(self.path("dst"))
        trace = self.path("trace")
        r = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=inotify_init1,close,exit_group",
                            PRJDUP, "src\\p", "dst"], cwd=self.dir, stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(r.returncode, 0)
        calls = [line.split(None, 1)[1] for line in open(trace).read().splitlines()]
        started = [int(c.rsplit("=", 1)[1]) for c in calls if c.startswith("inotify_init1(")]
        self.assertEqual(len(started), 1, "the run watches its directories")
        at = next(i for i, c in enumerate(calls) if c.startswith("inotify_init1("))
        end = next(i for i, c in enumerate(calls) if c.startswith("exit_group("))
        self.assertIn("close(%d)" % started[0], [c.split(" ")[0] for c in calls[at:end]])

    @linux_only("the watches of directories")
    def test_a_file_system_the_run_worked_in_can_be_unmounted_at_once(self):
        # Copied from inside a file system of its own (a USB stick, say), which a script
        # unmounts as soon as the tool has ended: nothing of the run keeps it busy, neither
        # the watches' end nor the working directory.
        for attempt in range(10):
            small = self.mount_small("1m")
            self.project("small/proj/p.mak", "A.FRM")
            self.write("small/proj/a.frm", "a")
            os.makedirs(self.path("small/dest"))
            out, rc = self.run_tool(PRJDUP, "proj\\p", "dest", cwd=small)
            self.assertEqual(rc, 0)
            self.assertIn(b"to DEST\\A.FRM", out)
            r = subprocess.run(["umount", small], stderr=subprocess.PIPE)
            self.assertEqual(r.returncode, 0, (attempt, r.stderr))
            self.mounts.remove(small)
            os.rmdir(small)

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

    def assert_an_answer(self, out, rc, whole, causes, failure, before, dest, listed=()):
        """A run that met a limit printed the start of its whole output, then the fatal
        report naming one of the causes; or whole lines up to a copy's or delete's line, then
        that step's failure line; or the whole run. Never a usage message or "not found", no
        source byte changed (before: the source files' bytes; a file PRJZAP deleted is gone),
        and a copy in the destination is whole (the one whose read failed keeps what was
        written of it); listed: the destination's own files."""
        text = "".join(line + "\r\n" for line in whole).encode()
        if rc == 255:
            fatal = re.compile(rb"\r\n(%s) in module PRJ(DUP|ZAP)   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$" %
                               b"|".join(c.encode() for c in causes))
            found = fatal.search(out)
            self.assertTrue(found is not None and text.startswith(out[:found.start()]), out)
        else:
            self.assertEqual(rc, 0, out)
            steps = [i + 1 for i, line in enumerate(whole) if line.startswith(("  Copying ", "Deleting ", "  Deleting "))]
            self.assertIn(out, [text] + [lines(*whole[:i], failure) for i in steps])
        for name, data in before.items():
            if os.path.exists(self.path(name)):
                self.assertEqual(self.read(name), data, name)
        for name in set(os.listdir(self.path(dest))) - {n[len(dest) + 1:] for n in listed}:
            copied = self.read(dest + "/" + name)
            source = before["proj/" + name.lower()]
            self.assertTrue(copied == source or (rc == 0 and out.endswith(lines(failure)) and source.startswith(copied)),
                            name)

    @linux_only("the limit of open file descriptors")
    def test_no_descriptor_left_is_no_answer(self):
        # The directories' names are written in another case than typed, so that every
        # look-up reads a directory, which takes a descriptor.
        self.project("proj/p.mak", "A.FRM", "B.FRM")
        self.write("proj/a.frm", "a")
        self.write("proj/b.frm", "b")
        os.makedirs(self.path("backup"))
        copied = ["Copying PROJ\\P.MAK       ", "  Copying PROJ\\P.MAK        to BACKUP\\P.MAK       ",
                  "  Copying PROJ\\A.FRM to BACKUP\\A.FRM", "  Copying PROJ\\B.FRM to BACKUP\\B.FRM"]
        asked = ["", "", "You are about to delete PROJ\\P.MAK        and all of its forms.",
                 "Are you sure? (Press 'Y', anything else cancels)"]
        runs = [(PRJDUP, ["proj\\p", "backup"], copied, FAILED),
                (PRJDUP, ["proj\\*", "backup"], copied, FAILED),
                (PRJZAP, ["proj\\p"], asked, "Error occured while attemping Delete")]
        before = {name: self.read(name) for name in ("proj/p.mak", "proj/a.frm", "proj/b.frm")}
        # The sanitizers' runtime is a shared library, which the loader cannot open below
        # four descriptors; qemu-user opens files of its own before the program starts.
        sanitized = os.environ.get("PRJ_SANITIZE") == "1" or EMULATED
        answers = set()
        for limit in range(4 if sanitized else 0, 6):
            for tool, args, whole, failure in runs:
                with self.subTest(limit=limit, tool=tool, args=args):
                    out, rc = self.run_limited(command(tool, *args), limited(resource.RLIMIT_NOFILE, limit), stdin=b"n")
                    self.assert_an_answer(out, rc, whole, ["Too many files"], failure, before, "backup")
                    answers.add(rc)
                    for name in os.listdir(self.path("backup")):
                        os.unlink(self.path("backup/" + name))
        if not sanitized:
            self.assertEqual(answers, {0, 255}, "the limits reach both the fatal report and whole runs")

    @unittest.skipIf(os.environ.get("PRJ_SANITIZE") == "1", "AddressSanitizer needs more address space")
    @unittest.skipIf(EMULATED, "qemu-user itself needs more address space")
    @linux_only("the address-space limit")
    def test_no_memory_left_is_no_answer(self):
        # A destination of 20,000 entries, whose listing needs memory of its own; a lower-case
        # source directory, read to find PROJ.
        self.project("proj/p.mak", "A.FRM", "B.FRM")
        self.write("proj/a.frm", "a")
        self.write("proj/b.frm", "b")
        os.makedirs(self.path("big"))
        for i in range(20000):
            open(self.path("big/f%05d.frm" % i), "w").close()
        copied = ["Copying PROJ\\P.MAK       ", "  Copying PROJ\\P.MAK        to BIG\\P.MAK       ",
                  "  Copying PROJ\\A.FRM to BIG\\A.FRM", "  Copying PROJ\\B.FRM to BIG\\B.FRM"]
        asked = ["", "", "You are about to delete PROJ\\P.MAK        and all of its forms.",
                 "Are you sure? (Press 'Y', anything else cancels)"]
        runs = [(PRJDUP, ["proj\\p", "big"], copied, FAILED),
                (PRJZAP, ["proj\\p"], asked, "Error occured while attemping Delete")]
        before = {name: self.read(name) for name in ("proj/p.mak", "proj/a.frm", "proj/b.frm")}
        listed = ["big/f%05d.frm" % i for i in range(20000)]
        answers = set()
        # From where the C library itself starts up to where a whole run has room, in steps.
        for kib in range(1700, 4200, 48):
            for tool, args, whole, failure in runs:
                with self.subTest(kib=kib, tool=tool):
                    out, rc = self.run_limited(command(tool, *args), limited(resource.RLIMIT_AS, kib * 1024), stdin=b"n")
                    self.assert_an_answer(out, rc, whole, ["Out of memory", "Out of string space"], failure,
                                          before, "big", listed)
                    answers.add(rc)
                    for name in ("P.MAK", "A.FRM", "B.FRM"):
                        if os.path.exists(self.path("big/" + name)):
                            os.unlink(self.path("big/" + name))
        self.assertEqual(answers, {0, 255}, "the limits reach both the fatal report and whole runs")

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


class Crashes(ScratchTest):
    """PRJDUP killed outright (SIGKILL: no handler runs, as after the OOM killer or a power
    cut) at several points of a large copy: the member's name holds the old file or nothing,
    never a torn copy, and nothing else is left where the file system makes unnamed files."""

    SIZE = 96 << 20
    OLD_TIME = 1_500_000_000_000_000_000
    NEW_TIME = 1_600_000_000_000_000_000

    @staticmethod
    def data(seed, size):
        block = b"".join(hashlib.sha256(seed + bytes([i])).digest() for i in range(256)) * 128  # 1 MiB
        return block * (size >> 20)

    def stopped_at(self, argv, dst, at):
        """Runs the copy and stops it (SIGSTOP) once the file it writes into dst has at least
        `at` bytes, while it is still being written; gives the stopped process and what dst
        then holds, or None when the copy ended first (a busy machine can miss the moment)."""
        proc = subprocess.Popen(command(*argv), cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 120
        while proc.poll() is None:
            self.assertLess(time.time(), deadline)
            if written_aside(proc.pid, dst) >= at:
                os.kill(proc.pid, signal.SIGSTOP)
                if written_aside(proc.pid, dst) >= at:
                    return proc, sorted(os.listdir(dst))
                os.kill(proc.pid, signal.SIGCONT)
            time.sleep(0.0005)
        return None

    def run_kills(self, dst_of, named):
        """Every point of a copy into dst_of(case) with and without an earlier copy there."""
        temp = re.compile(r"^\.BIG\.FRM\.prjdup-[0-9a-f]{8}$")
        new = self.data(b"new", self.SIZE)
        old = self.data(b"old", self.SIZE)
        self.project("src/p.mak", "BIG.FRM")
        self.write("src/big.frm", new, mtime_ns=self.NEW_TIME)
        for earlier in (False, True):
            for point, at in enumerate((1 << 20, self.SIZE // 4, self.SIZE // 2)):  # past the project file
                with self.subTest(earlier=earlier, at=at):
                    dst = dst_of("%d%d" % (earlier, point))
                    os.makedirs(dst)
                    if earlier:
                        with open(os.path.join(dst, "BIG.FRM"), "wb") as f:
                            f.write(old)
                        os.utime(os.path.join(dst, "BIG.FRM"), ns=(self.OLD_TIME, self.OLD_TIME))
                    held = ["BIG.FRM"] if earlier else []
                    argv = [PRJDUP, "src\\p", os.path.relpath(dst, self.dir)]
                    for attempt in range(10):
                        stopped = self.stopped_at(argv, dst, at)
                        if stopped is not None:
                            break
                        os.remove(os.path.join(dst, "P.MAK"))  # missed: the copy again, from the start
                        if earlier:
                            self.assertTrue(self.read(os.path.relpath(dst, self.dir) + "/BIG.FRM") == new)
                            with open(os.path.join(dst, "BIG.FRM"), "wb") as f:
                                f.write(old)
                            os.utime(os.path.join(dst, "BIG.FRM"), ns=(self.OLD_TIME, self.OLD_TIME))
                        else:
                            os.remove(os.path.join(dst, "BIG.FRM"))
                    self.assertIsNotNone(stopped, "the copy was never stopped in the middle")
                    proc, seen = stopped
                    proc.kill()
                    proc.wait()
                    left = sorted(os.listdir(dst))
                    for names in (seen, left):  # while the copy is written, and after the kill
                        names = [n for n in names if not (named and temp.match(n))]
                        self.assertEqual(names, sorted(["P.MAK"] + held))
                    if not named:
                        self.assertEqual(left, sorted(["P.MAK"] + held), "nothing else is left")
                    else:
                        self.assertLessEqual(len(left), len(held) + 2, "at most one temporary file")
                    if earlier:
                        with open(os.path.join(dst, "BIG.FRM"), "rb") as f:
                            self.assertTrue(f.read() == old, "the earlier copy is whole")
                        self.assertEqual(os.stat(os.path.join(dst, "BIG.FRM")).st_mtime_ns, self.OLD_TIME)
                    # The run again, uninterrupted: the new copy whole, with its time.
                    r = subprocess.run(command(PRJDUP, "src\\p", os.path.relpath(dst, self.dir)), cwd=self.dir,
                                       stdout=subprocess.DEVNULL, timeout=120)
                    self.assertEqual(r.returncode, 0)
                    with open(os.path.join(dst, "BIG.FRM"), "rb") as f:
                        self.assertTrue(f.read() == new, "the new copy is whole")
                    if not named:  # bindfs gives a file the time of its last close, whatever was set
                        self.assertEqual(os.stat(os.path.join(dst, "BIG.FRM")).st_mtime_ns, self.NEW_TIME)
                        self.assertEqual(sorted(os.listdir(dst)), ["BIG.FRM", "P.MAK"])
                    else:
                        self.assertEqual(sorted(n for n in os.listdir(dst) if not temp.match(n)), ["BIG.FRM", "P.MAK"])
                    shutil.rmtree(dst)

    @linux_only("SIGKILL")
    def test_killed_mid_copy_on_a_file_system_with_unnamed_files(self):
        self.run_kills(lambda case: self.path("dst" + case), named=False)

    @linux_only("SIGKILL and FUSE")
    def test_killed_mid_copy_on_a_file_system_without_unnamed_files(self):
        mnt = self.mount_bindfs()
        self.run_kills(lambda case: os.path.join(mnt, "d" + case), named=True)


    @unittest.skipUnless(WINDOWS, "TerminateProcess, on the Windows build")
    def test_terminated_mid_copy_on_windows(self):
        size = 32 << 20
        new = self.data(b"new", size)
        old = self.data(b"old", size)
        self.project("src/p.mak", "BIG.FRM")
        self.write("src/big.frm", new, mtime_ns=self.NEW_TIME)
        terminate = os.path.join(BUILD, "terminate.exe")
        windows = lambda p: "Z:" + p.replace("/", "\\")
        for earlier in (False, True):
            for point, at in enumerate((1 << 20, size // 4, size // 2)):  # past the project file
                with self.subTest(earlier=earlier, at=at):
                    dst = "w%d%d" % (earlier, point)
                    os.makedirs(self.path(dst))
                    if earlier:
                        self.write(dst + "/BIG.FRM", old, mtime_ns=self.OLD_TIME)
                    before = self.tree()
                    for attempt in range(10):
                        r = subprocess.run(command(terminate, windows(self.path(dst)), str(at), windows(PRJDUP),
                                                   "src\\p", dst),
                                           cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           timeout=120)
                        if r.returncode != 2:
                            break
                        # The copy ended first (a busy machine can miss the moment): again.
                        for name in ("P.MAK", "BIG.FRM"):
                            if os.path.exists(self.path(dst + "/" + name)):
                                os.remove(self.path(dst + "/" + name))
                        if earlier:
                            self.write(dst + "/BIG.FRM", old, mtime_ns=self.OLD_TIME)
                    self.assertEqual(r.returncode, 0, "terminated while the copy was written")
                    # The name holds what it held, and the file being written is gone.
                    self.assertTreeChanged(before, added=[dst + "/P.MAK"])
                    self.assertEqual(sorted(os.listdir(self.path(dst))), sorted(["P.MAK"] + (["BIG.FRM"] if earlier else [])))
                    if earlier:
                        self.assertEqual(os.stat(self.path(dst + "/BIG.FRM")).st_mtime_ns, self.OLD_TIME)


class Interruptions(ScratchTest):
    """A run cut short, and what a person watching it sees."""

    def on_console(self, argv, log, stopped):
        """Runs argv on a Windows console (Wine's, on a pseudo-terminal as its input), its
        output into log, until it ends; stopped(proc, tty) may end it first. Gives the exit
        code and standard error."""
        master, slave = pty.openpty()
        try:
            with open(self.path(log), "wb") as out:
                proc = subprocess.Popen(command(*argv), cwd=self.dir, stdin=slave, stdout=out,
                                        stderr=subprocess.PIPE, start_new_session=True)
                stopped(proc, os.ttyname(slave))
                err = proc.communicate(timeout=120)[1]
        finally:
            os.close(master)
            os.close(slave)
        return proc.returncode, err

    @unittest.skipUnless(WINDOWS, "console control events, on the Windows build")
    def test_console_control_events_mid_copy_and_at_the_prompt(self):
        # Ctrl-C and Ctrl-Break raised on the console: in the middle of a copy (with and
        # without an earlier copy under the name) the copy goes, the name keeps what it held,
        # what was printed is shown; at PRJZAP's prompt nothing is deleted.
        size = 32 << 20
        self.project("src/p.mak", "BIG.FRM")
        self.write("src/big.frm", os.urandom(size))
        control = os.path.join(BUILD, "control.exe")
        windows = lambda p: "Z:" + p.replace("/", "\\")
        ended = b"exit code 0xc000013a\n"
        skipped = set()
        for event in ("c", "break"):
            for earlier in (False, True):
                with self.subTest(event=event, earlier=earlier):
                    dst = "%s%d" % (event, earlier)
                    os.makedirs(self.path(dst))
                    if earlier:
                        self.write(dst + "/BIG.FRM", b"earlier", mtime_ns=1 << 60)
                    before = self.tree()
                    log = "log.%s%d" % (event, earlier)
                    for attempt in range(10):
                        code, err = self.on_console([control, event, "file", windows(self.path(dst)), str(1 << 20),
                                                     windows(PRJDUP), "src\\p", dst], log, lambda proc, tty: None)
                        if code == 3:
                            skipped.add(event)
                            self.skipTest("this system raises no %s event on a console" % event)
                        if code != 2:
                            break
                        # The copy ended first (a busy machine can miss the moment): again.
                        for name in ("P.MAK", "BIG.FRM"):
                            os.remove(self.path(dst + "/" + name))
                        if earlier:
                            self.write(dst + "/BIG.FRM", b"earlier", mtime_ns=1 << 60)
                    self.assertEqual((code, err), (0, ended))
                    shown = dst.upper()
                    self.assertEqual(self.read(log), lines(
                        "Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to %s\\P.MAK       " % shown,
                        "  Copying SRC\\BIG.FRM to %s\\BIG.FRM" % shown))
                    self.assertTreeChanged(before, added=[dst + "/P.MAK", log])
                    self.assertEqual(sorted(os.listdir(self.path(dst))), ["BIG.FRM", "P.MAK"] if earlier else ["P.MAK"])
                    if earlier:
                        self.assertEqual(os.stat(self.path(dst + "/BIG.FRM")).st_mtime_ns, 1 << 60)
            with self.subTest(event=event, at="prompt"):
                if event in skipped:
                    self.skipTest("this system raises no %s event on a console" % event)
                before = self.tree()
                log = "log.%s.prompt" % event
                code, err = self.on_console([control, event, "text", "Are you sure?", windows(PRJZAP), "src\\p"],
                                            log, lambda proc, tty: None)
                self.assertEqual((code, err), (0, ended))
                self.assertEqual(self.read(log), lines(
                    "", "", "You are about to delete SRC\\P.MAK        and all of its forms.",
                    "Are you sure? (Press 'Y', anything else cancels)"))
                self.assertTreeChanged(before, added=[log])

    @unittest.skipUnless(WINDOWS, "console control events, on the Windows build")
    def test_ctrl_c_between_two_copies_keeps_the_finished_copy(self):
        # The run is held between two copies: the first member's copy has taken its name
        # over an earlier one, the second copy is announced and its source (on a FUSE file
        # system of the tests' own) is being looked up; that look-up, and any later request
        # of the tool's there, waits until it is interrupted, so the tool can go no further
        # than the event lets it. Ctrl-C then: the finished copy stays, the second member's
        # earlier copy keeps its name, nothing else is left, and the log holds every line
        # printed, the one not yet written out too.
        self.project("src/p.mak", "A.FRM", "F\\SLOW.FRM")
        self.write("src/a.frm", "new a")
        self.write("dst/A.FRM", "older a")
        self.write("dst/SLOW.FRM", "older slow")
        server = self.mount_fuse("src/f", {"slow.frm": b"slow bytes"}, interruptible=True,
                                 hold=lambda name: name == "slow.frm" and self.read("dst/A.FRM") == b"new a")
        before = self.tree()
        marker = self.path("raise")
        windows = lambda p: "Z:" + p.replace("/", "\\")

        def between(proc, tty):
            self.assertTrue(server.reached.wait(timeout=60), "the run never came to the second copy")
            with open(marker, "wb"):
                pass

        try:
            code, err = self.on_console([os.path.join(BUILD, "control.exe"), "c", "exists", windows(marker),
                                         windows(PRJDUP), "src\\p", "dst"], "log", between)
        finally:
            server.release()
        if code == 3:
            self.skipTest("this system raises no Ctrl-C event on a console")
        self.assertEqual((code, err), (0, b"exit code 0xc000013a\n"))
        self.assertEqual(self.read("log"), lines(
            "Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to DST\\P.MAK       ",
            "  Copying SRC\\A.FRM to DST\\A.FRM", "  Copying SRC\\F\\SLOW.FRM to DST\\SLOW.FRM"))
        self.assertTreeChanged(before, added=["dst/P.MAK", "dst/A.FRM", "log"])
        self.assertEqual(self.read("dst/A.FRM"), b"new a")
        self.assertEqual(sorted(os.listdir(self.path("dst"))), ["A.FRM", "P.MAK", "SLOW.FRM"])

    @unittest.skipUnless(WINDOWS and os.path.isdir("/proc"), "a Windows console closed under Wine")
    def test_closing_the_console_mid_copy(self):
        # The console ends (its window closed; here Wine's console process ends) in the middle
        # of a copy over an earlier one: the name keeps the earlier copy, nothing else is left.
        size = 32 << 20
        self.project("src/p.mak", "BIG.FRM")
        self.write("src/big.frm", os.urandom(size))
        os.makedirs(self.path("dst"))
        self.write("dst/BIG.FRM", b"earlier", mtime_ns=1 << 60)
        before = self.tree()

        def close(proc, tty):
            deadline = time.time() + 60
            while True:
                self.assertLess(time.time(), deadline, "the copy was never written")
                self.assertIsNone(proc.poll(), "the copy ended before the console closed")
                aside = [n for n in os.listdir(self.path("dst")) if n.startswith(".BIG.FRM.prjdup-")]
                try:
                    if aside and os.stat(self.path("dst/" + aside[0])).st_size >= 1 << 20:
                        break
                except OSError:
                    pass
                time.sleep(0.001)
            for pid in filter(str.isdigit, os.listdir("/proc")):  # the console on this terminal
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        if b"conhost" not in f.read():
                            continue
                    if any(os.readlink("/proc/%s/fd/%s" % (pid, fd)) == tty for fd in os.listdir("/proc/%s/fd" % pid)):
                        os.kill(int(pid), signal.SIGTERM)
                except OSError:
                    continue

        self.on_console([PRJDUP, "src\\p", "dst"], "log", close)
        self.assertTreeChanged(before, added=["dst/P.MAK", "log"])
        self.assertEqual(sorted(os.listdir(self.path("dst"))), ["BIG.FRM", "P.MAK"])
        self.assertEqual(os.stat(self.path("dst/BIG.FRM")).st_mtime_ns, 1 << 60)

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
                    deadline = time.time() + 60
                    while written_aside(proc.pid, self.path(dst)) < 4 << 20:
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

    @linux_only("signals")
    def test_signals_between_two_copies_keep_the_finished_copy(self):
        # The run is held between two copies: the first member's copy has taken its name
        # over an earlier one, the second copy is announced and its source (on a FUSE file
        # system of the tests' own) is being looked up. A signal then: the finished copy
        # stays, the second member's earlier copy keeps its name, nothing else is left, and
        # the log holds every line printed, the one not yet written out too.
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                n = "s%d" % sig
                self.project(n + "/src/p.mak", "A.FRM", "F\\SLOW.FRM")
                self.write(n + "/src/a.frm", "new a")
                self.write(n + "/dst/A.FRM", "older a")
                self.write(n + "/dst/SLOW.FRM", "older slow")

                def after_the_first_copy(name, n=n):
                    return name == "slow.frm" and self.read(n + "/dst/A.FRM") == b"new a"

                server = self.mount_fuse(n + "/src/f", {"slow.frm": b"slow bytes"}, hold=after_the_first_copy)
                before = self.tree()
                with open(self.path(n + "/log"), "wb") as log:
                    proc = subprocess.Popen(command(PRJDUP, "src\\p", "dst"), cwd=self.path(n), stdout=log,
                                            stderr=subprocess.DEVNULL, preexec_fn=limited(None, 0))
                    try:
                        self.assertTrue(server.reached.wait(timeout=30), "the run never came to the second copy")
                        proc.send_signal(sig)  # pending until the look-up comes back
                    finally:
                        server.release()
                    self.assertEqual(proc.wait(timeout=30), -sig)
                self.assertEqual(self.read(n + "/log"), lines(
                    "Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to DST\\P.MAK       ",
                    "  Copying SRC\\A.FRM to DST\\A.FRM", "  Copying SRC\\F\\SLOW.FRM to DST\\SLOW.FRM"))
                self.assertTreeChanged(before, added=[n + "/dst/P.MAK", n + "/dst/A.FRM", n + "/log"])
                self.assertEqual(self.read(n + "/dst/A.FRM"), b"new a")
                self.assertEqual(sorted(os.listdir(self.path(n + "/dst"))), ["A.FRM", "P.MAK", "SLOW.FRM"])

    @linux_only("signals")
    def test_an_ignored_hangup_stays_ignored_and_the_log_shows_each_copy_as_it_runs(self):
        # Started under nohup: a SIGHUP in the middle of a copy changes nothing. The log,
        # read while that copy is written, already holds the line that announced it.
        os.makedirs(self.path("src"))
        with open(self.path("src/big.bin"), "wb") as f:
            f.truncate(256 << 20)  # sparse: quick to read, slow enough to copy
        self.project("src/p.mak", "BIG.BIN")
        os.makedirs(self.path("dst"))
        before = self.tree()

        def nohup():
            limited(None, 0)()
            signal.signal(signal.SIGHUP, signal.SIG_IGN)

        with open(self.path("log"), "wb") as log:
            proc = subprocess.Popen(command(PRJDUP, "src\\p", "dst"), cwd=self.dir, stdout=log,
                                    stderr=subprocess.DEVNULL, preexec_fn=nohup)
            deadline = time.time() + 60
            while True:
                self.assertIsNone(proc.poll(), "the copy ended before it was looked at")
                self.assertLess(time.time(), deadline)
                if written_aside(proc.pid, self.path("dst")) >= 1 << 20:
                    os.kill(proc.pid, signal.SIGSTOP)
                    if written_aside(proc.pid, self.path("dst")) >= 0:
                        break
                    os.kill(proc.pid, signal.SIGCONT)
                time.sleep(0.001)
            shown = lines("Copying SRC\\P.MAK       ", "  Copying SRC\\P.MAK        to DST\\P.MAK       ",
                          "  Copying SRC\\BIG.BIN to DST\\BIG.BIN")
            self.assertEqual(self.read("log"), shown, "each line is in the log while its copy runs")
            os.kill(proc.pid, signal.SIGHUP)  # while stopped: a handler would run once it goes on
            os.kill(proc.pid, signal.SIGCONT)
            self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(self.read("log"), shown)
        self.assertTreeChanged(before, added=["dst/P.MAK", "dst/BIG.BIN", "log"])
        self.assertEqual(os.path.getsize(self.path("dst/BIG.BIN")), 256 << 20)

    @linux_only("pseudo-terminals")
    def test_a_terminal_shows_each_line_while_a_look_up_hangs(self):
        # On a terminal each line shows as it is printed: while the look-up of the second
        # member's source (on a FUSE file system of the tests' own) waits, the line that
        # announced its copy is on the screen already.
        self.project("src/p.mak", "A.FRM", "F\\SLOW.FRM")
        self.write("src/a.frm", "new a")
        os.makedirs(self.path("dst"))
        server = self.mount_fuse("src/f", {"slow.frm": b"slow bytes"},
                                 hold=lambda name: name == "slow.frm" and os.path.exists(self.path("dst/A.FRM")))
        announced = b"  Copying SRC\\F\\SLOW.FRM to DST\\SLOW.FRM\r\r\n"
        master, slave = pty.openpty()
        proc = subprocess.Popen(command(PRJDUP, "src\\p", "dst"), cwd=self.dir, stdin=slave, stdout=slave,
                                stderr=slave)
        os.close(slave)
        shown = b""
        try:
            self.assertTrue(server.reached.wait(timeout=30), "the run never came to the second copy")
            deadline = time.time() + 10
            while announced not in shown and time.time() < deadline:
                ready, _, _ = select.select([master], [], [], 0.1)
                if ready:
                    shown += os.read(master, 4096)
            while_held = shown if proc.poll() is None else None
        finally:
            server.release()
            self.assertEqual(proc.wait(timeout=30), 0)
            try:
                while True:
                    chunk = os.read(master, 4096)
                    if not chunk:
                        break
                    shown += chunk
            except OSError:
                pass
            os.close(master)
        self.assertIsNotNone(while_held, "the run went on while its look-up was held")
        self.assertIn(announced, while_held, "the line shows while the look-up waits")
        self.assertTrue(shown.endswith(announced), "and nothing after it")
        self.assertEqual(self.read("dst/SLOW.FRM"), b"slow bytes")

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


class SlowReaders(ScratchTest):
    """Standard output a pipe of one page whose reader lags or never reads: a run of many
    members fills it long before its end."""

    MEMBERS = ["M%03d.FRM" % i for i in range(300)]

    def setUp(self):
        super().setUp()
        for d in ("ref", "run"):
            self.project(d + "/src/p.mak", *self.MEMBERS)
            for m in self.MEMBERS:
                self.write(d + "/src/" + m.lower(), m)
            os.makedirs(self.path(d + "/dst"))
        # What the run shows when its output is read as it comes.
        self.shown, rc = self.run_tool(PRJDUP, "src\\p", "dst", cwd=self.path("ref"))
        self.assertEqual(rc, 0)
        if len(self.shown) < 2 * os.sysconf("SC_PAGE_SIZE"):
            self.skipTest("a page is larger than twice what the run shows")

    def start(self, blocking):
        """Starts the run in run/ with its output into a pipe of one page; gives the process
        and the pipe's reading end, once the pipe is full (no room for another line) and the
        run sleeps, or the run has ended."""
        r, w = os.pipe()
        try:
            size = fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
            os.set_blocking(w, blocking)
            proc = subprocess.Popen(command(PRJDUP, "src\\p", "dst"), cwd=self.path("run"), stdout=w,
                                    stderr=subprocess.DEVNULL, preexec_fn=limited(None, 0))
        finally:
            os.close(w)
        self.addCleanup(os.close, r)
        deadline = time.time() + 60
        while proc.poll() is None:
            held = struct.unpack("i", fcntl.ioctl(r, termios.FIONREAD, b"\0" * 4))[0]
            try:
                with open("/proc/%d/stat" % proc.pid) as f:
                    sleeping = f.read().rsplit(")", 1)[1].split()[0] == "S"
            except OSError:
                sleeping = False
            if held > size - 100 and sleeping:
                break
            self.assertLess(time.time(), deadline, "the pipe never filled")
            time.sleep(0.01)
        return proc, r

    @staticmethod
    def drain(r):
        got = b""
        while True:
            block = os.read(r, 65536)
            if not block:
                return got
            got += block

    @linux_only("a non-blocking descriptor")
    def test_a_non_blocking_pipe_read_late_gets_every_line(self):
        proc, r = self.start(blocking=False)
        got = self.drain(r)
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(got, self.shown)
        self.assertEqual(sorted(os.listdir(self.path("run/dst"))), sorted(self.MEMBERS + ["P.MAK"]))

    @linux_only("signals")
    def test_a_signal_ends_a_run_whose_output_nobody_reads(self):
        # The run waits in a write of its output, inside the step that a signal waits for:
        # the signal still ends it, and what the pipe holds is the start of what it showed,
        # no line twice. Each copy is whole or not made: no temporary is left.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig):
                proc, r = self.start(blocking=True)
                self.assertIsNone(proc.poll(), "the run ended before the pipe filled")
                proc.send_signal(sig)
                try:
                    rc = proc.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
                    self.fail("the signal did not end the run")
                self.assertEqual(rc, -sig)
                got = self.drain(r)
                self.assertGreater(len(got), 0)
                self.assertTrue(self.shown.startswith(got), "the start of what the run shows")
                self.assertLess(set(os.listdir(self.path("run/dst"))), set(self.MEMBERS + ["P.MAK"]))


if __name__ == "__main__":
    unittest.main()
