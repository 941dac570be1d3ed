#include "platform/dos/canonical_form.h"

namespace dosname {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends text[from, to) to out at o, the spaces at its end dropped, at most width bytes.
void PutField(const char* text, int from, int to, int width, char* out, int& o) {
  while (to > from && text[to - 1] == ' ') --to;
  if (to - from > width) to = from + width;
  while (to > from && text[to - 1] == ' ') --to;  // a cut can end on a space too
  for (int k = from; k < to; ++k) out[o++] = Upper(text[k]);
}

}  // namespace

bool CanonicalForm(const char* path, char* out) {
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
