// What the parts of the Linux platform share with each other.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/emulation/system.h"
#include "platform/emulation/test_hooks.h"

namespace host {

// Host errors as a FAT disk would give them; device-level failures are critical errors.
sys::Status StatusOf(int error, bool write);

// What a stat of a host entry says, as the emulation needs it.
sys::FileInfo InfoOf(const struct stat& st);
sys::DirectoryVersion VersionOf(const struct stat& st);
std::string Join(const std::string& dir, const std::string& name);

// The standard streams and the terminal (host_console.cpp).
bool IsTerminal(int fd);
void RestoreTerminal();
// Safe in a signal handler: writes what output is held back, puts the terminal back.
void WritePendingOutput();
void RestoreTerminalNow();
void ResetConsole();

// Removes the files that creates made and that are still being written; safe to call
// from a signal handler (host_files.cpp).
void RemovePartialFiles();

// Write-behind of files being created (host_writes.cpp): the file's start, each DOS
// write, what is held written out (before any other call on the file; stop: and no more
// held after it), and the file's end (lost: bytes its writes were told were written never
// reached it).
void StartWriting(int fd, const struct stat& st, uint64_t expected);
sys::Status Write(int fd, const uint8_t* bytes, size_t count, size_t& done);
sys::Status Settle(int fd, bool stop);
sys::Status StopWriting(int fd, bool& lost);
void ResetWrites();

// Runs work(from, to) over [0, count): on several threads when the count is large and the
// tool may use more than one processor, else at once on this one (host_threads.cpp).
void InParallel(size_t count, const std::function<void(size_t, size_t)>& work);

// At the start of a tool: standard streams kept open, signals set up (host_platform.cpp).
void StartHost();

}  // namespace host
