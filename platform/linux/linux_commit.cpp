// The commit of a staged file on Linux: the new file takes its name in one step, only
// while the name holds what it held at the stage (an exchange of names, checked, where the
// file system has one), and nothing another program put there is ever removed.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/emulation/test_hooks.h"
#include "platform/linux/linux_internal.h"

namespace lnx {

bool Holds(const char* name, dev_t device, ino_t inode) {
  struct stat now {};
  return lstat(name, &now) == 0 && now.st_dev == device && now.st_ino == inode;
}

namespace {

const char* LastComponent(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

bool HoldsIn(int dir, const char* path, dev_t device, ino_t inode) {
  if (dir < 0) return Holds(path, device, inode);
  struct stat now {};
  return fstatat(dir, LastComponent(path), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == device &&
         now.st_ino == inode;
}

int UnlinkIn(int dir, const char* path, dev_t device, ino_t inode) {
  if (!HoldsIn(dir, path, device, inode)) return 0;
  const int done = dir >= 0 ? unlinkat(dir, LastComponent(path), 0) : unlink(path);
  return done == 0 || errno == ENOENT ? 0 : errno;  // ENOENT: gone meanwhile, as wanted
}

// A name goes only while a look just before shows it holding the file the stage means
// (the one it made, or the earlier file): whatever another program put there meanwhile is
// left to it. Safe in a signal handler.
void UnlinkIfHolds(const char* name, dev_t device, ino_t inode) { (void)UnlinkIn(-1, name, device, inode); }

namespace {

// Where a test steers a commit between two of its steps.
void Step(int step) {
  if (emu::g_testHooks != nullptr) emu::g_testHooks->CommitStep(step);
}

// Whether an unnamed file is linked by its descriptor: the kernel lets the process that
// opened it do so since 6.10 (before, only a privileged one, ENOENT to others), and that
// costs no walk through /proc.
bool g_byDescriptor = true;

// Gives the unnamed file open at fd the name to, which must name nothing.
bool LinkUnnamed(int fd, const char* to) {
  if (g_byDescriptor && (emu::g_testHooks == nullptr || emu::g_testHooks->LinkByDescriptor())) {
    if (linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
  }
  char proc[32];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc, AT_FDCWD, to, AT_SYMLINK_FOLLOW) != 0) return false;
  g_byDescriptor = false;  // refused by descriptor, done through /proc: so from now on
  return true;
}

// Links an unnamed file at a temporary name beside its own: the name that proves it the
// commit's, else (taken) a random one.
bool LinkAtTemp(Staged& s) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    char temp[PATH_MAX];
    const bool named = attempt == 0 ? ProvenName(s.target, s.device, s.inode, s.oldInode, temp)
                                    : RandomName(s.target, temp);
    if (!named) return false;
    if (LinkUnnamed(s.fd, temp)) {
      std::memcpy(s.temp, temp, sizeof temp);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Moves the temporary name to a name that held nothing, unless something has taken it since.
bool MoveToFreeName(const Staged& s) {
  const char* temp = s.temp;
  const char* target = s.target;
  if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot rename so: a link, which never replaces, then the
  // temporary name goes; one without links either is asked just before the rename.
  if (link(temp, target) == 0) {
    UnlinkIfHolds(temp, s.device, s.inode);
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat now {};
  if (lstat(target, &now) == 0 || errno != ENOENT) {
    errno = EEXIST;
    return false;
  }
  return rename(temp, target) == 0;
}

// The temporary name over a name that held a file: the two exchanged in one step, and
// what came back checked. The file the name held at the stage goes; any other is given its
// name back and the commit fails. Where the file system cannot exchange names, the name is
// checked and then renamed over (a file put there between the two is replaced).
bool ExchangeOver(Staged& s) {
  if (renameat2(AT_FDCWD, s.temp, AT_FDCWD, s.target, RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) return MoveToFreeName(s);  // the name holds nothing now
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat now {};
    if (lstat(s.target, &now) != 0) return errno == ENOENT && MoveToFreeName(s);
    if (now.st_dev != s.oldDevice || now.st_ino != s.oldInode) {
      errno = EEXIST;
      return false;
    }
    Step(2);
    return rename(s.temp, s.target) == 0;
  }
  Step(2);
  struct stat back {};
  if (lstat(s.temp, &back) != 0) {
    if (errno == ENOENT) {  // the earlier file gone already (another run's sweep)
      s.temp[0] = 0;
      return true;
    }
  } else if (back.st_dev == s.oldDevice && back.st_ino == s.oldInode) {
    (void)unlink(s.temp);  // the earlier file, replaced (ENOENT: swept meanwhile, as wanted)
    s.temp[0] = 0;
    return true;
  }
  // Another program's file, or one that cannot be told (a failed lstat): its name back,
  // and the temporary name holds this one again, unless another program changed the name
  // between the two exchanges: the temporary name then holds that program's file, which
  // stays there (Place removes it only while it holds this copy).
  Step(3);
  if (renameat2(AT_FDCWD, s.temp, AT_FDCWD, s.target, RENAME_EXCHANGE) != 0) {
    // Could not be undone: the other file keeps the temporary name rather than being lost,
    // and this one goes from the name, while the name still holds it.
    s.temp[0] = 0;
    UnlinkIfHolds(s.target, s.device, s.inode);
  }
  errno = EEXIST;
  return false;
}

}  // namespace

void ResetLinking() { g_byDescriptor = true; }

// Puts a staged file under its name, in one step: an unnamed file is linked straight to a
// name that holds nothing, else to a temporary name first; the temporary name is then
// moved to a free name without replacing what may have come there, or exchanged with the
// file the name holds.
bool Place(Staged& s) {
  if (s.inPlace) return true;
  if (s.temp[0] == 0) {
    if (!s.replaces) {
      if (!LinkUnnamed(s.fd, s.target)) return false;
      sys::FileInfo made;
      made.kind = sys::FileInfo::Kind::File;
      made.volume = static_cast<uint64_t>(s.device);
      made.index = static_cast<uint64_t>(s.inode);
      NoteOwnChange(s.target, &made);
      return true;
    }
    if (!LinkAtTemp(s)) return false;
  }
  Step(1);
  if (s.replaces ? ExchangeOver(s) : MoveToFreeName(s)) {
    s.temp[0] = 0;
    return true;
  }
  const int error = errno;
  // This copy's temporary name, while it holds this copy: the exchange back may have
  // brought another program's file there (one it put under the name between the two).
  if (s.temp[0] != 0) UnlinkIfHolds(s.temp, s.device, s.inode);
  s.temp[0] = 0;
  errno = error;
  return false;
}

}  // namespace lnx
