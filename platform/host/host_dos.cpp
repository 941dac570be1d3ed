// int 21h on Linux: a DOS view of the host file system, with MS-DOS's own answers.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/host/dos_path.h"
#include "platform/host/host_internal.h"
#include "platform/host/host_test_api.h"
#include "platform/platform.h"

namespace host {
namespace {

constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInvalidAccess = 12;
constexpr uint16_t kNoMoreFiles = 18;
constexpr int kMaxHandles = 20;  // DOS's default job file table

constexpr plat::FarAddress kDefaultDosHandler = 0xF0000000;
constexpr plat::FarAddress kServicesHandler = 0xF0000001;
constexpr plat::FarAddress kRuntimeHandler = 0xF0000002;

enum class Device { None, Nul, Con };

struct Handle {
  bool open = false;
  int fd = -1;
  int access = 2;  // 0 read, 1 write, 2 read and write
  Device device = Device::None;
  bool writeProtected = false;  // opened read-only because the file system is
  bool special = false;         // a FIFO: no file's data, and never waited on
  // Files opened for reading are read ahead in large blocks, as DOS's own buffers
  // would: the tools read in 4096-byte blocks. Writes are never held back, so that a
  // full disk shows at the write that met it.
  std::vector<uint8_t> ahead;
  size_t aheadAt = 0;
  size_t Buffered() const { return ahead.size() - aheadAt; }
};
constexpr size_t kReadAhead = 64 * 1024;

struct Entry {
  char dos[13];        // the name DOS shows, NUL-terminated
  unsigned char type;  // what the directory said the entry is (DT_REG, DT_DIR, ...)
  uint32_t host;       // where the host's own name starts in Listing::names
  uint16_t hostLength;
};

// A directory as DOS lists it: compact, since a directory may hold many thousands.
struct Listing {
  timespec mtime{};
  std::string names;           // the host names, one after the other
  std::vector<Entry> entries;  // sorted by DOS name, then host name
  std::string_view HostName(const Entry& e) const {
    return std::string_view(names).substr(e.host, e.hostLength);
  }
  bool Less(const Entry& a, const Entry& b) const {
    const int c = std::strcmp(a.dos, b.dos);
    return c != 0 ? c < 0 : HostName(a) < HostName(b);
  }
  void Add(std::string_view dos, std::string_view host, unsigned char type) {
    Entry e{};
    std::memcpy(e.dos, dos.data(), std::min<size_t>(dos.size(), 12));
    e.type = type;
    e.host = static_cast<uint32_t>(names.size());
    e.hostLength = static_cast<uint16_t>(host.size());
    names.append(host);
    entries.push_back(e);
  }
  // The first entry whose DOS name is not below name.
  std::vector<Entry>::const_iterator From(const std::string& name) const {
    return std::lower_bound(entries.begin(), entries.end(), name,
                            [](const Entry& e, const std::string& n) { return e.dos < n; });
  }
};

// A search in progress: find next resumes after the name it gave last, so the
// directory can change under it as it can on DOS.
struct Search {
  std::string dir;
  FcbName pattern{};
  bool directories = false;
  bool single = false;  // a name without wildcards: one match at most
};

// The DOS name that an FCB name stands for: "NAME.EXT" without the padding.
std::string DosNameOf(const FcbName& fcb) {
  std::string name(fcb.data(), 8);
  name.erase(name.find_last_not_of(' ') + 1);
  std::string ext(fcb.data() + 8, 3);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? name : name + "." + ext;
}

struct State {
  Handle handles[kMaxHandles];
  uint8_t* dta = nullptr;
  plat::FarAddress vector24 = kDefaultDosHandler;
  uint8_t breakState = 0;
  uint16_t lastError = 0;
  uint8_t dosMajor = 5;
  std::string cwd;
  std::map<std::string, Listing> listings;
  Search searches[16];
  uint32_t searchGeneration = 0;
  struct ArmedFault {
    hosttest::Fault fault;
    int seen = 0;
  };
  std::vector<ArmedFault> faults;
  struct Action {
    uint8_t function;
    int nth;
    int seen;
    std::function<void()> run;
  };
  std::vector<Action> actions;
  bool tracing = false;
  std::vector<uint16_t> trace;
  // The exact modification time behind each packed DOS date and time read from a
  // handle, so that a copy gets the source's time to the nanosecond.
  std::map<uint32_t, timespec> exactTimes;

  State() { Init(); }
  void Init() {
    for (Handle& h : handles) h = Handle();
    for (int i = 0; i < 5; ++i) {
      handles[i].open = true;
      handles[i].fd = i < 3 ? i : -1;
      handles[i].device = i < 3 ? Device::None : Device::Nul;
    }
    handles[0].access = 0;
    handles[1].access = handles[2].access = 1;
    dta = nullptr;
    vector24 = kDefaultDosHandler;
    breakState = 0;
    lastError = 0;
    listings.clear();
    for (Search& search : searches) search = Search();
    faults.clear();
    actions.clear();
    tracing = false;
    trace.clear();
    exactTimes.clear();
    char buffer[4096];
    cwd = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
  }
};

State& S() {
  static State state;
  return state;
}

// The files being written through handles that 3Ch created, for the signal handler:
// a copy cut short by a signal is removed, as one cut short by a full disk is. Plain
// memory, since the handler may read it at any moment.
struct Writing {
  volatile sig_atomic_t active = 0;
  char path[PATH_MAX];
};
Writing g_writing[kMaxHandles];

void NoteWriting(int handle, const std::string& path) {
  if (path.size() >= sizeof g_writing[handle].path) return;
  std::memcpy(g_writing[handle].path, path.c_str(), path.size() + 1);
  g_writing[handle].active = 1;
}

void NoteWritten(uint16_t handle) {
  if (handle < kMaxHandles) g_writing[handle].active = 0;
}

void Fail(plat::Regs& r, uint16_t code) {
  r.carry = true;
  r.ax = code;
  S().lastError = code;
}

void Succeed(plat::Regs& r, uint16_t ax) {
  r.carry = false;
  r.ax = ax;
}

// A device-level failure goes through the handler the int 24h vector holds, as DOS
// would call it; with ignore the call returns as if it had worked.
void RaiseCritical(plat::Regs& r, uint8_t code, uint16_t extended, bool write,
                   uint16_t ignoreValue) {
  S().lastError = extended != 0 ? extended : static_cast<uint16_t>(0x13 + code);
  const uint8_t ah = static_cast<uint8_t>(0x38 | (write ? 1 : 0));  // ignore, retry, fail allowed
  uint8_t answer = 3;
  if (S().vector24 == kServicesHandler) {
    answer = CriticalErrorHandler(ah, code);
  } else if (S().vector24 == kRuntimeHandler) {
    answer = RuntimeCriticalHandler(ah, code);
  }
  if (answer == 0) {
    Succeed(r, ignoreValue);
  } else {
    r.carry = true;
    r.ax = kAccessDenied;
  }
}

// Host errors as a FAT disk would give them; device-level failures go through the
// critical-error handler instead.
void FailFromErrno(plat::Regs& r, int error, bool write) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      Fail(r, kPathNotFound);
      return;
    case EMFILE:
    case ENFILE:
      Fail(r, kTooManyOpenFiles);
      return;
    case EROFS:
      RaiseCritical(r, 0, 0, true, 0);  // write-protected
      return;
    case EIO:
      RaiseCritical(r, write ? 10 : 11, 0, write, 0);  // write fault, read fault
      return;
    case ENXIO:
    case ENODEV:
      RaiseCritical(r, 2, 0, write, 0);  // not ready
      return;
    default:
      Fail(r, kAccessDenied);
      return;
  }
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

void Pop(std::string& dir) {
  const size_t slash = dir.find_last_of('/');
  dir = slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The directory as DOS lists it, read once and kept while the directory is unchanged.
// Searches in progress take it as it is: the tools' own creates and deletes keep it right.
Listing* ListDirectory(const std::string& dir, bool validate = true) {
  auto it = S().listings.find(dir);
  if (it != S().listings.end() && !validate) return &it->second;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  if (it != S().listings.end() && SameTime(it->second.mtime, st.st_mtim)) return &it->second;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return nullptr;
  Listing listing;
  listing.mtime = st.st_mtim;
  while (dirent* e = readdir(d)) {
    const std::string dos = DosNameOfHostEntry(e->d_name);
    if (!dos.empty()) listing.Add(dos, e->d_name, e->d_type);
  }
  closedir(d);
  std::sort(listing.entries.begin(), listing.entries.end(),
            [&listing](const Entry& a, const Entry& b) { return listing.Less(a, b); });
  return &(S().listings[dir] = std::move(listing));
}

void Remember(Listing& listing, const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) listing.mtime = st.st_mtim;
}

// The kept listings are only a cache: without memory to keep one right, all are dropped.
void NoteCreated(const std::string& dir, const std::string& hostName) noexcept try {
  auto it = S().listings.find(dir);
  const std::string dos = DosNameOfHostEntry(hostName);
  if (it == S().listings.end() || dos.empty()) return;
  Listing& l = it->second;
  l.Add(dos, hostName, DT_REG);
  const Entry added = l.entries.back();
  l.entries.pop_back();
  l.entries.insert(std::lower_bound(l.entries.begin(), l.entries.end(), added,
                                    [&l](const Entry& a, const Entry& b) { return l.Less(a, b); }),
                   added);
  Remember(l, dir);
} catch (const std::bad_alloc&) {
  S().listings.clear();
}

void NoteDeleted(const std::string& dir, const std::string& hostName) noexcept try {
  auto it = S().listings.find(dir);
  const std::string dos = DosNameOfHostEntry(hostName);
  if (it == S().listings.end() || dos.empty()) return;
  Listing& l = it->second;
  for (auto e = l.From(dos); e != l.entries.end() && e->dos == dos; ++e) {
    if (l.HostName(*e) == hostName) {
      l.entries.erase(e);
      break;
    }
  }
  Remember(l, dir);
} catch (const std::bad_alloc&) {
  S().listings.clear();
}

// The host entry that a DOS name names in a directory: the name exactly as written
// wins, then the first whose name matches without regard to case. A name that DOS
// could not show in a directory search (a space inside, ...) names nothing, as there.
// st receives what the entry is.
bool Lookup(const std::string& dir, const Component& c, std::string& hostName, struct stat& st) {
  if (!DosNameOfHostEntry(c.written).empty() && stat(Join(dir, c.written).c_str(), &st) == 0) {
    hostName = c.written;
    return true;
  }
  const Listing* listing = ListDirectory(dir);
  if (listing == nullptr) return false;
  const std::string want = DosNameOf(c.fcb);
  const auto it = listing->From(want);
  if (it == listing->entries.end() || it->dos != want) return false;
  hostName = listing->HostName(*it);
  return stat(Join(dir, hostName).c_str(), &st) == 0;
}

enum class Call { Open, Create, Delete, Attributes, Find };

struct Target {
  std::string dir;       // host directory that holds the last component
  Component last;        // the last component (kind Name), when there is one
  bool hasLast = false;  // false: the path names a directory itself
  bool exists = false;
  std::string hostPath;  // the existing entry, or where a new file goes
  std::string hostName;
  struct stat st {};
};

// Resolves a DOS path for one kind of call. Fails r with DOS's code for that call.
bool Resolve(const char* dosPath, Call call, plat::Regs& r, Target& t) {
  const DosPath p = ParseDosPath(dosPath);
  if (p.badDrive) {
    Fail(r, kPathNotFound);
    return false;
  }
  std::string dir = p.absolute ? "/" : S().cwd;
  size_t count = p.components.size();
  // "." and ".." as the last component name a directory, as a trailing separator does.
  const bool namesDirectory =
      p.trailingSeparator || count == 0 || p.components.back().kind != ComponentKind::Name;
  const size_t dirCount = namesDirectory ? count : count - 1;
  for (size_t i = 0; i < dirCount; ++i) {
    const Component& c = p.components[i];
    if (c.kind == ComponentKind::Dot) continue;
    if (c.kind == ComponentKind::DotDot) {
      if (dir == "/") {
        Fail(r, kPathNotFound);
        return false;
      }
      Pop(dir);
      continue;
    }
    std::string name;
    struct stat st {};
    if (c.malformed || c.wild || !Lookup(dir, c, name, st) || !S_ISDIR(st.st_mode)) {
      Fail(r, kPathNotFound);
      return false;
    }
    dir = Join(dir, name);
  }
  t.dir = dir;
  if (namesDirectory) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      Fail(r, kPathNotFound);
      return false;
    }
    t.hasLast = false;
    t.exists = true;
    t.hostPath = dir;
    t.st = st;
    return true;
  }
  t.last = p.components.back();
  t.hasLast = true;
  const bool positional = call == Call::Open || call == Call::Create;
  if (t.last.malformed) {
    Fail(r, positional ? kFileNotFound : kPathNotFound);
    return false;
  }
  if (t.last.wild && call != Call::Find) {
    Fail(r, positional ? kFileNotFound : kPathNotFound);
    return false;
  }
  if (t.last.wild) return true;
  if (Lookup(dir, t.last, t.hostName, t.st)) {
    t.hostPath = Join(dir, t.hostName);
    t.exists = true;
  }
  if (!t.exists) {
    t.hostName = t.last.written;
    t.hostPath = Join(dir, t.hostName);
  }
  return true;
}

bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

int FreeHandle() {
  for (int i = 5; i < kMaxHandles; ++i) {
    if (!S().handles[i].open) return i;
  }
  return -1;
}

Handle* GetHandle(uint16_t number) {
  if (number >= kMaxHandles || !S().handles[number].open) return nullptr;
  return &S().handles[number];
}

void OpenDevice(plat::Regs& r, const FcbName& name, int access) {
  const int n = FreeHandle();
  if (n < 0) return Fail(r, kTooManyOpenFiles);
  Handle& h = S().handles[n];
  h = Handle();
  h.open = true;
  h.access = access;
  h.device = std::string(name.data(), 3) == "CON" ? Device::Con : Device::Nul;
  Succeed(r, static_cast<uint16_t>(n));
}

void DoOpen(plat::Regs& r) {
  const int access = r.ax & 0x07;
  if (access > 2) return Fail(r, kInvalidAccess);
  Target t;
  if (!Resolve(static_cast<const char*>(r.ptr), Call::Open, r, t)) return;
  if (!t.hasLast) return Fail(r, kPathNotFound);
  if (IsDeviceName(t.last.fcb)) return OpenDevice(r, t.last.fcb, access);
  if (!t.exists) return Fail(r, kFileNotFound);
  // A socket cannot be opened as a file at all; it is refused like a directory.
  if (S_ISDIR(t.st.st_mode) || S_ISSOCK(t.st.st_mode)) return Fail(r, kAccessDenied);
  if (access != 0 && ReadOnly(t.st)) return Fail(r, kAccessDenied);
  const int n = FreeHandle();
  if (n < 0) return Fail(r, kTooManyOpenFiles);
  FlushOutput();  // a redirected log shows each step before it begins
  // Non-blocking, so that a FIFO put in the file's place never keeps the open waiting.
  const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(t.hostPath.c_str(), flags[access] | common);
  bool writeProtected = false;
  if (fd < 0 && errno == EROFS) {
    // A write-protected disk opens; only a write to it fails.
    fd = open(t.hostPath.c_str(), O_RDONLY | common);
    writeProtected = true;
  }
  if (fd < 0) return FailFromErrno(r, errno, false);
  struct stat st {};
  const bool special = fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  Handle& h = S().handles[n];
  h = Handle();
  h.open = true;
  h.fd = fd;
  h.access = access;
  h.writeProtected = writeProtected;
  h.special = special;
  Succeed(r, static_cast<uint16_t>(n));
}

void DoCreate(plat::Regs& r) {
  const uint16_t attributes = r.cx;
  if ((attributes & 0x18) != 0) return Fail(r, kAccessDenied);  // directory or label
  Target t;
  if (!Resolve(static_cast<const char*>(r.ptr), Call::Create, r, t)) return;
  if (!t.hasLast) return Fail(r, kPathNotFound);
  if (IsDeviceName(t.last.fcb)) return OpenDevice(r, t.last.fcb, 2);
  if (t.exists) {
    // A link is not written through: the file it names may lie outside the destination.
    // Anything but a plain file (a directory, a FIFO, a device node) is not replaced.
    struct stat entry {};
    if (lstat(t.hostPath.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode) || ReadOnly(t.st)) {
      return Fail(r, kAccessDenied);
    }
  }
  const int n = FreeHandle();
  if (n < 0) return Fail(r, kTooManyOpenFiles);
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK |
                    (t.exists ? O_TRUNC : (O_CREAT | O_EXCL));
  const int fd = open(t.hostPath.c_str(), flags, 0666);
  // A link put in the file's place since: ELOOP. Refused, as above.
  if (fd < 0) return errno == ELOOP ? Fail(r, kAccessDenied) : FailFromErrno(r, errno, true);
  NoteWriting(n, t.hostPath);
  if (!t.exists) {
    if ((attributes & 0x01) != 0) {
      struct stat st {};
      if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    }
    NoteCreated(t.dir, t.hostName);
  }
  Handle& h = S().handles[n];
  h = Handle();
  h.open = true;
  h.fd = fd;
  h.access = 2;
  Succeed(r, static_cast<uint16_t>(n));
}

void DoClose(plat::Regs& r) {
  Handle* h = GetHandle(r.bx);
  if (h == nullptr) return Fail(r, kInvalidHandle);
  if (h->fd > 2) close(h->fd);
  NoteWritten(r.bx);
  *h = Handle();
  Succeed(r, 0);
}

void DoRead(plat::Regs& r) {
  Handle* h = GetHandle(r.bx);
  if (h == nullptr) return Fail(r, kInvalidHandle);
  if (h->access == 1 || h->special) return Fail(r, kAccessDenied);
  if (h->device == Device::Nul) return Succeed(r, 0);
  if (h->device == Device::Con || h->fd == 0) FlushOutput();
  auto* out = static_cast<uint8_t*>(const_cast<void*>(r.ptr));
  const int fd = h->device == Device::Con ? 0 : h->fd;
  size_t done = 0;
  if (h->access == 0 && h->device == Device::None && fd > 2) {
    while (done < r.cx) {
      if (h->Buffered() == 0) {
        h->ahead.resize(kReadAhead);
        h->aheadAt = 0;
        ssize_t got;
        do {
          got = read(fd, h->ahead.data(), kReadAhead);
        } while (got < 0 && errno == EINTR);
        h->ahead.resize(got > 0 ? static_cast<size_t>(got) : 0);
        if (got < 0) return FailFromErrno(r, errno, false);
        if (got == 0) break;
      }
      const size_t take = std::min(h->Buffered(), r.cx - done);
      std::memcpy(out + done, h->ahead.data() + h->aheadAt, take);
      h->aheadAt += take;
      done += take;
    }
    return Succeed(r, static_cast<uint16_t>(done));
  }
  while (done < r.cx) {
    const ssize_t got = read(fd, out + done, r.cx - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FailFromErrno(r, errno, false);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  Succeed(r, static_cast<uint16_t>(done));
}

void DoWrite(plat::Regs& r, int shortCount) {
  Handle* h = GetHandle(r.bx);
  if (h == nullptr) return Fail(r, kInvalidHandle);
  if (h->access == 0 || h->special) return Fail(r, kAccessDenied);
  const auto* in = static_cast<const uint8_t*>(r.ptr);
  if (h->fd == 1 || h->device == Device::Con) {
    WriteOutput(in, r.cx);
    return Succeed(r, r.cx);
  }
  if (h->device == Device::Nul || h->fd < 0) return Succeed(r, r.cx);
  if (h->writeProtected) return RaiseCritical(r, 0, 0, true, r.cx);
  if (r.cx == 0) {
    // A write of no bytes sets the file's end at the current position.
    const off_t here = lseek(h->fd, 0, SEEK_CUR);
    if (here < 0 || ftruncate(h->fd, here) != 0) return FailFromErrno(r, errno, true);
    return Succeed(r, 0);
  }
  const size_t wanted = shortCount >= 0 && shortCount < r.cx ? static_cast<size_t>(shortCount) : r.cx;
  size_t done = 0;
  while (done < wanted) {
    const ssize_t put = write(h->fd, in + done, wanted - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;  // disk full
    if (put < 0) return FailFromErrno(r, errno, true);
    done += static_cast<size_t>(put);
  }
  Succeed(r, static_cast<uint16_t>(done));
}

void DoDelete(plat::Regs& r) {
  Target t;
  if (!Resolve(static_cast<const char*>(r.ptr), Call::Delete, r, t)) return;
  if (!t.hasLast) return Fail(r, kPathNotFound);
  if (IsDeviceName(t.last.fcb)) return Fail(r, kAccessDenied);
  if (!t.exists) return Fail(r, kFileNotFound);
  if (S_ISDIR(t.st.st_mode) || ReadOnly(t.st)) return Fail(r, kAccessDenied);
  if (unlink(t.hostPath.c_str()) != 0) return FailFromErrno(r, errno, true);
  NoteDeleted(t.dir, t.hostName);
  Succeed(r, 0);
}

void DoAttributes(plat::Regs& r) {
  if ((r.ax & 0xFF) != 0) return Fail(r, 1);  // only reading attributes is offered
  Target t;
  if (!Resolve(static_cast<const char*>(r.ptr), Call::Attributes, r, t)) return;
  if (!t.hasLast) {
    r.cx = 0x10;
    return Succeed(r, r.cx);
  }
  if (IsDeviceName(t.last.fcb)) {
    r.cx = 0;
    return Succeed(r, 0);
  }
  if (!t.exists) return Fail(r, kFileNotFound);
  r.cx = S_ISDIR(t.st.st_mode) ? 0x10 : static_cast<uint16_t>(0x20 | (ReadOnly(t.st) ? 1 : 0));
  Succeed(r, r.cx);
}

void PackTime(const timespec& when, uint16_t& time, uint16_t& date) {
  tm local{};
  const time_t seconds = when.tv_sec;
  localtime_r(&seconds, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) {
    time = 0;
    date = (1 << 5) | 1;  // 1980-01-01, the earliest date DOS can hold
    return;
  }
  if (year > 2107) year = 2107;
  time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

void FillFindArea(const std::string& dosName, const struct stat* st) {
  uint8_t* dta = S().dta;
  dta[21] = static_cast<uint8_t>(st != nullptr && S_ISDIR(st->st_mode) ? 0x10 : 0x20);
  if (st != nullptr && ReadOnly(*st)) dta[21] |= 0x01;
  uint16_t time = 0, date = 0;
  if (st != nullptr) PackTime(st->st_mtim, time, date);
  std::memcpy(dta + 22, &time, 2);
  std::memcpy(dta + 24, &date, 2);
  const uint32_t size =
      st != nullptr && st->st_size <= 0xFFFFFFFF ? static_cast<uint32_t>(st->st_size) : 0;
  std::memcpy(dta + 26, &size, 4);
  std::memset(dta + 30, 0, 13);
  std::memcpy(dta + 30, dosName.data(), std::min<size_t>(dosName.size(), 12));
}

// The search state lives in the 21 reserved bytes of the find area, as on DOS: the
// search's slot, its number, and the name it gave last.
void StoreSearchState(uint16_t slot, uint32_t generation, const std::string& last) {
  uint8_t* dta = S().dta;
  std::memset(dta, 0, 21);
  dta[0] = 'H';
  dta[1] = 'S';
  std::memcpy(dta + 2, &slot, 2);
  std::memcpy(dta + 4, &generation, 4);
  std::memcpy(dta + 8, last.data(), std::min<size_t>(last.size(), 12));
}

// The next match after the name given last ("" for the first).
void FindNextFrom(plat::Regs& r, uint16_t slot, uint32_t generation, const std::string& last) {
  Search& s = S().searches[slot];
  Listing* listing = ListDirectory(s.dir, false);
  if (listing == nullptr) return Fail(r, kNoMoreFiles);
  auto it = listing->From(last);
  while (it != listing->entries.end() && !last.empty() && it->dos == last) ++it;
  for (; it != listing->entries.end(); ++it) {
    if (!FcbMatches(s.pattern, FcbOf(it->dos))) continue;
    struct stat st {};
    const std::string host(listing->HostName(*it));
    if (stat(Join(s.dir, host).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) ? !s.directories : !S_ISREG(st.st_mode)) continue;
    const std::string dos = it->dos;
    FillFindArea(dos, &st);
    StoreSearchState(slot, generation, dos);
    return Succeed(r, 0);
  }
  Fail(r, kNoMoreFiles);
}

void DoFindFirst(plat::Regs& r) {
  if (S().dta == nullptr) return Fail(r, kNoMoreFiles);
  Target t;
  if (!Resolve(static_cast<const char*>(r.ptr), Call::Find, r, t)) return;
  if (!t.hasLast) return Fail(r, kNoMoreFiles);  // the directory itself is no match
  // Searches are numbered round a small table, as DOS keeps no state of its own.
  const uint32_t generation = ++S().searchGeneration;
  const auto slot = static_cast<uint16_t>(generation % std::size(S().searches));
  Search& s = S().searches[slot];
  s = Search();
  s.dir = t.dir;
  s.pattern = t.last.fcb;
  s.directories = (r.cx & 0x10) != 0;
  s.single = !t.last.wild;
  if (!t.last.wild && IsDeviceName(t.last.fcb)) {
    FcbName device = t.last.fcb;
    std::fill(device.begin() + 8, device.end(), ' ');  // a device has no extension
    FillFindArea(DosNameOf(device), nullptr);
    StoreSearchState(slot, generation, DosNameOf(device));
    return Succeed(r, 0);
  }
  if (!t.last.wild) {
    // One name: no need to go through the directory.
    if (!t.exists || (S_ISDIR(t.st.st_mode) ? !s.directories : !S_ISREG(t.st.st_mode))) {
      return Fail(r, kNoMoreFiles);
    }
    FillFindArea(DosNameOf(t.last.fcb), &t.st);
    StoreSearchState(slot, generation, DosNameOf(t.last.fcb));
    return Succeed(r, 0);
  }
  if (ListDirectory(t.dir) == nullptr) return Fail(r, kPathNotFound);
  FindNextFrom(r, slot, generation, "");
}

void DoFindNext(plat::Regs& r) {
  const uint8_t* dta = S().dta;
  if (dta == nullptr || dta[0] != 'H' || dta[1] != 'S') return Fail(r, kNoMoreFiles);
  uint16_t slot = 0;
  uint32_t generation = 0;
  std::memcpy(&slot, dta + 2, 2);
  std::memcpy(&generation, dta + 4, 4);
  char last[13] = {};
  std::memcpy(last, dta + 8, 12);
  // A search whose slot a later one has taken ends, rather than read another's.
  if (slot >= std::size(S().searches) || S().searchGeneration - generation >= std::size(S().searches) ||
      S().searches[slot].single) {
    return Fail(r, kNoMoreFiles);
  }
  FindNextFrom(r, slot, generation, last);
}

void DoSeek(plat::Regs& r) {
  Handle* h = GetHandle(r.bx);
  if (h == nullptr) return Fail(r, kInvalidHandle);
  const auto origin = static_cast<uint8_t>(r.ax & 0xFF);
  if (origin > 2) return Fail(r, 1);
  if (h->fd < 0 || h->device != Device::None) {
    r.dx = 0;
    return Succeed(r, 0);
  }
  const auto offset = static_cast<int32_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx);
  const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (h->Buffered() > 0 && origin == 1) {
    // The position DOS knows is behind what was read ahead.
    if (lseek(h->fd, -static_cast<off_t>(h->Buffered()), SEEK_CUR) < 0) {
      return FailFromErrno(r, errno, false);
    }
  }
  h->ahead.clear();
  h->aheadAt = 0;
  const off_t at = lseek(h->fd, offset, whence[origin]);
  if (at < 0) return FailFromErrno(r, errno, false);
  r.dx = static_cast<uint16_t>(static_cast<uint64_t>(at) >> 16);
  Succeed(r, static_cast<uint16_t>(at));
}

void DoIoctl(plat::Regs& r) {
  if ((r.ax & 0xFF) != 0) return Fail(r, 1);
  Handle* h = GetHandle(r.bx);
  if (h == nullptr) return Fail(r, kInvalidHandle);
  if (h->device == Device::Con) {
    r.dx = 0x80D3;
  } else if (h->device == Device::Nul || h->fd < 0) {
    r.dx = 0x8084;
  } else if (isatty(h->fd)) {
    r.dx = 0x80D3;  // the console
  } else {
    struct stat st {};
    const bool file = fstat(h->fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) &&
                      !(S_ISFIFO(st.st_mode) && h->fd > 2);
    // Pipes on the standard handles count as redirection to a file; a FIFO or a
    // device opened by name is a character device.
    r.dx = file ? 0x0002 : 0x80C0;
  }
  Succeed(r, r.dx);
}

void DoFileTime(plat::Regs& r) {
  Handle* h = GetHandle(r.bx);
  if (h == nullptr) return Fail(r, kInvalidHandle);
  const auto sub = static_cast<uint8_t>(r.ax & 0xFF);
  if (sub > 1) return Fail(r, 1);
  if (h->fd < 0 || h->device != Device::None) {
    r.cx = r.dx = 0;
    return Succeed(r, 0);
  }
  if (sub == 0) {
    struct stat st {};
    if (fstat(h->fd, &st) != 0) return FailFromErrno(r, errno, false);
    PackTime(st.st_mtim, r.cx, r.dx);
    try {
      S().exactTimes[(static_cast<uint32_t>(r.dx) << 16) | r.cx] = st.st_mtim;
    } catch (const std::bad_alloc&) {
      // The copy then gets the time to the two seconds DOS keeps.
    }
    return Succeed(r, 0);
  }
  timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  const auto known = S().exactTimes.find((static_cast<uint32_t>(r.dx) << 16) | r.cx);
  if (known != S().exactTimes.end()) {
    times[1] = known->second;
  } else {
    tm local{};
    local.tm_year = (r.dx >> 9) + 80;
    local.tm_mon = ((r.dx >> 5) & 0x0F) - 1;
    local.tm_mday = r.dx & 0x1F;
    local.tm_hour = r.cx >> 11;
    local.tm_min = (r.cx >> 5) & 0x3F;
    local.tm_sec = (r.cx & 0x1F) * 2;
    local.tm_isdst = -1;
    times[1].tv_sec = mktime(&local);
    times[1].tv_nsec = 0;
  }
  if (futimens(h->fd, times) != 0) return FailFromErrno(r, errno, true);
  Succeed(r, 0);
}

void DoExtendedError(plat::Regs& r) {
  const uint16_t code = S().lastError;
  r.carry = false;
  r.ax = code;
  r.bx = static_cast<uint16_t>(((code == 2 || code == 3 ? 8 : 0) << 8) | 0);
  r.cx = 0;
  r.dx = r.si = r.di = 0;
}

// DOS frees a handle whose close failed (its buffers could not be written) all the same.
void FreeAfterFailedClose(uint8_t function, uint16_t handle) {
  if (function != 0x3E || handle < 5 || handle >= kMaxHandles) return;
  Handle& h = S().handles[handle];
  if (h.fd > 2) close(h.fd);
  NoteWritten(handle);
  h = Handle();
}

// A fault that a test asked for, applied instead of the call. Answers true when the
// call has been dealt with.
bool InjectFault(plat::Regs& r, int& shortCount) {
  const auto function = static_cast<uint8_t>(r.ax >> 8);
  auto& faults = S().faults;
  auto hit = faults.end();
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    // Every armed fault counts the calls of its function from the moment it was armed.
    if (it->fault.function == function && ++it->seen == it->fault.nth && hit == faults.end()) {
      hit = it;
    }
  }
  if (hit != faults.end()) {
    const hosttest::Fault f = hit->fault;
    faults.erase(hit);
    switch (f.kind) {
      case hosttest::FaultKind::DosError:
        Fail(r, f.code);
        if (f.extended != 0) S().lastError = f.extended;
        FreeAfterFailedClose(function, r.bx);
        return true;
      case hosttest::FaultKind::Critical: {
        const uint16_t handle = r.bx;
        RaiseCritical(r, static_cast<uint8_t>(f.code), f.extended, function == 0x40, 0);
        FreeAfterFailedClose(function, handle);
        return true;
      }
      case hosttest::FaultKind::ShortWrite:
        shortCount = f.code;
        return false;
    }
  }
  return false;
}

void Serve21(plat::Regs& r) {
  if (S().tracing) S().trace.push_back(r.ax);
  for (auto it = S().actions.begin(); it != S().actions.end(); ++it) {
    if (it->function == (r.ax >> 8) && ++it->seen == it->nth) {
      const std::function<void()> run = std::move(it->run);
      S().actions.erase(it);
      run();
      break;
    }
  }
  int shortCount = -1;
  if (InjectFault(r, shortCount)) return;
  const auto function = static_cast<uint8_t>(r.ax >> 8);
  switch (function) {
    case 0x06:
      if ((r.dx & 0xFF) != 0xFF) {
        const auto byte = static_cast<uint8_t>(r.dx);
        WriteOutput(&byte, 1);
      }
      return;
    case 0x0C: {
      plat::Regs k;
      for (;;) {
        k.ax = 0x0100;
        plat::Int16(k);
        if (k.zero) break;
        k.ax = 0;
        plat::Int16(k);
      }
      k.ax = 0;
      plat::Int16(k);
      r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | (k.ax & 0xFF));
      return;
    }
    case 0x1A:
      S().dta = static_cast<uint8_t*>(const_cast<void*>(r.ptr));
      return;
    case 0x25:
      if ((r.ax & 0xFF) == 0x24) {
        S().vector24 = (static_cast<plat::FarAddress>(r.ds) << 16) | r.dx;
      }
      return;
    case 0x30:
      r.ax = S().dosMajor;  // minor version 0
      r.bx = r.cx = 0;
      return;
    case 0x33: {
      const auto sub = static_cast<uint8_t>(r.ax & 0xFF);
      if (sub == 0) {
        r.dx = S().breakState;
      } else if (sub == 1) {
        S().breakState = r.dx & 1;
      } else if (sub == 2) {
        const uint8_t old = S().breakState;
        S().breakState = r.dx & 1;
        r.dx = old;
      }
      return;
    }
    case 0x35:
      if ((r.ax & 0xFF) == 0x24) {
        r.es = static_cast<uint16_t>(S().vector24 >> 16);
        r.bx = static_cast<uint16_t>(S().vector24);
      } else {
        r.es = r.bx = 0;
      }
      return;
    case 0x3C: return DoCreate(r);
    case 0x3D: return DoOpen(r);
    case 0x3E: return DoClose(r);
    case 0x3F: return DoRead(r);
    case 0x40: return DoWrite(r, shortCount);
    case 0x41: return DoDelete(r);
    case 0x42: return DoSeek(r);
    case 0x43: return DoAttributes(r);
    case 0x44: return DoIoctl(r);
    case 0x4C: return Exit(static_cast<uint8_t>(r.ax & 0xFF));
    case 0x4E: return DoFindFirst(r);
    case 0x4F: return DoFindNext(r);
    case 0x57: return DoFileTime(r);
    case 0x59: return DoExtendedError(r);
    default:
      Fail(r, 1);  // invalid function number
      return;
  }
}

}  // namespace

void RemovePartialFiles() {
  for (Writing& w : g_writing) {
    if (w.active != 0) unlink(w.path);
    w.active = 0;
  }
}

// No host allocation may end the tool: a call that cannot get its memory fails as DOS
// fails it, with insufficient memory (8), and the kept listings, a cache, are dropped.
void Dispatch21(plat::Regs& r) {
  try {
    Serve21(r);
  } catch (const std::bad_alloc&) {
    S().listings.clear();
    Fail(r, 8);
  }
}

int CloseAllFiles() {
  int closed = 0;
  for (int i = 5; i < kMaxHandles; ++i) {
    Handle& h = S().handles[i];
    if (!h.open) continue;
    if (h.fd > 2) close(h.fd);
    NoteWritten(static_cast<uint16_t>(i));
    h = Handle();
    ++closed;
  }
  return closed;
}

int OpenFileCount() {
  int open = 0;
  for (int i = 5; i < kMaxHandles; ++i) open += S().handles[i].open ? 1 : 0;
  return open;
}

int SameFileAs(uint16_t handle, const char* path) {
  Handle* h = GetHandle(handle);
  if (h == nullptr || h->fd < 0 || h->device != Device::None) return 0;
  plat::Regs r;
  Target t;
  if (!Resolve(path, Call::Open, r, t) || !t.exists) return 0;
  struct stat open {};
  if (fstat(h->fd, &open) != 0) return 0;
  return open.st_dev == t.st.st_dev && open.st_ino == t.st.st_ino ? 1 : 0;
}

bool FileKeyOf(const char* path, uint8_t* key, uint16_t& length) {
  plat::Regs r;
  Target t;
  if (!Resolve(path, Call::Open, r, t) || !t.exists) return false;
  const uint64_t id[2] = {static_cast<uint64_t>(t.st.st_dev), static_cast<uint64_t>(t.st.st_ino)};
  std::memcpy(key, id, sizeof id);
  length = sizeof id;
  return true;
}

plat::FarAddress ServicesHandler() { return kServicesHandler; }
plat::FarAddress RuntimeHandler() { return kRuntimeHandler; }
uint32_t CurrentVector() { return S().vector24; }

void ResetDos() {
  CloseAllFiles();
  const uint8_t major = S().dosMajor;
  S().Init();
  S().dosMajor = major;
}

void ArmFault(const hosttest::Fault& fault) { S().faults.push_back({fault, 0}); }

void ClearFaults() {
  S().faults.clear();
  S().actions.clear();
}

void BeforeCall(uint8_t function, int nth, std::function<void()> action) {
  S().actions.push_back({function, nth, 0, std::move(action)});
}

void StartTrace() {
  S().tracing = true;
  S().trace.clear();
}

std::vector<uint16_t> Trace() { return S().trace; }

void SetDosMajor(uint8_t major) { S().dosMajor = major; }

}  // namespace host
