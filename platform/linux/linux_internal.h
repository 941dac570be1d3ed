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

// A directory whose listing would take longer to read than trying the case spellings of
// a name in it (about 10,000 entries).
constexpr off_t kLargeDirectory = 256 * 1024;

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

// Directories the kernel keeps current (linux_watch.cpp). Whether dir and every directory
// above it are watched now; the same, setting any watch missing; a directory about to be
// opened for a read: the directories above it watched first; then the opened directory
// watched, checked to be the one at version (none when version.index is 0).
bool Watched(const std::string& dir);
// Whether the limit of open files leaves descriptors to hold beyond what a run could need
// itself (at least 64): the watches' two, a copy's directory (linux_watch.cpp).
bool ManyDescriptors();
bool WatchTo(const std::string& dir);
// The kind of file system (statfs's f_type) of the mount at a device, as asked of a file
// there: kept while the mounts are watched, since only a change of them (the next check's)
// can give that number to another file system.
long FileSystemOf(int fd, dev_t device);
// Whether a file system of that kind is one of the kernel's own local ones, which report
// every change and keep a file's times as set when it is linked or renamed.
bool KernelsOwn(long type);
bool WatchBeforeOpen(const std::string& dir);
bool WatchOpenedDirectory(const std::string& dir, int fd, const sys::DirectoryVersion& version);
// Walk steps out of a watched directory (by the name as written: the entry it found and
// what a stat of it said), and plain files' identities in one, kept until an event about
// their name, their directory or one above it, or a change of the mounts.
const struct stat* KeptStep(const std::string& dir, const std::string& written, std::string& name);
void KeepStep(const std::string& dir, const std::string& written, const std::string& name,
              const struct stat& st) noexcept;
bool KeptIdentity(const std::string& dir, const std::string& path, sys::FileInfo& info);
void KeepIdentity(const std::string& dir, const std::string& path, const sys::FileInfo& info) noexcept;
void ForgetIdentity(const std::string& path) noexcept;
// A name the tool has just changed in a directory that may be watched: a file linked at
// path (made: its kind and identity), or path removed (made null). Its event then needs no
// look where it can report nothing else (linux_events.cpp).
void NoteOwnChange(const std::string& path, const sys::FileInfo* made) noexcept;
// The watches removed before the process ends (Now: safe in a signal handler), and all
// forgotten (tests).
void EndWatches();
void EndWatchesNow();
void ResetWatches();
int WatchCount();  // how many directories are watched (tests)

// The standard streams and the terminal (linux_console.cpp).
bool IsTerminal(int fd);
void RestoreTerminal();
// Safe in a signal handler: puts the terminal back.
void RestoreTerminalNow();
// The write of the output and a signal (safe in a signal handler): a signal held back by
// sys::Lock, which ends a write of the output that waits for a reader; the handler's own
// write of what is held, which waits for a reader a bounded time only; standard output's
// flags as they were before either.
void SignalHeldBack();
void StartEndingOutput();
void RestoreOutputNow();

// What the write-behind holds of a file being created (linux_writes.cpp).
struct Writes {
  bool on = false;        // the file's writes go through the write-behind
  bool eligible = false;  // its file system keeps reserved space for the writes into it
  bool behind = false;    // writes are being held
  int64_t position = 0;   // where the next write lands
  int64_t reserved = 0;   // space is reserved up to here
  int64_t expected = 0;   // the size the file will likely reach
  size_t held = 0;
  // Every byte held is, at its offset, a byte just read from this guarded file, which the
  // write-out may then copy (-1: not every one); copies: ranges are taken, where the file
  // system clones them, until it refuses one.
  int source = -1;
  bool copies = false;
  bool lost = false;      // a write-out failed: the file holds less than its writes said
  std::unique_ptr<uint8_t[]> buffer;
};

// A staged file (linux_staged.cpp), one record per slot, from its stage to its commit or
// discard. Each is written aside: with no name at all where the file system makes unnamed
// files (O_TMPFILE), so that a crash leaves nothing behind, else under a temporary name in
// its directory that DOS cannot show (".X.FRM.prjdup-1a2b3c4d"), made exclusively, never
// through an existing name or a link. Its commit puts it under its name in one step. A
// signal handler reads what it needs to discard one (fd, inPlace, the identities, temp and
// target) only while the registry has its slot armed, and those do not change meanwhile.
struct Staged {
  int fd = -1;            // -1: the slot holds no staged file
  int dir = -1;           // its directory as the stage found it (O_PATH), where one could be had
  bool inPlace = false;   // written under its name: its directory cannot take a new name
  bool replaces = false;  // the name held a file at the stage, this one:
  dev_t oldDevice = 0;
  ino_t oldInode = 0;
  dev_t device = 0;       // the new file
  ino_t inode = 0;
  long fileSystem = -1;   // the kind of its file system, -1 where it could not be asked
  char temp[PATH_MAX];    // the temporary name while the file has one, else empty
  char target[PATH_MAX];
  Writes writes;
  bool timed = false;     // its times were set, to these (access, modification)
  timespec times[2] = {};
};

// The times just set on a file by its descriptor: a staged file's are set again after its
// commit where taking its name changed them (linux_staged.cpp).
void NoteTimes(int fd, const timespec times[2]);

// How a stage opens the file it writes, aside or (where it must) under its name.
constexpr int kOpenFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The signals the tool handles (linux_platform.cpp): held back inside sys::Lock, and
// blocked in every thread but the main one.
void HandledSignals(sigset_t& set);
// Whether a signal waits for the end of sys::Lock.
bool SignalWaiting();

// Write-behind of a staged file (linux_writes.cpp): the file's start (once its record
// holds its fd; expected: the size it will likely reach, 0 when not known), each DOS
// write, what is held written out (before any other call on the file; stop: and no more
// held after it), and the file's end (lost: bytes its writes were told were written never
// reached it).
void StartWriting(Staged& file, uint64_t expected);
sys::Status Write(Staged& file, const uint8_t* bytes, size_t count, size_t& done, const sys::Range* range);
sys::Status Settle(Staged& file, bool stop);
sys::Status StopWriting(Staged& file, bool& lost);
// Every staged record's writes forgotten, and what the stages remember of the run (tests).
void ResetWrites();
void ForgetSweeps();
// A write of all of count bytes but for a full disk, after which done is short.
sys::Status WriteWhole(int fd, const uint8_t* bytes, size_t count, size_t& done);
// The held bytes of a write-out whose every byte is one of w.source at the same offset
// (linux_ranges.cpp): copied from there by the file system while the guard shows the source
// unchanged, else written; true when all of them reached the file, else done says how many.
bool CopyHeld(int fd, Writes& w, size_t held, size_t& done);

// Permissions at a stage (linux_permissions.cpp): what a create in place would refuse of
// the name target names (old: what it holds; inPlace: it must be written in place, its
// directory taking no new file in its place); the owner and permissions of the file a new
// one replaces, given to it where the tool may; the write bits cleared, where the file
// system keeps them (st: as the file then is).
sys::Status MayCreate(const sys::Target& t, int dir, struct stat& old, bool& inPlace);
void TakeOver(int fd, const struct stat& old, struct stat& st);
void MakeReadOnly(int fd, struct stat& st);

// Temporary names (linux_leftovers.cpp). A commit over a name that holds a file links the
// new file at a temporary name beside it for the moment of the exchange; that name is
// made from the two files' identities, so that the next stage in the directory can prove a
// temporary that a kill left there its own (it and the file at its name are the two files
// of one commit) and remove it. A fresh random name otherwise (false: too long).
bool ProvenName(const char* target, dev_t device, ino_t one, ino_t other, char* out);
bool RandomName(const char* target, char* out);

// The commit (linux_commit.cpp): whether a name holds the file of that identity; its
// removal only while it does (safe in a signal handler); a staged file put under its name.
bool Holds(const char* name, dev_t device, ino_t inode);
void UnlinkIfHolds(const char* name, dev_t device, ino_t inode);
// The same in the directory open at dir (the last component of path), by path where dir is
// -1; the unlink gives its errno (0: done, or the name held another file or none).
bool HoldsIn(int dir, const char* path, dev_t device, ino_t inode);
int UnlinkIn(int dir, const char* path, dev_t device, ino_t inode);
bool Place(Staged& s);
// How unnamed files are linked, tried anew (a reset of the system).
void ResetLinking();
void SweepLeftovers(const std::string& dir);

// Runs work(from, to) over [0, count): on several threads when the count is large and the
// tool may use more than one processor, else at once on this one (linux_threads.cpp).
void InParallel(size_t count, const std::function<void(size_t, size_t)>& work);

// At the start of a tool: standard streams kept open, signals set up (linux_platform.cpp).
void StartHost();

}  // namespace lnx
