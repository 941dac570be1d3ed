// Writes Velmora project files for tests and examples.
//
//   mkproject [--lead N] OUT NAME...   the signature, N filler bytes (0), then one
//                                      record per member name
//   mkproject --raw OUT PIECE...       exactly the bytes given: a PIECE is hex digits
//                                      (BEBA0200), or text after a quote ('FORM1.FRM)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/project_bytes.h"

namespace {

int Usage() {
  std::fputs("usage: mkproject [--lead N] OUT NAME...\n       mkproject --raw OUT PIECE...\n",
             stderr);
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
  if (i < argc && std::strcmp(argv[i], "--raw") == 0) {
    raw = true;
    ++i;
  } else if (i + 1 < argc && std::strcmp(argv[i], "--lead") == 0) {
    lead = std::strtol(argv[i + 1], nullptr, 10);
    i += 2;
  }
  if (i >= argc) return Usage();
  const char* out = argv[i++];
  std::string bytes;
  if (raw) {
    for (; i < argc; ++i) {
      if (argv[i][0] == '\'') {
        bytes += argv[i] + 1;
      } else if (!AppendHex(argv[i], bytes)) {
        std::fprintf(stderr, "mkproject: not hex: %s\n", argv[i]);
        return 2;
      }
    }
  } else {
    std::vector<std::string> members;
    for (; i < argc; ++i) {
      if (std::strlen(argv[i]) > 255) {
        std::fprintf(stderr, "mkproject: name longer than 255 bytes: %s\n", argv[i]);
        return 2;
      }
      members.push_back(argv[i]);
    }
    bytes = ProjectBytes(members, static_cast<size_t>(lead < 0 ? 0 : lead));
  }
  FILE* f = std::fopen(out, "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::perror(out);
    return 1;
  }
  return 0;
}
