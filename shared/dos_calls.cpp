/*
 * Turns int 21h, int 10h and int 16h calls into functions that take and return plain values. The
 * gated calls fill a Regs, pass it to the caller's gate, and let Issue gather carry and AX into a
 * DosAnswer; the others go straight to the platform. Output parameters are copied from the
 * registers even after a failed or diverted call, so check reached and failed before using them.
 */
#include "shared/dos_calls.h"

namespace {

// The gate changes r in place, so the results are read only after it returns. A diverted call
// still fills failed and ax, which is why reached has to be tested first.
DosAnswer Issue(plat::Regs& r, DosGate gate) {
  DosAnswer answer;
  answer.reached = gate(r);
  answer.failed = r.carry;
  answer.ax = r.ax;
  return answer;
}

// The same, with one more result register copied out.
DosAnswer Issue(plat::Regs& r, DosGate gate, uint16_t plat::Regs::*result, uint16_t& out) {
  const DosAnswer answer = Issue(r, gate);
  out = r.*result;
  return answer;
}

plat::Regs PathRegs(uint16_t ax, uint16_t cx, const char* path) {
  plat::Regs r;
  r.ax = ax;
  r.cx = cx;
  r.ptr = path;
  return r;
}

plat::Regs HandleRegs(uint16_t ax, uint16_t handle) {
  plat::Regs r;
  r.ax = ax;
  r.bx = handle;
  return r;
}

DosAnswer PathCall(uint16_t ax, uint16_t cx, const char* path, DosGate gate) {
  plat::Regs r = PathRegs(ax, cx, path);
  return Issue(r, gate);
}

DosAnswer HandleCall(uint16_t ax, uint16_t handle, DosGate gate) {
  plat::Regs r = HandleRegs(ax, handle);
  return Issue(r, gate);
}

DosAnswer TransferCall(uint16_t ax, uint16_t handle, const void* buffer, uint16_t count,
                       DosGate gate) {
  plat::Regs r;
  r.ax = ax;
  r.bx = handle;
  r.cx = count;
  r.ptr = buffer;
  return Issue(r, gate);
}

}  // namespace

// Answers true whatever DOS did, so a failure shows only in the carry flag.
bool DirectCall(plat::Regs& r) {
  plat::Int21(r);
  return true;
}

DosAnswer DosCreate(const char* path, uint16_t attributes, DosGate gate) {
  return PathCall(0x3C00, attributes, path, gate);
}

DosAnswer DosOpen(const char* path, uint8_t access, DosGate gate) {
  return PathCall(static_cast<uint16_t>(0x3D00 | access), 0, path, gate);
}

DosAnswer DosClose(uint16_t handle, DosGate gate) { return HandleCall(0x3E00, handle, gate); }

DosAnswer DosRead(uint16_t handle, void* buffer, uint16_t count, DosGate gate) {
  return TransferCall(0x3F00, handle, buffer, count, gate);
}

DosAnswer DosWrite(uint16_t handle, const void* buffer, uint16_t count, DosGate gate) {
  // A full disk does not set carry: AX comes back smaller than count, and the caller has to
  // compare them. A count of 0 sets the file's length to the current position.
  return TransferCall(0x4000, handle, buffer, count, gate);
}

DosAnswer DosDelete(const char* path, DosGate gate) { return PathCall(0x4100, 0, path, gate); }

DosAnswer DosSeek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position,
                  DosGate gate) {
  plat::Regs r;
  r.ax = static_cast<uint16_t>(0x4200 | origin);
  r.bx = handle;
  // CX:DX holds the signed offset as two halves: -2 goes out as FFFFh:FFFEh.
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  const DosAnswer answer = Issue(r, gate);
  // After a failure AX is an error code, so position is then meaningless.
  position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
  return answer;
}

DosAnswer DosGetAttributes(const char* path, uint16_t& attributes, DosGate gate) {
  plat::Regs r = PathRegs(0x4300, 0, path);
  return Issue(r, gate, &plat::Regs::cx, attributes);
}

DosAnswer DosDeviceInformation(uint16_t handle, uint16_t& information, DosGate gate) {
  plat::Regs r = HandleRegs(0x4400, handle);
  return Issue(r, gate, &plat::Regs::dx, information);
}

DosAnswer DosSetFindArea(void* area, DosGate gate) {
  plat::Regs r;
  r.ax = 0x1A00;
  // DOS keeps this address and later searches write there, so the area must outlive them.
  r.ptr = area;
  return Issue(r, gate);
}

DosAnswer DosFindFirst(const char* pattern, uint16_t attributes, DosGate gate) {
  return PathCall(0x4E00, attributes, pattern, gate);
}

// Resumes from the state the previous find left in the current find area; that area must stay
// untouched between the calls.
DosAnswer DosFindNext(DosGate gate) {
  plat::Regs r;
  r.ax = 0x4F00;
  return Issue(r, gate);
}

DosAnswer DosGetFileTime(uint16_t handle, uint16_t& time, uint16_t& date, DosGate gate) {
  plat::Regs r = HandleRegs(0x5700, handle);
  const DosAnswer answer = Issue(r, gate, &plat::Regs::cx, time);
  date = r.dx;
  return answer;
}

DosAnswer DosSetFileTime(uint16_t handle, uint16_t time, uint16_t date, DosGate gate) {
  plat::Regs r = HandleRegs(0x5701, handle);
  r.cx = time;
  r.dx = date;
  return Issue(r, gate);
}

plat::FarAddress DosGetCriticalVector() {
  plat::Regs r;
  r.ax = 0x3524;
  plat::Int21(r);
  // Segment in the high half, offset in the low: 1234h:5678h becomes 0x12345678.
  // DosSetCriticalVector splits it the same way.
  return (static_cast<plat::FarAddress>(r.es) << 16) | r.bx;
}

void DosSetCriticalVector(plat::FarAddress handler) {
  plat::Regs r;
  r.ax = 0x2524;
  r.ds = static_cast<uint16_t>(handler >> 16);
  r.dx = static_cast<uint16_t>(handler);
  plat::Int21(r);
}

uint8_t DosMajorVersionNumber() {
  plat::Regs r;
  r.ax = 0x3000;
  plat::Int21(r);
  // AL is the major version and AH the minor: DOS 3.30 answers 1E03h, giving 3.
  return static_cast<uint8_t>(r.ax & 0xFF);
}

uint16_t DosExtendedErrorCode() {
  plat::Regs r;
  r.ax = 0x5900;
  r.bx = 0;
  plat::Int21(r);
  return r.ax;
}

uint8_t DosGetBreakCheck() {
  plat::Regs r;
  r.ax = 0x3300;
  plat::Int21(r);
  return static_cast<uint8_t>(r.dx & 0xFF);
}

void DosSetBreakCheck(uint8_t state) {
  plat::Regs r;
  r.ax = 0x3301;
  r.dx = state;
  plat::Int21(r);
}

void DosDirectOutput(uint8_t byte) {
  plat::Regs r;
  r.ax = 0x0600;
  // FFh in DL would ask for keyboard input instead, so that byte cannot be written this way.
  r.dx = byte;
  plat::Int21(r);
}

void DosEndProcess(uint8_t code) {
  // 4Ch does not come back; were it to, the call is made again rather than run on.
  for (;;) {
    plat::Regs r;
    r.ax = static_cast<uint16_t>(0x4C00 | code);
    plat::Int21(r);
  }
}

void BiosTeletype(uint8_t byte) {
  plat::Regs r;
  r.ax = static_cast<uint16_t>(0x0E00 | byte);
  plat::Int10(r);
}

uint8_t BiosColumns() {
  plat::Regs r;
  r.ax = 0x0F00;
  plat::Int10(r);
  // AH holds the columns: 5003h means 80 columns in mode 3.
  return static_cast<uint8_t>(r.ax >> 8);
}

bool BiosKeyWaiting() {
  plat::Regs r;
  r.ax = 0x0100;
  plat::Int16(r);
  // The zero flag means no key. A waiting key stays in the buffer until BiosReadKey takes it.
  return !r.zero;
}

uint16_t BiosReadKey() {
  plat::Regs r;
  r.ax = 0x0000;
  plat::Int16(r);
  return r.ax;
}
