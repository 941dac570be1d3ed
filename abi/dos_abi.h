// DOS's own numbers and layouts, named once for every part of the system: the core, the
// real-mode platform, the emulation and its two systems, and the tests. Only what DOS and
// its interrupt lists define lives here; the system's own numbers (error numbers, reason
// codes) live with the code that makes them. Freestanding: the core builds for real mode.
// A leaf that includes nothing of the system, so that the core and the platforms both use
// it without either including the other's folders.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// The error codes of int 21h: AX after a failed call, and what 59h reports.
enum Error : uint16_t {
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInsufficientMemory = 8,
  kInvalidAccess = 12,
  kNoMoreFiles = 18,
  kFirstCriticalError = 19,  // 59h after a critical error: 19 + its critical-error code
  kSharingViolation = 32,
  kLockViolation = 33,
  kFailOnCritical = 83,  // 59h after the handler answered fail
};

// 59h's error class (BH): the file or path is missing.
constexpr uint8_t kClassNotFound = 8;

// The critical-error codes of int 24h (the low byte of DI).
enum CriticalCode : uint8_t {
  kCriticalWriteProtected = 0,
  kCriticalUnknownUnit = 1,
  kCriticalNotReady = 2,
  kCriticalUnknownCommand = 3,
  kCriticalDataError = 4,
  kCriticalBadLength = 5,
  kCriticalSeekError = 6,
  kCriticalUnknownMedia = 7,
  kCriticalSectorNotFound = 8,
  kCriticalOutOfPaper = 9,
  kCriticalWriteFault = 10,
  kCriticalReadFault = 11,
  kCriticalGeneralFailure = 12,
};

// What an int 24h handler answers in AL.
enum CriticalAction : uint8_t {
  kIgnore = 0,
  kRetry = 1,
  kAbort = 2,
  kFail = 3,
};

// AH on entry to an int 24h handler.
constexpr uint8_t kCriticalWrite = 0x01;        // the failed transfer was a write
constexpr uint8_t kCriticalFailAllowed = 0x08;
constexpr uint8_t kCriticalRetryAllowed = 0x10;
constexpr uint8_t kCriticalIgnoreAllowed = 0x20;
constexpr uint8_t kCriticalCharacterDevice = 0x80;

// Attribute bits of a directory entry (3Ch, 43h, 4Eh and the find area).
enum Attribute : uint8_t {
  kAttrNormal = 0x00,
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrDevice = 0x40,  // a device found by 4Eh
};

// Device information of 4400h (DX).
enum DeviceBits : uint16_t {
  kDevConsoleInput = 0x0001,   // character devices: standard input
  kDevConsoleOutput = 0x0002,  // standard output
  kDevNul = 0x0004,
  kDevClock = 0x0008,
  kDevSpecial = 0x0010,        // int 29h output
  kDevRaw = 0x0020,
  kDevNoEof = 0x0040,          // input not at its end
  kDevCharacter = 0x0080,      // a character device; else a file:
  kFileDrive = 0x003F,         // files: the drive (0 = A:)
  kFileNotWritten = 0x0040,
  kDevIoctl = 0x4000,          // character devices: 4402h/4403h are supported
  kDevDriverCharacter = 0x8000,  // character devices: the driver's own character bit
  kFileRemote = 0x8000,        // files: on a network drive
};

// 4400h's answers for the console, NUL, another character device and a file on drive C:.
constexpr uint16_t kConsoleInformation = kDevDriverCharacter | kDevCharacter | kDevNoEof |
                                         kDevSpecial | kDevConsoleOutput | kDevConsoleInput;
constexpr uint16_t kNulInformation = kDevDriverCharacter | kDevCharacter | kDevNul;
constexpr uint16_t kOtherDeviceInformation = kDevDriverCharacter | kDevCharacter | kDevNoEof;
constexpr uint16_t kFileOnDriveC = 2;
static_assert(kConsoleInformation == 0x80D3 && kNulInformation == 0x8084 &&
                  kOtherDeviceInformation == 0x80C0,
              "DOS's device information words");

// The access mode of 3Dh (the low three bits of AL).
enum OpenAccess : uint8_t {
  kOpenRead = 0,
  kOpenWrite = 1,
  kOpenReadWrite = 2,
  kAccessMask = 0x07,
};

// The origin of 42h (AL).
enum SeekOrigin : uint8_t {
  kSeekStart = 0,
  kSeekCurrent = 1,
  kSeekEnd = 2,
};

// The command tail in the program segment prefix, at 80h: a length byte, at most 126
// characters, then a CR. It is also the default find area.
constexpr uint16_t kCommandTailOffset = 0x80;
constexpr uint8_t kMaxCommandTail = 126;

// The buffer of 60h (and of DOS's own path handling) for a canonical name, NUL included.
constexpr int kCanonicalNameBuffer = 128;

// The find area (DTA) of 4Eh and 4Fh. Every field is bytes, so the struct has DOS's layout
// on any machine; the numbers in it are little-endian whatever the machine's order, and are
// read and written only through Load16/Load32/Store16/Store32.
struct FindData {
  uint8_t reserved[21];  // 00h: the search's state, for find next
  uint8_t attribute;     // 15h
  uint8_t time[2];       // 16h: hour << 11 | minute << 5 | second / 2
  uint8_t date[2];       // 18h: (year - 1980) << 9 | month << 5 | day
  uint8_t size[4];       // 1Ah
  char name[13];         // 1Eh: NAME.EXT, NUL-terminated, no dot when the extension is blank
};
static_assert(sizeof(FindData) == 43, "the find area is 43 bytes");
static_assert(offsetof(FindData, attribute) == 0x15, "attribute at 15h");
static_assert(offsetof(FindData, time) == 0x16, "time at 16h");
static_assert(offsetof(FindData, date) == 0x18, "date at 18h");
static_assert(offsetof(FindData, size) == 0x1A, "size at 1Ah");
static_assert(offsetof(FindData, name) == 0x1E, "name at 1Eh");

// DOS's numbers in memory, low byte first, read and written a byte at a time: the same
// on a big-endian machine as on DOS.
inline uint16_t Load16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}
inline uint32_t Load32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
inline void Store16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
inline void Store32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace dos
