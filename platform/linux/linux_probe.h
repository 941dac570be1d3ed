// What the steps of a path over the host tree (linux_paths.cpp) share with the probing of
// a name's case spellings in a directory (linux_probe.cpp).
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/emulation/dos_names.h"
#include "platform/linux/linux_internal.h"

namespace lnx {

// A directory on the way, with what its stat said once one was taken.
using Dir = sys::Place;

// The entry a component names in a directory.
struct Found {
  std::string name;
  bool stated = false;  // st holds the entry's stat (links followed)
  struct stat st {};
  sys::FileInfo::Kind kind = sys::FileInfo::Kind::Other;  // as the directory says
};

// The entry's stat, links followed (linux_paths.cpp).
bool StatEntry(const std::string& dir, const std::string& name, Found& f);

// Whether a directory is known to find its entries by any case spelling of their names
// (linux_probe.cpp).
bool KnownToFold(const Dir& d);
// The entry a name names as written, where the directory lists it so.
bool AsWritten(const Dir& d, const emu::Component& c, Found& f);

// What probing found, kept while its directory stays at the version it was found at: a
// member is tested, then copied or deleted, and the second lookup costs no probing. Kept,
// as a listing is, only when the directory was settled before the probe began.
struct Probed {
  std::string dir;
  sys::DirectoryVersion version;
  std::string written;
  std::string name;
};
const Probed* ProbedBefore(const Dir& d, const emu::Component& c);

// The entry a listing would choose, found by trying the spellings of the name instead of
// reading the directory; listed false: only the listing can say (linux_probe.cpp).
bool Probe(const Dir& d, const emu::Component& c, Found& f, bool& listed);

// The case rules and probes kept, all forgotten (tests).
void ResetProbes();

}  // namespace lnx
