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

#include "platform/keycodes.h"

namespace keys {

// Decodes the first key at the start of `bytes` (terminal input) into a whole key. Returns
// the number of bytes used (at least 1), or 0 when the bytes are the start of a longer
// sequence that may still be arriving; with `complete` set (no more bytes will come soon) it never
// returns 0: a lone Esc is Esc and an unfinished sequence gives its first byte as a plain key. A
// sequence the table does not know is delivered byte by byte as plain keys.
std::size_t DecodeKey(std::string_view bytes, bool complete, Key& key);

// Every key in `bytes`, taken as complete input; extended keys give two codes.
std::vector<uint8_t> DecodeAll(std::string_view bytes);

// One step of a key script: a key, or a platform event acted on when the program waits.
struct ScriptItem {
  enum Kind : uint8_t { kKey, kSwap, kEject } kind = kKey;
  Key key = 0;
  char drive = 0;  // 'A'..'Z' for the events
};

// Parses a DOS_KEYS script. Plain characters are their own codes (UTF-8 Czech letters their
// Kamenicky codes); <Name> is a named key, <NN> a decimal code, << a literal '<', and
// <swap X> / <eject X> the medium events of drive X. Names are not case-sensitive. False
// with a message in `error` when the script has a name it does not know.
bool ParseScript(std::string_view script, std::vector<ScriptItem>& items, std::string& error);

}  // namespace keys
