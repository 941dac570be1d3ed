// The DOS handle table: handles 0 to 4 as DOS opens them for a program (standard input,
// output and error, AUX and PRN), the rest for the files a program opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "abi/dos_abi.h"
#include "platform/emulation/system.h"

namespace emu {

constexpr int kMaxHandles = 20;  // DOS's default job file table
constexpr int kFirstFileHandle = 5;

enum class Device : uint8_t { None, Nul, Con };

// A file a create made, staged aside from its name until its close commits it there; the
// system keeps it by the handle's number (staged.h).
struct Placing {
  bool active = false;
  bool writeFailed = false;  // a write failed or came back short: the close sets it aside
  std::string dir, dos, name;  // where it goes; dos empty: a name no listing shows
  bool replaces = false;       // an existing file is replaced, whose identity this is:
  uint64_t oldVolume = 0, oldIndex = 0;
  uint64_t newVolume = 0, newIndex = 0;  // the new file's identity, as the system gives it
};

// The read-ahead's buffer lies on a page boundary: the kernel's copy into a buffer that
// lies a few bytes off one measured a fifth slower over a copy of large files (the heap
// gives 16-byte alignment, and which 16 bytes depends on every allocation before it).
constexpr std::align_val_t kAheadAlignment{4096};
struct AheadDelete {
  void operator()(uint8_t* bytes) const { ::operator delete[](bytes, kAheadAlignment); }
};

struct Handle {
  bool open = false;
  sys::Native native = sys::kNoNative;
  int access = dos::kOpenReadWrite;  // the access mode of the open (3Dh)
  Device device = Device::None;
  bool writeProtected = false;  // opened read-only because the file system is
  bool special = false;         // a FIFO: no file's data, and never waited on
  bool hasInfo = false;         // info holds what the open or create found
  sys::FileInfo info;
  // Files opened for reading are read ahead in large blocks, as DOS's own buffers
  // would: the tools read in 4096-byte blocks.
  std::unique_ptr<uint8_t[], AheadDelete> ahead;  // kReadAhead bytes once the first read needs them
  size_t aheadLength = 0;
  size_t aheadAt = 0;
  uint64_t readTo = 0;  // where the file's position is: the end of what was read ahead
  bool atEnd = false;   // a read of a plain file has reached its end: nothing more is there
  // Asked before the first read ahead of a file open for reading: the system guards it,
  // so that a write of bytes read from it can be a range of it (sys::Range).
  bool guardAsked = false;
  bool guarded = false;
  Placing placing;
  size_t Buffered() const { return aheadLength - aheadAt; }
};
constexpr size_t kReadAhead = 64 * 1024;

// nullptr for a handle that is not open.
Handle* GetHandle(uint16_t number);
Handle& HandleAt(int number);
// The lowest free file handle, or -1.
int FreeHandle();
// Closes the handle's file on the system and frees the handle, whatever the close says.
sys::Status Release(int number);
int CloseAllFiles();
int OpenFileCount();

}  // namespace emu
