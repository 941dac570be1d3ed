// HARNESS.COM, the DOSBox suite's helper: runs a program with scripted keys and an
// injected critical error, and ends with the program's exit code.
//
//   HARNESS keys faults program [arguments]
//
// keys:   "-", or keys as the BIOS gives them (AX in hex: 1579 is y, 3B00 is F1),
//         separated by commas; a key marked "!" is typed ahead of the prompt.
// faults: "-", or any of, separated by commas: "v2" (report DOS 2.00 from 30h),
//         FF:N:CC[:EEEE]: the N-th call of int 21h function FF raises critical error
//         CC (hex), 59h inside the handler then giving EEEE (hex; else 13h + CC);
//         FF:N:ECC: the N-th call of function FF fails with DOS error code CC (hex),
//         carry set, as DOS answers a call it refuses;
//         "cpu86", "cpu286" or "cpu386": the program runs traced, and PUSHF shows the
//         flags as an 8086, a 286 or (unchanged) this 386 has them; "mem:PPPP": only
//         PPPP paragraphs (hex) of free memory are left for the program (and its copy of
//         the environment).
#include <cstdint>

#include "platform/platform.h"

extern "C" {
void harness_int16();
void harness_int21();
void harness_int01();
// Arguments on the stack.
__attribute__((regparm(0))) uint32_t harness_exec(const char* path, void* block);
__attribute__((regparm(0))) uint32_t harness_trace_exec(const char* path, void* block);
extern uint32_t harness_old16, harness_old21;
extern uint16_t harness_keys[32];
extern uint8_t harness_typed_ahead[32];
extern uint16_t harness_key_count, harness_fault_left, harness_extended;
extern uint8_t harness_fault_function, harness_fault_code, harness_fault_plain, harness_dos2, harness_cpu;
}

namespace {

struct Word {
  const uint8_t* at;
  int length;
};

int Hex(const uint8_t* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const uint8_t c = p[i] | 0x20;
    v = v * 16 + (c >= 'a' ? c - 'a' + 10 : c - '0');
  }
  return v;
}

int Decimal(const uint8_t* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

bool Is(const uint8_t* p, int n, const char* word) {
  int i = 0;
  for (; i < n && word[i] != 0; ++i) {
    if ((p[i] | 0x20) != word[i]) return false;
  }
  return i == n && word[i] == 0;
}

uint16_t g_memory = 0;  // paragraphs left free for the program; 0: all there is

void ParseKeys(Word w) {
  if (w.length == 1 && w.at[0] == '-') return;
  for (int i = 0; i < w.length && harness_key_count < 32;) {
    const bool ahead = w.at[i] == '!';
    if (ahead) ++i;
    harness_typed_ahead[harness_key_count] = ahead ? 1 : 0;
    harness_keys[harness_key_count++] = static_cast<uint16_t>(Hex(w.at + i, 4));
    i += 5;  // four digits and the comma
  }
}

void ParseFaults(Word w) {
  if (w.length == 1 && w.at[0] == '-') return;
  for (int i = 0; i < w.length;) {
    int end = i;
    while (end < w.length && w.at[end] != ',') ++end;
    const uint8_t* f = w.at + i;
    const int n = end - i;
    if (n == 2 && (f[0] | 0x20) == 'v' && f[1] == '2') {
      harness_dos2 = 1;
    } else if (Is(f, n, "cpu86")) {
      harness_cpu = 1;
    } else if (Is(f, n, "cpu286")) {
      harness_cpu = 2;
    } else if (Is(f, n, "cpu386")) {
      harness_cpu = 3;
    } else if (n == 8 && Is(f, 4, "mem:")) {
      g_memory = static_cast<uint16_t>(Hex(f + 4, 4));
    } else if (n >= 7) {
      harness_fault_function = static_cast<uint8_t>(Hex(f, 2));
      int j = 3;
      int k = j;
      while (k < n && f[k] != ':') ++k;
      harness_fault_left = static_cast<uint16_t>(Decimal(f + j, k - j));
      if ((f[k + 1] | 0x20) == 'e') {
        harness_fault_plain = 1;
        ++k;
      }
      harness_fault_code = static_cast<uint8_t>(Hex(f + k + 1, 2));
      harness_extended = static_cast<uint16_t>(
          k + 4 < n ? Hex(f + k + 4, n - (k + 4)) : 0x13 + harness_fault_code);
    }
    i = end + 1;
  }
}

uint32_t GetVector(uint8_t number) {
  plat::Regs r;
  r.ax = static_cast<uint16_t>(0x3500 | number);
  plat::Int21(r);
  return (static_cast<uint32_t>(r.es) << 16) | r.bx;
}

void SetVector(uint8_t number, uint32_t handler) {
  plat::Regs r;
  r.ax = static_cast<uint16_t>(0x2500 | number);
  r.ds = static_cast<uint16_t>(handler >> 16);
  r.dx = static_cast<uint16_t>(handler);
  plat::Int21(r);
}

uint32_t Here(void (*f)()) { return plat::CodeAddress(reinterpret_cast<const void*>(f)); }

struct ExecBlock {
  uint16_t environment;
  uint16_t tailOffset, tailSegment;
  uint16_t fcb1Offset, fcb1Segment;
  uint16_t fcb2Offset, fcb2Segment;
  uint16_t sp, ss, ip, cs;  // where a program loaded by 4B01h starts
} __attribute__((packed));

// Takes every free block of memory, then gives back the last `paragraphs` paragraphs of
// the largest (and one for the header DOS puts before them): the only memory left to load
// a program into.
void LeaveMemory(uint16_t paragraphs) {
  uint16_t largest = 0, largestSize = 0;
  for (;;) {
    plat::Regs r;
    r.ax = 0x4800;
    r.bx = 0xFFFF;
    plat::Int21(r);
    const uint16_t size = r.bx;
    if (!r.carry || size == 0) break;
    r.ax = 0x4800;
    r.bx = size;
    plat::Int21(r);
    if (r.carry) break;
    if (size > largestSize) {
      largest = r.ax;
      largestSize = size;
    }
  }
  if (largestSize <= paragraphs + 1) return;
  auto keep = static_cast<uint16_t>(largestSize - paragraphs - 1);
  asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovw $0x4A00, %%ax\n\tint $0x21\n\tpopw %%es"
               : "+r"(largest), "+b"(keep)
               :
               : "ax", "memory", "cc");
}

uint8_t g_tail[128];
char g_program[80];

[[noreturn]] void Exit(uint8_t code) {
  plat::Regs r;
  r.ax = static_cast<uint16_t>(0x4C00 | code);
  plat::Int21(r);
  for (;;) {
  }
}

}  // namespace

extern const char kToolModule[] = "HARNESS";

void ToolMain() {
  uint16_t length = 0;
  const uint8_t* tail = plat::CommandTail(length);
  Word words[3];
  int at = 0;
  for (int w = 0; w < 3; ++w) {
    while (at < length && tail[at] == ' ') ++at;
    words[w].at = tail + at;
    while (at < length && tail[at] != ' ') ++at;
    words[w].length = static_cast<int>(tail + at - words[w].at);
  }
  if (words[2].length == 0 || words[2].length >= static_cast<int>(sizeof g_program)) Exit(254);
  ParseKeys(words[0]);
  ParseFaults(words[1]);
  for (int i = 0; i < words[2].length; ++i) g_program[i] = static_cast<char>(words[2].at[i]);
  // The rest of the tail, from its first space on, as DOS hands a tail over.
  int n = 0;
  for (int i = at; i < length && n < 126; ++i) g_tail[1 + n++] = tail[i];
  g_tail[0] = static_cast<uint8_t>(n);
  g_tail[1 + n] = '\r';

  // Keep only this 64 KiB segment, so that the program gets the rest of memory.
  asm volatile("pushw %%es\n\tmovw %%cs, %%ax\n\tmovw %%ax, %%es\n\tmovw $0x4A00, %%ax\n\t"
               "movw $0x1000, %%bx\n\tint $0x21\n\tpopw %%es"
               :
               :
               : "ax", "bx", "memory", "cc");
  if (g_memory != 0) LeaveMemory(g_memory);
  harness_old16 = GetVector(0x16);
  harness_old21 = GetVector(0x21);
  const uint32_t old01 = GetVector(0x01);
  SetVector(0x16, Here(&harness_int16));
  SetVector(0x21, Here(&harness_int21));
  SetVector(0x01, Here(&harness_int01));

  const uint16_t cs = static_cast<uint16_t>(Here(&harness_int16) >> 16);
  ExecBlock block{0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(g_tail)), cs,
                  0x5C, cs, 0x6C, cs, 0, 0, 0, 0};
  const uint32_t result = harness_cpu != 0 ? harness_trace_exec(g_program, &block) : harness_exec(g_program, &block);

  SetVector(0x01, old01);
  SetVector(0x21, harness_old21);
  SetVector(0x16, harness_old16);
  Exit((result & 0x10000) != 0 ? 253 : static_cast<uint8_t>(result));
}
