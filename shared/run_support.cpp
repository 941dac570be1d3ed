/*
 * Joins the searches and the project reader to the fatal report, so that a run gets either a
 * usable result or none at all.
 */
#include "shared/run_support.h"

#include "shared/console.h"
#include "shared/dos_errors.h"
#include "shared/dos_search.h"
#include "shared/project_file.h"

int16_t ExpandPattern(const Str& pattern, StrList& names) {
  const int16_t count = CountMatches(pattern);
  // Checked before the second search, because each search clears both failure marks as it begins.
  EndOnDeviceFailure();
  names.Resize(count);
  // ReadMatchNames fills the slots in place and stops at one shorter than 12.
  for (int i = 1; i <= count; ++i) names[i] = Str::Spaces(12);
  names[0] = pattern;
  ReadMatchNames(names);
  EndOnDeviceFailure();
  return count;
}

void EndOnDeviceFailure() {
  if (CriticalErrorMet != 0) FatalError(FatalNumberOfDeviceFailure(ErrorCode));
  if (SearchNotCarriedOut != 0) FatalError(SearchNotCarriedOut);
}

void ReadProjectOrEnd(const Str& projectPath, const Str& matchName) {
  int16_t NotProjectFlag = 0;
  ReadProjectFile(projectPath, NotProjectFlag);
  if (NotProjectFlag == 1) {
    PrintItem(matchName);
    PrintLine(" does not appear to be a Velmora .MAK file");
    EndRun();
  }
}

Str DirectoryPrefix(const Str& pattern) {
  int separator = 0;
  for (int i = pattern.Len(); i >= 1; --i) {
    if (pattern.At(i) == '\\' || pattern.At(i) == ':') {
      separator = i;
      break;
    }
  }
  if (separator == 0) return Str();
  if (separator == 1) return Str("\\");
  return pattern.Left(separator);
}
