// int 21h by function: the calls about the process and the console here, the file calls
// and the searches in their own rooms.
#include <new>

#include "platform/emulation/critical.h"
#include "platform/emulation/emulation.h"
#include "platform/emulation/files.h"
#include "platform/emulation/placing.h"
#include "platform/emulation/handles.h"
#include "platform/emulation/listing.h"
#include "platform/emulation/output.h"
#include "platform/emulation/search.h"
#include "platform/emulation/state.h"
#include "platform/emulation/system.h"
#include "platform/emulation/test_hooks.h"

namespace emu {

TestHooks* g_testHooks = nullptr;

namespace {

void Serve(plat::Regs& r) {
  if (g_testHooks != nullptr && g_testHooks->BeforeCall(r)) return;
  const auto function = static_cast<uint8_t>(r.ax >> 8);
  switch (function) {
    case 0x06:  // direct console output
      if ((r.dx & 0xFF) != 0xFF) {
        const auto byte = static_cast<uint8_t>(r.dx);
        WriteOutput(&byte, 1);
      }
      return;
    case 0x0C: {  // flush the keyboard buffer, then read a key
      plat::Regs k;
      for (;;) {
        k.ax = 0x0100;
        plat::Int16(k);
        if (k.zero) break;
        k.ax = 0;
        plat::Int16(k);
      }
      k.ax = 0;
      plat::Int16(k);
      r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | (k.ax & 0xFF));
      return;
    }
    case 0x1A: return SetFindArea(r);
    case 0x25:
      if ((r.ax & 0xFF) == 0x24) SetCriticalVector((static_cast<plat::FarAddress>(r.ds) << 16) | r.dx);
      return;
    case 0x30:
      r.ax = g_dos.dosMajor;  // minor version 0
      r.bx = r.cx = 0;
      return;
    case 0x33: {
      const auto sub = static_cast<uint8_t>(r.ax & 0xFF);
      if (sub == 0) {
        r.dx = g_dos.breakState;
      } else if (sub == 1) {
        g_dos.breakState = r.dx & 1;
      } else if (sub == 2) {
        const uint8_t old = g_dos.breakState;
        g_dos.breakState = r.dx & 1;
        r.dx = old;
      }
      return;
    }
    case 0x35:
      if ((r.ax & 0xFF) == 0x24) {
        r.es = static_cast<uint16_t>(CriticalVector() >> 16);
        r.bx = static_cast<uint16_t>(CriticalVector());
      } else {
        r.es = r.bx = 0;
      }
      return;
    case 0x3C: return Create(r);
    case 0x3D: return Open(r);
    case 0x3E: return Close(r);
    case 0x3F: return Read(r);
    case 0x40: return Write(r);
    case 0x41: return Delete(r);
    case 0x42: return Seek(r);
    case 0x43: return Attributes(r);
    case 0x44: return DeviceInformation(r);
    case 0x4C: return EndProcess(static_cast<uint8_t>(r.ax & 0xFF));
    case 0x4E: return FindFirst(r);
    case 0x4F: return FindNext(r);
    case 0x57: return FileTime(r);
    case 0x59: return ExtendedError(r);
    default:
      Fail(r, kInvalidFunction);
      return;
  }
}

}  // namespace

void Dispatch21(plat::Regs& r) {
  try {
    const auto function = static_cast<uint8_t>(r.ax >> 8);
    // A file set aside waits for the delete of its name; any other call finds it in place.
    if (function != 0x41) SettleAside();
    if (function != 0x40) {
      Serve(r);
      // The end of a file step: a file closed, a key read, a call that failed (the core
      // goes on to another file, or says why it cannot).
      if (function == 0x3E || function == 0x0C || r.carry) g_dos.catchUp = true;
      return;
    }
    const uint16_t handle = r.bx;
    const uint16_t wanted = r.cx;
    const unsigned criticals = CriticalErrorsRaised();
    Serve(r);
    if (r.carry) g_dos.catchUp = true;
    NoteWrite(handle, wanted, r, CriticalErrorsRaised() != criticals);
  } catch (const std::bad_alloc&) {
    ForgetListings();  // a cache: whatever it held may be half updated
    Fail(r, kInsufficientMemory);
    g_dos.catchUp = true;
  } catch (const sys::LookFailed& failed) {
    Fail(r, failed.error);
    g_dos.catchUp = true;
  }
}

void Reset() {
  CloseAllFiles();
  // What the run was started with stays: the DOS version and the command tail.
  State fresh;
  fresh.dosMajor = g_dos.dosMajor;
  fresh.tail = std::move(g_dos.tail);
  g_dos = std::move(fresh);
  ResetOutput();
  sys::ResetSystem();
}

}  // namespace emu
