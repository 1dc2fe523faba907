// Terminal input bytes to BIOS key codes, and the DOS_KEYS key script to key codes.
//
// Both are pure: they see only the bytes they are given, so they are tested from byte
// strings. The keyboard (keyboard.cpp) feeds them what the terminal or the script holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keys {

// One key as the BIOS hands it out: one code, or 0 and a scan code for an extended key.
struct Key {
  uint8_t code = 0;       // the first (or only) code; 0 for an extended key
  uint8_t scan = 0;       // the second code of an extended key
  bool extended = false;  // two codes: 0, then scan
};

constexpr Key Plain(uint8_t code) {
  return Key{code, 0, false};
}
constexpr Key Extended(uint8_t scan) {
  return Key{0, scan, true};
}

// Scan codes of the extended keys.
enum : uint8_t {
  kShiftTab = 15,
  kF1 = 59,  // F2..F10 follow: 60..68
  kHome = 71,
  kUp = 72,
  kPgUp = 73,
  kLeft = 75,
  kRight = 77,
  kEnd = 79,
  kDown = 80,
  kPgDn = 81,
  kIns = 82,
  kDel = 83,
  kF11 = 133,
  kF12 = 134,
};

// Decodes the first key at the start of `bytes` (terminal input). Returns the number of
// bytes used (at least 1), or 0 when the bytes are the start of a longer sequence that may
// still be arriving; with `complete` set (no more bytes will come soon) it never returns 0:
// a lone Esc is Esc and an unfinished sequence gives its first byte as a plain key.
// A sequence the table does not know is delivered byte by byte as plain keys.
std::size_t DecodeKey(std::string_view bytes, bool complete, Key& key);

// Every key in `bytes`, taken as complete input; extended keys give two codes.
std::vector<uint8_t> DecodeAll(std::string_view bytes);

// One step of a key script: a key, or a platform event acted on when the program waits.
struct ScriptItem {
  enum Kind : uint8_t { kKey, kSwap, kEject } kind = kKey;
  Key key;
  char drive = 0;  // 'A'..'Z' for the events
};

// Parses a DOS_KEYS script. Plain characters are their own codes (UTF-8 Czech letters their
// Kamenicky codes); <Name> is a named key, <NN> a decimal code, << a literal '<', and
// <swap X> / <eject X> the medium events of drive X. Names are not case-sensitive. False
// with a message in `error` when the script has a name it does not know.
bool ParseScript(std::string_view script, std::vector<ScriptItem>& items, std::string& error);

}  // namespace keys
