#include "shared/dos_search.h"

#include "shared/console.h"
#include "shared/dos_calls.h"
#include "shared/dos_errors.h"

char PathBuffer[kMaxPathLength + 1];
dos::FindData FindArea;
int16_t SearchNotCarriedOut = 0;

namespace {

// False when a critical error diverted the call to the service's error exit.
bool SetFindArea() { return DosSetFindArea(&FindArea, CallDos).reached; }

// Begins a search service: as BeginService, and no search of it stopped yet.
void BeginSearch() {
  BeginService();
  SearchNotCarriedOut = 0;
}

// Whether a find first or find next answered; false when it failed for want of the
// system's resources, which is noted for the caller.
bool Answered(const DosAnswer& found) {
  if (!found.reached || !found.failed) return true;
  const int16_t number = FatalNumberOfResourceFailure(found.ax);
  if (number == 0) return true;
  SearchNotCarriedOut = number;
  return false;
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
  BeginSearch();
  if (!SetFindArea()) {
    result = 0;
  } else if (!StringToPath(path)) {
    TranslateDosError(kReasonBadPath);
  } else {
    const DosAnswer found = DosFindFirst(PathBuffer, kSearchAttributes, CallDos);
    (void)Answered(found);
    if (!found.reached) {
      result = 0;
    } else if (!found.failed) {
      result = -1;
    } else if (found.ax != dos::kFileNotFound) {
      TranslateDosError(found.ax);
    }
  }
  EndService();
  return result;
}

int16_t CountMatches(const Str& pattern) {
  int16_t count = 0;
  BeginSearch();
  if (!SetFindArea()) {
    count = 0;
  } else if (!StringToPath(pattern)) {
    TranslateDosError(kReasonBadPath);
  } else {
    DosAnswer found = DosFindFirst(PathBuffer, kSearchAttributes, CallDos);
    (void)Answered(found);
    if (!found.reached) {
      count = 0;
    } else if (found.failed) {
      if (found.ax != dos::kFileNotFound && found.ax != dos::kNoMoreFiles) TranslateDosError(found.ax);
    } else {
      // The count saturates at the largest 16-bit count: the run then takes the first
      // 32767 matches, where a wrapped count would be negative and take none.
      do {
        ++count;
        if (count == kMaxMatches) break;
        found = DosFindNext(CallDos);
      } while (found.reached && !found.failed);
      if (!Answered(found)) TranslateDosError(found.ax);
      if (!found.reached) count = 0;
    }
  }
  EndService();
  return count;
}

void ReadMatchNames(StrList& names) {
  BeginSearch();
  if (!SetFindArea()) {
    // the error exit: ErrorCode is the handler's
  } else if (!StringToPath(names[0])) {
    TranslateDosError(kReasonBadPath);
  } else {
    const DosAnswer found = DosFindFirst(PathBuffer, kSearchAttributes, CallDos);
    (void)Answered(found);
    if (found.reached && found.failed) {
      TranslateDosError(found.ax);
    } else if (found.reached) {
      // Only the slots that the caller made are written: a file that appeared since
      // the count is left out rather than stored past the end.
      for (int slot = 1; slot <= names.Upper(); ++slot) {
        Str& element = names[slot];
        if (element.Len() < 12) {
          TranslateDosError(kReasonShortString);
          break;
        }
        int i = 0;
        for (; i < 12 && FindArea.name[i] != 0 && i < element.Len(); ++i) {
          element.Data()[i] = static_cast<uint8_t>(FindArea.name[i]);
        }
        for (; i < element.Len(); ++i) element.Data()[i] = ' ';
        const DosAnswer next = DosFindNext(CallDos);
        if (!Answered(next)) TranslateDosError(next.ax);
        if (!next.reached || next.failed) break;
      }
    }
  }
  EndService();
}
