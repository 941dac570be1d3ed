"""A small read-only FUSE file system of the tests' own, spoken over /dev/fuse in the raw
kernel protocol (no library), to serve what real FUSE servers do and other file systems
never show: files opened with direct I/O, every read answered with fewer bytes than asked,
a listing without inode numbers (every entry's d_ino the same), and a read or a look-up
that waits until the test lets it go."""

import ctypes
import errno
import os
import stat
import struct
import subprocess
import threading

LOOKUP, FORGET, GETATTR, OPEN, READ, RELEASE, FLUSH, INIT = 1, 2, 3, 14, 15, 18, 25, 26
OPENDIR, READDIR, RELEASEDIR, INTERRUPT, DESTROY, BATCH_FORGET = 27, 28, 29, 36, 38, 42
FOPEN_DIRECT_IO = 1
NO_REPLY = (FORGET, BATCH_FORGET, INTERRUPT)
IN_HEADER = struct.Struct("<IIQQIIIHH")  # len, opcode, unique, nodeid, uid, gid, pid, ext, pad
OUT_HEADER = struct.Struct("<IiQ")       # len, error, unique
READ_IN = struct.Struct("<QQI")          # fh, offset, size (the rest is not needed)
ROOT = 1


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
        self.chunk, self.d_ino, self.hold, self.interruptible = chunk, d_ino, hold, interruptible
        self.waiting, self.waiting_lock = {}, threading.Lock()  # held requests by their unique
        self.held_callers = set()
        self.reached, self.released = threading.Event(), threading.Event()
        self.nodes = {ROOT: tree}
        self.children = {}
        self.number(ROOT, tree)
        self.gate_ino = None
        if gate is not None:
            ino = ROOT
            for part in gate.split("/"):
                ino = dict(self.children[ino])[part]
            self.gate_ino = ino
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
                threading.Thread(target=self.held, args=(unique, opcode, nodeid, body), daemon=True).start()
                continue
            self.reply(unique, *self.answer(opcode, nodeid, body))
            if opcode == DESTROY:
                return

    def held(self, unique, opcode, nodeid, body):
        self.reached.set()
        self.released.wait(timeout=60)
        with self.waiting_lock:
            if self.waiting.pop(unique, None) is None:
                return  # answered when it was interrupted
        self.reply(unique, *self.answer(opcode, nodeid, body))

    def reply(self, unique, error, payload):
        try:
            os.write(self.fd, OUT_HEADER.pack(OUT_HEADER.size + len(payload), -error, unique) + payload)
        except OSError:
            pass  # the request was interrupted meanwhile

    def answer(self, opcode, nodeid, body):
        node = self.nodes.get(nodeid)
        if opcode == INIT:
            major, minor, readahead = struct.unpack_from("<III", body)
            # major, minor, max_readahead, flags, max_background, congestion, max_write,
            # time_gran, max_pages, map_alignment, flags2, then room to 64 bytes.
            return 0, struct.pack("<IIIIHHIIHHI", 7, 31, readahead, 0, 16, 12, 65536, 1, 32, 0, 0) + bytes(28)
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
