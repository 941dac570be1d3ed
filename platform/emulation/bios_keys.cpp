#include "platform/emulation/bios_keys.h"

namespace emu {
namespace {

// A key's codes alone, with Shift, with Ctrl and with Alt, as the PC BIOS keeps them in
// its buffer: 0 none; a character F0h marks an Alt combination only function 10h reports,
// a scan code above 84h a key only function 10h reports.
struct Codes {
  uint16_t normal, shift, ctrl, alt;
};

constexpr Codes kCodes[] = {
    {0, 0, 0, 0},                               // 00
    {0x011B, 0x011B, 0x011B, 0x01F0},           // 01 Esc
    {0x0231, 0x0221, 0, 0x7800},                // 02 1
    {0x0332, 0x0340, 0x0300, 0x7900},           // 03 2
    {0x0433, 0x0423, 0, 0x7A00},                // 04 3
    {0x0534, 0x0524, 0, 0x7B00},                // 05 4
    {0x0635, 0x0625, 0, 0x7C00},                // 06 5
    {0x0736, 0x075E, 0x071E, 0x7D00},           // 07 6
    {0x0837, 0x0826, 0, 0x7E00},                // 08 7
    {0x0938, 0x092A, 0, 0x7F00},                // 09 8
    {0x0A39, 0x0A28, 0, 0x8000},                // 0A 9
    {0x0B30, 0x0B29, 0, 0x8100},                // 0B 0
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},           // 0C -
    {0x0D3D, 0x0D2B, 0, 0x8300},                // 0D =
    {0x0E08, 0x0E08, 0x0E7F, 0x0EF0},           // 0E Backspace
    {0x0F09, 0x0F00, 0x9400, 0xA500},           // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000},           // 10 Q
    {0x1177, 0x1157, 0x1117, 0x1100},           // 11 W
    {0x1265, 0x1245, 0x1205, 0x1200},           // 12 E
    {0x1372, 0x1352, 0x1312, 0x1300},           // 13 R
    {0x1474, 0x1454, 0x1414, 0x1400},           // 14 T
    {0x1579, 0x1559, 0x1519, 0x1500},           // 15 Y
    {0x1675, 0x1655, 0x1615, 0x1600},           // 16 U
    {0x1769, 0x1749, 0x1709, 0x1700},           // 17 I
    {0x186F, 0x184F, 0x180F, 0x1800},           // 18 O
    {0x1970, 0x1950, 0x1910, 0x1900},           // 19 P
    {0x1A5B, 0x1A7B, 0x1A1B, 0x1AF0},           // 1A [
    {0x1B5D, 0x1B7D, 0x1B1D, 0x1BF0},           // 1B ]
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0},           // 1C Enter
    {0, 0, 0, 0},                               // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},           // 1E A
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},           // 1F S
    {0x2064, 0x2044, 0x2004, 0x2000},           // 20 D
    {0x2166, 0x2146, 0x2106, 0x2100},           // 21 F
    {0x2267, 0x2247, 0x2207, 0x2200},           // 22 G
    {0x2368, 0x2348, 0x2308, 0x2300},           // 23 H
    {0x246A, 0x244A, 0x240A, 0x2400},           // 24 J
    {0x256B, 0x254B, 0x250B, 0x2500},           // 25 K
    {0x266C, 0x264C, 0x260C, 0x2600},           // 26 L
    {0x273B, 0x273A, 0, 0x27F0},                // 27 ;
    {0x2827, 0x2822, 0, 0x28F0},                // 28 '
    {0x2960, 0x297E, 0, 0x29F0},                // 29 `
    {0, 0, 0, 0},                               // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0x2BF0},           // 2B backslash
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},           // 2C Z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},           // 2D X
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},           // 2E C
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},           // 2F V
    {0x3062, 0x3042, 0x3002, 0x3000},           // 30 B
    {0x316E, 0x314E, 0x310E, 0x3100},           // 31 N
    {0x326D, 0x324D, 0x320D, 0x3200},           // 32 M
    {0x332C, 0x333C, 0, 0x33F0},                // 33 ,
    {0x342E, 0x343E, 0, 0x34F0},                // 34 .
    {0x352F, 0x353F, 0, 0x35F0},                // 35 /
    {0, 0, 0, 0},                               // 36 right Shift
    {0x372A, 0x372A, 0x9600, 0x37F0},           // 37 keypad *
    {0, 0, 0, 0},                               // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},           // 39 Space
    {0, 0, 0, 0},                               // 3A Caps Lock
    {0x3B00, 0x5400, 0x5E00, 0x6800},           // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},           // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},           // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},           // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},           // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},           // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},           // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},           // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},           // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},           // 44 F10
    {0, 0, 0, 0},                               // 45 Num Lock
    {0, 0, 0, 0},                               // 46 Scroll Lock
    {0x4700, 0x4737, 0x7700, 0},                // 47 keypad 7 Home
    {0x4800, 0x4838, 0x8D00, 0},                // 48 keypad 8 Up
    {0x4900, 0x4939, 0x8400, 0},                // 49 keypad 9 PgUp
    {0x4A2D, 0x4A2D, 0x8E00, 0x4AF0},           // 4A keypad -
    {0x4B00, 0x4B34, 0x7300, 0},                // 4B keypad 4 Left
    {0x4CF0, 0x4C35, 0x8F00, 0},                // 4C keypad 5
    {0x4D00, 0x4D36, 0x7400, 0},                // 4D keypad 6 Right
    {0x4E2B, 0x4E2B, 0x9000, 0x4EF0},           // 4E keypad +
    {0x4F00, 0x4F31, 0x7500, 0},                // 4F keypad 1 End
    {0x5000, 0x5032, 0x9100, 0},                // 50 keypad 2 Down
    {0x5100, 0x5133, 0x7600, 0},                // 51 keypad 3 PgDn
    {0x5200, 0x5230, 0x9200, 0},                // 52 keypad 0 Ins
    {0x5300, 0x532E, 0x9300, 0},                // 53 keypad . Del
    {0, 0, 0, 0},                               // 54 SysRq
    {0, 0, 0, 0},                               // 55
    {0x565C, 0x567C, 0, 0},                     // 56 the 102nd key
    {0x8500, 0x8700, 0x8900, 0x8B00},           // 57 F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},           // 58 F12
};
constexpr uint8_t kLastScan = sizeof kCodes / sizeof kCodes[0] - 1;

// The keys whose character the keyboard layout decides: letters, digits, punctuation.
bool IsLayoutKey(uint8_t scan) {
  const auto character = static_cast<uint8_t>(kCodes[scan].normal);
  return (scan <= 0x35 || scan == 0x56) && character > 0x20 && character < 0x7F;
}

// The keypad's digits, which with Alt held add up to a character's code.
bool IsKeypadDigit(uint8_t scan) { return scan >= 0x47 && scan <= 0x52 && scan != 0x4A && scan != 0x4E; }

// What function 00h makes of a code in the buffer: the keys only function 10h reports are
// passed over.
bool Standard(uint16_t stored, uint16_t& code) {
  const auto scan = static_cast<uint8_t>(stored >> 8);
  if (stored == 0 || scan > 0x84 || static_cast<uint8_t>(stored) == 0xF0) return false;
  code = stored;
  return true;
}

// The enhanced keyboard's grey keys as function 00h gives them: grey Enter and / as the
// keypad's, the grey cursor keys as the keypad's with character 0 (their E0h dropped);
// with Alt (scan codes 97h to A6h) only function 10h reports them.
bool Grey(const PcKey& key, uint16_t& code) {
  if (key.scan == 0x1C && !key.alt) {
    code = key.ctrl ? 0x1C0A : 0x1C0D;
    return true;
  }
  if (key.scan == 0x35 && !key.alt && !key.ctrl) {
    code = 0x352F;
    return true;
  }
  if (!IsKeypadDigit(key.scan) && key.scan != 0x53) return false;  // right Ctrl and Alt, Print Screen, ...
  if (key.scan == 0x4C || key.alt) return false;
  const Codes& codes = kCodes[key.scan];
  return Standard(static_cast<uint16_t>((key.ctrl ? codes.ctrl : codes.normal) & 0xFF00), code);
}

}  // namespace

bool BiosKeyOf(const PcKey& key, uint16_t& code) {
  if (key.scan == 0 && !key.hasCharacter) {  // a key, but no telling which: it answers all the same
    code = 0;
    return !key.released;
  }
  const bool known = key.scan != 0 && key.scan <= kLastScan;
  if (key.grey) return known && Grey(key, code);
  const auto withScan = static_cast<uint16_t>((known ? key.scan << 8 : 0) | key.character);
  // Ctrl with Alt that makes a character is AltGr: the layout's third character on the key.
  const bool altGr = key.alt && key.ctrl && key.hasCharacter && key.character >= 0x20 && key.character != 0x7F;
  if (!known || altGr) {  // a character, from a key the PC has no code for or none at all
    code = withScan;
    return key.hasCharacter && key.character != 0 && (!key.alt || altGr);
  }
  const Codes& codes = kCodes[key.scan];
  if (key.alt) {
    if (IsKeypadDigit(key.scan) && !key.ctrl) return false;  // a digit of a character's code
    return Standard(codes.alt, code);
  }
  if (IsLayoutKey(key.scan)) {
    if (key.hasCharacter) {
      code = withScan;
      return true;
    }
    return key.ctrl && Standard(codes.ctrl, code);  // else a dead key
  }
  // The keys no layout changes; the keypad's digits as Num Lock made them.
  if (key.ctrl) return Standard(codes.ctrl, code);
  if (key.scan >= 0x47 && key.hasCharacter) {
    code = withScan;
    return true;
  }
  return Standard(key.shift ? codes.shift : codes.normal, code);
}

}  // namespace emu
