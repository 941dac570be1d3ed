// Keys of a PC keyboard as the BIOS keyboard service int 16h 00h gives them, for a system
// whose console reports key presses (scan code, shift keys, the character its keyboard
// layout made) rather than BIOS codes: Alt with a letter is that letter's scan code with
// character 0, never the letter.
#pragma once

#include <cstdint>

namespace emu {

// One key press as the system reports it.
struct PcKey {
  uint8_t scan = 0;    // make code of scan code set 1; 0 for a character that came without a key
  bool grey = false;   // one of the keys the enhanced keyboard added (E0 prefix): grey cursor
                       // keys, keypad Enter and /
  bool shift = false;  // a shift key held
  bool ctrl = false;
  bool alt = false;
  bool hasCharacter = false;  // the layout made a character of it
  uint8_t character = 0;      // that character in the DOS code page
  bool released = false;      // a key let go, not pressed: Alt, bringing the character typed
                              // with it on the keypad's digits, if any
};

// What int 16h 00h gives for the key: scan code high, character low. False when it gives
// nothing for it: a shift key alone, a key only the enhanced functions (10h) report (F11,
// F12, Alt with punctuation or a cursor key, Ctrl with grey Up ...), a dead key (the
// layout makes its character with the next key), a digit of an Alt+keypad character (the
// character comes when Alt is let go, as a key with scan code 0). A key pressed that comes
// with neither scan code nor character (a console that knows a key only by name, as Wine's
// knows Home and End from some terminals) is code 0, as a key the BIOS cannot tell apart.
bool BiosKeyOf(const PcKey& key, uint16_t& code);

}  // namespace emu
