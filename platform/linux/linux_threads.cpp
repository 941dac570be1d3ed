// Work shared among the processors the tool may use (its affinity, not the machine's).
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/linux_internal.h"

namespace lnx {
namespace {

constexpr size_t kSmallestShare = 512;  // below this a thread costs more than it saves
constexpr int kMostThreads = 8;

int Processors() {
  static const int count = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  }();
  return count;
}

}  // namespace

void InParallel(size_t count, const std::function<void(size_t, size_t)>& work) {
  const size_t threads = std::min<size_t>({static_cast<size_t>(Processors()), static_cast<size_t>(kMostThreads),
                                           count / kSmallestShare});
  if (threads < 2) return work(0, count);
  std::vector<std::thread> helpers;
  const size_t share = (count + threads - 1) / threads;
  size_t done = share;  // this thread takes the first share
  // The helpers are made with the handled signals blocked, which they keep: a signal's
  // handler runs on this thread only, in place of the tool, never beside it.
  sigset_t handled, before;
  HandledSignals(handled);
  pthread_sigmask(SIG_BLOCK, &handled, &before);
  try {
    helpers.reserve(threads - 1);
    for (; done < count; done += share) helpers.emplace_back(work, done, std::min(done + share, count));
  } catch (const std::exception&) {
    // No thread to be had (or no memory for one): the rest here, one after the other.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    work(done, count);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  work(0, std::min(share, count));
  for (std::thread& t : helpers) t.join();
}

}  // namespace lnx
