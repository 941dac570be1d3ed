// The one way tests reach into the emulation and the system under it: a pointer that the
// programs leave null and the testing library (platform/testing/) sets. Each place that a
// test can steer asks it, and does nothing else while it is null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace emu {

class TestHooks {
 public:
  // Before each int 21h call: true when the hooks have answered it themselves (a fault).
  virtual bool BeforeCall(plat::Regs& r) = 0;
  // How many of the wanted bytes a DOS write to a file writes (fewer: a full disk).
  virtual size_t WriteLength(size_t wanted) = 0;
  // Output to standard output: true when the hooks took it instead. TakesOutput is asked
  // in a signal handler, so it only reads.
  virtual bool TakeOutput(const uint8_t* bytes, size_t count) = 0;
  virtual bool TakesOutput() const = 0;
  // Just after the system took a piece of the output held back.
  virtual void OutputWritten() = 0;
  // 4Ch, once the system has put back what it changed: may end the tool its own way.
  virtual void BeforeExit(int code) = 0;
  // True when this allocation is to fail.
  virtual bool RefuseAllocation() = 0;

  // Asked by the Linux system only.
  // True when this reservation of space is to be refused.
  virtual bool RefuseReservation() = 0;
  // True when this write-out of held bytes is to fail, with error as its errno.
  virtual bool FailWriteOut(int& error) = 0;
  // A DOS write answered before its bytes reached the file.
  virtual void NoteHeldWrite() = 0;
  // Just before held bytes are copied from the file they were read from; true when this
  // copy is to fail, with error as its errno; then how many bytes
  // such a copy put in the file.
  virtual void BeforeCopy() = 0;
  // Whether ranges are taken on every file system of the write-behind, not only where the
  // file system clones them.
  virtual bool CopyEverywhere() = 0;
  virtual bool FailCopy(int& error) = 0;
  virtual void NoteCopied(size_t bytes) = 0;
  // Whether new files may be made unnamed, where the file system can.
  virtual bool UnnamedFiles() = 0;
  // Whether an unnamed file may be linked by its descriptor (false: through /proc, as on a
  // kernel that lets only a privileged caller do so).
  virtual bool LinkByDescriptor() = 0;
  // How many of the wanted bytes one read of a file asks for.
  virtual size_t ReadLength(size_t wanted) = 0;
  // Between two steps of a stage and its commit over a name (0: the stage is about to look
  // at the name; 1: the new file has its temporary name; 2:
  // the names are exchanged, or about to be renamed over; 3: what came back is not the
  // earlier file, and the names are about to be exchanged back; 4: a failed copy's stage is
  // about to be discarded, the earlier file with it).
  virtual void CommitStep(int step) = 0;
  // How far ahead of the system's clock the clock that judges a directory settled runs, in
  // nanoseconds.
  virtual int64_t ClockAhead() = 0;
  // Whether directories may be watched (false: the time rule everywhere, as where the
  // kernel cannot report changes).
  virtual bool UseWatches() = 0;

 protected:
  ~TestHooks() = default;
};

// Null in the programs (dispatch.cpp).
extern TestHooks* g_testHooks;

}  // namespace emu
