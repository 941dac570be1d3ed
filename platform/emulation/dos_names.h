// DOS names, parsed the same way on every system: drive, components, 8.3 fields,
// wildcard matching, device names and which system names DOS could hold. Pure
// functions; resolving a path against a file system is the system layer's business.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

// A name in the form of a DOS directory entry: 8 characters of name and 3 of
// extension, upper case, padded with spaces; '?' matches any byte there.
using FcbName = std::array<char, 11>;

enum class ComponentKind { Name, Dot, DotDot };

struct Component {
  ComponentKind kind = ComponentKind::Name;
  bool malformed = false;  // not a valid DOS name (bad character, second dot, ...)
  bool wild = false;       // holds '?' or '*'
  FcbName fcb{};
  // The name as typed, cut to 8.3, for a file to be created: at most 14 characters, which
  // a std::string holds in itself, without memory of its own.
  std::string written;
};

struct DosPath {
  char drive = 0;           // the drive letter in capitals, 0 when the path names none
  bool absolute = false;
  std::vector<Component> components;
  bool trailingSeparator = false;  // the path ends in "\" or "/": it names a directory
};

// A DOS path read a component at a time where it lies, each component parsed as it is
// reached: nothing is copied or allocated for the path itself.
class PathReader {
 public:
  explicit PathReader(std::string_view path);
  char Drive() const { return drive_; }  // in capitals, 0 when the path names none
  bool Absolute() const { return absolute_; }
  // The next component into c; false when none is left.
  bool Next(Component& c);
  // No component is left after the one Next gave.
  bool AtEnd() const { return rest_.empty(); }
  bool EndsInSeparator() const { return endsInSeparator_; }

 private:
  void SkipSeparators();
  std::string_view rest_;
  char drive_ = 0;
  bool absolute_ = false;
  bool endsInSeparator_ = false;
};

// The whole path at once (the walk reads it with a PathReader instead).
DosPath ParseDosPath(std::string_view path);
Component ParseComponent(std::string_view text);
// The same into c, whose written form reuses its room.
void ParseComponent(std::string_view text, Component& c);

// The DOS name of a directory entry named name on the system, upper case, or "" when
// DOS could not show it (not of the 8.3 form, a character DOS forbids, a space, a
// wildcard).
std::string DosNameOfEntry(std::string_view name);
// The same into dos, NUL-terminated: false when DOS could not show the entry.
bool DosNameOfEntry(std::string_view name, char dos[13]);
FcbName FcbOf(std::string_view dosName);
// The DOS name that an FCB name stands for: "NAME.EXT" without the padding.
std::string DosNameOf(const FcbName& fcb);
bool FcbMatches(const FcbName& pattern, const FcbName& name);

// CON, NUL, AUX, PRN, COM1-4, LPT1-3 or CLOCK$, whatever the extension.
bool IsDeviceName(const FcbName& name);

}  // namespace emu
