// What a system under the DOS emulation provides: the emulation keeps DOS's rules (the
// handle table, device names, access modes, error codes, searches, the walk over a path)
// and asks the system only for what is its own: each step of a path over its file system,
// the file calls, directory listings, local time, the standard streams. platform/linux/
// implements it on Linux and platform/win32/ on Windows; the build links exactly one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/emulation/dos_names.h"
#include "platform/emulation/dos_time.h"

namespace emu {
struct Listing;
}

namespace sys {

// A file descriptor on Linux, a HANDLE on Windows.
using Native = intptr_t;
constexpr Native kNoNative = -1;

// A moment as the system keeps it, to the nanosecond, in UTC.
struct ExactTime {
  int64_t seconds = 0;  // since 1970-01-01
  uint32_t nanoseconds = 0;
};

// What the emulation needs to know of a file.
struct FileInfo {
  enum class Kind : uint8_t { File, Directory, Fifo, Socket, Device, Other };
  Kind kind = Kind::Other;
  bool readOnly = false;
  bool hidden = false;
  bool system = false;
  uint64_t size = 0;
  ExactTime modified;
  // Its last access, where the system gives a copy the source's (Linux, as cp -p does).
  ExactTime accessed;
  uint64_t volume = 0, index = 0;  // the file's identity: equal pairs, one file
};

// What a system call came to in DOS's terms: done, a DOS error code, or a device
// failure with its critical-error code (which goes through the installed int 24h handler).
struct [[nodiscard]] Status {
  uint16_t error = 0;     // DOS error code; 0 = none
  int16_t critical = -1;  // critical-error code 0 to 12; -1 = none
  uint16_t extended = 0;  // what 59h then reports, when it is not the error code itself
  bool Ok() const { return error == 0 && critical < 0; }
  static Status Error(uint16_t code, uint16_t extended = 0) { return Status{code, -1, extended}; }
  static Status Critical(int16_t code) { return Status{0, code, 0}; }
};

// A look at the file system that the system could not carry out for want of its own
// resources (no descriptor left, no memory): no answer that a name is there or not. The
// system throws it from a step of a path's walk or from a listing's read, and the DOS call
// fails with its error code (too many open files, insufficient memory), as it fails when
// the emulation's own memory runs out.
struct LookFailed {
  uint16_t error;
};

// The DOS calls that take a path, which answer a malformed or missing path differently.
// OpenToRead is an open for reading, which wants no details of the file before the open
// (it takes them from the open file); every other call wants them.
enum class Call { Open, OpenToRead, Create, Delete, Attributes, Find };

// A directory listing's version: which directory it is (volume and index, where the system
// has them) and when its entries, and anything else of it, last changed. A change that
// userspace makes to a directory always moves its change time, even where the modification
// time is put back; it may leave both as they were only when it falls within the file
// system's time resolution of the change before it (see Settled).
struct DirectoryVersion {
  uint64_t volume = 0, index = 0;
  ExactTime modified, changed;
  bool operator==(const DirectoryVersion& o) const {
    return volume == o.volume && index == o.index && modified.seconds == o.modified.seconds &&
           modified.nanoseconds == o.modified.nanoseconds && changed.seconds == o.changed.seconds &&
           changed.nanoseconds == o.changed.nanoseconds;
  }
  bool operator!=(const DirectoryVersion& o) const { return !(*this == o); }
};

// A DOS path resolved over the system's file system.
struct Target {
  std::string dir;       // the system directory that holds the last component
  emu::Component last;   // the last component (kind Name), when there is one
  bool hasLast = false;  // false: the path names a directory itself
  bool exists = false;
  std::string path;      // the existing entry, or where a new file goes
  std::string name;      // its name in dir
  // What the existing entry is: all of it when infoKnown (from the system itself), else
  // only the kind its directory says it has; never an identity a listing gave.
  FileInfo info;
  bool infoKnown = false;
  bool dirKnown = false;  // dirVersion is the version of dir as the resolution found it
  DirectoryVersion dirVersion;
};

// A DOS path is walked by the emulation (path_walk.cpp) over these steps of the system.
// Where the walk stands: a directory, by the system's path for it, and what the system said
// of it when it last looked.
struct Place {
  std::string path;
  bool known = false;      // it is a directory, and info and version are the system's answer
  bool unchecked = false;  // a name on the way was taken as written: look before the last
  FileInfo info;
  DirectoryVersion version;
};
// The start of a path: the root or the current directory of its drive; false when there is
// no such drive (or the drive's current directory is no place a DOS path can name). Only the
// path's drive and whether it is absolute are read: the walk gives the components after.
bool Begin(const emu::DosPath& path, Place& place);
// "..": the directory above; false at the root of the drive.
bool Up(Place& place);
// Into the directory that a name (not malformed, no wildcard) names in place; false when it
// names nothing there, or something that is no directory.
bool Into(Place& place, const emu::Component& name);
// Whether place is a directory: a look at it, unless one was taken already.
bool Look(Place& place);
// The entry the last component names in place, into target (exists, name, path and what
// is known of it); where it names nothing, the name and path a new file would take.
// wantInfo: the call wants the entry's details (an open for reading takes them itself).
void Find(Place& place, const emu::Component& name, bool wantInfo, Target& target);
// The kind and identity of a resolved, existing entry, as the system gives them for its
// path now (links followed, mounts crossed), or as it gave them before while it can tell
// the name has not changed since (the rest of info may then be older); false when it cannot.
bool Identify(const Target& target, FileInfo& info);

// The file calls. An open gives what the file is.
Status OpenFile(const Target& target, int access, Native& native, bool& writeProtected,
                FileInfo& info);
Status CloseFile(Native native);

// A staged file: what a create writes, aside from its name, which keeps what it held (the
// earlier file, or nothing) until the commit puts the new file there in one step. Each is
// kept by the slot the emulation gives it (the number of its DOS handle), from the stage
// to its commit or discard, and a signal (or an interruption on a thread of its own)
// discards those not yet committed (emulation/staged.h).
constexpr int kStagedSlots = 20;
// The new file for target; its answers are those of a create in place: a link, a
// read-only file or anything but a plain file is refused. expected: the size it will
// likely reach (0: not known), for a system that holds writes back.
Status Stage(const Target& target, uint16_t attributes, uint64_t expected, int slot, Native& native,
             FileInfo& info);
// Bytes of a write that are, at the same offset (at), the bytes just read from a file that
// the system guards (GuardSource): a system may have its file system copy them from there
// instead, while it can show that the file has not changed since they were read.
struct Range {
  Native source = kNoNative;
  uint64_t at = 0;
};
// A write to it (a full disk is no failure: done is then short of count); range: where
// its bytes were read from, or nullptr.
Status WriteStaged(int slot, const uint8_t* bytes, size_t count, size_t& done, const Range* range);
// What its writes hold back, written out, before any other call on the file (stop: and
// nothing is held after it).
Status SettleStaged(int slot, bool stop);
// The end of its writes: written out and closed for the program, kept for the commit or
// the discard. kept false: it holds less than its writes were told, and is discarded.
Status CloseStaged(int slot, bool& kept);
// Under its name, only while the name holds what it held at the stage (or nothing any
// more); placed false: it is discarded, and the name keeps what it holds.
Status CommitStaged(int slot, bool& placed);
// Removes only what the stage made. withTarget: the name goes too, but only while it holds
// the file it held at the stage (or, written in place, this one).
Status DiscardStaged(int slot, bool withTarget);
// From a signal handler (Linux) or under the interruption's lock (Windows): discards the
// staged file of slot at once, the process being about to end.
void DiscardStagedNow(int slot);

Status ReadFile(Native native, uint8_t* bytes, size_t count, size_t& got);
// Before the first read of a file open for reading: true when the system can tell, until
// the file is closed, whether anything may have changed it since (what a Range needs).
bool GuardSource(Native native);
// A full disk is no failure: done is then short of count.
Status WriteFile(Native native, const uint8_t* bytes, size_t count, size_t& done);
Status TruncateFile(Native native);  // at the current position
Status SeekFile(Native native, int64_t offset, int origin, int64_t& position);
Status DeleteFile(const Target& target);
Status FileTimeOf(Native native, ExactTime& time);
// The file's modification time; accessed: its access time too (nullptr: not known, and the
// system gives what it gives a copy without one).
Status SetFileTime(Native native, const ExactTime& modified, const ExactTime* accessed);
// Device information (4400h) of a handle the emulation has no device of its own for; info
// is what its open gave, or nullptr for a standard stream.
uint16_t DeviceInformation(Native native, const FileInfo* info);

// Directory listings: the present version of a directory (false: no such directory), all
// its entries that DOS could show (Listing::Add).
bool VersionOf(const std::string& dir, DirectoryVersion& version);
// The clock the system stamps a directory's changes with, now: a change after this reading
// is stamped no earlier (emu::Settled judges a version by it). False when it cannot be read.
bool ChangeClock(ExactTime& now);
// A read is of the directory at the listing's version; the system sets listing.watched
// when it will report every change to the directory from the read on.
bool ReadDirectory(const std::string& dir, emu::Listing& listing);
// The details of many entries of one directory at once; present[i] false where an entry
// is gone (or cannot be asked).
void EntriesInfo(const std::string& dir, const std::string_view* names, size_t count, FileInfo* infos,
                 bool* present);

// What other programs changed since the last look, taken from the system where it reports
// changes (watched directories, the mounts) and applied to what is kept: called at the
// first call that takes a path in each file step (path_walk.cpp).
void CatchUp();

// Local time.
emu::CalendarTime LocalTimeOf(const ExactTime& time);
ExactTime FromLocalTime(const emu::CalendarTime& when);

// The standard streams' system objects.
Native StandardStream(int handle);
// Output to standard output, which the emulation holds back (output.cpp) and gives the
// system in pieces of at most kMostOutput bytes: the system's own write of a piece gives
// how many of its bytes it took (one that writes characters keeps the bytes of one not yet
// whole for the next piece; a failed write is ignored, as the console writer wants). On
// Linux it is safe in a signal handler.
constexpr size_t kMostOutput = 8192;
size_t PutOutput(const char* bytes, size_t count);
// Whether standard output shows each piece as it comes (a terminal, a console): then each
// line goes out as it ends.
bool ShowsOutputAtOnce();
// The lock between the tool and an interruption around what the interruption reads (the
// output held back, the staged files); it nests. Where an interruption is a signal, whose
// handler runs in place of the tool at any instruction, a signal inside it waits for its
// end; where it runs on a thread of its own (a Windows console control event), it is a
// lock. Cheap enough to be taken for each byte written.
void Lock();
void Unlock();
// The lock held for as long as one lives.
struct Locked {
  Locked() { Lock(); }
  ~Locked() { Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// The keyboard and the screen, for int 16h and 10h: whether a key typed ahead is waiting
// (a system that throws such keys away itself says no), the next key as int 16h 00h gives
// it (scan code and character), and the console's width in columns.
bool KeyWaiting();
uint16_t ReadKey();
unsigned ConsoleColumns();

// The end of the process (emu::EndProcess): the console (or terminal) as it was before the
// tool changed it, then the exit.
void RestoreConsole();
[[noreturn]] void Exit(uint8_t code);

// After the emulation is reset (tests): the system takes its current directory anew and
// forgets what it kept of earlier calls.
void ResetSystem();

}  // namespace sys
