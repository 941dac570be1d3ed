// What a stage asks and gives of permissions: whether the tool may write or replace the file
// a name holds, as a create in place would need, and what the new file takes over from the
// one it replaces.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/emulation/critical.h"
#include "platform/linux/linux_internal.h"

namespace lnx {
namespace {

uid_t Me() {
  static const uid_t me = geteuid();
  return me;
}

// Whether a sticky directory lets the tool put a new file in place of the one a name
// holds (a directory it may not write into refuses the new file itself).
bool Replaceable(const std::string& dir, const struct stat& old) {
  const uid_t me = Me();
  if (me == 0 || old.st_uid == me) return true;
  struct stat d {};
  return stat(dir.c_str(), &d) == 0 && ((d.st_mode & S_ISVTX) == 0 || d.st_uid == me);
}

// Whether the tool may write a file, as a create in place would have to: asked of the
// system unless it is the tool's own with its write bit set (a write-protected disk
// refuses the new file beside it just the same).
int MayWrite(const std::string& path, const struct stat& st) {
  const uid_t me = Me();
  if (me == 0 || (st.st_uid == me && (st.st_mode & S_IWUSR) != 0)) return 0;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
}

}  // namespace

sys::Status MayCreate(const sys::Target& t, int dir, struct stat& old, bool& inPlace) {
  inPlace = false;
  // Looked at in the directory the stage holds (where it has one): what is removed later
  // goes from there, whatever the directory's path leads to by then.
  const auto look = [&](struct stat& st) {
    return dir >= 0 ? fstatat(dir, t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) : lstat(t.path.c_str(), &st);
  };
  if (t.exists) {
    // A link is not written through: the file it names may lie outside the destination.
    if (look(old) != 0 || !S_ISREG(old.st_mode)) return sys::Status::Error(emu::kAccessDenied);
    // Nor is a file put at the name since the look that found it (which is what the create
    // was allowed to replace): it could be anything, the file being copied included.
    if (t.infoKnown && (static_cast<uint64_t>(old.st_dev) != t.info.volume ||
                        static_cast<uint64_t>(old.st_ino) != t.info.index)) {
      return sys::Status::Error(emu::kAccessDenied);
    }
    // Refused where a create in place would be: a file the tool may not write, a disk
    // that is write-protected.
    if (MayWrite(t.path, old) != 0) return StatusOf(errno, true);
    inPlace = !Replaceable(t.dir, old);
  } else if (look(old) == 0) {
    return sys::Status::Error(emu::kAccessDenied);  // a dangling link, say: the name is taken
  }
  return sys::Status();
}

void TakeOver(int fd, const struct stat& old, struct stat& st) {
  // Where they cannot be given it keeps its own, as it is then reported.
  if (st.st_uid != old.st_uid || st.st_gid != old.st_gid) (void)fchown(fd, old.st_uid, old.st_gid);
  if ((st.st_mode & 07777) != (old.st_mode & 0777) && fchmod(fd, old.st_mode & 0777) == 0) {
    st.st_mode = (st.st_mode & ~07777) | (old.st_mode & 0777);
  }
}

void MakeReadOnly(int fd, struct stat& st) {
  if (fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0) st.st_mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
}

}  // namespace lnx
