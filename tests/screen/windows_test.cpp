// Frames, shadows and the stack of saved screen areas.
#include "screen/windows.h"

#include "screen/texthelp.h"
#include "tests/screen/screen_fixture.h"

namespace {

using WindowsTest = ScreenTest;

// DrawFrame takes top row, bottom row, left column and the column before the right border, so 1
// and 79 put the borders at columns 1 and 80.
TEST_F(WindowsTest, FrameBorderAtItsColumnsAndRowsWithClearedInside) {
  CurrentAttr = 0x1E;
  DrawFrame(4, 22, 1, 79, 2, false);
  EXPECT_EQ(Char(1, 4), 0xD5);
  EXPECT_EQ(Char(80, 4), 0xB8);
  EXPECT_EQ(Char(1, 22), 0xD4);
  EXPECT_EQ(Char(80, 22), 0xBE);
  for (int c = 2; c <= 79; ++c) {
    ASSERT_EQ(Char(c, 4), 0xCD) << c;
    ASSERT_EQ(Char(c, 22), 0xCD) << c;
  }
  for (int r = 5; r <= 21; ++r) {
    ASSERT_EQ(Char(1, r), 0xB3) << r;
    ASSERT_EQ(Char(80, r), 0xB3) << r;
    ASSERT_EQ(Chars(2, r, 78), std::string(78, ' ')) << r;
    ASSERT_EQ(Attr(40, r), 0x1E);
  }
  // The rows just above and below must keep their fill, so clearing the inside stops at the frame.
  EXPECT_EQ(Chars(1, 3, 80), std::string(80, 'X'));
  EXPECT_EQ(Chars(1, 23, 80), std::string(80, 'X'));
}

TEST_F(WindowsTest, StylesUseTheirCharacters) {
  struct Case {
    uint8_t style, tl, tr, bl, br, v, h;
  } cases[] = {
      {1, 0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},
      {2, 0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD},
      {3, 0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4},
      {4, 0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD},
  };
  for (const auto& c : cases) {
    DrawFrame(2, 4, 5, 7, c.style, false);  // columns 5 to 8
    // Builds the four cells of columns 5 to 8: an edge, two middle cells and an edge.
    auto line = [](uint8_t a, uint8_t m, uint8_t b) {
      return std::string{char(a), char(m), char(m), char(b)};
    };
    EXPECT_EQ(Chars(5, 2, 4), line(c.tl, c.h, c.tr)) << +c.style;
    EXPECT_EQ(Chars(5, 3, 4), line(c.v, ' ', c.v)) << +c.style;
    EXPECT_EQ(Chars(5, 4, 4), line(c.bl, c.h, c.br)) << +c.style;
  }
}

// The shadow is the box moved one cell right and down. Its top right cell (21,5) and bottom left
// cell (10,9) therefore stay as they were.
TEST_F(WindowsTest, ShadowDarkensRightColumnAndRowBelowKeepingCharacters) {
  DrawFrame(5, 8, 10, 19, 4, true);
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      // The argument 19 puts the right border at column 20, and the shadow at column 21.
      bool in_box = r >= 5 && r <= 8 && c >= 10 && c <= 20;
      bool shadow = (c == 21 && r >= 6 && r <= 8) || (r == 9 && c >= 11 && c <= 21);
      if (shadow) {
        ASSERT_EQ(Attr(c, r), 8) << c << "," << r;
        ASSERT_EQ(Char(c, r), 'X') << c << "," << r;
      } else if (!in_box) {
        ASSERT_EQ(Attr(c, r), 0x17) << c << "," << r;
        ASSERT_EQ(Char(c, r), 'X') << c << "," << r;
      }
    }
  EXPECT_EQ(Char(10, 5), 0xC9);
  EXPECT_EQ(Char(20, 8), 0xBC);
}

// Top and bottom share row 7, and the bottom corners must be the ones left showing.
TEST_F(WindowsTest, OneRowFrameShowsTheBottomLine) {
  DrawFrame(7, 7, 3, 5, 1, false);
  EXPECT_EQ(Chars(3, 7, 4), "\xC0\xC4\xC4\xD9");
  EXPECT_EQ(Char(3, 6), 'X');
  EXPECT_EQ(Char(3, 8), 'X');
}

TEST_F(WindowsTest, WideFrameSpansTheScreen) {
  CurrentAttr = 0x30;
  DrawWideFrame(4, 20);
  EXPECT_EQ(Chars(1, 4, 80), "\xC9" + std::string(78, '\xCD') + "\xBB");
  for (int r = 5; r <= 19; ++r)
    ASSERT_EQ(Chars(1, r, 80), "\xBA" + std::string(78, ' ') + "\xBA") << r;
  EXPECT_EQ(Chars(1, 20, 80), "\xC8" + std::string(78, '\xCD') + "\xBC");
  EXPECT_EQ(Attr(40, 12), 0x30);
  EXPECT_EQ(Chars(1, 3, 80), std::string(80, 'X'));
  EXPECT_EQ(Chars(1, 21, 80), std::string(80, 'X'));
}

// SaveArea takes left, top, right, bottom, unlike DrawFrame. Each saved area is one column and one
// row larger than its box, so that it holds the shadow too: the first box ends at column 29 and
// row 11, its area at 30 and 12.
TEST_F(WindowsTest, NestedSavesComeOffNewestFirst) {
  // Vary the background so a misplaced row would show.
  for (int r = 1; r <= 25; ++r) WriteAt(1, r, RepeatChar(static_cast<char>('a' + r), 80), false);
  std::string original = Snapshot();

  SaveArea(5, 3, 30, 12);
  DrawFrame(3, 11, 5, 28, 4, true);
  std::string with_first = Snapshot();
  SaveArea(20, 8, 50, 15);  // overlaps the first box and its shadow
  DrawFrame(8, 14, 20, 48, 2, true);
  // Without a visible second box, the comparison after the first restore would prove nothing.
  EXPECT_NE(Snapshot(), with_first);

  RestoreArea();
  EXPECT_EQ(Snapshot(), with_first);
  RestoreArea();
  EXPECT_EQ(Snapshot(), original);
  EXPECT_EQ(SavedAreas, nullptr);

  RestoreArea();  // nothing saved: nothing changes
  EXPECT_EQ(Snapshot(), original);
}

// A last-row byte of 255 is a mode of 256 rows: boxes low on that screen are drawn and saved
// where WriteAt would put them, not folded onto a screen of no rows at all.
TEST_F(WindowsTest, BoxesOnAScreenOf256Rows) {
  bios::PokeData(bios::kLastRowAddr, 255);
  uint8_t* m = ScreenMemory();
  // Each cell is a character byte followed by an attribute byte, so only even offsets are filled.
  // As 80 is no multiple of 26, adjacent rows differ and a shifted row would show.
  for (long i = 0; i < 80L * 256; ++i) m[i * 2] = static_cast<uint8_t>('a' + i % 26);
  const std::string before(reinterpret_cast<const char*>(m), 80 * 256 * 2);
  SaveArea(70, 250, 80, 255);
  DrawFrame(250, 254, 70, 78, 1, true);
  EXPECT_EQ(m[(249 * 80 + 69) * 2], 0xDA);   // top left corner at column 70, row 250
  EXPECT_EQ(m[(254 * 80 + 79) * 2 + 1], 8);  // shadow at column 80, row 255
  RestoreArea();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m), 80 * 256 * 2), before);
  // The checks above are EXPECT, which carry on after a failure, so the 25-row setting is put back
  // even then.
  bios::PokeData(bios::kLastRowAddr, 24);
}

TEST_F(WindowsTest, RestorePutsCellsBackWhereTheyWereAndKeepsState) {
  SaveArea(1, 1, 80, 25);
  ASSERT_NE(SavedAreas, nullptr);
  // 80 columns by 25 rows at two bytes a cell.
  EXPECT_EQ(SavedAreas->size, 4000);
  EXPECT_EQ(SavedAreas->left, 1);
  EXPECT_EQ(SavedAreas->bottom, 25);
  std::string saved = Snapshot();
  // The attribute and the conversion are changed after the save, so a restore that brought back
  // old settings would fail below.
  CurrentAttr = 0x47;
  DrawWideFrame(1, 25);
  SetConversion(2, 5);
  RestoreArea();
  EXPECT_EQ(Snapshot(), saved);
  EXPECT_EQ(CurrentAttr, 0x47);
  uint8_t s = 0, t = 0;
  GetConversion(s, t);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(t, 5);

  SaveArea(3, 2, 4, 2);
  // Two columns of one row take four bytes, character first and attribute second.
  EXPECT_EQ(SavedAreas->size, 4);
  EXPECT_EQ(SavedAreas->buffer[0], 'X');
  EXPECT_EQ(SavedAreas->buffer[1], 0x17);
}

}  // namespace
