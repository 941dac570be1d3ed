// What the parts of the host layer share with each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/host/host_test_api.h"
#include "platform/platform.h"

namespace host {

void Dispatch21(plat::Regs& r);
void WriteOutput(const uint8_t* bytes, size_t count);
void FlushOutput();
// At the start of a tool: standard streams kept open, signals set up.
void StartHost();
[[noreturn]] void Exit(uint8_t code);

int CloseAllFiles();
// Removes the files that creates made and that are still being written; safe to call
// from a signal handler.
void RemovePartialFiles();
int OpenFileCount();
int SameFileAs(uint16_t handle, const char* path);
bool FileKeyOf(const char* path, uint8_t* key, uint16_t& length);
plat::FarAddress ServicesHandler();
plat::FarAddress RuntimeHandler();
uint32_t CurrentVector();
void ResetDos();
void ArmFault(const hosttest::Fault& fault);
void ClearFaults();
void BeforeCall(uint8_t function, int nth, std::function<void()> action);
void StartTrace();
std::vector<uint16_t> Trace();
void SetDosMajor(uint8_t major);

}  // namespace host
