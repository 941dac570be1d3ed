/*
 * Gives each test its own world: SetUp moves into a fresh scratch directory, resets the emulated
 * DOS layer and the tool's globals, and routes output into `out`; TearDown undoes this and deletes
 * the directory. The exit hook throws ToolEnded, which ExpectEnd catches, so a tool's exit returns
 * control to the test. File helpers such as Write and Read use the host's file system directly,
 * while Call and Contents go through plat::Int21, so a test can change a file from one side and
 * observe it from the other.
 */
#include <dirent.h>
#include "test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#ifdef _WIN32
#include <windows.h>
#endif

#include "shared/console.h"
#include "shared/dos_errors.h"
#include "tools/project_bytes.h"

namespace {

[[noreturn]] void ThrowEnd(int code) { throw ToolEnded{code}; }

#ifdef _WIN32
// Windows has no mkdtemp: a new directory under the temporary one, named by the process
// and a count.
std::string MakeScratch() {
  static unsigned made = 0;
  for (;;) {
    // The count goes up on every pass, so a name that is already taken leads to the next one.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
        ("prjtest." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++made));
    std::error_code error;
    // An existing directory gives false with no error set, which keeps the loop going; a real
    // error ends it with "", which SetUp asserts against.
    if (std::filesystem::create_directory(dir, error)) return dir.string();
    if (error) return "";
  }
}

// Null means that standard input has not been replaced.
HANDLE g_savedStdin = nullptr;
#endif

}  // namespace

void EmulationTest::SetUp() {
#ifdef _WIN32
  home_ = std::filesystem::current_path().string();
  scratch_ = MakeScratch();
  ASSERT_FALSE(scratch_.empty());
  std::filesystem::current_path(scratch_);
#else
  char buffer[4096];
  home_ = getcwd(buffer, sizeof buffer);
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/prjtest.XXXXXX";
  scratch_ = mkdtemp(pattern);
  ASSERT_EQ(chdir(scratch_.c_str()), 0);
#endif
  emutest::Reset();
  emutest::SetDosVersion(5);
  emutest::CaptureOutput(&out);
  emutest::SetExitHook(ThrowEnd);
  // These globals outlive a test, so what the previous one left is cleared here.
  Console = ConsoleState();
  ErrorCode = 0;
}

void EmulationTest::TearDown() {
#ifdef _WIN32
  if (g_savedStdin != nullptr) {
    // Fetched before the original is put back, as afterwards nothing would name the pipe to close
    // it.
    HANDLE fed = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, g_savedStdin);
    CloseHandle(fed);
    g_savedStdin = nullptr;
  }
#else
  if (savedStdin_ >= 0) {
    // dup2 also closes the pipe end that stood at descriptor 0.
    dup2(savedStdin_, 0);
    close(savedStdin_);
    savedStdin_ = -1;
  }
#endif
  emutest::Reset();
  emutest::CaptureOutput(nullptr);
  emutest::SetExitHook(nullptr);
  std::error_code ignored;
#ifdef _WIN32
  std::filesystem::current_path(home_, ignored);
  // A read-only file is not deleted on Windows: every file is made writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(scratch_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  }
#else
  (void)chdir(home_.c_str());
#endif
  // Deleting entries needs write and search rights on the directory, which a test may have taken
  // away.
  std::filesystem::permissions(scratch_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(scratch_, ignored);
}

// Only ToolEnded is caught. If f returns normally, the failure is recorded without stopping the
// test, and -1 is returned.
int EmulationTest::ExpectEnd(const std::function<void()>& f) {
  try {
    f();
  } catch (const ToolEnded& e) {
    return e.code;
  }
  ADD_FAILURE() << "the tool did not end";
  return -1;
}

void EmulationTest::StartAs(const char* module) {
  StartTool(module);
  // Set after StartTool, so these values hold whatever it put there.
  Console.StdoutIsConsole = false;
  Console.StdinIsConsole = false;
  Console.OutputWidth = 80;
}

// All keys are written before anything reads them, so they must fit in the pipe's buffer. Closing
// the write end lets the reader meet end of file after the last key.
void EmulationTest::FeedKeys(const std::string& keys) {
#ifdef _WIN32
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_NE(CreatePipe(&readEnd, &writeEnd, nullptr, 0), 0);
  DWORD put = 0;
  ASSERT_NE(WriteFile(writeEnd, keys.data(), static_cast<DWORD>(keys.size()), &put, nullptr), 0);
  CloseHandle(writeEnd);
  if (g_savedStdin == nullptr) {
    g_savedStdin = GetStdHandle(STD_INPUT_HANDLE);
  } else {
    CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
  }
  SetStdHandle(STD_INPUT_HANDLE, readEnd);
#else
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  close(p[1]);
  // Only the first feed saves the original; a second one would otherwise save the earlier pipe.
  if (savedStdin_ < 0) savedStdin_ = dup(0);
  dup2(p[0], 0);
  close(p[0]);
#endif
}

std::string FatalLine(const std::string& message, const std::string& module) {
  std::string padded = module;
  // Pads or cuts to exactly eight characters: "ABC" gains five spaces.
  padded.resize(8, ' ');
  return "\r\n" + message + " in module " + padded + " at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
}

void EmulationTest::Write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string EmulationTest::Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool EmulationTest::Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void EmulationTest::MakeDir(const std::string& path) {
#ifdef _WIN32
  ASSERT_EQ(mkdir(path.c_str()), 0);
#else
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
#endif
}

void EmulationTest::SetReadOnly(const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0444), 0); }

struct stat EmulationTest::Stat(const std::string& path) {
  // Zeroed, so a failed stat returns an empty record along with the recorded failure.
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

void EmulationTest::Fault(uint8_t function, int nth, emutest::FaultKind kind, uint16_t code,
                     uint16_t extended) {
  emutest::ArmFault({function, nth, kind, code, extended});
}

std::string Project(std::initializer_list<std::string> members) {
  return ProjectBytes(std::vector<std::string>(members));
}

std::string Hex(const std::string& hex) {
  std::string bytes;
  // Takes two digits at a time, so "0D0A" gives bytes 13 and 10; an odd last digit is dropped.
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
      // rfind from position 0 matches only at the start of the name. With several matches, the
      // last one listed wins.
      if (std::string(e->d_name).rfind(prefix, 0) == 0) found = dir + "/" + e->d_name;
    }
    closedir(d);
  }
  return found;
}

plat::Regs EmulationTest::Call(uint16_t ax, const char* path, uint16_t cx) {
  plat::Regs r;
  r.ax = ax;
  r.cx = cx;
  r.ptr = path;
  plat::Int21(r);
  return r;
}

std::string EmulationTest::Contents(const std::string& path) {
  const plat::Regs r = Call(0x3D00, path.c_str());
  if (r.carry) return "error " + std::to_string(r.ax);
  // Seven bytes at most are read into eight zeroed ones, so the text always ends: a file holding
  // "contents" gives "content". A zero byte in the file ends it sooner.
  char got[8] = {};
  plat::Regs rd;
  rd.ax = 0x3F00;
  rd.bx = r.ax;
  rd.cx = 7;
  rd.ptr = got;
  plat::Int21(rd);
  // The same registers serve the close, with the handle still in bx.
  rd.ax = 0x3E00;
  plat::Int21(rd);
  return std::string(got);
}
