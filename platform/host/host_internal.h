// What the parts of the Linux platform share with each other.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/emulation/system.h"

namespace host {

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
void SetCapture(std::string* sink);
void ResetConsole();

// Removes the files that creates made and that are still being written; safe to call
// from a signal handler (host_files.cpp).
void RemovePartialFiles();

// At the start of a tool: standard streams kept open, signals set up (host_platform.cpp).
void StartHost();
void SetCommandTail(const std::string& tail);

}  // namespace host
