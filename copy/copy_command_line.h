#pragma once

#include "shared/bytes.h"

// Hands back the source pattern and the destination directory, or a rejection: an
// empty SourcePattern (the source is at fault) or an empty DestDir (the destination).
void ReadCopyCommandLine(Str& SourcePattern, Str& DestDir);
