// The Linux console: the raw write of the output the emulation holds back, the keyboard of
// a terminal in raw mode, keys from a pipe or a file, and the console's width.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/emulation/output.h"
#include "platform/emulation/stream_keys.h"
#include "platform/emulation/system.h"
#include "platform/linux/linux_internal.h"
#include "platform/platform.h"

namespace lnx {
namespace {

// Keyboard state of a terminal.
bool g_haveSaved = false;
volatile bool g_raw = false;
termios g_saved{};

// The write of the output and a signal. A write that waits for a reader ends when a signal
// comes (the handlers do not restart calls): the writer then keeps, as not written, only
// what the kernel did not take, and the signal, held back by sys::Lock, is raised at the
// lock's end; its handler writes the rest. The handler never waits for a reader for ever:
// it makes standard output non-blocking and gives a reader kEndingWaitMs in all.
constexpr int kEndingWaitMs = 1000;
volatile sig_atomic_t g_writing = 0;  // the main thread is in its write of the output
volatile sig_atomic_t g_ending = 0;   // the handler writes out what is held
volatile sig_atomic_t g_flagsBefore = -1;  // standard output's flags before a signal changed them
timespec g_endBy{};

// Safe in a signal handler.
void MakeOutputNonBlocking() {
  if (g_flagsBefore >= 0) return;
  const int flags = fcntl(1, F_GETFL);
  if (flags < 0) return;
  g_flagsBefore = flags;
  if ((flags & O_NONBLOCK) == 0) (void)fcntl(1, F_SETFL, flags | O_NONBLOCK);
}

int EndingMsLeft() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t ms = (static_cast<int64_t>(g_endBy.tv_sec) - now.tv_sec) * 1000 + (g_endBy.tv_nsec - now.tv_nsec) / 1000000;
  return ms <= 0 ? 0 : static_cast<int>(ms);
}

// Until standard output takes output again (one that whoever started the tool made
// non-blocking says EAGAIN while its reader lags, which loses no line); false when the
// handler's time for it is up. The handled signals are blocked from the look at a waiting
// one to the wait, which lets them in: one that comes between the two ends the wait.
bool WaitWritable() {
  pollfd p{1, POLLOUT, 0};
  if (g_ending) {
    const int left = EndingMsLeft();
    return left > 0 && (poll(&p, 1, left) >= 0 || errno == EINTR);
  }
  sigset_t handled, before;
  HandledSignals(handled);
  pthread_sigmask(SIG_BLOCK, &handled, &before);
  if (!SignalWaiting()) (void)ppoll(&p, 1, nullptr, &before);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return true;
}

// How many of the bytes the kernel took: all of them (a failed write is ignored, as the
// console writer wants), or those before a signal came.
size_t WriteAll(const char* data, size_t size) {
  size_t done = 0;
  g_writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  while (done < size) {
    if (!g_ending && SignalWaiting()) break;  // the rest is the handler's
    const ssize_t put = write(1, data + done, size - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitWritable()) continue;
      break;  // the handler's time is up: a reader that takes nothing loses the rest
    }
    done = size;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_writing = 0;
  return done;
}

void EnterRaw() {
  if (g_raw) return;
  if (!g_haveSaved) {
    if (tcgetattr(0, &g_saved) != 0) return;
    g_haveSaved = true;
  }
  termios raw = g_saved;
  // No line editing and no echo; Ctrl-C still ends the tool, after the signal handler
  // has put the settings back.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &raw) == 0) g_raw = true;
}

bool Readable(int timeoutMs) {
  pollfd p{0, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

int ReadByte() {
  unsigned char b = 0;
  for (;;) {
    const ssize_t got = read(0, &b, 1);
    if (got == 1) return b;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

struct KeyName {
  const char* sequence;  // what follows ESC
  uint8_t scan;
};

// What terminals send for the function and cursor keys, as PC scan codes.
constexpr KeyName kKeys[] = {
    {"OP", 59},    {"OQ", 60},    {"OR", 61},    {"OS", 62},    {"[11~", 59},  {"[12~", 60},
    {"[13~", 61},  {"[14~", 62},  {"[15~", 63},  {"[17~", 64},  {"[18~", 65},  {"[19~", 66},
    {"[20~", 67},  {"[21~", 68},  {"[[A", 59},   {"[[B", 60},   {"[[C", 61},   {"[[D", 62},
    {"[[E", 63},   {"[H", 71},    {"OH", 71},    {"[1~", 71},   {"[7~", 71},   {"[A", 72},
    {"OA", 72},    {"[5~", 73},   {"[D", 75},    {"OD", 75},    {"[C", 77},    {"OC", 77},
    {"[F", 79},    {"OF", 79},    {"[4~", 79},   {"[8~", 79},   {"[B", 80},    {"OB", 80},
    {"[6~", 81},   {"[2~", 82},   {"[3~", 83},
};

// One key from a terminal; an escape sequence is read whole, so that no part of it
// is taken as the answer to a later prompt.
uint16_t ReadTerminalKey() {
  const int first = ReadByte();
  if (first < 0) return 0;
  if (first != 0x1B) return static_cast<uint16_t>(first == '\r' ? 0x1C0D : first);
  if (!Readable(50)) return 0x011B;  // Esc alone
  std::string seq;
  const int second = ReadByte();
  if (second < 0) return 0x011B;
  seq.push_back(static_cast<char>(second));
  if (second == '[' || second == 'O') {
    for (;;) {
      if (!Readable(50)) break;
      const int c = ReadByte();
      if (c < 0) break;
      seq.push_back(static_cast<char>(c));
      if (second == 'O') break;
      if (seq.size() == 2 && c == '[') continue;  // the Linux console's ESC [ [ A
      if (c >= 0x40 && c <= 0x7E) break;
    }
  }
  for (const KeyName& k : kKeys) {
    if (seq == k.sequence) return static_cast<uint16_t>(k.scan << 8);
  }
  return 0;  // a key DOS has no code for
}

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

void RestoreTerminal() {
  if (g_raw) {
    tcsetattr(0, TCSANOW, &g_saved);
    g_raw = false;
  }
}

void RestoreTerminalNow() {
  if (g_raw) tcsetattr(0, TCSANOW, &g_saved);  // async-signal-safe
}

void SignalHeldBack() {
  if (g_writing) MakeOutputNonBlocking();  // a write about to start returns at once
}

void StartEndingOutput() {
  clock_gettime(CLOCK_MONOTONIC, &g_endBy);
  g_endBy.tv_sec += kEndingWaitMs / 1000;
  g_endBy.tv_nsec += (kEndingWaitMs % 1000) * 1000000L;
  if (g_endBy.tv_nsec >= 1000000000L) {
    g_endBy.tv_sec += 1;
    g_endBy.tv_nsec -= 1000000000L;
  }
  g_ending = 1;
  MakeOutputNonBlocking();
}

void RestoreOutputNow() {
  const int flags = g_flagsBefore;
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) (void)fcntl(1, F_SETFL, flags);
  g_flagsBefore = -1;
}

}  // namespace lnx

namespace sys {

size_t PutOutput(const char* bytes, size_t count) {
  return lnx::WriteAll(bytes, count);  // async-signal-safe
}

bool ShowsOutputAtOnce() { return lnx::IsTerminal(1); }

// A signal's handler runs in place of the tool, which it never returns to: no lock.
void RestoreConsole() {
  lnx::RestoreOutputNow();
  lnx::RestoreTerminal();
}

bool KeyWaiting() {
  if (!lnx::IsTerminal(0)) return false;  // keys from a pipe or file are answers, never typed ahead
  lnx::EnterRaw();
  return lnx::Readable(0);
}

uint16_t ReadKey() {
  if (!lnx::IsTerminal(0)) return emu::NextStreamKey(lnx::ReadByte);
  lnx::EnterRaw();
  const uint16_t key = lnx::ReadTerminalKey();
  lnx::RestoreTerminal();
  return key;
}

unsigned ConsoleColumns() {
  winsize ws{};
  if (lnx::IsTerminal(1) && ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col != 0) return ws.ws_col;
  return 80;
}

}  // namespace sys
