#pragma once

#include <cstdint>

#include "shared/bytes.h"

// Deletes one file; the outcome is ErrorCode.
void DeleteOneFile(const Str& path);

// Waits for one fresh key: its character code, or its scan code negated when it
// has no character code. Keys typed ahead are thrown away first.
int16_t ReadKey();
