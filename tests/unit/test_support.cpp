#include <dirent.h>
#include "test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shared/console.h"
#include "shared/dos_errors.h"
#include "tools/project_bytes.h"

namespace {

[[noreturn]] void ThrowEnd(int code) { throw ToolEnded{code}; }

}  // namespace

void HostTest::SetUp() {
  char buffer[4096];
  home_ = getcwd(buffer, sizeof buffer);
  char pattern[] = "/tmp/prjtest.XXXXXX";
  scratch_ = mkdtemp(pattern);
  ASSERT_EQ(chdir(scratch_.c_str()), 0);
  hosttest::Reset();
  hosttest::SetDosVersion(5);
  hosttest::CaptureOutput(&out);
  hosttest::SetExitHook(ThrowEnd);
  Console = ConsoleState();
  ErrorCode = 0;
}

void HostTest::TearDown() {
  if (savedStdin_ >= 0) {
    dup2(savedStdin_, 0);
    close(savedStdin_);
    savedStdin_ = -1;
  }
  hosttest::Reset();
  hosttest::CaptureOutput(nullptr);
  hosttest::SetExitHook(nullptr);
  (void)chdir(home_.c_str());
  std::error_code ignored;
  std::filesystem::permissions(scratch_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(scratch_, ignored);
}

int HostTest::ExpectEnd(const std::function<void()>& f) {
  try {
    f();
  } catch (const ToolEnded& e) {
    return e.code;
  }
  ADD_FAILURE() << "the tool did not end";
  return -1;
}

void HostTest::StartAs(const char* module) {
  StartTool(module);
  Console.StdoutIsConsole = false;
  Console.StdinIsConsole = false;
  Console.OutputWidth = 80;
}

void HostTest::FeedKeys(const std::string& keys) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  close(p[1]);
  if (savedStdin_ < 0) savedStdin_ = dup(0);
  dup2(p[0], 0);
  close(p[0]);
}

std::string FatalLine(const std::string& message, const std::string& module) {
  std::string padded = module;
  padded.resize(8, ' ');
  return "\r\n" + message + " in module " + padded + " at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
}

void HostTest::Write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string HostTest::Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool HostTest::Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void HostTest::MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }

void HostTest::SetReadOnly(const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0444), 0); }

struct stat HostTest::Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

void HostTest::Fault(uint8_t function, int nth, hosttest::FaultKind kind, uint16_t code,
                     uint16_t extended) {
  hosttest::ArmFault({function, nth, kind, code, extended});
}

std::string Project(std::initializer_list<std::string> members) {
  return ProjectBytes(std::vector<std::string>(members));
}

std::string Hex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string WrittenAside(const std::string& dir, const std::string& name) {
  const std::string prefix = "." + name + ".prjdup-";
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::string(e->d_name).rfind(prefix, 0) == 0) found = dir + "/" + e->d_name;
    }
    closedir(d);
  }
  return found;
}
