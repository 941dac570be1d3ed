#pragma once

#include "shared/bytes.h"

// The project file name or pattern, or a marker: "" (more than one word) or "1"
// (no file answers to it).
void ReadDeleteCommandLine(Str& SourcePattern);
