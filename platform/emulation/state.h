// All that the emulation keeps from one call to the next, in one object: the handle table,
// the searches and the find area, the kept listings, the critical-error vector and the
// extended error, the exact times and identities the file calls remember, the break
// state, the DOS version, the keys' line ends and the command tail. A program runs on the
// one made before it starts; Reset gives a test a fresh one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "abi/dos_abi.h"
#include "platform/emulation/critical.h"
#include "platform/emulation/dos_names.h"
#include "platform/emulation/handles.h"
#include "platform/emulation/listing.h"
#include "platform/emulation/system.h"
#include "platform/platform.h"

namespace emu {

// A search in progress: find next resumes after the name it gave last, so the
// directory can change under it as it can on DOS.
// Matches are taken from the directory's listing in batches and their details asked of
// the system a batch at a time (which it may do faster than one by one): small at first,
// since many searches want one match, larger as the search goes on.
constexpr size_t kFirstBatch = 32;
constexpr size_t kLargestBatch = 4096;

struct SearchKey {
  char dos[12];  // a DOS name, NUL-padded
};

struct Search {
  std::string dir;
  FcbName pattern{};
  uint16_t attributes = 0;  // the mask find first was given
  bool single = false;      // a name without wildcards: one match at most
  // The batch: the matches' names and what the system says of each, kept from one batch
  // to the next (their room is reused).
  std::vector<SearchKey> batch;
  std::vector<std::string_view> names;
  std::vector<sys::FileInfo> infos;
  std::vector<char> present;
  size_t next = 0;            // the batch's next match
  size_t batchSize = kFirstBatch;
  char afterDos[12] = {};     // the next batch starts after this listing entry
  std::string afterName;
  bool started = false;       // a batch has been taken
};
constexpr size_t kSearches = 16;

// The file set aside by the close that followed a failed write, until the next call.
struct Aside {
  bool active = false;
  int slot = -1;  // the staged file's slot, which no other file takes before the next call
  Placing placing;
};

using Identity = std::pair<uint64_t, uint64_t>;  // volume, index

// What the last open for writing found at its name (files.cpp): no file, or the file of
// that identity (known: the open got that far).
struct Look {
  bool active = false;
  std::string dir, dos;  // the system directory, and the name as DOS spells it
  bool found = false;
  bool known = false;
  Identity id;
};

// Where standard input stands after a key (stream_keys.cpp).
enum class LineEnd { None, AfterKey, AfterCr };

struct State {
  State();  // the standard handles open, as DOS opens them for a program

  // The handle table (handles.cpp).
  Handle handles[kMaxHandles];

  // The find area and the searches (search.cpp).
  dos::FindData* dta = nullptr;
  Search searches[kSearches];
  uint32_t generation = 0;

  // The directory cache (listing.cpp).
  std::map<std::string, Listing> listings;
  // What other programs changed is taken from the system (sys::CatchUp) at the first call
  // that takes a path after the file step before it ended: after a close, console output,
  // a key, a call that failed, or a change of the program's own to a watched directory
  // (path_walk.cpp).
  bool catchUp = true;

  // The int 24h vector, what 59h reports, and how many critical errors were raised
  // (critical.cpp).
  plat::FarAddress vector24 = kDefaultDosHandler;
  uint16_t lastError = 0;
  unsigned raised = 0;

  // The file calls (files.cpp). The exact modification time behind each packed DOS date
  // and time read from a handle, so that a copy gets the source's time to the nanosecond,
  // and that file's access time where its open gave it.
  struct ExactTimes {
    sys::ExactTime modified, accessed;
    bool accessedKnown = false;
  };
  std::map<uint32_t, ExactTimes> exactTimes;
  // The identities (identities.cpp). A created file takes its name by replacing the file
  // that held it, and so comes with an identity of its own; the run record keeps the one
  // the name had. The file that took a name is known by the identity of the file it
  // replaced; an identity whose file was replaced, should the system give it to a new file
  // of ours, is given a fresh one.
  std::map<Identity, Identity> knownAs;
  std::set<Identity> replaced;
  uint64_t freshIndex = UINT64_MAX;  // beyond any index a system gives
  Aside aside;
  // A create replaces only what the program's own last look at the name found there
  // (files.cpp).
  Look look;

  // The process and the console (dispatch.cpp, stream_keys.cpp, platform_interface.cpp).
  uint8_t breakState = 0;
  uint8_t dosMajor = 5;
  LineEnd lineEnd = LineEnd::None;
  std::string tail = "\r";  // the command tail, ended by CR
};

extern State g_dos;

}  // namespace emu
