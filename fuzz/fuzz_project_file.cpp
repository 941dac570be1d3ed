// Any bytes as a project file: the reader returns (accepted or rejected), or ends with
// "Invalid Velmora .Mak File" and exit code 0, or with the fatal report and 255.
#include <cstring>
#include <fstream>
#include <regex>

#include "fuzz/fuzz_support.h"
#include "shared/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStart();
  {
    std::ofstream f("P.MAK", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  FuzzReset("PRJDUP");
  if (ProjectMembers.Upper() < 50) ProjectMembers.Resize(50);
  const bool signature = size >= 4 && std::memcmp(data, "\xBE\xBA\x02\x00", 4) == 0;
  int16_t flag = 9;
  int ended = -1;
  try {
    ReadProjectFile(Str("P.MAK       "), flag);
  } catch (const ToolEnded& e) {
    ended = e.code;
  }
  const std::string& out = FuzzOutput();
  FUZZ_CHECK(emutest::OpenFileHandles() == 0);
  if (ended < 0) {
    FUZZ_CHECK(out.empty());
    if (size > 30000 || !signature) {
      FUZZ_CHECK(flag == 1 && MemberCount == 0);
    } else {
      FUZZ_CHECK(flag == 0 && MemberCount >= 1);
      for (int i = 1; i <= MemberCount; ++i) {
        const Str& name = ProjectMembers[i];
        FUZZ_CHECK(name.Len() <= 255);
        // Every name is bytes of the file, kept exactly.
        FUZZ_CHECK(name.Len() == 0 ||
                   memmem(data, size, name.Data(), static_cast<size_t>(name.Len())) != nullptr);
      }
    }
  } else if (ended == 0) {
    FUZZ_CHECK(signature && size <= 30000);
    FUZZ_CHECK(out == "Invalid Velmora .Mak File\r\n");
  } else {
    FUZZ_CHECK(ended == 255 && signature && size <= 30000 && data[size - 1] == 0x12);
    static const std::regex fatal(
        "\r\nIllegal function call in module PRJDUP   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
    FUZZ_CHECK(std::regex_match(out, fatal));
  }
  return 0;
}
