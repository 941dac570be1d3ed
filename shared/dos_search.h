// Paths for DOS and the directory-search services.
#pragma once

#include <cstdint>

#include "abi/dos_abi.h"
#include "shared/bytes.h"

constexpr int kMaxPathLength = 64;
constexpr int16_t kMaxMatches = 32767;  // CountMatches counts no further
// Files, read-only, hidden, system and archive ones: no directories, no volume label.
constexpr uint16_t kSearchAttributes =
    dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive;

extern char PathBuffer[kMaxPathLength + 1];
// The fatal error number of the last search service's search that the system could not
// carry out (no free handle, no memory: FatalNumberOfResourceFailure), 0 when none was
// stopped so. Such a search found neither a match nor the absence of one.
extern int16_t SearchNotCarriedOut;
extern dos::FindData FindArea;

// The path in PathBuffer, NUL-terminated; false (reason code 19) when the string
// is empty or longer than 64 characters.
[[nodiscard]] bool StringToPath(const Str& text);

int16_t FileExists(const Str& path);
int16_t CountMatches(const Str& pattern);
// Fills slots 1, 2, ... of names with the files that match the pattern in slot 0;
// it writes no slot beyond names.Upper().
void ReadMatchNames(StrList& names);
