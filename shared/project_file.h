// The project file reader: checks a .MAK file and collects its member names.
#pragma once

#include <cstdint>

#include "shared/bytes.h"

constexpr int32_t kMaxProjectFileSize = 30000;
constexpr int kProjectSlots = 50;

// Slots 1 to MemberCount hold the names of the latest project file read; the list
// grows past slot 50 when a project names more members.
extern StrList ProjectMembers;
extern int16_t MemberCount;

// Returns with NotProjectFlag 0 (members read) or 1 (not a project file), or ends
// the tool: "Invalid Velmora .Mak File" (exit code 0) or the fatal error report.
void ReadProjectFile(const Str& path, int16_t& NotProjectFlag);
