// One written form for every spelling of a fully qualified DOS path, so that two
// spellings of one file compare equal: what DOS's canonical name (function 60h) gives
// is not always canonical (DOSBox hands back "SUB." as typed), and DOS 2 has no such
// function at all. Pure code: the DOS program links it, and the host tests run it.
#pragma once

#include "abi/dos_abi.h"

namespace dosname {

constexpr int kCanonicalMax = dos::kCanonicalNameBuffer;

// Writes the canonical form of a path that starts with a drive ("C:\A\SUB.\M.FRM ")
// into out (kCanonicalMax bytes, NUL-terminated): letters a to z in capitals, "/" read
// as "\", repeated separators merged, "." dropped and ".." stepped back (never above
// the root), and each name cut to 8.3 as DOS cuts it, with the spaces after each part
// and a dot without an extension dropped. False when the result would not fit.
bool CanonicalForm(const char* path, char* out);

}  // namespace dosname
