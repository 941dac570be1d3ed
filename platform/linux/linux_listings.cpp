// Directory listings on Linux: the entries of a directory under their DOS names, the
// details of many entries at once, and what tells whether a kept listing still holds.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/emulation/listing.h"
#include "platform/linux/linux_internal.h"

namespace sys {

bool VersionOf(const std::string& dir, DirectoryVersion& version) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  version = lnx::VersionOf(st);
  return true;
}

bool ChangeClock(ExactTime& now) {
  // The coarse clock is the one the kernel stamps changes with.
  timespec clock{};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &clock) != 0) return false;
  constexpr int64_t kSecond = 1000000000;
  const int64_t ahead = emu::g_testHooks != nullptr ? emu::g_testHooks->ClockAhead() : 0;
  int64_t nanoseconds = clock.tv_nsec + ahead % kSecond;
  now.seconds = clock.tv_sec + ahead / kSecond + (nanoseconds < 0 ? -1 : nanoseconds >= kSecond ? 1 : 0);
  now.nanoseconds = static_cast<uint32_t>((nanoseconds + kSecond) % kSecond);
  return true;
}

bool ReadDirectory(const std::string& dir, emu::Listing& listing) {
  // Large reads: a directory of 20,000 entries in a few calls rather than dozens. The
  // buffer comes first, so that no descriptor is left open when there is no memory for it.
  constexpr size_t kRead = 256 * 1024;
  const std::unique_ptr<char[]> buffer(new char[kRead]);
  // The directories above are watched before this one is opened, this one before it is
  // read, and it is checked to be the one at the listing's version.
  const bool watchable = lnx::WatchBeforeOpen(dir);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    lnx::NoAnswerWithout(errno);
    return false;
  }
  try {
    listing.watched = watchable && lnx::WatchOpenedDirectory(dir, fd, listing.version);
  } catch (...) {
    close(fd);
    throw;
  }
  using Kind = FileInfo::Kind;
  for (;;) {
    const ssize_t got = getdents64(fd, buffer.get(), kRead);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      lnx::NoAnswerWithout(error);
      return false;
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer.get() + at);
      const Kind kind = e->d_type == DT_REG   ? Kind::File
                        : e->d_type == DT_DIR  ? Kind::Directory
                        : e->d_type == DT_FIFO ? Kind::Fifo
                        : e->d_type == DT_SOCK ? Kind::Socket
                        : e->d_type == DT_CHR || e->d_type == DT_BLK ? Kind::Device
                                                                     : Kind::Other;
      char dos[13];
      if (emu::DosNameOfEntry(e->d_name, dos)) listing.Add(dos, e->d_name, kind);
      at += e->d_reclen;
    }
  }
  close(fd);
  return true;
}

// One entry's details, where its directory cannot be opened to ask them all at once.
static bool EntryInfo(const std::string& dir, std::string_view name, FileInfo& info) {
  // The path in a buffer of its own: no allocation per entry.
  char path[PATH_MAX];
  if (dir.size() + 1 + name.size() >= sizeof path) return false;
  size_t n = dir.size();
  std::memcpy(path, dir.data(), n);
  if (dir != "/") path[n++] = '/';
  std::memcpy(path + n, name.data(), name.size());
  path[n + name.size()] = 0;
  struct stat st {};
  if (stat(path, &st) != 0) return false;
  info = lnx::InfoOf(st);
  return true;
}

void EntriesInfo(const std::string& dir, const std::string_view* names, size_t count, FileInfo* infos,
                 bool* present) {
  // Relative to the directory, opened for this call only: shorter for the kernel than
  // whole paths; a large batch shared among the processors the tool may use.
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto statRange = [&](size_t from, size_t to) {
    char name[NAME_MAX + 1];
    for (size_t i = from; i < to; ++i) {
      if (fd < 0) {
        present[i] = EntryInfo(dir, names[i], infos[i]);
        continue;
      }
      const size_t n = std::min<size_t>(names[i].size(), NAME_MAX);
      std::memcpy(name, names[i].data(), n);
      name[n] = 0;
      struct stat st {};
      present[i] = fstatat(fd, name, &st, 0) == 0;
      if (present[i]) infos[i] = lnx::InfoOf(st);
    }
  };
  lnx::InParallel(count, statRange);
  if (fd >= 0) close(fd);
}

}  // namespace sys
