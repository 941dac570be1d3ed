// DOS path syntax, parsed the same way on every host: drive, components, 8.3
// fields and wildcard patterns. Pure functions; resolving against the host file
// system is host_files.cpp's business.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A name in the form of a DOS directory entry: 8 characters of name and 3 of
// extension, upper case, padded with spaces; '?' matches any byte there.
using FcbName = std::array<char, 11>;

enum class ComponentKind { Name, Dot, DotDot };

struct Component {
  ComponentKind kind = ComponentKind::Name;
  bool malformed = false;  // not a valid DOS name (bad character, second dot, ...)
  bool wild = false;       // holds '?' or '*'
  FcbName fcb{};
  std::string written;     // the name as typed, cut to 8.3, for a file to be created
};

struct DosPath {
  bool badDrive = false;    // a drive other than C:
  bool absolute = false;
  std::vector<Component> components;
  bool trailingSeparator = false;  // the path ends in "\" or "/": it names a directory
};

DosPath ParseDosPath(std::string_view path);
Component ParseComponent(std::string_view text);

// The DOS name of a host directory entry, or "" when DOS could not show it
// (not of the 8.3 form, a character DOS forbids, a space, a wildcard).
std::string DosNameOfHostEntry(std::string_view hostName);
FcbName FcbOf(std::string_view dosName);
bool FcbMatches(const FcbName& pattern, const FcbName& name);

// CON, NUL, AUX, PRN, COM1-4, LPT1-3 or CLOCK$, whatever the extension.
bool IsDeviceName(const FcbName& name);

}  // namespace host
