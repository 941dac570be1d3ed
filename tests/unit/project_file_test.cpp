/*
 * Tests ReadProjectFile against real files in the test's directory: which bytes count as a project
 * file, how the member names are cut out of them, and how each failure ends the tool. A test
 * builds the bytes, has them written to P.MAK and then checks three results: the flag (0 read, 1
 * no project file), the globals MemberCount and ProjectMembers, and the printed text in out. Some
 * bad input comes back as flag 1, while other input ends the tool, which the tests see as a
 * ToolEnded exception carrying the exit code.
 */
#include <cstring>
#include "shared/project_file.h"

#include <filesystem>
#include <regex>

#include "shared/dos_errors.h"
#include "test_support.h"
#include "tools/project_bytes.h"

namespace {

using emutest::FaultKind;

// Starts each test as the tool PRJDUP, whose name the fatal reports print, with 50 member slots.
// The slots and MemberCount are globals, so a second read within one test sees what the first
// left.
class ProjectFile : public EmulationTest {
 protected:
  void SetUp() override {
    EmulationTest::SetUp();
    StartAs("PRJDUP");
    ProjectMembers.Resize(50);
  }
  // Reads the file; gives the flag, or -1 and the exit code in *code when the reader ended the tool.
  int16_t ReadFile(const std::string& bytes, int* code = nullptr) {
    Write("P.MAK", bytes);
    // The reader gives 0 or 1, so a 99 that comes back shows that it never set the flag.
    int16_t flag = 99;
    // The blanks after the name must not matter: the file was written as P.MAK.
    const int end = ExpectEndOrReturn([&] { ReadProjectFile(Str("P.MAK   "), flag); });
    if (code != nullptr) *code = end;
    return end >= 0 ? -1 : flag;
  }
  // Gives -1 for a normal return, which no exit code used here equals; ExpectEnd, in contrast,
  // serves the tests where the tool has to end.
  int ExpectEndOrReturn(const std::function<void()>& f) {
    try {
      f();
    } catch (const ToolEnded& e) {
      return e.code;
    }
    return -1;
  }
  std::vector<std::string> Members() {
    std::vector<std::string> names;
    // Slots count from 1, and only those up to MemberCount belong to the last read.
    for (int i = 1; i <= MemberCount; ++i) {
      // Built from pointer and length, since a stored name may hold any byte.
      names.emplace_back(reinterpret_cast<const char*>(ProjectMembers[i].Data()),
                         ProjectMembers[i].Len());
    }
    return names;
  }
};

using Names = std::vector<std::string>;

// The signature, filler bytes that are no marker, then the records: size bytes in all.
std::string ProjectBytesWithLead(const std::string& records, size_t size) {
  // The size must be at least 4 plus the records, or the unsigned subtraction wraps. For A.FRM the
  // records take 8 bytes, so a size of 30000 gives 29988 zero bytes between signature and marker.
  return Hex("BEBA0200") + std::string(size - 4 - records.size(), '\0') + records;
}

TEST_F(ProjectFile, TwoRecordsOf29BytesAndTheByteAfterThem) {
  const std::string file = Project({"FORM1.FRM", "MODULE.BAS"});
  // 4 signature bytes, then 3 + 9 and 3 + 10: each record is a marker 12h, a length, one more byte
  // and the name.
  ASSERT_EQ(file.size(), 29u);
  EXPECT_EQ(ReadFile(file), 0);
  EXPECT_EQ(Members(), (Names{"FORM1.FRM", "MODULE.BAS"}));
  EXPECT_EQ(ReadFile(file + "\x12"), 0);  // one more byte is never read, even a marker
  EXPECT_EQ(Members(), (Names{"FORM1.FRM", "MODULE.BAS"}));
  int code = 0;
  EXPECT_EQ(ReadFile(file + "ab", &code), -1);  // two more bytes, no marker
  // An invalid file ends the tool with its own message and exit code 0, unlike the fatal reports,
  // which give 255.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "Invalid Velmora .Mak File\r\n");
  EXPECT_EQ(emutest::OpenFileHandles(), 0);
}

TEST_F(ProjectFile, RecordsAreFoundByTheirMarker) {
  struct Case {
    const char* what;
    std::string bytes;
    Names members;
  };
  // Each row shows how a record is found or cut. In "marker inside a name" the first record takes
  // five bytes, yet the 12h within them starts a second one: 'B' (66) is its length, 'C' is
  // skipped, and "DEF" is all that the file still holds.
  const std::string sig = Hex("BEBA0200");
  const Case cases[] = {
      {"two more bytes, one a marker", Project({"A.FRM"}) + "\x12\x01", {"A.FRM", ""}},
      {"length 0", sig + Hex("1200FF") + Hex("1201FF") + "B", {"", "B"}},
      {"length past the end", sig + Hex("1209FF") + "ABC", {"ABC"}},
      {"marker last but one", sig + Hex("1205"), {""}},
      {"marker last but two", sig + Hex("120500"), {""}},
      {"marker inside a name", sig + Hex("1205FF") + "A\x12" "BCDEF", {std::string("A\x12" "BCD"), "DEF"}},
      {"bytes before the first marker", sig + "xyz" + Hex("1201FF") + "Q", {"Q"}},
      {"names kept as stored", Project({"lib\\Tools.frm ", "\x01\x7f"}), {"lib\\Tools.frm ", "\x01\x7f"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadFile(c.bytes), 0) << c.what;
    EXPECT_EQ(Members(), c.members) << c.what;
  }
}

TEST_F(ProjectFile, FilesThatAreNoProjectFiles) {
  // Empty, one byte short, and wrong in the fourth byte only: without the whole signature the
  // reader returns flag 1 and does not end the tool.
  const std::string cases[] = {"", Hex("BEBA02"), Hex("BEBA0201") + Project({"A"}).substr(4),
                               "plain text file"};
  for (const std::string& bytes : cases) {
    ProjectMembers[1] = "OLD";
    EXPECT_EQ(ReadFile(bytes), 1) << Hex(bytes);
    EXPECT_EQ(MemberCount, 0);
  }
}

TEST_F(ProjectFile, TheSizeLimitIs30000Bytes) {
  const std::string records = Project({"A.FRM"}).substr(4);
  const std::string exact = ProjectBytesWithLead(records, 30000);
  ASSERT_EQ(exact.size(), 30000u);
  EXPECT_EQ(ReadFile(exact), 0);
  EXPECT_EQ(Members(), Names{"A.FRM"});
  EXPECT_EQ(ReadFile(ProjectBytesWithLead(records, 30001)), 1);
  EXPECT_EQ(MemberCount, 0);
  // A project padded past 4 GiB (a sparse file) is no project of its first bytes.
  const std::string small = Project({"A.FRM"});
  // Both sizes are 12 in their low 32 bits, so a length cut to 32 bits would pass for the small
  // valid project.
  for (uint64_t padding : {0x100000000ull, 0x200000000ull}) {
    Write("P.MAK", small);
    std::filesystem::resize_file("P.MAK", padding + small.size());
    int16_t flag = 99;
    EXPECT_EQ(ExpectEndOrReturn([&] { ReadProjectFile(Str("P.MAK"), flag); }), -1);
    EXPECT_EQ(flag, 1) << padding;
    EXPECT_EQ(MemberCount, 0);
  }
}

TEST_F(ProjectFile, SignatureAloneIsAnInvalidFile) {
  int code = -1;
  EXPECT_EQ(ReadFile(Hex("BEBA0200"), &code), -1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "Invalid Velmora .Mak File\r\n");
}

TEST_F(ProjectFile, MarkerAsLastByteIsFatal) {
  int code = 0;
  EXPECT_EQ(ReadFile(Project({"A.FRM"}) + "\x12", &code), 0);  // the ignored last byte
  // Here the marker is the fifth and last byte, with no length after it; a lone byte after a
  // complete record is not looked at.
  EXPECT_EQ(ReadFile(Hex("BEBA020012"), &code), -1);
  EXPECT_EQ(code, 255);
  EXPECT_TRUE(std::regex_match(
      out, std::regex("\r\nIllegal function call in module PRJDUP   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << out;
}

TEST_F(ProjectFile, ASecondCallKeepsTheHigherSlots) {
  EXPECT_EQ(ReadFile(Project({"A", "B", "C"})), 0);
  EXPECT_EQ(ReadFile(Project({"X"})), 0);
  // Only the count shrinks, so slots above MemberCount hold stale names and must not be taken for
  // members.
  EXPECT_EQ(MemberCount, 1);
  EXPECT_TRUE(ProjectMembers[2] == "B");
  EXPECT_TRUE(ProjectMembers[3] == "C");
}

TEST_F(ProjectFile, MoreThan50MembersAreAllKept) {
  std::vector<std::string> names;
  // Six times the 50 slots made in SetUp, so the reader has to make room itself, and the names
  // made earlier must survive that.
  for (int i = 1; i <= 300; ++i) names.push_back("M" + std::to_string(i) + ".FRM");
  Write("P.MAK", ProjectBytes(names));
  int16_t flag = 9;
  ReadProjectFile(Str("P.MAK"), flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Members(), names);
}

TEST_F(ProjectFile, AMissingFileIsCreatedEmptyAndRejected) {
  int16_t flag = 9;
  ReadProjectFile(Str("NEW.MAK     "), flag);
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(Exists("NEW.MAK"));
  EXPECT_EQ(Read("NEW.MAK"), "");
}

TEST_F(ProjectFile, AReadOnlyProjectFileIsRead) {
  Write("RO.MAK", Project({"A.FRM"}));
  SetReadOnly("RO.MAK");
  int16_t flag = 9;
  ReadProjectFile(Str("RO.MAK"), flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Members(), Names{"A.FRM"});
}

TEST_F(ProjectFile, FailuresOfOpenLengthReadAndCloseAreFatal) {
  struct Case {
    uint8_t function;
    int nth;
    FaultKind kind;
    uint16_t code;
    // Tells apart failures with the same code: 5 with 32 is "Permission denied", 5 with 5 is
    // "Path/File access error".
    uint16_t extended;
    const char* message;
  };
  const Case cases[] = {
      {0x3D, 1, FaultKind::DosError, 3, 0, "Path not found"},
      {0x3D, 1, FaultKind::DosError, 4, 0, "Too many files"},
      {0x3D, 3, FaultKind::DosError, 5, 32, "Permission denied"},  // rw, w, then r refused
      {0x3D, 3, FaultKind::DosError, 5, 5, "Path/File access error"},
      {0x3D, 1, FaultKind::Critical, 2, 0, "Disk not ready"},
      {0x3D, 1, FaultKind::Critical, 7, 0, "Disk-media error"},
      {0x3D, 1, FaultKind::Critical, 1, 0, "Device unavailable"},
      {0x42, 1, FaultKind::Critical, 12, 0, "Device I/O error"},
      {0x3F, 1, FaultKind::Critical, 4, 0, "Device I/O error"},
      {0x3F, 1, FaultKind::DosError, 5, 33, "Permission denied"},
      {0x3F, 1, FaultKind::Critical, 0, 32, "Permission denied"},
      {0x3E, 1, FaultKind::DosError, 6, 0, "Path/File access error"},
  };
  for (const Case& c : cases) {
    out.clear();
    StartAs("PRJDUP");  // the previous end put the old critical-error handler back
    // Read-only, so that the opens for reading and writing and for writing are
    // refused and the third open, for reading, follows.
    Write("P.MAK", Project({"A"}));
    SetReadOnly("P.MAK");
    Fault(c.function, c.nth, c.kind, c.code, c.extended);
    int16_t flag = 9;
    const int code = ExpectEnd([&] { ReadProjectFile(Str("P.MAK"), flag); });
    EXPECT_EQ(code, 255) << c.message;
    // Only the start is compared, the line break and the message, because the module and a varying
    // address follow.
    EXPECT_EQ(out.substr(0, 2 + std::strlen(c.message)), std::string("\r\n") + c.message)
        << c.message << ": " << out;
    // The fault must not reach the next row, and the file must be writable again before Write
    // replaces it.
    emutest::ClearFaults();
    ASSERT_EQ(chmod("P.MAK", 0644), 0);
  }
}

TEST_F(ProjectFile, NoMemoryForTheBuffer) {
  Write("P.MAK", Project({"A"}));
  emutest::FailAllocationsFrom(1);
  int16_t flag = 9;
  EXPECT_EQ(ExpectEnd([&] { ReadProjectFile(Str("P.MAK"), flag); }), 255);
  emutest::FailAllocationsFrom(0);
  EXPECT_EQ(out.substr(0, 21), "\r\nOut of string space");
}

}  // namespace
