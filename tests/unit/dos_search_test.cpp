#include "shared/dos_search.h"

#include <algorithm>
#include <string>
#include <vector>

#include "shared/dos_errors.h"
#include "test_support.h"

namespace {

using emutest::FaultKind;

class DosSearch : public EmulationTest {
 protected:
  void SetUp() override {
    EmulationTest::SetUp();
    MakeDir("proj");
    for (const char* n : {"proj/b.mak", "proj/a.mak", "proj/c.frm", "proj/longer12.mak"}) Write(n, "");
    MakeDir("proj/sub.mak");
  }
};

TEST_F(DosSearch, PathsOfOneTo64CharactersOnly) {
  EXPECT_TRUE(StringToPath(Str(std::string(64, 'A').c_str())));
  EXPECT_EQ(std::string(PathBuffer), std::string(64, 'A'));
  EXPECT_FALSE(StringToPath(Str(std::string(65, 'A').c_str())));
  EXPECT_FALSE(StringToPath(Str("")));
  // Fill spaces count towards the limit.
  EXPECT_EQ(FileExists(Str(("proj\\a.mak" + std::string(54, ' ')).c_str())), -1);
  // The path has 10 characters: 54 spaces bring it to 64, which passes, and 55 bring it to 65,
  // which is refused.
  EXPECT_EQ(FileExists(Str(("proj\\a.mak" + std::string(55, ' ')).c_str())), 0);
  EXPECT_EQ(ErrorCode, 64);
}

TEST_F(DosSearch, FileExistsAndCountMatchesFailureTable) {
  struct Case {
    const char* pattern;
    int16_t exists, existsError, count, countError;
  };
  const Case cases[] = {
      {"proj\\*.mak", -1, 0, 3, 0},       // directories are never matched
      {"proj\\a.mak", -1, 0, 1, 0},
      {"proj\\none.mak", 0, 53, 0, 0},    // no match: DOS error 18
      {"nodir\\*.mak", 0, 76, 0, 76},     // path not found
      {"proj\\sub.mak", 0, 53, 0, 0},     // a directory alone
      {"", 0, 64, 0, 64},
      {"D:\\X", 0, 76, 0, 76},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(Str(c.pattern)), c.exists) << c.pattern;
    // ErrorCode is read before CountMatches runs, since that call sets it anew: for none.mak it
    // goes from 53 to 0.
    EXPECT_EQ(ErrorCode, c.existsError) << c.pattern;
    EXPECT_EQ(CountMatches(Str(c.pattern)), c.count) << c.pattern;
    EXPECT_EQ(ErrorCode, c.countError) << c.pattern;
  }
}

TEST_F(DosSearch, DosError2IsNoErrorForFileExists) {
  Fault(0x4E, 1, FaultKind::DosError, 2);
  EXPECT_EQ(FileExists(Str("proj\\a.mak")), 0);
  EXPECT_EQ(ErrorCode, 0);
  // An injected fault fires once, so it is armed again for the second service.
  Fault(0x4E, 1, FaultKind::DosError, 2);
  EXPECT_EQ(CountMatches(Str("proj\\a.mak")), 0);
  EXPECT_EQ(ErrorCode, 0);
}

TEST_F(DosSearch, CriticalErrorsGiveZeroWithTheHandlersNumber) {
  const uint32_t vector = emutest::CriticalVector();
  Fault(0x4E, 1, FaultKind::Critical, 2);
  EXPECT_EQ(FileExists(Str("A:\\X.MAK")), 0);
  EXPECT_EQ(ErrorCode, 71);
  Fault(0x4F, 2, FaultKind::Critical, 2);  // after two files were counted
  EXPECT_EQ(CountMatches(Str("proj\\*.mak")), 0);
  EXPECT_EQ(ErrorCode, 71);
  EXPECT_EQ(emutest::CriticalVector(), vector);
}

TEST_F(DosSearch, ReadMatchNamesFillsSlotsInDirectoryOrder) {
  // The list runs from 0 to 3: element 0 holds the pattern and the others receive names.
  StrList names(3);
  names[0] = "PROJ\\*.MAK";
  names[1] = Str::Spaces(12);
  names[2] = Str::Spaces(20);
  names[3] = Str::Spaces(12);
  ReadMatchNames(names);
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_TRUE(names[0] == "PROJ\\*.MAK");
  EXPECT_TRUE(names[1] == "A.MAK       ");
  EXPECT_TRUE(names[2] == "B.MAK               ");
  EXPECT_TRUE(names[3] == "LONGER12.MAK");
}

TEST_F(DosSearch, ReadMatchNamesStopsAtAShortSlot) {
  StrList names(3);
  names[0] = "PROJ\\*.MAK";
  names[1] = Str::Spaces(12);
  // B.MAK would fit in 11 characters, but a slot must hold 12 whatever the name. Slots filled
  // earlier keep their names and later ones stay untouched.
  names[2] = Str::Spaces(11);
  names[3] = Str::Spaces(12);
  ReadMatchNames(names);
  EXPECT_EQ(ErrorCode, 83);
  EXPECT_TRUE(names[1] == "A.MAK       ");
  EXPECT_TRUE(names[2] == "           ");
  EXPECT_TRUE(names[3] == "            ");
}

TEST_F(DosSearch, ReadMatchNamesNeverWritesPastItsSlots) {
  StrList names(1);  // counted when one file matched; three match now
  names[0] = "PROJ\\*.MAK";
  names[1] = Str::Spaces(12);
  ReadMatchNames(names);
  EXPECT_EQ(names.Upper(), 1);
  EXPECT_TRUE(names[1] == "A.MAK       ");
}

TEST_F(DosSearch, ReadMatchNamesWithoutAMatch) {
  StrList names(1);
  names[0] = "PROJ\\*.BAS";
  names[1] = Str::Spaces(12);
  ReadMatchNames(names);
  EXPECT_EQ(ErrorCode, 53);
  EXPECT_TRUE(names[1] == "            ");
}

TEST_F(DosSearch, ReadOnlyFilesAreFoundLikeOthers) {
  SetReadOnly("proj/a.mak");
  EXPECT_EQ(CountMatches(Str("PROJ\\*.MAK")), 3);
}

// A file being written under its temporary name (".NAME.prjdup-" and eight digits, which
// DOS cannot show), left by a run that was killed or another run's copy in progress, is
// no entry of any search, not even under the short name Windows makes up for it (Wine
// makes "_A_M~JFU.PRJ" of the first here).
TEST_F(DosSearch, FilesBeingWrittenAsideAreNeverFound) {
  Write("proj/.A.MAK.prjdup-0a1b2c3d", "aside");
  Write("proj/.C.FRM.prjdup-12345678", "aside");
  const struct {
    const char* pattern;
    std::vector<std::string> found;
  } cases[] = {
      {"PROJ\\*.*", {"A.MAK", "B.MAK", "C.FRM", "LONGER12.MAK"}},
      {"PROJ\\*.MAK", {"A.MAK", "B.MAK", "LONGER12.MAK"}},
      {"PROJ\\*.PRJ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const int count = CountMatches(Str(c.pattern));
    EXPECT_EQ(count, static_cast<int>(c.found.size()));
    StrList names(count < 0 ? 0 : count);
    names[0] = c.pattern;
    for (int i = 1; i <= names.Upper(); ++i) names[i] = Str::Spaces(12);
    ReadMatchNames(names);
    std::vector<std::string> found;
    for (int i = 1; i <= names.Upper(); ++i) {
      std::string name(reinterpret_cast<const char*>(names[i].Data()), static_cast<size_t>(names[i].Len()));
      found.push_back(name.substr(0, name.find(' ')));
    }
    std::sort(found.begin(), found.end());  // in the directory's order, which Windows does not keep sorted
    EXPECT_EQ(found, c.found);
  }
}

}  // namespace
