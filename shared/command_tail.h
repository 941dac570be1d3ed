// The command tail as both tools read it.
#pragma once

#include "shared/bytes.h"

// Leading spaces skipped, up to the first CR or NUL, letters a to z in capitals,
// trailing spaces removed. Only the space character counts as a blank.
Str ReadCommandTail();
