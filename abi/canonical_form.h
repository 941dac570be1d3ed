// One written form for every spelling of a fully qualified DOS path, so that two
// spellings of one file compare equal: what DOS's canonical name (function 60h) gives
// is not always canonical (DOSBox hands back "SUB." as typed), and DOS 2 has no such
// function at all. The same form compares the names that PRJDUP's copies of one project
// take in the destination. Pure code in this header, so that the real-mode platform and
// the core share it without either including the other's folders; the host tests run it.
#pragma once

#include "abi/dos_abi.h"

namespace dosname {

constexpr int kCanonicalMax = dos::kCanonicalNameBuffer;

namespace detail {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends text[from, to) to out at o, the spaces at its end dropped, at most width bytes.
inline void PutField(const char* text, int from, int to, int width, char* out, int& o) {
  while (to > from && text[to - 1] == ' ') --to;
  if (to - from > width) to = from + width;
  while (to > from && text[to - 1] == ' ') --to;  // a cut can end on a space too
  for (int k = from; k < to; ++k) out[o++] = Upper(text[k]);
}

}  // namespace detail

// Writes the canonical form of a path that starts with a drive ("C:\A\SUB.\M.FRM ")
// into out (kCanonicalMax bytes, NUL-terminated): letters a to z in capitals, "/" read
// as "\", repeated separators merged, "." dropped and ".." stepped back (never above
// the root), and each name cut to 8.3 as DOS cuts it, with the spaces after each part
// and a dot without an extension dropped. False when the result would not fit.
inline bool CanonicalForm(const char* path, char* out) {
  using detail::IsSeparator;
  using detail::PutField;
  using detail::Upper;
  int o = 0;
  int i = 0;
  // The drive, "C:", or whatever stands before the first separator (a network name
  // after a doubled separator keeps its own first part).
  while (path[i] != 0 && !IsSeparator(path[i])) {
    if (o >= kCanonicalMax - 1) return false;
    out[o++] = Upper(path[i++]);
  }
  const int root = o;  // out[root] is the root's separator
  for (;;) {
    while (IsSeparator(path[i])) ++i;
    if (path[i] == 0) break;
    const int start = i;
    while (path[i] != 0 && !IsSeparator(path[i])) ++i;
    int end = i;
    while (end > start && path[end - 1] == ' ') --end;
    const int length = end - start;
    if (length == 0) continue;
    if (length == 1 && path[start] == '.') continue;
    if (length == 2 && path[start] == '.' && path[start + 1] == '.') {
      while (o > root && out[o - 1] != '\\') --o;
      if (o > root) --o;  // the separator before the name stepped out of
      continue;
    }
    // A name takes at most 8 + 1 + 3 bytes and its separator.
    if (o + 13 >= kCanonicalMax) return false;
    out[o++] = '\\';
    int dot = start;
    while (dot < end && path[dot] != '.') ++dot;
    PutField(path, start, dot, 8, out, o);
    if (dot < end) {
      int extEnd = dot + 1;
      while (extEnd < end && path[extEnd] != '.') ++extEnd;
      const int before = o;
      out[o++] = '.';
      PutField(path, dot + 1, extEnd, 3, out, o);
      if (o == before + 1) o = before;  // "NAME." is NAME
    }
  }
  if (o == root) out[o++] = '\\';
  out[o] = 0;
  return true;
}

}  // namespace dosname
