// Key presses as a console reports them (scan code, shift keys, the layout's character),
// turned into what int 16h 00h gives on a PC: Alt with a letter is never the letter, keys
// only the enhanced functions report are no keys at all, layouts keep their characters.
#include <gtest/gtest.h>

#include <optional>

#include "platform/emulation/bios_keys.h"

namespace {

constexpr unsigned kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4, kGrey = 8, kReleased = 16;

struct KeyCase {
  const char* what;
  uint8_t scan;
  unsigned held;
  int character;  // -1: the layout made none
  std::optional<uint16_t> expected;
};

emu::PcKey Press(const KeyCase& c) {
  emu::PcKey key;
  key.scan = c.scan;
  key.shift = (c.held & kShift) != 0;
  key.ctrl = (c.held & kCtrl) != 0;
  key.alt = (c.held & kAlt) != 0;
  key.grey = (c.held & kGrey) != 0;
  key.released = (c.held & kReleased) != 0;
  key.hasCharacter = c.character >= 0;
  key.character = static_cast<uint8_t>(c.character < 0 ? 0 : c.character);
  return key;
}

TEST(BiosKeys, AsIntSixteenFunctionZeroGivesThem) {
  constexpr auto kNo = std::nullopt;
  const KeyCase cases[] = {
      // Characters as the layout makes them, with their key's scan code.
      {"y", 0x15, kNone, 'y', 0x1579},
      {"Y", 0x15, kShift, 'Y', 0x1559},
      {"z of a German layout on the Y key", 0x15, kNone, 'z', 0x157A},
      {"@ with Shift", 0x03, kShift, '@', 0x0340},
      {"Ctrl+Y", 0x15, kCtrl, 0x19, 0x1519},
      {"Ctrl+2 without a character", 0x03, kCtrl, -1, 0x0300},
      {"Ctrl+1 has no code", 0x02, kCtrl, -1, kNo},
      {"a dead key waits for the next", 0x29, kNone, -1, kNo},
      // The key right of the full stop (35h), / on a US keyboard, is a layout key too: it
      // gives its layout's character (- on a German one), or nothing as a dead key there.
      {"- of a German layout on the / key", 0x35, kNone, '-', 0x352D},
      {"_ of a German layout on the / key", 0x35, kShift, '_', 0x355F},
      {"a dead key on the / key", 0x35, kNone, -1, kNo},
      {"a dead key on the / key with Shift", 0x35, kShift, -1, kNo},
      {"a character without a key", 0x00, kNone, 0x82, 0x0082},
      // A key pressed with neither scan code nor character (Home and End as Wine's console
      // reads them from some terminals) is code 0, which no prompt takes for a Y.
      {"a key with no scan code and no character", 0x00, kNone, -1, 0x0000},
      {"the same with Shift", 0x00, kShift, -1, 0x0000},
      {"the same with Ctrl", 0x00, kCtrl, -1, 0x0000},
      {"the same with Alt", 0x00, kAlt, -1, 0x0000},
      {"the same as a grey key", 0x00, kGrey, -1, 0x0000},
      // Alt let go brings the character typed with it on the keypad, or nothing at all.
      {"Alt let go after a character's code", 0x00, kReleased, 0x82, 0x0082},
      {"Alt let go with no code typed", 0x00, kReleased, -1, kNo},
      // Alt: the scan code alone, whatever character the console puts with it.
      {"Alt+y", 0x15, kAlt, 'y', 0x1500},
      {"Alt+Shift+Y", 0x15, kAlt | kShift, 'Y', 0x1500},
      {"Ctrl+Alt+Y, a control character", 0x15, kAlt | kCtrl, 0x19, 0x1500},
      {"Ctrl+Alt+Y, no character", 0x15, kAlt | kCtrl, -1, 0x1500},
      {"Alt+A", 0x1E, kAlt, 'a', 0x1E00},
      {"Alt+1", 0x02, kAlt, '1', 0x7800},
      {"Alt+=", 0x0D, kAlt, '=', 0x8300},
      {"Alt+F1", 0x3B, kAlt, -1, 0x6800},
      {"Alt+F10", 0x44, kAlt, -1, 0x7100},
      {"Alt+Space is a space", 0x39, kAlt, ' ', 0x3920},
      {"AltGr+Q of a German layout", 0x10, kAlt | kCtrl, '@', 0x1040},
      {"Alt+Esc, function 10h only", 0x01, kAlt, 0x1B, kNo},
      {"Alt+Backspace", 0x0E, kAlt, 0x08, kNo},
      {"Alt+Enter", 0x1C, kAlt, 0x0D, kNo},
      {"Alt+Tab", 0x0F, kAlt, 0x09, kNo},
      {"Alt+[", 0x1A, kAlt, '[', kNo},
      {"Alt+;", 0x27, kAlt, ';', kNo},
      {"Alt+keypad 8, a digit of a code", 0x48, kAlt, -1, kNo},
      {"Alt+keypad -", 0x4A, kAlt, '-', kNo},
      {"Alt+grey Up", 0x48, kAlt | kGrey, -1, kNo},
      {"Alt+F11", 0x57, kAlt, -1, kNo},
      // Function, cursor and editing keys.
      {"F1", 0x3B, kNone, -1, 0x3B00},
      {"Shift+F1", 0x3B, kShift, -1, 0x5400},
      {"Ctrl+F10", 0x44, kCtrl, -1, 0x6700},
      {"F11, function 10h only", 0x57, kNone, -1, kNo},
      {"Shift+F12", 0x58, kShift, -1, kNo},
      {"Esc", 0x01, kNone, 0x1B, 0x011B},
      {"Enter", 0x1C, kNone, 0x0D, 0x1C0D},
      {"Ctrl+Enter", 0x1C, kCtrl, 0x0A, 0x1C0A},
      {"Backspace", 0x0E, kNone, 0x08, 0x0E08},
      {"Ctrl+Backspace", 0x0E, kCtrl, 0x7F, 0x0E7F},
      {"Tab", 0x0F, kNone, 0x09, 0x0F09},
      {"Shift+Tab", 0x0F, kShift, 0x09, 0x0F00},
      {"Ctrl+Tab", 0x0F, kCtrl, -1, kNo},
      {"keypad Up", 0x48, kNone, -1, 0x4800},
      {"keypad 7 with Num Lock", 0x47, kNone, '7', 0x4737},
      {"keypad 5 without Num Lock", 0x4C, kNone, -1, kNo},
      {"keypad *", 0x37, kNone, '*', 0x372A},
      {"grey Up", 0x48, kGrey, -1, 0x4800},
      {"grey Home with Shift", 0x47, kGrey | kShift, -1, 0x4700},
      {"Ctrl+grey Home", 0x47, kGrey | kCtrl, -1, 0x7700},
      {"Ctrl+grey PgUp", 0x49, kGrey | kCtrl, -1, 0x8400},
      {"Ctrl+grey Up, function 10h only", 0x48, kGrey | kCtrl, -1, kNo},
      {"grey Del", 0x53, kGrey, -1, 0x5300},
      {"grey Enter", 0x1C, kGrey, 0x0D, 0x1C0D},
      {"Ctrl+grey Enter", 0x1C, kGrey | kCtrl, 0x0A, 0x1C0A},
      {"grey /", 0x35, kGrey, '/', 0x352F},
      {"grey / whatever the layout makes of it", 0x35, kGrey, '-', 0x352F},
      // No grey key has scan code 4Ch (the keypad's 5, which has no grey twin): a console
      // reporting one gets nothing for it, with or without Num Lock's character or Ctrl.
      {"a grey key with scan 4Ch", 0x4C, kGrey, -1, kNo},
      {"a grey key with scan 4Ch and a character", 0x4C, kGrey, '5', kNo},
      {"a grey key with scan 4Ch and Shift", 0x4C, kGrey | kShift, -1, kNo},
      {"a grey key with scan 4Ch and Ctrl", 0x4C, kGrey | kCtrl, -1, kNo},
      {"Print Screen", 0x37, kGrey, -1, kNo},
      {"a shift key alone", 0x2A, kShift, -1, kNo},
      {"a scan code past the table", 0x5B, kGrey, -1, kNo},
  };
  for (const KeyCase& c : cases) {
    uint16_t code = 0xFFFF;
    const bool given = emu::BiosKeyOf(Press(c), code);
    EXPECT_EQ(given, c.expected.has_value()) << c.what;
    if (given && c.expected) {
      EXPECT_EQ(code, *c.expected) << c.what << std::hex << " got " << code;
    }
  }
}

TEST(BiosKeys, NoAltCombinationIsY) {
  // Whatever character a console puts with Alt and a key, the key is extended (character 0),
  // or the space Alt+Space is on a PC.
  for (unsigned scan = 0; scan < 0x100; ++scan) {
    for (unsigned held : {kAlt, kAlt | kShift, kAlt | kCtrl, kAlt | kGrey, kAlt | kCtrl | kShift}) {
      for (int character : {-1, int{'y'}, int{'Y'}, 0x19}) {
        if (scan == 0) continue;  // a character that came without a key, not with Alt
        if ((held & kCtrl) != 0 && character >= 0x20) continue;  // AltGr: the layout's own character
        uint16_t code = 0;
        const KeyCase c{"", static_cast<uint8_t>(scan), held, character, std::nullopt};
        if (emu::BiosKeyOf(Press(c), code)) {
          EXPECT_TRUE((code & 0xFF) == 0 || code == 0x3920)
              << std::hex << "scan " << scan << " held " << held << " gives " << code;
        }
      }
    }
  }
}

}  // namespace
