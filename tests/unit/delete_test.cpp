#include "delete/delete_command_line.h"
#include "delete/file_delete.h"
#include "shared/dos_errors.h"
#include "test_support.h"

namespace {

using emutest::FaultKind;

class DeleteService : public EmulationTest {};

TEST_F(DeleteService, FailureTable) {
  MakeDir("dir");
  Write("ro.txt", "");
  SetReadOnly("ro.txt");
  struct Case {
    std::string path;
    std::vector<emutest::Fault> faults;
    int16_t error;
  };
  const Case cases[] = {
      {"X.TXT", {}, 0},
      {"GONE.TXT", {}, 53},
      {"NODIR\\X.TXT", {}, 76},
      {"RO.TXT", {}, 75},
      {"DIR", {}, 75},
      {"", {}, 64},
      {std::string(65, 'A'), {}, 64},
      {"X.TXT", {{0x41, 1, FaultKind::Critical, 0}}, 70},
      {"X.TXT", {{0x41, 1, FaultKind::Critical, 2}}, 71},
      {"X.TXT", {{0x41, 1, FaultKind::DosError, 4}}, 78},
      {"X.TXT   ", {}, 0},  // fill spaces are no part of the name
  };
  for (const Case& c : cases) {
    Write("x.txt", "");  // every row starts with X.TXT there and no GONE.TXT
    for (const emutest::Fault& f : c.faults) emutest::ArmFault(f);
    DeleteOneFile(Str(c.path.c_str()));
    EXPECT_EQ(ErrorCode, c.error) << c.path;
    emutest::ClearFaults();
  }
  EXPECT_TRUE(Exists("ro.txt"));
  EXPECT_FALSE(Exists("x.txt"));
}

TEST_F(DeleteService, PathLimitIsCheckedBeforeDos) {
  Write("victim.txt", "");
  std::string path = "VICTIM.TXT";
  while (path.size() < 64) path.insert(0, ".\\");
  path = path.substr(path.size() - 64);
  ASSERT_EQ(path.size(), 64u);
  // 65 characters: refused without a DOS call, the file stays.
  DeleteOneFile(Str((".\\" + path).substr(1).c_str()));
  EXPECT_EQ(ErrorCode, 64);
  EXPECT_TRUE(Exists("victim.txt"));
  DeleteOneFile(Str(path.c_str()));
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_FALSE(Exists("victim.txt"));
}

class DeleteCommandLine : public EmulationTest {};

TEST_F(DeleteCommandLine, EveryOutcome) {
  Write("demo.mak", "");
  Write("other.txt", "");
  Write("1.mak", "");
  Write("a.txt", "");  // answers to A.*B: after the * the field is ignored
  MakeDir("my.dir");
  Write("my.dir/demo.mak", "");
  MakeDir("only");
  Write("only/demo.txt", "");
  struct Case {
    std::string tail;
    std::string pattern;
  };
  const Case cases[] = {
      {"", "1"},  // becomes .MAK, which no file is called
      {"demo", "DEMO.MAK"},
      {"   demo   ", "DEMO.MAK"},
      {"nothing", "1"},
      {"demo other", ""},
      {"demo\tother", "1"},  // a tab is no separator
      {"*", "*.MAK"},
      {"*.*", "*.MAK"},
      {"demo.*", "DEMO.MAK"},
      {"only\\demo.*", "ONLY\\DEMO.MAK"},
      {"my.dir\\demo", "1"},  // the dot in the directory stops the default extension
      {"my.dir\\demo.mak", "MY.DIR\\DEMO.MAK"},
      {"1", "1.MAK"},
      {std::string(61, 'a'), "1"},  // 65 with .MAK
      {"a.*b", "A.MAK"},
  };
  for (const Case& c : cases) {
    emutest::SetCommandTail(c.tail);
    Str pattern("unset");
    ReadDeleteCommandLine(pattern);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pattern.Data()), pattern.Len()), c.pattern)
        << c.tail;
  }
}

}  // namespace
