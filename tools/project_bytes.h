// The bytes of a Velmora project file, as the fixture tool writes them: the
// signature, optional filler, then one record per member name.
#pragma once

#include <string>
#include <vector>

inline std::string ProjectBytes(const std::vector<std::string>& members, size_t lead = 0) {
  std::string bytes("\xBE\xBA\x02\x00", 4);
  bytes.append(lead, '\0');
  for (const std::string& m : members) {
    bytes.push_back('\x12');
    bytes.push_back(static_cast<char>(m.size()));
    bytes.push_back('\0');
    bytes += m;
  }
  return bytes;
}
