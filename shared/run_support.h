// Steps that both runs take in the same way.
#pragma once

#include <cstdint>

#include "shared/bytes.h"

// Counts the files that match the pattern, sizes names to slots 0 to that count
// (12 spaces each, the pattern in slot 0), reads the names into it and gives the count.
// A device failure in either search, or either search not carried out, ends the tool
// with the fatal report.
int16_t ExpandPattern(const Str& pattern, StrList& names);

// After a search whose outcome the run takes as "found" or "not found": a device failure
// (the services' handler ran), or a search the system could not carry out (no free
// handle, no memory), is neither, and ends the tool with the fatal report that names it,
// before anything more is copied or deleted.
void EndOnDeviceFailure();

// Reads the members of a matched project file; a file that is no project file ends
// the run with its 12-character name and " does not appear to be a Velmora .MAK file".
void ReadProjectOrEnd(const Str& projectPath, const Str& matchName);

// The directory prefix of a pattern: up to and including its rightmost "\" or ":";
// a single backslash when that separator is the first character; else empty.
Str DirectoryPrefix(const Str& pattern);
