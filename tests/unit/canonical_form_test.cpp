// The one written form of a DOS path that the DOS program compares for a copy onto
// itself: spellings that name one file meet in it, spellings of other files do not.
#include "abi/canonical_form.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Form(const char* path) {
  char out[dosname::kCanonicalMax];
  if (!dosname::CanonicalForm(path, out)) return "(too long)";
  return out;
}

TEST(CanonicalForm, OneFormPerSpelling) {
  struct Row {
    const char* path;
    const char* form;
  };
  const Row rows[] = {
      {"C:\\A\\SUB\\M.FRM", "C:\\A\\SUB\\M.FRM"},
      {"C:\\A\\SUB.\\M.FRM", "C:\\A\\SUB\\M.FRM"},          // a trailing dot is no part
      {"c:\\a\\sub\\m.frm", "C:\\A\\SUB\\M.FRM"},           // case
      {"C:\\A\\\\SUB//M.FRM", "C:\\A\\SUB\\M.FRM"},         // repeated and forward separators
      {"C:\\A\\.\\SUB\\X\\..\\M.FRM", "C:\\A\\SUB\\M.FRM"},  // "." and ".."
      {"C:\\A\\SUBDIRLONGNAME\\M.FRM", "C:\\A\\SUBDIRLO\\M.FRM"},  // cut to 8
      {"C:\\A\\SUB\\M.FRMXYZ", "C:\\A\\SUB\\M.FRM"},        // cut to 3
      {"C:\\A\\SUB\\M.FRM       ", "C:\\A\\SUB\\M.FRM"},    // fill spaces of a matched name
      {"C:\\A\\SUB  .\\M   .FRM", "C:\\A\\SUB\\M.FRM"},     // spaces at the end of each part
      {"C:\\A\\SUBDIRLO .X\\M.FRM", "C:\\A\\SUBDIRLO.X\\M.FRM"},
      {"C:\\A\\SUBDIRLONG.FRMS\\M", "C:\\A\\SUBDIRLO.FRM\\M"},
      {"C:\\..\\..\\A", "C:\\A"},                          // never above the root
      {"C:\\A\\..", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:", "C:\\"},
      {"D:\\A\\.\\", "D:\\A"},
  };
  for (const Row& row : rows) EXPECT_EQ(Form(row.path), row.form) << row.path;
}

TEST(CanonicalForm, OtherFilesStayApart) {
  const char* const pairs[][2] = {
      {"C:\\A\\SUB\\M.FRM", "D:\\A\\SUB\\M.FRM"},     // another drive
      {"C:\\A\\SUB\\M.FRM", "C:\\A\\SUB\\M.FR"},
      {"C:\\A\\SUB\\M.FRM", "C:\\A\\SUB\\M"},
      {"C:\\A\\SUB\\M.FRM", "C:\\A\\SUB2\\M.FRM"},
      {"C:\\A\\SUB\\M.FRM", "C:\\A\\M.FRM"},
      {"C:\\A\\SUBDIRLO\\M.FRM", "C:\\A\\SUBDIRL\\M.FRM"},
      {"C:\\A\\SUB\\M.FRM", "C:\\A\\SU B\\M.FRM"},     // a space inside a name counts
      {"C:\\A\\SUB\\M.FRM", "C:\\A\\SUB\\.\\..\\M.FRM"},
  };
  for (const auto& pair : pairs) EXPECT_NE(Form(pair[0]), Form(pair[1])) << pair[0] << " " << pair[1];
}

TEST(CanonicalForm, TooLongForDosIsRefused) {
  std::string path = "C:";
  for (int i = 0; i < 11; ++i) path += "\\ABCDEFGH.IJK";  // 11 x 13 bytes: past 128
  EXPECT_EQ(Form(path.c_str()), "(too long)");
  path = "C:";
  for (int i = 0; i < 9; ++i) path += "\\ABCDEFGH.IJK";
  EXPECT_EQ(Form(path.c_str()), path);
}

}  // namespace
