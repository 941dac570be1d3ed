#include "platform/emulation/path_walk.h"

#include <utility>

#include "platform/emulation/critical.h"
#include "platform/emulation/dos_names.h"
#include "platform/emulation/state.h"

namespace emu {
namespace {

// Whether the last component can be what the call wants; false with the call's error: a
// malformed name, or a wildcard outside a search, is a missing file to an open or a create
// and a missing path to the rest.
bool LastComponentFits(const Component& last, sys::Call call, uint16_t& error) {
  if (!last.malformed && (!last.wild || call == sys::Call::Find)) return true;
  const bool positional =
      call == sys::Call::Open || call == sys::Call::OpenToRead || call == sys::Call::Create;
  error = positional ? kFileNotFound : kPathNotFound;
  return false;
}

// The version the directory had as the call began, for the call's own change to it.
void NoteDirectory(const sys::Place& d, sys::Target& t) {
  t.dirKnown = d.known;
  if (d.known) t.dirVersion = d.version;
}

}  // namespace

bool Resolve(const char* dosPath, sys::Call call, sys::Target& t, uint16_t& error) {
  if (g_dos.catchUp) {
    // Once per file step: the core's calls for one file follow each other at once.
    g_dos.catchUp = false;
    sys::CatchUp();
  }
  PathReader reader(dosPath);
  error = kPathNotFound;
  DosPath start;  // all that Begin reads of it: the drive and whether it is absolute
  start.drive = reader.Drive();
  start.absolute = reader.Absolute();
  sys::Place d;
  if (!sys::Begin(start, d)) return false;
  // Every component is a directory to walk, but for the last when it is a name (no
  // trailing separator, no "." or ".."): the path names a directory itself otherwise.
  Component c;
  bool namesDirectory = true;
  while (reader.Next(c)) {
    if (reader.AtEnd() && !reader.EndsInSeparator() && c.kind == ComponentKind::Name) {
      namesDirectory = false;
      break;
    }
    if (c.kind == ComponentKind::Dot) continue;
    if (c.kind == ComponentKind::DotDot) {
      if (!sys::Up(d)) return false;  // above the root
      continue;
    }
    if (c.malformed || c.wild || !sys::Into(d, c)) return false;
  }
  // A system that took the names on the way as they were written looks once, here, before
  // the last component counts.
  if (d.unchecked && !sys::Look(d)) return false;
  t.dir = d.path;
  if (namesDirectory) {
    if (!sys::Look(d)) return false;
    t.hasLast = false;
    t.exists = true;
    t.path = d.path;
    t.info = d.info;
    t.infoKnown = true;
    NoteDirectory(d, t);
    return true;
  }
  t.last = std::move(c);
  t.hasLast = true;
  if (!LastComponentFits(t.last, call, error)) return false;
  if (t.last.wild) {
    sys::Look(d);
    NoteDirectory(d, t);
    return true;
  }
  sys::Find(d, t.last, call != sys::Call::OpenToRead, t);
  NoteDirectory(d, t);
  return true;
}

}  // namespace emu
