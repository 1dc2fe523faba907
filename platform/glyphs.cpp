#include "platform/glyphs.h"

#include <iconv.h>

#include <array>
#include <string>

namespace glyphs {

namespace {

// Glyphs of 0x80-0xFF. 0x80-0xAF hold the Czech and Slovak letters of the code page (plus
// its few other signs); 0xB0-0xFF are the PC line-drawing, block and Greek/maths glyphs.
// clang-format off
constexpr char32_t kHigh[128] = {
    // 0x80
    U'Č', U'ü', U'é', U'ď', U'ä', U'Ď', U'Ť', U'č', U'ě', U'Ě', U'Ĺ', U'Í', U'ľ', U'ĺ', U'Ä', U'Á',
    // 0x90
    U'É', U'ž', U'Ž', U'ô', U'ö', U'Ó', U'ů', U'Ú', U'ý', U'Ö', U'Ü', U'Š', U'Ľ', U'Ý', U'Ř', U'ť',
    // 0xA0
    U'á', U'í', U'ó', U'ú', U'ň', U'Ň', U'Ů', U'Ô', U'š', U'ř', U'ŕ', U'Ŕ', U'¼', U'§', U'«', U'»',
    // 0xB0
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    // 0xC0
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    // 0xD0
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    // 0xF0
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// Glyphs of the control bytes 0x00-0x1F as the PC shows them in screen memory.
constexpr char32_t kLow[32] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};
// clang-format on

// Plain ASCII stand-ins of the glyphs of 0x80-0xFF and of the control bytes, for character
// sets that lack them: the letter without its accent, + - = | for the lines, # for blocks.
constexpr char kHighPlain[129] =
    "CuedaDTceELIllAA"   // 0x80
    "EzZooOuUyOUSLYRt"   // 0x90
    "aiounNUOsrrR?S<>"   // 0xA0
    "###|++++++|+++++"   // 0xB0
    "++++-++++++++=++"   // 0xC0
    "+++++++++++#####"   // 0xD0
    "aBGpSsutFTOd8fen"   // 0xE0
    "=+><||/~o..vn2# ";  // 0xF0
constexpr char kLowPlain[33] = " oo****.#o#*****><|!PS-|^v><L-^v";

Utf8 Encode(char32_t cp) {
  Utf8 u{};
  if (cp < 0x80) {
    u.bytes[0] = static_cast<char>(cp);
    u.length = 1;
  } else if (cp < 0x800) {
    u.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    u.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    u.length = 2;
  } else {
    u.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    u.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    u.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    u.length = 3;
  }
  return u;
}

// Unicode code point of the glyph a screen byte shows (0 shows as a space).
char32_t CodePoint(uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte == 0x7F) return U'⌂';
  if (byte < 0x80) return byte;
  return kHigh[byte - 0x80];
}

const std::array<Utf8, 256>& Table() {
  static const std::array<Utf8, 256> table = [] {
    std::array<Utf8, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = Encode(CodePoint(static_cast<uint8_t>(b)));
    return t;
  }();
  return table;
}

}  // namespace

const Utf8& ToUtf8(uint8_t byte) {
  return Table()[byte];
}

char StandIn(uint8_t byte) {
  if (byte < 0x20) return kLowPlain[byte];
  if (byte == 0x7F) return '^';
  if (byte < 0x80) return static_cast<char>(byte);
  return kHighPlain[byte - 0x80];
}

std::array<std::string, 256> InCharacterSet(const char* codeset) {
  std::array<std::string, 256> out;
  iconv_t cd = ::iconv_open(codeset, "UTF-8");
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    out[b] = std::string(1, StandIn(byte));
    if (cd == reinterpret_cast<iconv_t>(-1) || (byte >= 0x20 && byte < 0x7F)) continue;
    const Utf8& u = ToUtf8(byte);
    char in[4], converted[16];
    std::copy(u.bytes, u.bytes + u.length, in);
    char* from = in;
    char* to = converted;
    std::size_t in_left = u.length, out_left = sizeof converted;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd, &from, &in_left, &to, &out_left) != static_cast<std::size_t>(-1) &&
        in_left == 0 && to > converted)
      out[b].assign(converted, static_cast<std::size_t>(to - converted));
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
  return out;
}

void AppendUtf8(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    const Utf8& u = ToUtf8(static_cast<uint8_t>(c));
    out.append(u.bytes, u.length);
  }
}

int FromCodePoint(char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == code_point) return 0x80 + i;
  return -1;
}

int DecodeUtf8(std::string_view bytes, char32_t& code_point) {
  if (bytes.empty()) return 0;
  auto b0 = static_cast<uint8_t>(bytes[0]);
  int length;
  char32_t cp;
  if (b0 < 0x80) {
    code_point = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2) {
    length = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= bytes.size()) return 0;
    auto b = static_cast<uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms and surrogates are not valid text.
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return -1;
  code_point = cp;
  return length;
}

}  // namespace glyphs
