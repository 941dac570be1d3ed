#include "shared/dos_search.h"

#include "shared/dos_errors.h"

char PathBuffer[kMaxPathLength + 1];
uint8_t FindArea[43];

namespace {

constexpr int kFoundName = 30;

// False when a critical error diverted the call to the service's error exit.
bool SetFindArea() {
  plat::Regs r;
  r.ax = 0x1A00;
  r.ptr = FindArea;
  return CallDos(r);
}

// Find first (4Eh) or find next (4Fh); false when a critical error diverted it.
bool Find(uint8_t function, plat::Regs& r) {
  r = plat::Regs();
  r.ax = static_cast<uint16_t>(function << 8);
  r.cx = kSearchAttributes;
  r.ptr = PathBuffer;
  return CallDos(r);
}

}  // namespace

bool StringToPath(const Str& text) {
  if (text.Len() == 0 || text.Len() > kMaxPathLength) return false;
  for (int i = 0; i < text.Len(); ++i) PathBuffer[i] = static_cast<char>(text.Data()[i]);
  PathBuffer[text.Len()] = 0;
  return true;
}

int16_t FileExists(const Str& path) {
  int16_t result = 0;
  plat::Regs r;
  BeginService();
  if (!SetFindArea()) {
    result = 0;
  } else if (!StringToPath(path)) {
    TranslateDosError(kReasonBadPath);
  } else if (Find(0x4E, r)) {
    if (!r.carry) {
      result = -1;
    } else if (r.ax != 2) {
      TranslateDosError(r.ax);
    }
  }
  EndService();
  return result;
}

int16_t CountMatches(const Str& pattern) {
  int16_t count = 0;
  plat::Regs r;
  BeginService();
  if (!SetFindArea()) {
    count = 0;
  } else if (!StringToPath(pattern)) {
    TranslateDosError(kReasonBadPath);
  } else if (!Find(0x4E, r)) {
    count = 0;
  } else if (r.carry) {
    if (r.ax != 2 && r.ax != 18) TranslateDosError(r.ax);
  } else {
    // The count saturates at the largest 16-bit count: the run then takes the first
    // 32767 matches, where a wrapped count would be negative and take none.
    bool diverted = false;
    do {
      ++count;
      if (count == kMaxMatches) break;
      if (!Find(0x4F, r)) diverted = true;
    } while (!diverted && !r.carry);
    if (diverted) count = 0;
  }
  EndService();
  return count;
}

void ReadMatchNames(StrList& names) {
  plat::Regs r;
  BeginService();
  if (!SetFindArea()) {
    // the error exit: ErrorCode is the handler's
  } else if (!StringToPath(names[0])) {
    TranslateDosError(kReasonBadPath);
  } else if (Find(0x4E, r)) {
    if (r.carry) {
      TranslateDosError(r.ax);
    } else {
      // Only the slots that the caller made are written: a file that appeared since
      // the count is left out rather than stored past the end.
      for (int slot = 1; slot <= names.Upper(); ++slot) {
        Str& element = names[slot];
        if (element.Len() < 12) {
          TranslateDosError(kReasonShortString);
          break;
        }
        int i = 0;
        for (; i < 12 && FindArea[kFoundName + i] != 0 && i < element.Len(); ++i) {
          element.Data()[i] = FindArea[kFoundName + i];
        }
        for (; i < element.Len(); ++i) element.Data()[i] = ' ';
        if (!Find(0x4F, r) || r.carry) break;
      }
    }
  }
  EndService();
}
