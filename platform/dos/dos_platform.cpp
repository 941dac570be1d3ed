// The platform on MS-DOS itself: int 21h, 16h and 10h through inline assembly, the
// command tail from the program segment prefix, and the free part of the segment as
// the heap. Built with g++ -m16 into a tiny-model .COM (see com.ld and start.s).
#include <cstddef>
#include <cstdint>

#include "abi/dos_abi.h"
#include "abi/canonical_form.h"
#include "platform/platform.h"

extern "C" {
// PSP:80h, copied by the start-up code: the length byte, the tail and its CR.
extern uint8_t dos_command_tail[1 + dos::kMaxCommandTail + 1];
extern uint8_t __heap_start[];
void dos_services_int24();
void dos_runtime_int24();
// Called from the int 24h handlers in start.s, which pass their arguments on the stack.
__attribute__((regparm(0))) uint8_t dos_services_critical(uint32_t ah, uint32_t code);
__attribute__((regparm(0))) uint8_t dos_runtime_critical(uint32_t ah, uint32_t code);
}

namespace {

uint16_t CodeSegment() {
  uint16_t cs;
  asm volatile("movw %%cs, %0" : "=r"(cs));
  return cs;
}

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// The heap: from the end of the program to below the stack, first fit, each block
// led by its size (low bit set while in use); neighbours merge when freed.
constexpr uint16_t kStackReserve = 0x2000;
constexpr uint16_t kHeapEnd = 0xFFFC - kStackReserve;
bool g_heapReady = false;

uint16_t& SizeAt(uint16_t at) { return *reinterpret_cast<uint16_t*>(static_cast<uintptr_t>(at)); }

void HeapInit() {
  const uint16_t start = static_cast<uint16_t>((Offset(__heap_start) + 3) & ~3);
  SizeAt(start) = static_cast<uint16_t>((kHeapEnd - start) & ~3);
  g_heapReady = true;
}

uint16_t HeapStart() { return static_cast<uint16_t>((Offset(__heap_start) + 3) & ~3); }

// The canonical form of a path: from DOS's canonical name (60h) on DOS 3 and later, on
// DOS 2 from the path qualified with the current drive and directory by hand; either
// way brought to one form, since neither is canonical in every case.
bool Canonical(const char* path, char* out) {
  char full[dosname::kCanonicalMax + 80];
  plat::Regs v;
  v.ax = 0x3000;
  plat::Int21(v);
  if ((v.ax & 0xFF) >= 3) {
    plat::Regs r;  // DS:SI the path, ES:DI the 128 bytes for the name
    r.ax = 0x6000;
    r.si = Offset(path);
    r.di = Offset(full);
    plat::Int21(r);
    return !r.carry && dosname::CanonicalForm(full, out);
  }
  int n = 0;
  const char* p = path;
  uint8_t drive;
  if (p[0] != 0 && p[1] == ':') {
    drive = static_cast<uint8_t>((p[0] | 0x20) - 'a');
    p += 2;
  } else {
    plat::Regs d;
    d.ax = 0x1900;  // the current drive
    plat::Int21(d);
    drive = static_cast<uint8_t>(d.ax & 0xFF);
  }
  full[n++] = static_cast<char>('A' + drive);
  full[n++] = ':';
  full[n++] = '\\';
  if (*p != '\\' && *p != '/') {
    char cwd[68];
    plat::Regs d;  // the current directory of drive DL (1 = A:) into DS:SI
    d.ax = 0x4700;
    d.dx = static_cast<uint16_t>(drive + 1);
    d.si = Offset(cwd);
    plat::Int21(d);
    if (d.carry) return false;
    for (int i = 0; cwd[i] != 0 && i < 64; ++i) full[n++] = cwd[i];
    full[n++] = '\\';
  }
  for (; *p != 0; ++p) {
    if (n >= static_cast<int>(sizeof full) - 1) return false;
    full[n++] = *p;
  }
  full[n] = 0;
  return dosname::CanonicalForm(full, out);
}

// The core's handlers behind the two int 24h entries of start.s, as the core gave them
// with their addresses (the vector holds an entry only after that).
plat::CriticalHandler g_servicesHandler;
plat::CriticalHandler g_runtimeHandler;

}  // namespace

extern "C" __attribute__((regparm(0))) uint8_t dos_services_critical(uint32_t ah, uint32_t code) {
  return g_servicesHandler(static_cast<uint8_t>(ah), static_cast<uint8_t>(code));
}

extern "C" __attribute__((regparm(0))) uint8_t dos_runtime_critical(uint32_t ah, uint32_t code) {
  return g_runtimeHandler(static_cast<uint8_t>(ah), static_cast<uint8_t>(code));
}

namespace plat {

void Int21(Regs& r) {
  uint16_t ax = r.ax, bx = r.bx, cx = r.cx, dx = r.dx, si = r.si, di = r.di;
  if (r.ptr != nullptr) dx = Offset(r.ptr);
  const uint8_t function = static_cast<uint8_t>(ax >> 8);
  bool carry = false;
  switch (function) {
    case 0x25:  // DS:DX: the handler may lie in another segment
      asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
                   : "+a"(ax)
                   : "d"(dx), "r"(r.ds)
                   : "memory", "cc");
      break;
    case 0x35: {  // ES:BX
      uint16_t es;
      asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopw %%es"
                   : "=b"(bx), "=r"(es), "+a"(ax)
                   :
                   : "memory", "cc");
      r.es = es;
      break;
    }
    case 0x59:  // destroys BX, CX, DX, SI, DI, BP, DS and ES
      asm volatile("pushw %%ds\n\tpushw %%es\n\tpushl %%ebp\n\tint $0x21\n\tpopl %%ebp\n\t"
                   "popw %%es\n\tpopw %%ds"
                   : "+a"(ax), "+b"(bx), "=c"(cx), "=d"(dx), "=S"(si), "=D"(di)
                   :
                   : "memory", "cc");
      break;
    default:
      asm volatile("int $0x21"
                   : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di)
                   :
                   : "memory");
      break;
  }
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.si = si;
  r.di = di;
  r.carry = carry;
}

void Int16(Regs& r) {
  uint16_t ax = r.ax;
  bool zero = false;
  asm volatile("int $0x16" : "=@ccz"(zero), "+a"(ax) : : "memory");
  r.ax = ax;
  r.zero = zero;
}

void Int10(Regs& r) {
  uint16_t ax = r.ax, bx = 0x0007;
  // Some BIOSes destroy BP in the video services.
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "+a"(ax), "+b"(bx) : : "memory", "cc",
               "cx", "dx", "si", "di");
  r.ax = ax;
  r.bx = bx;
}

const uint8_t* CommandTail(uint16_t& length) {
  length = dos_command_tail[0] > dos::kMaxCommandTail ? dos::kMaxCommandTail : dos_command_tail[0];
  // Every "/" is read as "\", as the other builds read it: the tools take a path's
  // directory from its last "\" or ":", so after a "/" the names a search finds would
  // lose their directory (and the project file reader would create one where none was).
  for (uint16_t i = 1; i <= length; ++i) {
    if (dos_command_tail[i] == '/') dos_command_tail[i] = '\\';
  }
  return dos_command_tail + 1;
}

void* Alloc(size_t bytes) {
  if (!g_heapReady) HeapInit();
  if (bytes == 0) bytes = 1;
  if (bytes > 0xF000) return nullptr;
  const uint16_t need = static_cast<uint16_t>((bytes + 2 + 3) & ~3u);
  for (uint16_t at = HeapStart(); at < kHeapEnd;) {
    uint16_t size = SizeAt(at) & ~1;
    if (size == 0) return nullptr;  // a damaged heap: refuse, never write through it
    if ((SizeAt(at) & 1) == 0) {
      // Merge the free blocks that follow before judging the size.
      while (at + size < kHeapEnd && (SizeAt(static_cast<uint16_t>(at + size)) & 1) == 0) {
        const uint16_t next = SizeAt(static_cast<uint16_t>(at + size));
        if (next == 0) break;
        size = static_cast<uint16_t>(size + next);
      }
      SizeAt(at) = size;
      if (size >= need) {
        if (size - need >= 8) {
          SizeAt(static_cast<uint16_t>(at + need)) = static_cast<uint16_t>(size - need);
          size = need;
        }
        SizeAt(at) = static_cast<uint16_t>(size | 1);
        return reinterpret_cast<void*>(static_cast<uintptr_t>(at + 2));
      }
    }
    at = static_cast<uint16_t>(at + size);
  }
  return nullptr;
}

void Free(void* block) {
  if (block == nullptr) return;
  const uint16_t at = static_cast<uint16_t>(Offset(block) - 2);
  SizeAt(at) = static_cast<uint16_t>(SizeAt(at) & ~1);
}

FarAddress ServicesHandlerAddress(CriticalHandler handler) {
  g_servicesHandler = handler;
  return (static_cast<FarAddress>(CodeSegment()) << 16) | Offset(reinterpret_cast<const void*>(&dos_services_int24));
}

FarAddress RuntimeHandlerAddress(CriticalHandler handler) {
  g_runtimeHandler = handler;
  return (static_cast<FarAddress>(CodeSegment()) << 16) | Offset(reinterpret_cast<const void*>(&dos_runtime_int24));
}

bool FileKey(const char* path, uint8_t* key, uint16_t& length, uint16_t& failure) {
  failure = 0;  // a canonical name is worked out, not looked up
  char* name = reinterpret_cast<char*>(key);
  static_assert(kFileKeyMax >= dosname::kCanonicalMax);
  if (!Canonical(path, name)) return false;
  length = 0;
  while (name[length] != 0) ++length;
  return true;
}

bool OpenFileKey(uint16_t /*handle*/, const char* path, uint8_t* key, uint16_t& length) {
  uint16_t failure = 0;
  return FileKey(path, key, length, failure);
}

FarAddress CodeAddress(const void* returnAddress) {
  return (static_cast<FarAddress>(CodeSegment()) << 16) | Offset(returnAddress);
}

}  // namespace plat
