// What tests can ask of a platform that emulates DOS: faults on demand, a trace of the
// calls, the DOS version, the output, the end of the process and a look at open handles.
// The testing library answers it (only the tests link it, never the programs), through
// the hooks it installs in the emulation (platform/emulation/test_hooks.h) at its first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace emutest {

// What a test's exit hook throws, to stop a tool where it would end the process.
struct ToolEnded {
  int code;
};

enum class FaultKind {
  DosError,    // the call fails with DOS error `code` (59h then reports `extended`, or the code)
  Critical,    // the call raises critical error `code` (59h reports `extended`, or 13h + code)
  ShortWrite,  // a write (40h) writes only `code` bytes
  ShortRead,   // a read (3Fh) is asked for at most `code` bytes: it gives fewer than asked
};

struct Fault {
  uint8_t function;  // AH of the int 21h call
  int nth;           // the n-th such call from now, counting from 1
  FaultKind kind;
  uint16_t code;
  uint16_t extended = 0;
};

void ArmFault(const Fault& fault);
// Runs action just before the n-th call of function from now on (to change the disk
// between two calls of a service, as another program could).
void BeforeCall(uint8_t function, int nth, std::function<void()> action);
// Records AX of every int 21h call from now on.
void StartTrace();
std::vector<uint16_t> Trace();
void ClearFaults();
// The allocator fails from the n-th allocation from now on (0: never).
void FailAllocationsFrom(int nth);
// Whether the allocator has refused an allocation since FailAllocationsFrom armed it.
bool AllocationsFailed();
void SetDosVersion(uint8_t major);
// The clock that judges whether a directory has been left alone long enough for its
// listing to be kept runs this many seconds ahead: a directory changed just now then
// counts as long settled, as on a disk whose clock lags. ClockAheadBy takes nanoseconds (a
// negative offset puts the clock back), so that a test can put the clock at an exact
// distance from a directory's change.
void ClockAhead(int64_t seconds);
void ClockAheadBy(int64_t nanoseconds);
// The Linux system only, from here to WatchedDirectories.
// Writes to files being created: how many DOS writes were answered before their bytes
// reached the file (write-behind), and the n-th reservation of space from now on refused.
int HeldWrites();
void RefuseReservation(int nth);
// New files written under a temporary name until they are whole, as where the file system
// makes no unnamed files (false), or unnamed where it does (true, the default).
void UseUnnamedFiles(bool unnamed);
// Unnamed files linked to their names by their descriptors (true, the default), or through
// /proc/self/fd, as a kernel before 6.10 makes an unprivileged caller do (false).
void LinkUnnamedByDescriptor(bool by);
// The n-th write-out of held bytes from now on fails with this errno, before a byte of it
// reaches the file.
void FailWriteOut(int nth, int error);
// The n-th copy of held bytes from the file they were read from (a range) fails from now
// on with this errno, before it copies anything; and how many bytes were copied so.
void FailCopy(int nth, int error);
uint64_t CopiedBytes();
// Runs action just before each copy of a range from now on (nullptr: no more), as another
// program could change the source then.
void BeforeCopy(std::function<void()> action);
// Ranges taken on ext4 and tmpfs too, as on xfs, whose clones alone make them pay.
void CopyEverywhere(bool on);
// Every read of a file from now on gives at most this many bytes (0: as many as asked),
// as FUSE with direct I/O or a network file system may.
void CapReads(size_t bytes);
// Runs action(step) between the steps of every stage and commit over a name from now on (0:
// a create's stage is about to look at the name, on Linux; 1: the new file has its
// temporary name; 2: the names just exchanged, or about to be renamed over;
// 3: what came back is not the earlier file, and the names are about to be exchanged back;
// 4: a failed copy's stage is about to be discarded, the earlier file with it),
// as another program or a kill could come between them (nullptr: no more).
void AtCommitSteps(std::function<void(int step)> action);
// Directories watched where the kernel can report their changes (true, the default), or
// never (false: listings kept by the rule of time alone, as on FUSE or NFS). Asked when a
// run first takes a path after a reset.
void UseWatches(bool watches);
// How many directories are watched now.
int WatchedDirectories();

// Output to handle 1 goes to *sink instead of standard output (nullptr: back to it).
void CaptureOutput(std::string* sink);
// Runs action each time the system has just taken a piece of the output held back (nullptr:
// no more), as a signal could land then.
void AfterOutputWritten(std::function<void()> action);
// Called instead of ending the process at function 4Ch (it must not return).
void SetExitHook(void (*hook)(int code));
void SetCommandTail(const std::string& tail);

int OpenFileHandles();
uint32_t CriticalVector();
// Forgets everything: handles, searches, caches, faults, vector and DTA (the DOS version,
// the command tail, the output capture and the exit hook stay).
void Reset();

}  // namespace emutest
