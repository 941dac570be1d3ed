/*
 * Turns path text into a drive and components with 8.3 fields, and converts between system names,
 * DOS names and the padded FCB form. ParseDosPath cuts the path at its separators and hands each
 * piece to ParseComponent, which flags a bad name instead of refusing it, so callers have to look
 * at malformed and wild themselves. Matching and the device test then work on the fixed 11 bytes,
 * where padding counts like any other character.
 */
#include "platform/emulation/dos_names.h"

#include <cstring>

namespace emu {
namespace {

// The characters DOS forbids in a name, as a table: listings test every byte of every
// entry's name.
struct Forbidden {
  bool table[256] = {};
  Forbidden() {
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    // '*', '?', the dot and the space are not in the table, because a search pattern may hold
    // them; DosNameOfEntry tests for them separately.
    for (const char* c = "\"[]:<|>+=;,"; *c != 0; ++c) table[static_cast<unsigned char>(*c)] = true;
  }
};
const Forbidden kForbidden;

bool IsForbidden(unsigned char c) { return kForbidden.table[c]; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Fills one field of the FCB name from text; '*' fills the rest with '?', and
// characters past the field's width are read and dropped, as DOS does.
// Spaces at the end of a field are its padding: "FOO  .TXT" is FOO.TXT.
void FillField(std::string_view text, char* field, size_t width, std::string& written,
               bool& wild) {
  size_t out = 0;
  // Marks where this field's text begins, so that trimming spaces at the end cannot reach into
  // what written held before.
  const size_t before = written.size();
  for (char c : text) {
    if (c == '*') {
      wild = true;
      while (out < width) field[out++] = '?';
      written.push_back('*');
      return;
    }
    if (c == '?') wild = true;
    if (out < width) {
      field[out++] = Upper(c);
      written.push_back(c);
    }
  }
  while (written.size() > before && written.back() == ' ') written.pop_back();
}

}  // namespace

// For example "readme.text" gives the FCB name "README  TEX" and written "readme.tex": only the
// FCB form is put in capitals, and both are cut to 8.3.
Component ParseComponent(std::string_view text) {
  Component c;
  c.fcb.fill(' ');
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text == ".") {
    c.kind = ComponentKind::Dot;
    return c;
  }
  if (text == "..") {
    c.kind = ComponentKind::DotDot;
    return c;
  }
  // Reached only after "." and ".." are dealt with, so a leading dot here means a name such as
  // ".TXT"; its FCB name stays all spaces.
  if (text.empty() || text.front() == '.' || text.front() == ' ') {
    c.malformed = true;
    return c;
  }
  for (char ch : text) {
    if (IsForbidden(static_cast<unsigned char>(ch))) c.malformed = true;
  }
  const size_t dot = text.find('.');
  std::string_view name = text.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // The name was split at the first dot, so a dot left in the extension is a second one, as in
  // "A.B.C".
  if (ext.find('.') != std::string_view::npos) c.malformed = true;
  FillField(name, c.fcb.data(), 8, c.written, c.wild);
  std::string extWritten;
  FillField(ext, c.fcb.data() + 8, 3, extWritten, c.wild);
  // The dot is added only with an extension, so "FOO." is written as "FOO".
  if (!extWritten.empty()) c.written += "." + extWritten;
  return c;
}

DosPath ParseDosPath(std::string_view path) {
  DosPath p;
  if (path.size() >= 2 && path[1] == ':') {
    p.drive = Upper(path[0]);
    path.remove_prefix(2);
  }
  // Judged after the drive is removed: "C:\X" is absolute, "C:X" is relative to that drive.
  p.absolute = !path.empty() && IsSeparator(path.front());
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;  // repeated separators are one
    if (i == path.size()) break;
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    p.components.push_back(ParseComponent(path.substr(i, end - i)));
    i = end;
  }
  // A path of separators alone has no components and does not count as trailing: "C:\" is only
  // absolute.
  p.trailingSeparator = !path.empty() && IsSeparator(path.back()) && !p.components.empty();
  return p;
}

bool DosNameOfEntry(std::string_view hostName, char dos[13]) {
  // Twelve characters are 8 + 1 + 3, which with the NUL just fill dos[13]; on any false return dos
  // is left unwritten.
  if (hostName.empty() || hostName.size() > 12 || hostName.front() == '.') return false;
  const size_t dot = hostName.find('.');
  const std::string_view name = hostName.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : hostName.substr(dot + 1);
  if (name.empty() || name.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;  // "NAME." is no host name DOS makes
  for (char c : name) {
    if (IsForbidden(static_cast<unsigned char>(c)) || c == ' ' || c == '*' || c == '?') return false;
  }
  for (char c : ext) {
    if (IsForbidden(static_cast<unsigned char>(c)) || c == ' ' || c == '*' || c == '?' ||
        c == '.') {
      return false;
    }
  }
  size_t i = 0;
  for (; i < hostName.size(); ++i) dos[i] = Upper(hostName[i]);
  dos[i] = 0;
  return true;
}

std::string DosNameOfEntry(std::string_view hostName) {
  char dos[13];
  return DosNameOfEntry(hostName, dos) ? std::string(dos) : std::string();
}

std::string DosNameOf(const FcbName& fcb) {
  std::string name(fcb.data(), 8);
  // For a field of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // field is erased.
  name.erase(name.find_last_not_of(' ') + 1);
  std::string ext(fcb.data() + 8, 3);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? name : name + "." + ext;
}

// Cuts each part to its field without any check, and '*' is not expanded here, unlike in
// ParseComponent.
FcbName FcbOf(std::string_view dosName) {
  FcbName f;
  f.fill(' ');
  const size_t dot = dosName.find('.');
  const std::string_view name = dosName.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : dosName.substr(dot + 1);
  for (size_t i = 0; i < name.size() && i < 8; ++i) f[i] = Upper(name[i]);
  for (size_t i = 0; i < ext.size() && i < 3; ++i) f[8 + i] = Upper(ext[i]);
  return f;
}

bool FcbMatches(const FcbName& pattern, const FcbName& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    // '?' also matches padding, so "A?" finds both "A" and "AB", but a space in the pattern
    // matches only a space, so "ABC" is not found.
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool IsDeviceName(const FcbName& name) {
  // Comparing all 8 bytes with their padding keeps a longer name such as "CONFIG" from passing for
  // CON.
  const std::string base(name.data(), 8);
  static const char* const kDevices[] = {"CON     ", "NUL     ", "AUX     ", "PRN     ",
                                         "COM1    ", "COM2    ", "COM3    ", "COM4    ",
                                         "LPT1    ", "LPT2    ", "LPT3    ", "CLOCK$  "};
  for (const char* d : kDevices) {
    if (base == d) return true;
  }
  return false;
}

}  // namespace emu
