#pragma once

#include <cstdint>

#include "shared/bytes.h"

constexpr int kCopyBlock = 4096;

// Copies SourcePath to DestPath in blocks of CopyBuffer's length (more than 64),
// giving the copy the source's date and time. The outcome is ErrorCode; CopyStage
// says how far it got: 0 buffer refused, 1 at the source, 2 from the destination on.
void CopyOneFile(const Str& SourcePath, const Str& DestPath, Str& CopyBuffer,
                 int16_t& CopyStage);
