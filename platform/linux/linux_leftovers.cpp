// Temporary names beside a staged file's name, and the removal of those that a killed
// commit left behind and that can be proved its own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "platform/linux/linux_internal.h"

namespace lnx {
namespace {

constexpr char kTempMark[] = ".prjdup-";
constexpr size_t kDigits = 8;

// The directories swept in this run: a leftover comes from an earlier run.
std::set<std::string> g_swept;

// A dot, the name, the mark and 8 hexadecimal digits, beside target.
bool TempName(const char* target, uint32_t digits, char* out) {
  const char* slash = strrchr(target, '/');
  const int dirLength = slash == nullptr ? 0 : static_cast<int>(slash - target + 1);
  const int n = snprintf(out, PATH_MAX, "%.*s.%s%s%08x", dirLength, target, target + dirLength, kTempMark,
                         static_cast<unsigned>(digits));
  return n > 0 && n < PATH_MAX;
}

uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9u;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// The digits of the pair of files of one commit, in either order.
uint32_t PairDigits(dev_t device, ino_t one, ino_t other) {
  const uint64_t low = one < other ? one : other;
  const uint64_t high = one < other ? other : one;
  const uint64_t h = Mix(Mix(Mix(static_cast<uint64_t>(device)) ^ low) ^ high);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

bool IsHexDigits(const char* p) {
  for (size_t i = 0; i < kDigits; ++i) {
    if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f'))) return false;
  }
  return p[kDigits] == 0;
}

}  // namespace

bool ProvenName(const char* target, dev_t device, ino_t one, ino_t other, char* out) {
  return TempName(target, PairDigits(device, one, other), out);
}

// From a random start once per process (the names are taken exclusively, so a guessed one
// only costs another try).
bool RandomName(const char* target, char* out) {
  static uint32_t next = [] {
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed) {
      seed = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr));
    }
    return seed;
  }();
  const uint32_t random = next;
  next = next * 1664525u + 1013904223u;
  return TempName(target, random, out);
}

// Opens a temporary to be removed, checked to be the file a look at its name found;
// -1 when it cannot be (a file of no permissions, one put there since).
int OpenFound(int dir, const char* name, const struct stat& found) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = openat(dir, name, O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) fd = openat(dir, name, O_WRONLY | kFlags);
  if (fd < 0) return -1;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || opened.st_dev != found.st_dev || opened.st_ino != found.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

// A kill between the link of a new file at its temporary name and the end of the commit
// leaves that name holding one of the commit's two files (the new one before the exchange,
// the old one after it) while its name holds the other. Such a temporary is removed: a
// plain file of the tool's user, with no other name, whose digits are those of it and the
// plain file at its name, and which no live commit holds. Nothing else is touched: a file
// whose digits do not match is no proof, a random name (a file written under a temporary
// name from the start) proves nothing, and a file with another name is a user's.
//
// A live commit (another run's, into the same directory) holds its new file locked from
// before its temporary name is given until the end: that temporary goes only while this
// sweep holds the file's lock, so never while the commit runs. After the exchange the
// temporary holds the earlier file, which the commit no longer needs and does not hold:
// it may go then, and the commit takes it as gone.
void SweepLeftovers(const std::string& dir) {
  if (g_swept.count(dir) != 0) return;
  try {
    g_swept.insert(dir);
  } catch (...) {
    return;  // no memory: the sweep is a kindness, not a duty
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  const int fd = dirfd(d);
  // Not in a large directory, whose reading would cost each run more than the copies.
  struct stat self {};
  if (fstat(fd, &self) != 0 || self.st_size > kLargeDirectory) {
    closedir(d);
    return;
  }
  const uid_t me = geteuid();
  const size_t markLength = sizeof kTempMark - 1;
  while (const dirent* e = readdir(d)) {
    const char* name = e->d_name;
    const size_t length = strlen(name);
    if (name[0] != '.' || length < 2 + markLength + kDigits) continue;
    const char* mark = name + length - kDigits - markLength;
    if (memcmp(mark, kTempMark, markLength) != 0 || !IsHexDigits(mark + markLength)) continue;
    char target[NAME_MAX + 1];
    const size_t targetLength = static_cast<size_t>(mark - name - 1);
    memcpy(target, name + 1, targetLength);
    target[targetLength] = 0;
    struct stat temp {}, there {};
    if (fstatat(fd, name, &temp, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(temp.st_mode) || temp.st_uid != me ||
        temp.st_nlink != 1) {
      continue;
    }
    if (fstatat(fd, target, &there, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(there.st_mode)) continue;
    if (temp.st_dev != there.st_dev) continue;
    char digits[kDigits + 1];
    snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(PairDigits(temp.st_dev, temp.st_ino, there.st_ino)));
    if (memcmp(digits, mark + markLength, kDigits) != 0) continue;
    const int candidate = OpenFound(fd, name, temp);
    if (candidate < 0) continue;
    struct stat now {};
    if (flock(candidate, LOCK_EX | LOCK_NB) == 0 && fstatat(fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == temp.st_dev && now.st_ino == temp.st_ino) {
      (void)unlinkat(fd, name, 0);  // a failure leaves it, as before
    }
    close(candidate);  // and the lock with it
  }
  closedir(d);
}

void ForgetSweeps() { g_swept.clear(); }

}  // namespace lnx
