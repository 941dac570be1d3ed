// Any command tail, for both tools: the command-line procedures come back with a
// usable pattern or one of their markers, print nothing and never end the tool.
#include <sys/stat.h>

#include <fstream>

#include "copy/copy_command_line.h"
#include "delete/delete_command_line.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string Text(const Str& s) { return std::string(reinterpret_cast<const char*>(s.Data()), s.Len()); }

bool NoLowerCase(const std::string& s) {
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStart();
  static bool laidOut = false;
  if (!laidOut) {
    laidOut = true;
    mkdir("proj", 0755);
    mkdir("backup", 0755);
    for (const char* name : {"sales.mak", "sales.frm", "proj/orders.mak", "1.mak"}) {
      std::ofstream(name) << "x";
    }
  }
  const std::string tail(reinterpret_cast<const char*>(data), size);
  for (const char* tool : {"PRJDUP", "PRJZAP"}) {
    FuzzReset(tool);
    emutest::SetCommandTail(tail);
    try {
      if (tool[4] == 'U') {
        Str source, dest;
        ReadCopyCommandLine(source, dest);
        const std::string s = Text(source), d = Text(dest);
        const bool marker = (s.empty() && d.empty()) || (s == "xx" && d.empty()) ||
                            (s.empty() && d == "X") || (s == "x" && d.empty());
        // The existence test took at most 64 characters; rewriting ".*" to ".MAK" can add two.
        const bool accepted = !s.empty() && !d.empty() && d.back() == '\\' && NoLowerCase(s) &&
                              NoLowerCase(d) && s.size() <= 66 && d.find(' ') == std::string::npos;
        FUZZ_CHECK(marker || accepted);
      } else {
        Str pattern("unset");
        ReadDeleteCommandLine(pattern);
        const std::string p = Text(pattern);
        FUZZ_CHECK(p.empty() || p == "1" ||
                   (NoLowerCase(p) && p.size() <= 66 && p.find(' ') == std::string::npos));
      }
    } catch (const ToolEnded&) {
      std::abort();  // a command line never ends the tool
    }
    FUZZ_CHECK(FuzzOutput().empty());
    FUZZ_CHECK(emutest::OpenFileHandles() == 0);
  }
  return 0;
}
