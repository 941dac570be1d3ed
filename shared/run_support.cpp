#include "shared/run_support.h"

#include "shared/dos_search.h"

int16_t ExpandPattern(const Str& pattern, StrList& names) {
  const int16_t count = CountMatches(pattern);
  names.Resize(count);
  for (int i = 1; i <= count; ++i) names[i] = Str::Spaces(12);
  names[0] = pattern;
  ReadMatchNames(names);
  return count;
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
