// DOS paths over the Linux tree: one drive C: whose root is /, the working directory as
// its current directory, and the case and 8.3 rules that let DOS names find host names.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/emulation/critical.h"
#include "platform/emulation/dos_names.h"
#include "platform/emulation/listing.h"
#include "platform/host/host_internal.h"

namespace host {
namespace {

using emu::Component;
using emu::ComponentKind;

std::string CurrentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
}

std::string& Cwd() {
  static std::string cwd = CurrentDirectory();
  return cwd;
}

void Pop(std::string& dir) {
  const size_t slash = dir.find_last_of('/');
  dir = slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

// The host entry that a DOS name names in a directory: the name exactly as written
// wins, then the first whose name matches without regard to case. A name that DOS
// could not show in a directory search (a space inside, ...) names nothing, as there.
// st receives what the entry is.
bool Lookup(const std::string& dir, const Component& c, std::string& hostName, struct stat& st) {
  if (!emu::DosNameOfEntry(c.written).empty() && stat(Join(dir, c.written).c_str(), &st) == 0) {
    hostName = c.written;
    return true;
  }
  const emu::Listing* listing = emu::ListDirectory(dir);
  if (listing == nullptr) return false;
  const std::string want = emu::DosNameOf(c.fcb);
  const auto it = listing->From(want);
  if (it == listing->entries.end() || it->dos != want) return false;
  hostName = listing->NameOf(*it);
  return stat(Join(dir, hostName).c_str(), &st) == 0;
}

}  // namespace

sys::FileInfo InfoOf(const struct stat& st) {
  sys::FileInfo info;
  using Kind = sys::FileInfo::Kind;
  if (S_ISREG(st.st_mode)) {
    info.kind = Kind::File;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = Kind::Directory;
  } else if (S_ISFIFO(st.st_mode)) {
    info.kind = Kind::Fifo;
  } else if (S_ISSOCK(st.st_mode)) {
    info.kind = Kind::Socket;
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    info.kind = Kind::Device;
  }
  info.readOnly = (st.st_mode & S_IWUSR) == 0;  // the owner's write bit, whoever runs the tool
  info.size = static_cast<uint64_t>(st.st_size);
  info.modified = {st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)};
  info.volume = static_cast<uint64_t>(st.st_dev);
  info.index = static_cast<uint64_t>(st.st_ino);
  return info;
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace host

namespace sys {

bool Resolve(const char* dosPath, Call call, Target& t, uint16_t& error) {
  using namespace emu;
  const DosPath p = ParseDosPath(dosPath);
  error = kPathNotFound;
  if (p.badDrive) return false;
  std::string dir = p.absolute ? "/" : host::Cwd();
  const size_t count = p.components.size();
  // "." and ".." as the last component name a directory, as a trailing separator does.
  const bool namesDirectory =
      p.trailingSeparator || count == 0 || p.components.back().kind != ComponentKind::Name;
  const size_t dirCount = namesDirectory ? count : count - 1;
  for (size_t i = 0; i < dirCount; ++i) {
    const Component& c = p.components[i];
    if (c.kind == ComponentKind::Dot) continue;
    if (c.kind == ComponentKind::DotDot) {
      if (dir == "/") return false;
      host::Pop(dir);
      continue;
    }
    std::string name;
    struct stat st {};
    if (c.malformed || c.wild || !host::Lookup(dir, c, name, st) || !S_ISDIR(st.st_mode)) {
      return false;
    }
    dir = host::Join(dir, name);
  }
  t.dir = dir;
  if (namesDirectory) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    t.hasLast = false;
    t.exists = true;
    t.path = dir;
    t.info = host::InfoOf(st);
    return true;
  }
  t.last = p.components.back();
  t.hasLast = true;
  const bool positional = call == Call::Open || call == Call::Create;
  if (t.last.malformed || (t.last.wild && call != Call::Find)) {
    error = positional ? kFileNotFound : kPathNotFound;
    return false;
  }
  if (t.last.wild) return true;
  struct stat st {};
  if (host::Lookup(dir, t.last, t.name, st)) {
    t.path = host::Join(dir, t.name);
    t.exists = true;
    t.info = host::InfoOf(st);
  } else {
    t.name = t.last.written;
    t.path = host::Join(dir, t.name);
  }
  return true;
}

void ResetSystem() { host::Cwd() = host::CurrentDirectory(); }

}  // namespace sys
