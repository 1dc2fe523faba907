// Simulated video memory and BIOS data, and the glyph each screen byte shows.
#include <gtest/gtest.h>

#include <string>

#include "platform/bios.h"
#include "platform/glyphs.h"

namespace {

TEST(Bios, StartsAsAnEightyByTwentyFiveColourTextMode) {
  bios::ResetForTests();
  EXPECT_EQ(bios::PeekData(bios::kVideoModeAddr), 3);
  EXPECT_EQ(bios::PeekData(bios::kColumnsAddr), 80);
  EXPECT_EQ(bios::PeekData(bios::kLastRowAddr), 24);
  EXPECT_EQ(bios::ActiveSegment(), bios::kColourSegment);
  EXPECT_EQ(bios::Columns(), 80);
  EXPECT_EQ(bios::Rows(), 25);
  EXPECT_EQ(bios::CursorShape(), 0x0607);
  const uint8_t* mem = bios::VideoMemory(bios::kColourSegment);
  EXPECT_EQ(mem[0], ' ');
  EXPECT_EQ(mem[1], 0x07);
  EXPECT_EQ(mem[80 * 25 * 2 - 1], 0x07);
}

TEST(Bios, ModeSevenSelectsTheMonochromeSegment) {
  bios::ResetForTests();
  bios::PokeData(bios::kVideoModeAddr, 7);
  EXPECT_EQ(bios::ActiveSegment(), bios::kMonoSegment);
  EXPECT_NE(bios::VideoMemory(bios::kMonoSegment), bios::VideoMemory(bios::kColourSegment));
  // Any segment other than the monochrome one means the colour screen.
  EXPECT_EQ(bios::VideoMemory(0x1234), bios::VideoMemory(bios::kColourSegment));
  bios::ResetForTests();
  EXPECT_EQ(bios::ActiveSegment(), bios::kColourSegment);
}

TEST(Bios, ScreenSizeFollowsTheDataBytes) {
  bios::ResetForTests();
  struct {
    uint8_t columns, last_row;
    int want_columns, want_rows;
  } cases[] = {{80, 24, 80, 25}, {0, 0, 80, 25}, {40, 24, 40, 25}, {132, 49, 132, 50}};
  for (auto c : cases) {
    bios::PokeData(bios::kColumnsAddr, c.columns);
    bios::PokeData(bios::kLastRowAddr, c.last_row);
    EXPECT_EQ(bios::Columns(), c.want_columns);
    EXPECT_EQ(bios::Rows(), c.want_rows);
  }
  // Addresses outside the simulated low memory read as 0 and ignore writes.
  bios::PokeData(0x10000, 5);
  EXPECT_EQ(bios::PeekData(0x10000), 0);
  bios::ResetForTests();
}

TEST(Bios, CursorShapeAndPosition) {
  bios::ResetForTests();
  bios::SetCursorShape(0x1210);
  EXPECT_EQ(bios::CursorShape(), 0x1210);
  bios::SetCursorPos(79, 24);
  EXPECT_EQ(bios::CursorColumn(), 79);
  EXPECT_EQ(bios::CursorRow(), 24);
  bios::ResetForTests();
}

std::string Glyph(uint8_t b) {
  const glyphs::Utf8& u = glyphs::ToUtf8(b);
  return std::string(u.bytes, u.length);
}

TEST(Glyphs, EveryKamenickyLetterOfTheCodeTable) {
  // The 41 letters of the Czech code table: Kamenicky byte and the letter it stands for.
  struct {
    uint8_t byte;
    const char* letter;
  } letters[] = {
      {0xA0, "á"}, {0x84, "ä"}, {0x87, "č"}, {0x83, "ď"}, {0x82, "é"}, {0x88, "ě"}, {0xA1, "í"},
      {0x8D, "ĺ"}, {0x8C, "ľ"}, {0xA4, "ň"}, {0xA2, "ó"}, {0x94, "ö"}, {0xA9, "ř"}, {0xA8, "š"},
      {0x9F, "ť"}, {0xA3, "ú"}, {0x96, "ů"}, {0x81, "ü"}, {0x98, "ý"}, {0x91, "ž"}, {0x8F, "Á"},
      {0x8E, "Ä"}, {0x80, "Č"}, {0x85, "Ď"}, {0x90, "É"}, {0x89, "Ě"}, {0x8B, "Í"}, {0x8A, "Ĺ"},
      {0x9C, "Ľ"}, {0xA5, "Ň"}, {0x95, "Ó"}, {0x99, "Ö"}, {0x9E, "Ř"}, {0x9B, "Š"}, {0x86, "Ť"},
      {0x97, "Ú"}, {0xA6, "Ů"}, {0x9A, "Ü"}, {0x9D, "Ý"}, {0x92, "Ž"}, {0xAD, "§"},
  };
  for (auto l : letters) {
    EXPECT_EQ(Glyph(l.byte), l.letter) << std::hex << int(l.byte);
    // Typing the letter on a UTF-8 terminal gives the same byte back.
    char32_t cp = 0;
    ASSERT_GT(glyphs::DecodeUtf8(l.letter, cp), 0);
    EXPECT_EQ(glyphs::FromCodePoint(cp), l.byte) << l.letter;
  }
}

TEST(Glyphs, PcGlyphsAsciiAndSpecialBytes) {
  struct {
    uint8_t byte;
    const char* glyph;
  } cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x10, "►"}, {0x1F, "▼"}, {0x20, " "}, {0x41, "A"},
      {0x7E, "~"}, {0x7F, "⌂"}, {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"},
      {0xC9, "╔"}, {0xCD, "═"}, {0xDA, "┌"}, {0xDB, "█"}, {0xE1, "ß"}, {0xFE, "■"},
  };
  for (auto c : cases) EXPECT_EQ(Glyph(c.byte), c.glyph) << std::hex << int(c.byte);
  // Every byte has a glyph of its own width-one character: no byte shows as nothing.
  for (int b = 0; b < 256; ++b) EXPECT_GT(glyphs::ToUtf8(static_cast<uint8_t>(b)).length, 0);
}

TEST(Glyphs, Utf8DecoderRejectsBrokenText) {
  struct {
    std::string bytes;
    int result;
  } cases[] = {
      {"a", 1},      {"\xc5\x99", 2},      {"\xe2\x95\x94", 3},  {"\xf0\x9f\x98\x80", 4},
      {"\xc5", 0},   {"\xe2\x95", 0},      {"\x80", -1},         {"\xc0\x80", -1},
      {"\xc5x", -1}, {"\xed\xa0\x80", -1}, {"\xe0\x80\x80", -1}, {"\xf8\x80\x80\x80", -1},
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(glyphs::DecodeUtf8(c.bytes, cp), c.result) << c.bytes.size();
  }
}

}  // namespace

namespace {

TEST(Glyphs, InACharacterSetWithoutThemGlyphsArePlain) {
  struct Case {
    const char* codeset;
    uint8_t byte;
    std::string shown;
  } cases[] = {
      // Latin-2 has the Czech letters and §, not the lines, blocks or PC pictures.
      {"ISO-8859-2", 0x80, "\xC8"},  // Č
      {"ISO-8859-2", 0xA9, "\xF8"},  // ř
      {"ISO-8859-2", 0xAD, "\xA7"},  // §
      {"ISO-8859-2", 0xC9, "+"},     // ╔
      {"ISO-8859-2", 0xCD, "="},     // ═
      {"ISO-8859-2", 0xBA, "|"},     // ║
      {"ISO-8859-2", 0xC4, "-"},     // ─
      {"ISO-8859-2", 0xB1, "#"},     // ▒
      {"ISO-8859-2", 0x01, "o"},     // ☺
      {"ISO-8859-2", 'A', "A"},
      // ASCII has none of them.
      {"ANSI_X3.4-1968", 0x80, "C"},
      {"ANSI_X3.4-1968", 0xA9, "r"},
      {"ANSI_X3.4-1968", 0x9E, "R"},
      {"ANSI_X3.4-1968", 0x7F, "^"},
      {"ANSI_X3.4-1968", 0x00, " "},
      // A set iconv does not know: every glyph plain.
      {"NO-SUCH-SET", 0x87, "c"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glyphs::InCharacterSet(c.codeset)[c.byte], c.shown)
        << c.codeset << " byte " << static_cast<int>(c.byte);
  // Every stand-in is one printable ASCII character.
  for (int b = 0; b < 256; ++b) {
    const char plain = glyphs::StandIn(static_cast<uint8_t>(b));
    EXPECT_TRUE(plain >= 0x20 && plain < 0x7F) << b;
  }
}

}  // namespace
