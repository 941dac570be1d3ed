// HEAP.COM, the DOSBox suite's helper: puts the DOS programs' heap (plat::Alloc and
// plat::Free, first fit in the free part of the segment) through what the tools need of
// it, and writes one line per check to standard output, "ok" or what went wrong:
// neighbouring free blocks merge into one that a larger request gets, a block in use
// between two free ones keeps them apart, and a heap filled and emptied again is one block.
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace {

void Put(const char* text) {
  uint16_t n = 0;
  while (text[n] != 0) ++n;
  plat::Regs r;
  r.ax = 0x4000;
  r.bx = 1;
  r.cx = n;
  r.ptr = text;
  plat::Int21(r);
}

void Report(const char* check, bool ok) {
  Put(check);
  Put(ok ? ": ok\r\n" : ": FAILED\r\n");
}

uint8_t* Take(size_t bytes, uint8_t fill) {
  auto* block = static_cast<uint8_t*>(plat::Alloc(bytes));
  if (block != nullptr) {
    for (size_t i = 0; i < bytes; ++i) block[i] = fill;
  }
  return block;
}

bool Holds(const uint8_t* block, size_t bytes, uint8_t fill) {
  if (block == nullptr) return false;
  for (size_t i = 0; i < bytes; ++i) {
    if (block[i] != fill) return false;
  }
  return true;
}

uint8_t* g_blocks[200];

}  // namespace

extern const char kToolModule[] = "HEAP";

void ToolMain() {
  // Two neighbours freed: a request for both of them gets the first one's place.
  {
    uint8_t* a = Take(1000, 1);
    uint8_t* b = Take(1000, 2);
    uint8_t* guard = Take(16, 3);
    plat::Free(a);
    plat::Free(b);
    uint8_t* both = Take(2000, 4);
    Report("two free neighbours merge", a != nullptr && b != nullptr && both == a && Holds(guard, 16, 3));
    plat::Free(both);
    plat::Free(guard);
  }
  // Three in a row, freed in another order.
  {
    uint8_t* a = Take(500, 1);
    uint8_t* b = Take(500, 2);
    uint8_t* c = Take(500, 3);
    uint8_t* guard = Take(16, 4);
    plat::Free(b);
    plat::Free(c);
    plat::Free(a);
    uint8_t* all = Take(1500, 5);
    Report("three free neighbours merge", all == a && Holds(guard, 16, 4));
    plat::Free(all);
    plat::Free(guard);
  }
  // A block in use between two free ones: nothing is merged across it, and it keeps its bytes.
  {
    uint8_t* a = Take(300, 1);
    uint8_t* used = Take(300, 2);
    uint8_t* c = Take(300, 3);
    uint8_t* guard = Take(16, 4);
    plat::Free(a);
    plat::Free(c);
    uint8_t* wide = Take(700, 5);
    Report("a block in use keeps free blocks apart",
           wide != nullptr && wide != a && wide != c && Holds(used, 300, 2) && Holds(guard, 16, 4));
    plat::Free(wide);
    plat::Free(used);
    plat::Free(guard);
  }
  // A merged block is split again for a smaller request, and the rest is still there.
  {
    uint8_t* a = Take(800, 1);
    uint8_t* b = Take(800, 2);
    uint8_t* guard = Take(16, 3);
    plat::Free(a);
    plat::Free(b);
    uint8_t* small = Take(100, 4);
    uint8_t* rest = Take(1400, 5);
    Report("a merged block is split again", small == a && rest != nullptr && rest > small && rest < guard &&
                                                Holds(small, 100, 4) && Holds(guard, 16, 3));
    plat::Free(small);
    plat::Free(rest);
    plat::Free(guard);
  }
  // The whole heap in blocks of 1000 bytes, freed from the first: one block again, which
  // a request for nearly all of it gets.
  {
    int n = 0;
    while (n < 200 && (g_blocks[n] = Take(1000, static_cast<uint8_t>(n))) != nullptr) ++n;
    bool kept = n > 10;
    for (int i = 0; i < n; ++i) kept = kept && Holds(g_blocks[i], 1000, static_cast<uint8_t>(i));
    for (int i = 0; i < n; ++i) plat::Free(g_blocks[i]);
    uint8_t* whole = Take(static_cast<size_t>(n) * 1000, 7);
    Report("a full heap emptied is one block", kept && whole == g_blocks[0]);
    plat::Free(whole);
  }
  plat::Regs r;
  r.ax = 0x4C00;
  plat::Int21(r);
}
