// What the watching of directories (linux_watch.cpp) shares with what the watches keep
// and the events that drop it (linux_events.cpp).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>

#include "platform/linux/linux_internal.h"

namespace lnx {

// Whether watching is on; the inotify descriptor; /proc/self/mountinfo, held open for the
// run (linux_watch.cpp).
enum class State { Unknown, On, Off };
extern State g_state;
extern volatile sig_atomic_t g_inotify;  // closed by a signal's handler too
extern int g_mounts;

struct Watch {
  int wd;
  dev_t device;
  ino_t inode;
};
extern std::map<std::string, Watch> g_watches;  // by the directory's path
extern std::map<int, std::string> g_paths;      // by watch
extern std::set<std::string> g_unwatchable;     // until the mounts change
extern bool g_noMoreWatches;                    // the kernel's limit was met

// The inotify descriptor closed (linux_watch.cpp).
void Close();

// Everything kept goes: the listings the watches kept current, the steps, the identities
// (linux_events.cpp).
void DropAll();
// The kinds of file system kept by device go (a change of the mounts; linux_watch.cpp).
void ForgetFileSystems();

}  // namespace lnx
