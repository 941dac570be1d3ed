/*
 * Checks the emulation's name handling on plain strings, without a DOS call or a file.
 * ParseComponent turns one name into the padded FCB form, which the wildcard match and the device
 * check then work on; ParseDosPath splits a path into such components, and DosNameOfEntry goes the
 * other way, from a host name to the name DOS sees. The last two tests look at bytes in memory:
 * the order of listing keys and the layout of the find area.
 */
#include "platform/emulation/dos_names.h"

#include <gtest/gtest.h>

#include <cstring>

#include "abi/dos_abi.h"
#include "platform/emulation/listing.h"

using emu::FcbName;

namespace {

// The size is passed because the field is padded with spaces, not ended by a NUL; comparing the
// whole string checks the padding too.
std::string Fcb(const FcbName& f) { return std::string(f.data(), f.size()); }

struct ComponentCase {
  const char* text;
  const char* fcb;  // nullptr: malformed
  bool wild;
  // The name trimmed and cut to 8.3 but in the case it was typed in, while the FCB form is upper
  // case.
  const char* written;
};

TEST(DosNames, ComponentsAreReadAsDosReadsThem) {
  // A * fills the rest of its own field with ?, so A*B.C* becomes A and seven ?, then C and two ?;
  // the B is dropped. Without a dot the extension stays blank.
  const ComponentCase cases[] = {
      {"sales.mak", "SALES   MAK", false, "sales.mak"},
      {"SALES.MAK   ", "SALES   MAK", false, "SALES.MAK"},     // trailing spaces are no part
      {"LONGFILENAME.TEXT", "LONGFILETEX", false, "LONGFILE.TEX"},  // cut to 8.3
      {"FOO.", "FOO        ", false, "FOO"},
      {"FOO  .TXT", "FOO     TXT", false, "FOO.TXT"},  // spaces at the end of a field pad it
      {"*", "????????   ", true, "*"},  // * alone: no extension
      {"*.*", "???????????", true, "*.*"},
      {"A*B.C*", "A???????C??", true, "A*.C*"},  // after * the field is ignored
      {"FOO?.TXT", "FOO?    TXT", true, "FOO?.TXT"},
      {"A.B.C", nullptr, false, ""},
      {".X", nullptr, false, ""},
      {"...", nullptr, false, ""},
      {" LEAD", nullptr, false, ""},
      {"A+B", nullptr, false, ""},
      {"A\tB", nullptr, false, ""},
      {"X[1].C", nullptr, false, ""},
      {"   ", nullptr, false, ""},
  };
  for (const ComponentCase& c : cases) {
    const emu::Component got = emu::ParseComponent(c.text);
    if (c.fcb == nullptr) {
      EXPECT_TRUE(got.malformed) << c.text;
      continue;
    }
    EXPECT_FALSE(got.malformed) << c.text;
    EXPECT_EQ(Fcb(got.fcb), c.fcb) << c.text;
    EXPECT_EQ(got.wild, c.wild) << c.text;
    EXPECT_EQ(got.written, c.written) << c.text;
  }
}

TEST(DosNames, PathsSplitOnBothSeparatorsAndRepeatsCountOnce) {
  const emu::DosPath p = emu::ParseDosPath("C:\\PROJ//LIB\\\\TOOLS.FRM");
  EXPECT_EQ(p.drive, 'C');
  EXPECT_TRUE(p.absolute);
  ASSERT_EQ(p.components.size(), 3u);
  EXPECT_EQ(Fcb(p.components[2].fcb), "TOOLS   FRM");

  EXPECT_EQ(emu::ParseDosPath("D:\\BACKUP").drive, 'D');
  EXPECT_EQ(emu::ParseDosPath("c:x").drive, 'C');
  EXPECT_EQ(emu::ParseDosPath("x").drive, 0);
  // A drive letter alone does not make a path absolute: c:x has a drive but no leading separator.
  EXPECT_FALSE(emu::ParseDosPath("c:x").absolute);
  EXPECT_TRUE(emu::ParseDosPath("PROJ\\").trailingSeparator);
  // The parser keeps . and .. as components of their own and does not resolve them.
  const emu::DosPath up = emu::ParseDosPath("..\\.\\X");
  ASSERT_EQ(up.components.size(), 3u);
  EXPECT_EQ(up.components[0].kind, emu::ComponentKind::DotDot);
  EXPECT_EQ(up.components[1].kind, emu::ComponentKind::Dot);
}

TEST(DosNames, OnlyHostNamesOfTheShortFormAreShown) {
  // An empty result means the entry is not shown. Host names are not cut as typed names are:
  // x.html is left out here, though ParseComponent would shorten such an extension to three
  // letters.
  const std::pair<const char*, const char*> cases[] = {
      {"sales.mak", "SALES.MAK"}, {"README", "README"},   {"a.b", "A.B"},
      {"longername.txt", ""},       {"x.html", ""},         {"a.b.c", ""},
      {".hidden", ""},            {"my file", ""},        {"a+b.txt", ""},
      {"x[1].c", ""},             {"name.", ""},          {"12345678.123", "12345678.123"},
  };
  for (const auto& [hostName, dos] : cases) {
    EXPECT_EQ(emu::DosNameOfEntry(hostName), dos) << hostName;
  }
}

TEST(DosNames, WildcardsMatchFieldByField) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // Padding is compared like any other character: FOO?.TXT has a space in fifth place, so the S of
  // FOODS fails, and the blank extension of * fails against MAK.
  const Case cases[] = {
      {"*", "README", true},       {"*", "SALES.MAK", false},  // * alone: names without extension
      {"*.*", "README", true},     {"*.*", "SALES.MAK", true},
      {"*.MAK", "SALES.MAK", true}, {"*.MAK", "SALES.FRM", false},
      {"FOO?.TXT", "FOO.TXT", true},  // ? also matches the padding
      {"FOO?.TXT", "FOOD.TXT", true}, {"FOO?.TXT", "FOODS.TXT", false},
      {"A*.B*", "ABC.BAT", true},  {"A*.B*", "XBC.BAT", false},
      {"*.", "README", true},      {"*.", "A.B", false},
      {"sales.*", "SALES.FRM", true}, {"sales.*", "SALES", true},
  };
  for (const Case& c : cases) {
    const emu::Component p = emu::ParseComponent(c.pattern);
    EXPECT_EQ(emu::FcbMatches(p.fcb, emu::FcbOf(c.name)), c.match)
        << c.pattern << " ~ " << c.name;
  }
}

TEST(DosNames, DeviceNamesWhateverTheExtension) {
  for (const char* name : {"CON", "con.frm", "NUL.BAS", "AUX", "PRN.X", "COM1", "LPT3.TXT",
                           "CLOCK$"}) {
    EXPECT_TRUE(emu::IsDeviceName(emu::ParseComponent(name).fcb)) << name;
  }
  // Near misses: a letter too many, a port number out of range, and LPT with no number.
  for (const char* name : {"CONS", "COM5", "NULL.TXT", "LPT"}) {
    EXPECT_FALSE(emu::IsDeviceName(emu::ParseComponent(name).fcb)) << name;
  }
}

// Keys are compared as words; the order must be memcmp's on either byte order, bytes above
// 7Fh and the NUL padding included.
TEST(DosNames, ListingKeysCompareAsTheirBytes) {
  // Some names differ only in their last character, and some start above 7Fh, where comparing
  // signed characters would reverse the order. Pairing each name with itself covers equality.
  const char* const names[] = {"A", "AB", "B", "A.B", "AB.C", "ZZZZZZZZ.ZZZ", "ZZZZZZZZ.ZZY",
                               "\x80", "\xE1X", "ABCDEFGH.ABD", "ABCDEFGH.ABC", "ABCDEFGI"};
  for (const char* a : names) {
    for (const char* b : names) {
      char x[12], y[12];
      emu::ListingKey(a, x);
      emu::ListingKey(b, y);
      const int bytes = std::memcmp(x, y, sizeof x);
      const int words = emu::CompareKeys(x, y);
      EXPECT_EQ(words < 0, bytes < 0) << a << " " << b;
      EXPECT_EQ(words == 0, bytes == 0) << a << " " << b;
    }
  }
}

// DOS's numbers in memory are low byte first on every machine.
TEST(DosNames, FindAreaNumbersAreLittleEndian) {
  dos::FindData area;
  std::memset(&area, 0, sizeof area);
  dos::Store16(area.time, 0x1234);
  dos::Store32(area.size, 0x89ABCDEF);
  // The raw bytes are checked apart from Load16 and Load32, since a store and a load that both
  // swapped the bytes would still agree with each other.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&area);
  EXPECT_EQ(bytes[0x16], 0x34);
  EXPECT_EQ(bytes[0x17], 0x12);
  const uint8_t size[4] = {0xEF, 0xCD, 0xAB, 0x89};
  EXPECT_EQ(std::memcmp(bytes + 0x1A, size, 4), 0);
  EXPECT_EQ(dos::Load16(area.time), 0x1234);
  EXPECT_EQ(dos::Load32(area.size), 0x89ABCDEFu);
}

}  // namespace
