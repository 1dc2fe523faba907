// The Kamenicky code page as a terminal shows it: each screen byte's Unicode glyph, and the
// way back from typed UTF-8 letters to Kamenicky bytes. The screen snapshots, the plain-text
// log and the terminal renderer all use this one table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace glyphs {

// UTF-8 bytes of the glyph of a screen byte, 1 to 3 bytes, not NUL-terminated.
struct Utf8 {
  char bytes[4];
  uint8_t length;
};
const Utf8& ToUtf8(uint8_t byte);

// The glyph of each screen byte in another character set (a terminal's locale that is not
// UTF-8), through iconv: its bytes in `codeset` where the set has it, else a plain ASCII
// stand-in (C for Č, + for a box corner, - and | for its sides, # for blocks and shades).
// Every entry is a stand-in when iconv does not know `codeset`.
std::array<std::string, 256> InCharacterSet(const char* codeset);

// The stand-in of a screen byte: ASCII, one character.
char StandIn(uint8_t byte);

// Appends the UTF-8 glyphs of `bytes` (screen bytes) to `out`.
void AppendUtf8(std::string& out, std::string_view bytes);

// The Kamenicky byte whose glyph is `code_point`: ASCII stands for itself, letters and
// symbols of 0x80-0xFF for their byte. -1 when the code page has no such glyph.
int FromCodePoint(char32_t code_point);

// Decodes one UTF-8 sequence at the start of `bytes`. Returns its length (1-4) and sets
// code_point; 0 when the bytes are an incomplete prefix of a sequence; -1 when the first
// byte does not start a valid sequence.
int DecodeUtf8(std::string_view bytes, char32_t& code_point);

}  // namespace glyphs
