// Writes Velmora project files: the bundled example's, the tests' (also damaged ones), and
// anyone's who wants a project to try the tools on.
//
//   mkproject [--lead N] OUT NAME...   the signature, N filler bytes (0), then one
//                                      record per member name
//   mkproject --raw OUT PIECE...       exactly the bytes given: a PIECE is hex digits
//                                      (BEBA0200), or text after a quote ('FORM1.FRM)
//   mkproject --help                   the usage, on standard output; no file written
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/project_bytes.h"

namespace {

constexpr char kSynopsis[] =
    "usage: mkproject [--lead N] OUT NAME...\n"
    "       mkproject --raw OUT PIECE...\n"
    "       mkproject --help\n";
constexpr char kDetails[] =
    "\n"
    "Writes the Velmora project file OUT, naming the member files NAME... in that\n"
    "order. A member is named as the tools will look for it, relative to the\n"
    "directory of the project file: INVOICE.FRM, LIB\\TOOLS.BAS (quote a backslash\n"
    "for the shell, or write LIB/TOOLS.BAS). OUT is replaced if it exists.\n"
    "\n"
    "  --lead N    N filler bytes between the signature and the first record\n"
    "  --raw       write exactly the bytes given: each PIECE is hex digits\n"
    "              (BEBA0200) or, after a quote, text ('FORM1.FRM)\n"
    "  --help      show this and write nothing\n"
    "\n"
    "Example: mkproject proj/sales.mak INVOICE.FRM CUSTOMER.FRM 'LIB\\TOOLS.BAS'\n";

// A usage error: what went wrong, then the usage, on standard error; no file is written.
int Usage(const char* problem = nullptr, const char* what = nullptr) {
  if (problem != nullptr) std::fprintf(stderr, "mkproject: %s%s\n", problem, what != nullptr ? what : "");
  std::fputs(kSynopsis, stderr);
  return 2;
}

bool AppendHex(const char* hex, std::string& out) {
  const size_t n = std::strlen(hex);
  if (n % 2 != 0) return false;
  for (size_t i = 0; i < n; i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    char* end = nullptr;
    const long value = std::strtol(pair, &end, 16);
    if (*end != 0) return false;
    out.push_back(static_cast<char>(value));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  bool raw = false;
  long lead = 0;
  if (i < argc && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) {
    std::fputs(kSynopsis, stdout);
    std::fputs(kDetails, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (i < argc && std::strcmp(argv[i], "--raw") == 0) {
    raw = true;
    ++i;
  } else if (i < argc && std::strcmp(argv[i], "--lead") == 0) {
    if (i + 1 >= argc) return Usage("--lead needs a number");
    char* end = nullptr;
    lead = std::strtol(argv[i + 1], &end, 10);
    if (*argv[i + 1] == 0 || *end != 0 || lead < 0 || lead > (1L << 24)) return Usage("not a filler length: ", argv[i + 1]);
    i += 2;
  }
  if (i < argc && std::strcmp(argv[i], "--") == 0) {
    ++i;  // what follows is OUT, even when it starts with a dash
  } else if (i < argc && argv[i][0] == '-' && argv[i][1] != 0) {
    return Usage("unknown option: ", argv[i]);
  }
  if (i >= argc) return Usage("no project file named");
  const char* out = argv[i++];
  std::string bytes;
  if (raw) {
    for (; i < argc; ++i) {
      if (argv[i][0] == '\'') {
        bytes += argv[i] + 1;
      } else if (!AppendHex(argv[i], bytes)) {
        return Usage("not hex: ", argv[i]);
      }
    }
  } else {
    std::vector<std::string> members;
    for (; i < argc; ++i) {
      if (std::strlen(argv[i]) > 255) {
        return Usage("a name longer than 255 bytes: ", argv[i]);
      }
      members.push_back(argv[i]);
    }
    bytes = ProjectBytes(members, static_cast<size_t>(lead));
  }
  FILE* f = std::fopen(out, "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::perror(out);
    return 1;
  }
  return 0;
}
