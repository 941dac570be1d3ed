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

}  // namespace

// One pass over the component's characters, filling both fields of the FCB name and the
// written form as it goes: '*' fills the rest of its field with '?' and the field reads no
// more; characters past a field's width are read and dropped, as DOS does; spaces at the
// end of a field are its padding ("FOO  .TXT" is FOO.TXT). A second dot is a character of
// the extension, and makes the name malformed.
void ParseComponent(std::string_view text, Component& c) {
  c.kind = ComponentKind::Name;
  c.malformed = false;
  c.wild = false;
  c.fcb.fill(' ');
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() <= 2 && !text.empty() && text.front() == '.' && text.back() == '.') {
    c.kind = text.size() == 1 ? ComponentKind::Dot : ComponentKind::DotDot;
    c.written.clear();
    return;
  }
  if (text.empty() || text.front() == '.' || text.front() == ' ') {
    c.malformed = true;
    c.written.clear();
    return;
  }
  char written[16];  // at most 8 + '*', the dot, 3 + '*'
  size_t length = 0;
  size_t fieldStart = 0;  // where the field's part of written begins
  char* field = c.fcb.data();
  size_t width = 8;
  size_t out = 0;
  bool filling = true;  // no '*' met in the field yet
  bool inExtension = false;
  const auto endField = [&] {
    if (filling) {
      while (length > fieldStart && written[length - 1] == ' ') --length;
    }
  };
  for (char ch : text) {
    if (IsForbidden(static_cast<unsigned char>(ch))) c.malformed = true;
    if (ch == '.') {
      if (!inExtension) {
        endField();
        inExtension = true;
        written[length++] = '.';
        fieldStart = length;
        field = c.fcb.data() + 8;
        width = 3;
        out = 0;
        filling = true;
        continue;
      }
      c.malformed = true;
    }
    if (!filling) continue;
    if (ch == '*') {
      c.wild = true;
      while (out < width) field[out++] = '?';
      written[length++] = '*';
      filling = false;
      continue;
    }
    if (ch == '?') c.wild = true;
    if (out < width) {
      field[out++] = Upper(ch);
      written[length++] = ch;
    }
  }
  endField();
  if (inExtension && length == fieldStart) --length;  // no extension: no dot
  c.written.assign(written, length);
}

Component ParseComponent(std::string_view text) {
  Component c;
  ParseComponent(text, c);
  return c;
}

PathReader::PathReader(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    drive_ = Upper(path[0]);
    path.remove_prefix(2);
  }
  absolute_ = !path.empty() && IsSeparator(path.front());
  endsInSeparator_ = !path.empty() && IsSeparator(path.back());
  rest_ = path;
  SkipSeparators();
}

void PathReader::SkipSeparators() {
  size_t i = 0;
  while (i < rest_.size() && IsSeparator(rest_[i])) ++i;  // repeated separators are one
  rest_.remove_prefix(i);
}

bool PathReader::Next(Component& c) {
  if (rest_.empty()) return false;
  size_t end = 0;
  while (end < rest_.size() && !IsSeparator(rest_[end])) ++end;
  ParseComponent(rest_.substr(0, end), c);
  rest_.remove_prefix(end);
  SkipSeparators();
  return true;
}

DosPath ParseDosPath(std::string_view path) {
  PathReader reader(path);
  DosPath p;
  p.drive = reader.Drive();
  p.absolute = reader.Absolute();
  Component c;
  while (reader.Next(c)) p.components.push_back(c);
  p.trailingSeparator = reader.EndsInSeparator() && !p.components.empty();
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
