// PC keyboard keys by name, as whole keys.
//
// The keyboard BIOS hands out one code per read: a plain key is its character code, an
// extended key (a cursor key, an F-key, an Alt combination) is a 0 followed by its scan code
// on the next read. A whole key joins the two into one 16-bit value:
//
//   plain key     its code, 0x00-0xFF                  Enter = 0x000D, 'a' = 0x0061
//   extended key  0x100 | scan code, 0x100-0x1FF       Up = 0x148, F1 = 0x13B
//
// so a key compares with one `==` and fits a switch, and the two forms never collide. The
// platform's decoder and key script produce whole keys; the screen library's GetWholeKey
// reads them.
#pragma once

#include <cstdint>

namespace keys {

using Key = uint16_t;

inline constexpr Key kExtendedBit = 0x100;

constexpr Key Plain(uint8_t code) {
  return code;
}
constexpr Key Extended(uint8_t scan) {
  return static_cast<Key>(kExtendedBit | scan);
}
constexpr bool IsExtended(Key key) {
  return (key & kExtendedBit) != 0;
}
// The code the first read gives: a plain key's code, 0 for an extended key.
constexpr uint8_t FirstCode(Key key) {
  return IsExtended(key) ? 0 : static_cast<uint8_t>(key);
}
// The code the second read gives for an extended key; 0 for a plain key, which has none.
constexpr uint8_t ScanCode(Key key) {
  return IsExtended(key) ? static_cast<uint8_t>(key & 0xFF) : 0;
}

// Plain keys.
inline constexpr Key kBackspace = Plain(8);
inline constexpr Key kTab = Plain(9);
inline constexpr Key kEnter = Plain(13);
inline constexpr Key kEsc = Plain(27);
inline constexpr Key kSpace = Plain(' ');

// Ctrl with a letter: the control codes 1-26 (Ctrl+H, I and M are the codes of Backspace,
// Tab and Enter).
inline constexpr Key kCtrlA = Plain(1), kCtrlB = Plain(2), kCtrlC = Plain(3), kCtrlD = Plain(4),
                     kCtrlE = Plain(5), kCtrlF = Plain(6), kCtrlG = Plain(7), kCtrlH = Plain(8),
                     kCtrlI = Plain(9), kCtrlJ = Plain(10), kCtrlK = Plain(11), kCtrlL = Plain(12),
                     kCtrlM = Plain(13), kCtrlN = Plain(14), kCtrlO = Plain(15), kCtrlP = Plain(16),
                     kCtrlQ = Plain(17), kCtrlR = Plain(18), kCtrlS = Plain(19), kCtrlT = Plain(20),
                     kCtrlU = Plain(21), kCtrlV = Plain(22), kCtrlW = Plain(23), kCtrlX = Plain(24),
                     kCtrlY = Plain(25), kCtrlZ = Plain(26);
// Ctrl+@ (Ctrl+2, Ctrl+Space on a terminal): the BIOS gives it as 0 and 3.
inline constexpr Key kCtrlAt = Extended(3);

// Editing and cursor keys.
inline constexpr Key kShiftTab = Extended(15);
inline constexpr Key kHome = Extended(71);
inline constexpr Key kUp = Extended(72);
inline constexpr Key kPgUp = Extended(73);
inline constexpr Key kLeft = Extended(75);
inline constexpr Key kRight = Extended(77);
inline constexpr Key kEnd = Extended(79);
inline constexpr Key kDown = Extended(80);
inline constexpr Key kPgDn = Extended(81);
inline constexpr Key kIns = Extended(82);
inline constexpr Key kDel = Extended(83);

// Function keys: F1-F10 have scan codes 59-68, F11 and F12 come later in the table.
inline constexpr Key kF1 = Extended(59), kF2 = Extended(60), kF3 = Extended(61), kF4 = Extended(62),
                     kF5 = Extended(63), kF6 = Extended(64), kF7 = Extended(65), kF8 = Extended(66),
                     kF9 = Extended(67), kF10 = Extended(68), kF11 = Extended(133),
                     kF12 = Extended(134);
// Ctrl+F3 and Ctrl+F4 (the BIOS's Ctrl+F1 is 94): the terminal's medium keys, which the
// platform takes before a program sees them (keyboard.cpp).
inline constexpr Key kCtrlF3 = Extended(96), kCtrlF4 = Extended(97);

// Alt with a letter: the scan code of the letter's key, in the order of the keyboard rows.
inline constexpr Key kAltQ = Extended(16), kAltW = Extended(17), kAltE = Extended(18),
                     kAltR = Extended(19), kAltT = Extended(20), kAltY = Extended(21),
                     kAltU = Extended(22), kAltI = Extended(23), kAltO = Extended(24),
                     kAltP = Extended(25), kAltA = Extended(30), kAltS = Extended(31),
                     kAltD = Extended(32), kAltF = Extended(33), kAltG = Extended(34),
                     kAltH = Extended(35), kAltJ = Extended(36), kAltK = Extended(37),
                     kAltL = Extended(38), kAltZ = Extended(44), kAltX = Extended(45),
                     kAltC = Extended(46), kAltV = Extended(47), kAltB = Extended(48),
                     kAltN = Extended(49), kAltM = Extended(50);
// Alt with a digit of the top row: Alt+1 .. Alt+9 are 120-128, Alt+0 129.
inline constexpr Key kAlt1 = Extended(120), kAlt2 = Extended(121), kAlt3 = Extended(122),
                     kAlt4 = Extended(123), kAlt5 = Extended(124), kAlt6 = Extended(125),
                     kAlt7 = Extended(126), kAlt8 = Extended(127), kAlt9 = Extended(128),
                     kAlt0 = Extended(129);

// The keys of a row of letters, digits or F-keys, for code that goes from a character or a
// number to its key (a hot key's letter, the decoder, the key script).
inline constexpr Key kCtrlLetters[26] = {
    kCtrlA, kCtrlB, kCtrlC, kCtrlD, kCtrlE, kCtrlF, kCtrlG, kCtrlH, kCtrlI,
    kCtrlJ, kCtrlK, kCtrlL, kCtrlM, kCtrlN, kCtrlO, kCtrlP, kCtrlQ, kCtrlR,
    kCtrlS, kCtrlT, kCtrlU, kCtrlV, kCtrlW, kCtrlX, kCtrlY, kCtrlZ,
};
inline constexpr Key kAltLetters[26] = {
    kAltA, kAltB, kAltC, kAltD, kAltE, kAltF, kAltG, kAltH, kAltI, kAltJ, kAltK, kAltL, kAltM,
    kAltN, kAltO, kAltP, kAltQ, kAltR, kAltS, kAltT, kAltU, kAltV, kAltW, kAltX, kAltY, kAltZ,
};
inline constexpr Key kAltDigits[10] = {
    kAlt0, kAlt1, kAlt2, kAlt3, kAlt4, kAlt5, kAlt6, kAlt7, kAlt8, kAlt9,
};
inline constexpr Key kFunctionKeys[12] = {
    kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
};

// Ctrl or Alt with a letter (either case), Alt with a digit; 0 (no key) for any other
// character.
constexpr Key CtrlLetter(char c) {
  if (c >= 'a' && c <= 'z') return kCtrlLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kCtrlLetters[c - 'A'];
  return 0;
}
constexpr Key AltLetter(char c) {
  if (c >= 'a' && c <= 'z') return kAltLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kAltLetters[c - 'A'];
  return 0;
}
constexpr Key AltDigit(char c) {
  return c >= '0' && c <= '9' ? kAltDigits[c - '0'] : 0;
}

}  // namespace keys
