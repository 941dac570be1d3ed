// A listing kept for a directory long left alone answers a later search only while the
// directory is the same one and unchanged: another program's change shows even where it
// puts the directory's last-write time back (touch -r, an archiver, a sync tool).
// Portable: it also runs against the Windows layer.
#include <cstdio>
#include <functional>
#include <string>

#include "shared/dos_search.h"
#include "test_support.h"

// After the tools' own headers, whose names windows.h would otherwise shadow.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

class KeptListing : public EmulationTest {};

// A directory's last-write time as the system keeps it, and the same put back.
#ifdef _WIN32
using WriteTime = FILETIME;
HANDLE OpenDirectory(const std::string& dir, DWORD access) {
  return CreateFileA(dir.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
WriteTime TimeOf(const std::string& dir) {
  FILETIME written{};
  const HANDLE h = OpenDirectory(dir, FILE_READ_ATTRIBUTES);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << dir;
  EXPECT_NE(GetFileTime(h, nullptr, nullptr, &written), 0) << dir;
  CloseHandle(h);
  return written;
}
void PutBack(const std::string& dir, const WriteTime& written) {
  const HANDLE h = OpenDirectory(dir, FILE_WRITE_ATTRIBUTES);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << dir;
  EXPECT_NE(SetFileTime(h, nullptr, nullptr, &written), 0) << dir;
  CloseHandle(h);
  const FILETIME now = TimeOf(dir);
  EXPECT_EQ(CompareFileTime(&written, &now), 0) << dir;
}
#else
using WriteTime = timespec;
WriteTime TimeOf(const std::string& dir) {
  struct stat st {};
  EXPECT_EQ(stat(dir.c_str(), &st), 0) << dir;
  return st.st_mtim;
}
void PutBack(const std::string& dir, const WriteTime& written) {
  const timespec times[2] = {{0, UTIME_OMIT}, written};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0) << dir;
}
#endif

TEST_F(KeptListing, SeesAChangeWhoseDirectoryTimeIsPutBack) {
  struct Row {
    const char* what;
    std::function<void(const std::string& dir)> change;
    int16_t matches;
  };
  const Row rows[] = {
      {"a file added", [](const std::string& d) { Write(d + "/b.frm", "b"); }, 3},
      {"a file removed", [](const std::string& d) { EXPECT_EQ(std::remove((d + "/a.frm").c_str()), 0); }, 1},
      {"another directory in its place",
       [](const std::string& d) {
         EXPECT_EQ(std::rename(d.c_str(), (d + ".old").c_str()), 0);
         MakeDir(d);
         for (const char* name : {"/x.frm", "/y.frm", "/z.frm", "/w.frm"}) Write(d + name, "new");
       },
       4},
  };
#ifdef _WIN32
  const bool ways[] = {false};  // Windows reports no change: versions alone tell
#else
  const bool ways[] = {false, true};  // versions alone, then the kernel's reports as well
#endif
  int i = 0;
  for (const bool watches : ways) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (watches ? ", watched" : ""));
      emutest::Reset();
#ifndef _WIN32
      emutest::UseWatches(watches);
#endif
      emutest::ClockAhead(3600);  // the directory long left alone: its listing is kept
      const std::string d = "d" + std::to_string(i++);
      MakeDir(d);
      Write(d + "/a.frm", "a");
      Write(d + "/e.frm", "e");
      const std::string pattern = d + "\\*.FRM";
      EXPECT_EQ(CountMatches(Str(pattern.c_str())), 2);  // read and kept
      const WriteTime was = TimeOf(d);
      row.change(d);
      PutBack(d, was);
      EXPECT_EQ(CountMatches(Str(pattern.c_str())), row.matches);
    }
  }
}

}  // namespace
