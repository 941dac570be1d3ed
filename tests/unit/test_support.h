// A scratch directory as the current directory, the host layer reset, the output
// captured and the end of the process turned into an exception that tests catch.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/testing/test_api.h"
#include "shared/bytes.h"

using emutest::ToolEnded;

class EmulationTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs f, which must end the tool; gives its exit code.
  int ExpectEnd(const std::function<void()>& f);
  // Starts the tool's console and run-time handler as a redirected run would.
  void StartAs(const char* module);
  // Standard input becomes a pipe holding these bytes: the keys of a redirected run.
  void FeedKeys(const std::string& keys);

  static void Write(const std::string& path, const std::string& bytes);
  static std::string Read(const std::string& path);
  static bool Exists(const std::string& path);
  static void MakeDir(const std::string& path);
  static void SetReadOnly(const std::string& path);
  static struct stat Stat(const std::string& path);
  static void Fault(uint8_t function, int nth, emutest::FaultKind kind, uint16_t code,
                    uint16_t extended = 0);

  // A DOS call that takes a path (DS:DX), with CX.
  static plat::Regs Call(uint16_t ax, const char* path, uint16_t cx = 0);
  // The first bytes of a file opened by its DOS path, or "error N" when the open fails; a
  // file step of its own when it succeeds (it ends with the close).
  static std::string Contents(const std::string& path);

  std::string out;  // what the tool wrote to its standard output

 private:
  std::string scratch_;  // the scratch directory
  std::string home_;
  int savedStdin_ = -1;
};

// Where a file being created by a DOS create is written until its close gives it its name,
// when new files are written under a temporary name (emutest::UseUnnamedFiles(false)):
// "" while there is none.
std::string WrittenAside(const std::string& dir, const std::string& name);

// A pattern for the fatal report's line with its message and the tool's module name.
std::string FatalLine(const std::string& message, const std::string& module);

// A project file with the given member names, as the fixture tool writes it.
std::string Project(std::initializer_list<std::string> members);
std::string Hex(const std::string& bytes);
