/*
 * Drives the console and string code under the emulated DOS and compares the text it collects in
 * `out` with the exact bytes expected. The line-fitting cases share the global `Console`, which
 * carries state from one print call to the next. Tests that end the program wrap the ending call
 * in ExpectEnd, which yields the exit code, so that registers, vectors and output can still be
 * checked afterwards.
 */
#include "shared/console.h"

#include "platform/platform.h"

#include <regex>

#include "shared/bytes.h"
#include "test_support.h"

namespace {

class ConsoleOut : public EmulationTest {};

struct LineCase {
  const char* what;
  uint8_t width;
  // Must hold at least one item, since the test takes back() without looking.
  std::vector<std::string> items;  // all but the last with PrintItem, the last with PrintLine
  std::string expected;
};

TEST_F(ConsoleOut, ItemsLineFitAndLineEnds) {
  const std::string p40(40, 'P');
  // An item that would pass the width goes to a new line whole, and what is already written stays.
  // For the paths, 10 + 40 + 4 columns are used, and 40 more make 94, past 80, so the break falls
  // after " to " and its space remains. "abc" and a TAB reach column 8: 72 more fill the 80
  // exactly, 73 do not fit. The 330-column case catches a column kept in eight bits: it would read
  // 74, and " to " would seem to fit at 78.
  const LineCase cases[] = {
      {"empty line", 80, {""}, "\r\n"},
      {"the 40-character paths", 80, {"  Copying ", p40, " to ", p40},
       "  Copying " + p40 + " to \r\n" + p40 + "\r\n"},
      {"an exact fit stays", 80, {std::string(70, 'a'), std::string(10, 'b')},
       std::string(70, 'a') + std::string(10, 'b') + "\r\n"},
      {"one more breaks", 80, {std::string(70, 'a'), std::string(11, 'b')},
       std::string(70, 'a') + "\r\n" + std::string(11, 'b') + "\r\n"},
      {"a long first item is written whole", 80, {std::string(100, 'x')},
       std::string(100, 'x') + "\r\n"},
      {"after a long item every item breaks", 80, {std::string(100, 'x'), "y"},
       std::string(100, 'x') + "\r\ny\r\n"},
      {"40 columns", 40, {std::string(30, 'a'), std::string(11, 'b')},
       std::string(30, 'a') + "\r\n" + std::string(11, 'b') + "\r\n"},
      {"CR and LF inside an item", 80, {"a\rb\nc"}, "a\r\nb\r\nc\r\n"},
      {"the column after LF is 0", 80, {std::string(70, 'a') + "\n" + std::string(5, 'b'), std::string(20, 'c')},
       std::string(70, 'a') + "\r\n" + std::string(5, 'b') + std::string(20, 'c') + "\r\n"},
      {"the column after FF is 0", 80, {std::string(70, 'a') + "\f", std::string(20, 'c')},
       std::string(70, 'a') + "\f" + std::string(20, 'c') + "\r\n"},
      {"TAB moves to the next multiple of 8", 80, {"abc\t", std::string(72, 'd')},
       "abc\t" + std::string(72, 'd') + "\r\n"},
      {"TAB then one too many", 80, {"abc\t", std::string(73, 'd')},
       "abc\t\r\n" + std::string(73, 'd') + "\r\n"},
      {"a line longer than 255 columns", 80, {std::string(330, 'x'), " to "},
       std::string(330, 'x') + "\r\n to \r\n"},
  };
  for (const LineCase& c : cases) {
    out.clear();
    // A column left by the previous case would shift the breaks of this one.
    Console = ConsoleState();
    Console.OutputWidth = c.width;
    for (size_t i = 0; i + 1 < c.items.size(); ++i) PrintItem(Str(c.items[i].c_str()));
    PrintLine(Str(reinterpret_cast<const uint8_t*>(c.items.back().data()),
                  static_cast<int>(c.items.back().size())));
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST_F(ConsoleOut, FatalReportLayoutAndExitCode) {
  StartAs("PRJZAP");
  // Leaves the cursor in mid-line, so the report has to start with a line end of its own.
  PrintItem(Str("half a line"));
  EXPECT_EQ(ExpectEnd([] { FatalError(71); }), 255);
  // regex_match takes the whole output, so nothing may follow the report; the address varies, and
  // only its form is checked.
  EXPECT_TRUE(std::regex_match(
      out, std::regex("half a line\r\nDisk not ready in module PRJZAP   at address "
                      "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << out;
}

TEST_F(ConsoleOut, BothEndsPutTheBreakCheckAndTheVectorBack) {
  for (bool fatal : {false, true}) {
    plat::Regs r;
    // Break checking is turned on first, so that the 1 read at the end differs from the 0 seen
    // during the run.
    r.ax = 0x3301;
    r.dx = 1;
    plat::Int21(r);
    // Read before StartAs, which puts the tool's own handler there.
    const uint32_t vector = emutest::CriticalVector();
    StartAs("PRJDUP");
    r = plat::Regs();
    r.ax = 0x3300;
    plat::Int21(r);
    EXPECT_EQ(r.dx, 0) << "the check is off while the tool runs";
    EXPECT_EQ(emutest::CriticalVector(), plat::RuntimeHandlerAddress(RuntimeCriticalHandler));
    EXPECT_EQ(ExpectEnd([&] { fatal ? FatalError(5) : EndRun(); }), fatal ? 255 : 0);
    r = plat::Regs();
    r.ax = 0x3300;
    plat::Int21(r);
    EXPECT_EQ(r.dx, 1);
    EXPECT_EQ(emutest::CriticalVector(), vector);
  }
}

TEST_F(ConsoleOut, StringsPastTheirLimitsAreFatal) {
  StartAs("PRJDUP");
  EXPECT_EQ(ExpectEnd([] {
              Str s = Str::Spaces(kMaxStringLength);
              s.Append("x");
            }),
            255);
  EXPECT_NE(out.find("Illegal function call"), std::string::npos) << out;
  // Otherwise the search below would also cover the first ending's output.
  out.clear();
  emutest::FailAllocationsFrom(1);
  EXPECT_EQ(ExpectEnd([] { StrList list(10); }), 255);
  emutest::FailAllocationsFrom(0);
  EXPECT_NE(out.find("Out of memory"), std::string::npos) << out;
}

TEST_F(ConsoleOut, StringOperations) {
  const Str s("C:\\PROJ\\SALES.*");
  // Positions count from 1, and 0 means not found: the dot is the 14th character.
  EXPECT_EQ(s.Find(".*"), 14);
  EXPECT_EQ(s.Find("XYZ"), 0);
  EXPECT_EQ(s.FindByte('\\'), 3);
  EXPECT_TRUE(s.Left(8) == "C:\\PROJ\\");
  // A length past the end is cut to the 7 characters left; a start past the 15th gives an empty
  // string.
  EXPECT_TRUE(s.Mid(9, 100) == "SALES.*");
  EXPECT_TRUE(s.Mid(20, 3) == "");
  Str grown;
  for (int i = 0; i < 1000; ++i) grown.Append("ab");
  EXPECT_EQ(grown.Len(), 2000);
  Str self("ab");
  // Source and target are the same string, so growing it must not lose the bytes still to be
  // copied.
  self.Append(self);
  EXPECT_TRUE(self == "abab");
  StrList list(2);
  // The bound given is itself a valid index.
  list[2] = "kept";
  list.Resize(60);
  EXPECT_TRUE(list[2] == "kept");
  EXPECT_EQ(list.Upper(), 60);
}

}  // namespace
