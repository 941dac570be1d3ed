"""Runs the built tools as a user would, in scratch directories, and compares bytes."""

import hashlib
import os
import pty
import re
import shlex
import shutil
import stat
import subprocess
import tempfile
import termios
import time
import unittest

BUILD = os.environ.get("PRJ_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
# The Windows programs run under a runner (wine), named with their .exe; the fixture tool is
# always the Linux one.
RUNNER = shlex.split(os.environ.get("PRJ_RUNNER", ""))
EXE = os.environ.get("PRJ_EXE", "")
WINDOWS = EXE == ".exe"
# The Linux programs of another processor, under qemu-user: the emulator is the process
# that the kernel's limits act on.
EMULATED = bool(RUNNER) and not WINDOWS
PRJDUP = os.path.abspath(os.path.join(BUILD, "prjdup" + EXE))
PRJZAP = os.path.abspath(os.path.join(BUILD, "prjzap" + EXE))
MKPROJECT = os.path.abspath(os.environ.get("PRJ_MKPROJECT") or os.path.join(BUILD, "mkproject"))
# The drive whose root is the Linux root: the host build's one drive, Wine's Z:.
ROOT_DRIVE = "Z:" if WINDOWS else "C:"


def command(tool, *args):
    """The argument vector that runs one of the tools, through the runner if there is one."""
    return [*RUNNER, tool, *args]


def linux_only(reason):
    """For a case that only the Linux build can show (its own limits, terminals, links)."""
    return unittest.skipIf(WINDOWS, "Linux only: " + reason)


def windows_only(reason):
    """For a case that only the Windows build can show (drive letters of the Wine prefix)."""
    return unittest.skipUnless(WINDOWS, "Windows only: " + reason)


def same_time(ns):
    """A modification time as the build keeps it: to the nanosecond on Linux, to the 100 ns
    of a FILETIME on Windows."""
    return ns - ns % 100 if WINDOWS else ns


def wait_for_key_read(test, proc, slave):
    """Until the tool is blocked reading its standard input in raw mode: a key typed
    before that would be thrown away as typed ahead."""
    deadline = time.time() + 10
    while True:
        test.assertLess(time.time(), deadline, "the tool never asked for a key")
        raw = not termios.tcgetattr(slave)[3] & termios.ICANON
        try:
            with open("/proc/%d/syscall" % proc.pid) as f:
                blocked = f.read().split()[:2] == ["0", "0x0"]  # read(0, ...)
        except OSError:
            blocked = False
        if raw and blocked:
            return
        time.sleep(0.01)


def written_aside(pid, directory):
    """The size of the file a process has open for writing into a directory, which has not
    taken its name yet (unnamed, or under a temporary name); -1 when it has none open."""
    directory = os.path.realpath(directory) + "/"
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return -1
    for fd in fds:
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
                flags = int(re.search(r"^flags:\s*([0-7]+)", f.read(), re.M).group(1), 8)
            if target.startswith(directory) and flags & (os.O_WRONLY | os.O_RDWR):
                return os.stat("/proc/%d/fd/%s" % (pid, fd)).st_size
        except (OSError, AttributeError):
            continue
    return -1


def lines(*texts):
    """The bytes of console lines: each text then CR LF."""
    return b"".join(t.encode("latin-1") + b"\r\n" for t in texts)


class ScratchTest(unittest.TestCase):
    """A fresh directory for every test, with helpers to lay out files."""

    def setUp(self):
        # A name of the 8.3 form, so that DOS paths can reach it from the root.
        while True:
            self.dir = os.path.join(tempfile.gettempdir(), "E" + os.urandom(4).hex()[:7])
            try:
                os.mkdir(self.dir)
                break
            except FileExistsError:
                continue

        self.mounts = []
        self.images = []

    def tearDown(self):
        for mnt in reversed(self.mounts):
            subprocess.run(["umount", mnt])
        for image in self.images:
            if os.path.exists(image):
                os.remove(image)
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.dir, ignore_errors=True)

    def unmount(self, mnt):
        """Takes a file system of mount_small away again, for the next case of a test."""
        subprocess.run(["umount", mnt], check=True)
        self.mounts.remove(mnt)
        os.rmdir(mnt)

    def mount_small(self, size="64k", kind="tmpfs"):
        """A small file system of its own below the scratch directory, as root can mount one:
        a tmpfs, or an ext4, ext2 or xfs image in a loop file (its image kept outside the
        scratch tree; the ext2 one has 128-byte inodes, which keep times to the second; xfs
        wants 300 MiB at least)."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        mnt = self.path("small")
        os.makedirs(mnt)
        if kind in ("ext4", "ext2", "xfs"):
            image = tempfile.mktemp(prefix="prjimg.")
            self.images.append(image)
            options = ["-q", "-f"] if kind == "xfs" else ["-q", "-F", "-m", "0", *(["-I", "128"] if kind == "ext2" else [])]
            mkfs = shutil.which("mkfs." + kind) or shutil.which("mkfs." + kind, path="/usr/sbin:/sbin")
            made = mkfs is not None and subprocess.run(["truncate", "-s", size, image]).returncode == 0 and \
                subprocess.run([mkfs, *options, image], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL).returncode == 0
            mounted = made and subprocess.run(["mount", "-o", "loop", image, mnt],
                                              stderr=subprocess.DEVNULL).returncode == 0
        else:
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", mnt],
                                     stderr=subprocess.DEVNULL).returncode == 0
        if not mounted:
            self.skipTest("no %s mount here" % kind)
        self.mounts.append(mnt)
        return mnt

    def mount_bindfs(self, backing=None, name="fused"):
        """A FUSE file system (bindfs over a directory of the scratch tree: a new one, or
        backing as it is) at name, which makes no unnamed files. Its files are those of the
        directory, under another device and inode number: a mirror that hides identity."""
        if os.geteuid() != 0 or shutil.which("bindfs") is None or not os.path.exists("/dev/fuse"):
            self.skipTest("no bindfs, /dev/fuse or root here")
        if backing is None:
            backing = self.path("backing")
            os.makedirs(backing)
        else:
            backing = self.path(backing)
        mnt = self.path(name)
        os.makedirs(mnt)
        if subprocess.run(["bindfs", backing, mnt], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("bindfs cannot mount here")
        self.mounts.append(mnt)
        return mnt

    def mount(self, name, *args):
        """A mount of root's own at a new directory below the scratch directory (taken away
        again at the end), or the case skips with the reason."""
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")
        mnt = self.path(name)
        if not os.path.lexists(mnt):
            os.makedirs(mnt)
        r = subprocess.run(["mount", *args, mnt], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            self.skipTest("no such mount here (%s): %s" % (" ".join(args), r.stderr.decode().strip()))
        self.mounts.append(mnt)
        return mnt

    def mount_fuse(self, name, tree, **options):
        """A FUSE file system of the tests' own serving tree at a new directory below the
        scratch directory (fusefs.Server; a tree that is the path of a directory is served
        writable, fusefs.Passthrough), or the case skips with the reason."""
        import fusefs
        if os.geteuid() != 0:
            self.skipTest("mounting a FUSE file system needs root")
        mnt = self.path(name)
        os.makedirs(mnt, exist_ok=True)
        try:
            server = (fusefs.Passthrough if isinstance(tree, str) else fusefs.Server)(tree, mnt, **options)
        except OSError as e:
            self.skipTest("no FUSE here: %s" % e)
        self.mounts.append(mnt)
        return server

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data=b"", mtime_ns=None):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("latin-1"))
        if mtime_ns is not None:
            os.utime(p, ns=(mtime_ns, mtime_ns))
        return p

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def project(self, name, *members):
        """A project file made by the project's own fixture tool."""
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        subprocess.run([MKPROJECT, p, *members], check=True)
        return p

    def raw_project(self, name, *pieces):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        subprocess.run([MKPROJECT, "--raw", p, *pieces], check=True)
        return p

    def run_tool(self, tool, *args, cwd=None, stdin=b""):
        r = subprocess.run(command(tool, *args), cwd=cwd or self.dir, input=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                           env=dict(os.environ, TZ="UTC"))
        self.assertEqual(r.stderr, b"", "nothing goes to standard error")
        return r.stdout, r.returncode

    def on_terminal(self, argv, keys=b"", meanwhile=None, cwd=None):
        """Runs a tool on a pseudo-terminal (the console) and gives what it showed. With keys,
        they are typed once the tool waits for a key, after meanwhile() (what another
        program does while the prompt waits)."""
        master, slave = pty.openpty()
        proc = subprocess.Popen(command(*argv), cwd=cwd or self.dir, stdin=slave, stdout=slave, stderr=slave)
        seen = b""
        try:
            if keys:
                wait_for_key_read(self, proc, slave)
                if meanwhile is not None:
                    meanwhile()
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

    def tree(self):
        """Every file below the scratch directory with a digest of its bytes; a symbolic
        link by what it points to, a FIFO as such."""
        found = {}
        for root, _, files in os.walk(self.dir):
            for f in files:
                p = os.path.join(root, f)
                rel = os.path.relpath(p, self.dir)
                if os.path.islink(p):
                    found[rel] = "link to " + os.readlink(p)
                elif stat.S_ISFIFO(os.lstat(p).st_mode):
                    found[rel] = "fifo"
                else:
                    with open(p, "rb") as h:
                        found[rel] = hashlib.sha256(h.read()).hexdigest()
        return found

    def assertTreeChanged(self, before, added=(), removed=()):
        """Exactly the named files appeared or went; every other file is byte for byte as before."""
        after = self.tree()
        expected = {k: v for k, v in before.items() if k not in removed}
        for name in added:
            self.assertIn(name, after, name + " should exist")
            expected[name] = after[name]
        self.assertEqual(after, expected)
