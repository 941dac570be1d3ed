// What the parts of the Linux platform share with each other.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/emulation/system.h"
#include "platform/emulation/test_hooks.h"

namespace lnx {

inline int Fd(sys::Native native) { return static_cast<int>(native); }

// Host errors as a FAT disk would give them; device-level failures are critical errors
// (linux_errors.cpp).
sys::Status StatusOf(int error, bool write);
// A look at the file system that failed for want of the system's resources (no descriptor,
// no kernel memory) is no answer: throws sys::LookFailed for such an error, else returns.
void NoAnswerWithout(int error);

// What a stat of a host entry says, as the emulation needs it (linux_paths.cpp).
sys::FileInfo InfoOf(const struct stat& st);
sys::DirectoryVersion VersionOf(const struct stat& st);
std::string Join(const std::string& dir, const std::string& name);

// The standard streams and the terminal (linux_console.cpp).
bool IsTerminal(int fd);
void RestoreTerminal();
// Safe in a signal handler: puts the terminal back.
void RestoreTerminalNow();

// What the write-behind holds of a file being created (linux_writes.cpp).
struct Writes {
  bool on = false;        // the file's writes go through the write-behind
  bool eligible = false;  // its file system keeps reserved space for the writes into it
  bool behind = false;    // writes are being held
  int64_t position = 0;   // where the next write lands
  int64_t reserved = 0;   // space is reserved up to here
  int64_t expected = 0;   // the size the file will likely reach
  size_t held = 0;
  bool lost = false;      // a write-out failed: the file holds less than its writes said
  std::unique_ptr<uint8_t[]> buffer;
};

// A file that a create made, one record per DOS handle (linux_staged.cpp), until it has
// taken its name. Each is written aside: with no name at all where the file system makes
// unnamed files (O_TMPFILE), so that a crash leaves nothing behind, else under a temporary
// name in its directory that DOS cannot show (".X.FRM.prjdup-1a2b3c4d"), made exclusively,
// never through an existing name or a link. A close puts it under its name in one step.
// Plain memory, since a signal handler may read it at any moment (all but its writes).
struct Writing {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  bool inPlace = false;   // written under its name: its directory cannot take a new name
  bool replaces = false;  // the name holds a file, this one:
  dev_t oldDevice = 0;
  ino_t oldInode = 0;
  char temp[PATH_MAX];    // the temporary name while the file has one, else empty
  char target[PATH_MAX];
  Writes writes;
};
// The record of a DOS handle (one out of range has one that nothing else uses).
Writing& Slot(int handle);

// How a create opens the file it writes, aside or (where it must) under its name.
constexpr int kOpenFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// The file a create writes into, aside from its name; -1 with errno when there is none.
int OpenAside(const sys::Target& t, Writing& w);
// A record cleared, its file neither closed nor removed.
void Forget(Writing& w);

// Removes the files that creates made and that are still being written; safe to call
// from a signal handler (linux_staged.cpp).
void RemovePartialFiles();

// Write-behind of files being created (linux_writes.cpp): the file's start (once its
// record holds its fd), each DOS write, what is held written out (before any other call on
// the file; stop: and no more held after it), and the file's end (lost: bytes its writes
// were told were written never reached it).
void StartWriting(Writing& file);
sys::Status Write(int fd, const uint8_t* bytes, size_t count, size_t& done);
sys::Status Settle(int fd, bool stop);
sys::Status StopWriting(int fd, bool& lost);
void ResetWrites();

// Runs work(from, to) over [0, count): on several threads when the count is large and the
// tool may use more than one processor, else at once on this one (linux_threads.cpp).
void InParallel(size_t count, const std::function<void(size_t, size_t)>& work);

// At the start of a tool: standard streams kept open, signals set up (linux_platform.cpp).
void StartHost();

}  // namespace lnx
