"""A small FUSE file system of the tests' own, spoken over /dev/fuse in the raw kernel
protocol (no library), to serve what real FUSE servers do and other file systems never
show: files opened with direct I/O, every read answered with fewer bytes than asked, a
listing without inode numbers (every entry's d_ino the same), a read or a look-up that
waits until the test lets it go (Server, read-only, over a tree in memory); and a writable
one over a real directory whose every request may be refused with an error the test
chooses, such as the look-up of a name at one moment only (Passthrough)."""

import ctypes
import errno
import os
import stat
import struct
import subprocess
import threading
from time import time_ns

LOOKUP, FORGET, GETATTR, OPEN, READ, RELEASE, FLUSH, INIT = 1, 2, 3, 14, 15, 18, 25, 26
OPENDIR, READDIR, RELEASEDIR, INTERRUPT, DESTROY, BATCH_FORGET = 27, 28, 29, 36, 38, 42
FOPEN_DIRECT_IO = 1
NO_REPLY = (FORGET, BATCH_FORGET, INTERRUPT)
IN_HEADER = struct.Struct("<IIQQIIIHH")  # len, opcode, unique, nodeid, uid, gid, pid, ext, pad
OUT_HEADER = struct.Struct("<IiQ")       # len, error, unique
READ_IN = struct.Struct("<QQI")          # fh, offset, size (the rest is not needed)
ROOT = 1


# The system calls (x86-64 numbers) that ask what a name holds: stat, fstat, lstat,
# newfstatat, statx.
STAT_CALLS = (4, 5, 6, 262, 332)


def in_stat_call(caller):
    """Whether a thread waits in one of STAT_CALLS: the request is its stat's."""
    try:
        with open("/proc/%d/syscall" % caller) as f:
            return int(f.read().split()[0]) in STAT_CALLS
    except (OSError, ValueError, IndexError):
        return False


def init_reply(body, flags):
    """The answer to INIT: protocol 7.31 with the given flags."""
    _, _, readahead = struct.unpack_from("<III", body)
    # major, minor, max_readahead, flags, max_background, congestion, max_write,
    # time_gran, max_pages, map_alignment, flags2, then room to 64 bytes.
    return struct.pack("<IIIIHHIIHHI", 7, 31, readahead, flags, 16, 12, 65536, 1, 32, 0, 0) + bytes(28)


def attr(ino, node):
    """struct fuse_attr of a node: a bytes object is a file, a dict a directory."""
    is_dir = isinstance(node, dict)
    size = 0 if is_dir else len(node)
    mode = (stat.S_IFDIR | 0o755) if is_dir else (stat.S_IFREG | 0o644)
    when = 1_600_000_000
    return struct.pack("<QQQQQQIIIIIIIIII", ino, size, (size + 511) // 512, when, when, when, 0, 0, 0,
                       mode, 2 if is_dir else 1, 0, 0, 0, 4096, 0)


class Server:
    """Serves tree (names to bytes or to dicts of the same) at mountpoint, until unmounted.

    chunk: the most bytes a read is answered with, and always fewer than asked (None: all).
    d_ino: the inode number every listing entry shows (None: each file's own). gate: the
    name of a file whose reads by other processes wait until release() (reached is set
    when the first does). hold: a function of a name, true when another process's look-up
    of that name is to wait the same way (asked at each look-up, so it may hold only those
    that come after something the test waits for); every later request of a caller held so
    waits too. interruptible: a held request whose caller a signal reaches (the kernel then
    sends an interrupt for it) is answered at once with EINTR, as a server that gives up on
    a request the caller no longer waits for; the caller gets no further on this file
    system.
    The files' own inode numbers (in stat) are distinct, as the server's node ids."""

    def __init__(self, tree, mountpoint, chunk=None, d_ino=None, gate=None, hold=None, interruptible=False):
        self.chunk, self.d_ino = chunk, d_ino
        self.holding(hold, interruptible)
        self.nodes = {ROOT: tree}
        self.children = {}
        self.number(ROOT, tree)
        if gate is not None:
            ino = ROOT
            for part in gate.split("/"):
                ino = dict(self.children[ino])[part]
            self.gate_ino = ino
        self.start(mountpoint)

    def holding(self, hold, interruptible):
        self.hold, self.interruptible = hold, interruptible
        self.gate_ino = None
        self.waiting, self.waiting_lock = {}, threading.Lock()  # held requests by their unique
        self.held_callers = set()
        self.reached, self.released = threading.Event(), threading.Event()

    def start(self, mountpoint):
        """Mounts the file system and serves it from a thread of its own."""
        if not os.path.exists("/dev/fuse"):
            subprocess.run(["modprobe", "fuse"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.fd = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC)
        libc = ctypes.CDLL(None, use_errno=True)
        options = "fd=%d,rootmode=40000,user_id=0,group_id=0" % self.fd
        if libc.mount(b"prjfuse", mountpoint.encode(), b"fuse", ctypes.c_ulong(0x6), options.encode()) != 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, "mount of a FUSE file system: " + os.strerror(error))
        threading.Thread(target=self.serve, daemon=True).start()

    def number(self, ino, node):
        if not isinstance(node, dict):
            return
        self.children[ino] = []
        for name in sorted(node):
            child = len(self.nodes) + 1
            self.nodes[child] = node[name]
            self.children[ino].append((name, child))
            self.number(child, node[name])

    def release(self):
        self.released.set()

    def serve(self):
        while True:
            try:
                request = os.read(self.fd, 1 << 20 | 4096)
            except OSError as e:
                if e.errno in (errno.EINTR, errno.ENOENT):
                    continue
                return  # ENODEV: unmounted
            _, opcode, unique, nodeid, _, _, pid, _, _ = IN_HEADER.unpack_from(request)
            body = request[IN_HEADER.size:]
            if opcode == INTERRUPT and self.interruptible:
                with self.waiting_lock:
                    interrupted = self.waiting.pop(struct.unpack_from("<Q", body)[0], None) is not None
                if interrupted:
                    self.reply(struct.unpack_from("<Q", body)[0], errno.EINTR, b"")
            if opcode in NO_REPLY:
                continue
            held = pid in self.held_callers and not self.released.is_set()
            if pid != os.getpid():  # the test's own requests pass
                held = held or (opcode == READ and nodeid == self.gate_ino) or (
                    opcode == LOOKUP and self.hold is not None and
                    self.hold(body.split(b"\0", 1)[0].decode("latin-1")))
            if held:
                if opcode == LOOKUP:
                    self.held_callers.add(pid)
                # Answered from a thread of its own, so that the test can use the file
                # system meanwhile.
                with self.waiting_lock:
                    self.waiting[unique] = True
                threading.Thread(target=self.held, args=(unique, opcode, nodeid, body, pid), daemon=True).start()
                continue
            self.reply(unique, *self.answer(opcode, nodeid, body, pid))
            if opcode == DESTROY:
                return

    def held(self, unique, opcode, nodeid, body, pid):
        self.reached.set()
        self.released.wait(timeout=60)
        with self.waiting_lock:
            if self.waiting.pop(unique, None) is None:
                return  # answered when it was interrupted
        self.reply(unique, *self.answer(opcode, nodeid, body, pid))

    def reply(self, unique, error, payload):
        try:
            os.write(self.fd, OUT_HEADER.pack(OUT_HEADER.size + len(payload), -error, unique) + payload)
        except OSError:
            pass  # the request was interrupted meanwhile

    def answer(self, opcode, nodeid, body, pid):
        node = self.nodes.get(nodeid)
        if opcode == INIT:
            return 0, init_reply(body, 0)
        if opcode == LOOKUP:
            name = body.split(b"\0", 1)[0].decode("latin-1")
            for child_name, child in self.children.get(nodeid, []):
                if child_name == name:
                    return 0, struct.pack("<QQQQII", child, 0, 0, 0, 0, 0) + attr(child, self.nodes[child])
            return errno.ENOENT, b""
        if opcode == GETATTR:
            return 0, struct.pack("<QII", 0, 0, 0) + attr(nodeid, node)
        if opcode in (OPEN, OPENDIR):
            return 0, struct.pack("<QIi", 0, FOPEN_DIRECT_IO if opcode == OPEN else 0, 0)
        if opcode == READ:
            _, offset, size = READ_IN.unpack_from(body)
            data = node[offset:offset + size]
            if self.chunk is not None:
                data = data[:max(1, min(self.chunk, size - 1))]
            return 0, data
        if opcode == READDIR:
            _, offset, size = READ_IN.unpack_from(body)
            out = b""
            entries = self.children.get(nodeid, [])
            for i in range(offset, len(entries)):
                name, child = entries[i]
                kind = 4 if isinstance(self.nodes[child], dict) else 8  # DT_DIR, DT_REG
                raw = name.encode("latin-1")
                dirent = struct.pack("<QQII", child if self.d_ino is None else self.d_ino, i + 1, len(raw), kind) + raw
                dirent += bytes(-len(dirent) % 8)
                if len(out) + len(dirent) > size:
                    break
                out += dirent
            return 0, out
        if opcode in (RELEASE, RELEASEDIR, FLUSH, DESTROY):
            return 0, b""
        return errno.ENOSYS, b""


SETATTR, MKNOD, MKDIR, UNLINK, RMDIR, RENAME, LINK, WRITE, STATFS, FSYNC = 4, 8, 9, 10, 11, 12, 13, 16, 17, 20
FSYNCDIR, CREATE, FALLOCATE, RENAME2 = 30, 35, 43, 45
FUSE_BIG_WRITES = 1 << 5
FATTR_MODE, FATTR_UID, FATTR_GID, FATTR_SIZE, FATTR_ATIME, FATTR_MTIME, FATTR_FH = 1, 2, 4, 8, 16, 32, 64
FATTR_ATIME_NOW, FATTR_MTIME_NOW = 128, 256
RENAME_EXCHANGE = 2
AT_FDCWD = -100
# The requests a test may refuse, by the names it gives them.
NAMES = {LOOKUP: "lookup", GETATTR: "getattr", SETATTR: "setattr", MKNOD: "mknod", MKDIR: "mkdir",
         UNLINK: "unlink", RMDIR: "rmdir", RENAME: "rename", RENAME2: "rename", LINK: "link", OPEN: "open",
         READ: "read", WRITE: "write", STATFS: "statfs", FSYNC: "fsync", OPENDIR: "opendir",
         READDIR: "readdir", CREATE: "create", FALLOCATE: "fallocate"}
# The requests that name an entry of the directory they come with.
BY_NAME = (LOOKUP, MKNOD, MKDIR, UNLINK, RMDIR, CREATE)
WRITE_IN = struct.Struct("<QQIIQII")     # fh, offset, size, write flags, lock owner, flags, padding
SETATTR_IN = struct.Struct("<IIQQQQQQIIIIIIII")
libc = ctypes.CDLL(None, use_errno=True)


def real_attr(st, ino=None):
    """struct fuse_attr of what lstat or fstat gave (ino: another inode number to show)."""
    seconds = [ns // 10**9 for ns in (st.st_atime_ns, st.st_mtime_ns, st.st_ctime_ns)]
    nanoseconds = [ns % 10**9 for ns in (st.st_atime_ns, st.st_mtime_ns, st.st_ctime_ns)]
    return struct.pack("<QQQQQQIIIIIIIIII", st.st_ino if ino is None else ino, st.st_size, st.st_blocks,
                       *seconds, *nanoseconds,
                       st.st_mode, st.st_nlink, st.st_uid, st.st_gid, st.st_rdev & 0xFFFFFFFF, st.st_blksize, 0)


def checked(result):
    if result != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))


class Passthrough(Server):
    """Serves the real directory backing at mountpoint, writable, until unmounted: each
    request is the same call on the file or directory below backing, and nothing is cached,
    so that every look-up and stat reaches the server.

    fail: a function of a request's name (a value of NAMES), the path it concerns, relative
    to backing (a rename's and a link's: the name they make; None for a file no name holds
    any more), and the caller (its thread id), asked at each request of another process: an
    errno to answer the request with instead, or 0. Each such answer is kept in failures, as
    (name, path, errno).
    Node ids stand for names (a new file under a name is a new node); stat shows the
    backing files' own inode numbers.

    Faults of real FUSE servers, on request: lone_mtime_is_now, a modification time set
    with the access time left as it is (UTIME_OMIT) lands as the time of the request
    (bindfs, exfat-fuse); rename_stamps, a rename gives the file it moves (both, for an
    exchange) the time of the rename (fusefat); folds_case, a name finds the entry listed
    under any case spelling of it, and a spelling the directory does not list (in any
    component of a path) is another node with another inode number and a cache of its own:
    its reads give the bytes it first read as long as the file keeps their size, as the
    page cache of such a node keeps old bytes after an edit in place (exfat-fuse)."""

    def __init__(self, backing, mountpoint, fail=None, lone_mtime_is_now=False, rename_stamps=False,
                 folds_case=False):
        self.backing, self.fail = os.path.realpath(backing), fail
        self.lone_mtime_is_now, self.rename_stamps, self.folds_case = lone_mtime_is_now, rename_stamps, folds_case
        self.cached = {}  # the bytes a node of a spelling not listed keeps, by node id
        self.failures = []
        self.holding(None, False)
        self.ids, self.paths = {"": ROOT}, {ROOT: ""}  # name to node id and back (None: no name)
        self.fds = {}  # open files and directory listings, by handle: their node ids
        self.listings, self.next_listing = {}, 1
        self.start(mountpoint)

    def real(self, path):
        return os.path.join(self.backing, self.as_listed(path) if self.folds_case else path)

    def as_listed(self, path):
        """A path as its directories list it: each name that is not listed as it is spelt
        stands for the first listed one that differs from it in case only, if any."""
        parts = []
        for part in path.split("/") if path else []:
            here = os.path.join(self.backing, *parts)
            if not os.path.lexists(os.path.join(here, part)) and os.path.isdir(here):
                part = next((n for n in sorted(os.listdir(here)) if n.upper() == part.upper()), part)
            parts.append(part)
        return "/".join(parts)

    def attr(self, nodeid, st):
        """struct fuse_attr of a node: a spelling not listed shows an inode number of its own."""
        path = self.paths.get(nodeid)
        unlisted = self.folds_case and path is not None and self.as_listed(path) != path
        return real_attr(st, st.st_ino ^ nodeid << 32 if unlisted else st.st_ino)

    def entry(self, nodeid, st):
        return struct.pack("<QQQQII", nodeid, 0, 0, 0, 0, 0) + self.attr(nodeid, st)  # nothing cached

    def read_of(self, fh, offset, size):
        """What a read gives: the file's bytes, or those that a node of a spelling not listed
        keeps while the file has their size."""
        nodeid = self.fds.get(fh)
        path = self.paths.get(nodeid)
        if not self.folds_case or path is None or self.as_listed(path) == path:
            return os.pread(fh, size, offset)
        kept = self.cached.get(nodeid)
        if kept is None or len(kept) != os.fstat(fh).st_size:
            kept = self.cached[nodeid] = os.pread(fh, os.fstat(fh).st_size, 0)
        return kept[offset:offset + size]

    def named(self, path):
        """The node id of a name, a new one for a name not seen before."""
        if path not in self.ids:
            self.ids[path] = len(self.paths) + 1
            self.paths[self.ids[path]] = path
        return self.ids[path]

    def gone(self, path):
        """A name that holds nothing now: its node (and those below it) stands for no name."""
        for p in [p for p in self.ids if p == path or p.startswith(path + "/")]:
            self.paths[self.ids.pop(p)] = None

    def moved(self, old, new):
        for p in [p for p in self.ids if p == old or p.startswith(old + "/")]:
            nodeid = self.ids.pop(p)
            self.ids[new + p[len(old):]] = nodeid
            self.paths[nodeid] = new + p[len(old):]

    def stat_of(self, nodeid):
        path = self.paths.get(nodeid)
        if path is not None:
            return os.lstat(self.real(path))
        for fd, node in self.fds.items():
            if node == nodeid and fd not in self.listings:
                return os.fstat(fd)
        raise OSError(errno.ENOENT, "no name")

    def answer(self, opcode, nodeid, body, pid):
        if opcode == INIT:
            return 0, init_reply(body, FUSE_BIG_WRITES)
        where = self.paths.get(nodeid)
        path = where
        if opcode in BY_NAME and where is not None:
            path = os.path.join(where, body[(16 if opcode in (MKNOD, CREATE) else 8 if opcode == MKDIR else 0):]
                                .split(b"\0", 1)[0].decode("latin-1")).lstrip("/")
        elif opcode in (RENAME, RENAME2, LINK):
            newdir = struct.unpack_from("<Q", body)[0] if opcode != LINK else nodeid
            names = body[{RENAME: 8, RENAME2: 16, LINK: 8}[opcode]:].split(b"\0")
            new_name = (names[1] if opcode != LINK else names[0]).decode("latin-1")
            new_where = self.paths.get(newdir)
            path = None if new_where is None else os.path.join(new_where, new_name).lstrip("/")
        if self.fail is not None and pid not in (None, 0, os.getpid()) and opcode in NAMES:
            error = self.fail(NAMES[opcode], path, pid)
            if error:
                self.failures.append((NAMES[opcode], path, error))
                return error, b""
        try:
            return self.call(opcode, nodeid, body, where, path)
        except OSError as e:
            return e.errno, b""

    def call(self, opcode, nodeid, body, where, path):
        if opcode not in (LOOKUP, GETATTR, RELEASE, RELEASEDIR, READ, WRITE, FLUSH, FSYNC, FALLOCATE, READDIR,
                          FSYNCDIR, DESTROY) and (where is None or path is None):
            return errno.ENOENT, b""
        if opcode == LOOKUP:
            if path is None:
                return errno.ENOENT, b""
            st = os.lstat(self.real(path))
            return 0, self.entry(self.named(path), st)
        if opcode == GETATTR:
            flags, _, fh = struct.unpack_from("<IIQ", body)
            st = os.fstat(fh) if flags & 1 and fh in self.fds else self.stat_of(nodeid)
            return 0, struct.pack("<QII", 0, 0, 0) + self.attr(nodeid, st)
        if opcode == SETATTR:
            (valid, _, fh, size, _, atime, mtime, _, atimensec, mtimensec, _, mode, _, uid, gid,
             _) = SETATTR_IN.unpack_from(body)
            target = fh if valid & FATTR_FH and fh in self.fds else self.real(where)
            if valid & FATTR_MODE:
                os.chmod(target, stat.S_IMODE(mode))
            if valid & (FATTR_UID | FATTR_GID):
                os.chown(target, uid if valid & FATTR_UID else -1, gid if valid & FATTR_GID else -1)
            if valid & FATTR_SIZE:
                os.truncate(target, size)
            if valid & (FATTR_ATIME | FATTR_MTIME):
                now, st = time_ns(), os.stat(target)
                times = []
                for bit, at_now, seconds, ns, old in ((FATTR_ATIME, FATTR_ATIME_NOW, atime, atimensec, st.st_atime_ns),
                                                      (FATTR_MTIME, FATTR_MTIME_NOW, mtime, mtimensec, st.st_mtime_ns)):
                    times.append((now if valid & at_now else seconds * 10**9 + ns) if valid & bit else old)
                if self.lone_mtime_is_now and not valid & FATTR_ATIME:
                    times[1] = now
                os.utime(target, ns=tuple(times))
            st = os.fstat(target) if isinstance(target, int) else os.lstat(target)
            return 0, struct.pack("<QII", 0, 0, 0) + self.attr(nodeid, st)
        if opcode == CREATE:
            flags, mode, _, _ = struct.unpack_from("<IIII", body)
            fd = os.open(self.real(path), (flags & ~os.O_NOCTTY) | os.O_CLOEXEC, stat.S_IMODE(mode))
            nodeid = self.named(path)
            self.fds[fd] = nodeid
            return 0, self.entry(nodeid, os.fstat(fd)) + struct.pack("<QII", fd, 0, 0)
        if opcode == MKNOD:
            mode, rdev, _, _ = struct.unpack_from("<IIII", body)
            os.mknod(self.real(path), mode, rdev)
            return 0, self.entry(self.named(path), os.lstat(self.real(path)))
        if opcode == MKDIR:
            mode, _ = struct.unpack_from("<II", body)
            os.mkdir(self.real(path), stat.S_IMODE(mode))
            return 0, self.entry(self.named(path), os.lstat(self.real(path)))
        if opcode in (UNLINK, RMDIR):
            (os.unlink if opcode == UNLINK else os.rmdir)(self.real(path))
            self.gone(path)
            return 0, b""
        if opcode in (RENAME, RENAME2):
            flags = struct.unpack_from("<QI", body)[1] if opcode == RENAME2 else 0
            names = body[8 if opcode == RENAME else 16:].split(b"\0")
            old = os.path.join(where, names[0].decode("latin-1")).lstrip("/")
            checked(libc.renameat2(AT_FDCWD, self.real(old).encode("latin-1"), AT_FDCWD,
                                   self.real(path).encode("latin-1"), ctypes.c_uint(flags)))
            if self.rename_stamps:
                for moved in (path, old) if flags & RENAME_EXCHANGE else (path,):
                    os.utime(self.real(moved), ns=(os.lstat(self.real(moved)).st_atime_ns, time_ns()),
                             follow_symlinks=False)
            if flags & RENAME_EXCHANGE:
                self.moved(old, "\0")
                self.moved(path, old)
                self.moved("\0", path)
            else:
                self.gone(path)
                self.moved(old, path)
            return 0, b""
        if opcode == LINK:
            old = self.paths.get(struct.unpack_from("<Q", body)[0])
            if old is None:
                return errno.ENOENT, b""
            os.link(self.real(old), self.real(path), follow_symlinks=False)
            return 0, self.entry(self.named(path), os.lstat(self.real(path)))
        if opcode == OPEN:
            flags = struct.unpack_from("<I", body)[0] & ~(os.O_CREAT | os.O_EXCL | os.O_NOCTTY)
            fd = os.open(self.real(where), flags | os.O_CLOEXEC)
            self.fds[fd] = nodeid
            return 0, struct.pack("<QII", fd, 0, 0)
        if opcode == READ:
            fh, offset, size = READ_IN.unpack_from(body)
            return 0, self.read_of(fh, offset, size)
        if opcode == WRITE:
            fh, offset, size, _, _, _, _ = WRITE_IN.unpack_from(body)
            written = os.pwrite(fh, body[WRITE_IN.size:WRITE_IN.size + size], offset)
            self.cached.pop(self.fds.get(fh), None)
            return 0, struct.pack("<II", written, 0)
        if opcode in (RELEASE, RELEASEDIR):
            fh = struct.unpack_from("<Q", body)[0]
            if self.fds.pop(fh, None) is not None and self.listings.pop(fh, None) is None:
                os.close(fh)
            return 0, b""
        if opcode == FSYNC:
            os.fsync(struct.unpack_from("<Q", body)[0])
            return 0, b""
        if opcode == FALLOCATE:
            fh, offset, length, mode, _ = struct.unpack_from("<QQQII", body)
            checked(libc.fallocate(ctypes.c_int(fh), ctypes.c_int(mode), ctypes.c_long(offset),
                                   ctypes.c_long(length)))
            return 0, b""
        if opcode == OPENDIR:
            st = os.lstat(self.real(where))
            listing = [(".", st.st_ino, 4), ("..", st.st_ino, 4)]
            with os.scandir(self.real(where)) as entries:
                for e in sorted(entries, key=lambda e: e.name):
                    listing.append((e.name, e.inode(), 4 if e.is_dir(follow_symlinks=False) else
                                    10 if e.is_symlink() else 8))
            # Handles of listings are negative, apart from those of open files.
            fh = -self.next_listing & 0xFFFFFFFFFFFFFFFF
            self.next_listing += 1
            self.listings[fh] = listing
            self.fds[fh] = nodeid
            return 0, struct.pack("<QII", fh, 0, 0)
        if opcode == READDIR:
            fh, offset, size = READ_IN.unpack_from(body)
            out = b""
            listing = self.listings.get(fh, [])
            for i in range(offset, len(listing)):
                name, ino, kind = listing[i]
                raw = name.encode("latin-1")
                dirent = struct.pack("<QQII", ino, i + 1, len(raw), kind) + raw
                dirent += bytes(-len(dirent) % 8)
                if len(out) + len(dirent) > size:
                    break
                out += dirent
            return 0, out
        if opcode == STATFS:
            v = os.statvfs(self.backing)
            return 0, struct.pack("<QQQQQIIII", v.f_blocks, v.f_bfree, v.f_bavail, v.f_files, v.f_ffree,
                                  v.f_bsize, v.f_namemax, v.f_frsize, 0) + bytes(24)
        if opcode in (FLUSH, FSYNCDIR, DESTROY):
            return 0, b""
        return errno.ENOSYS, b""
