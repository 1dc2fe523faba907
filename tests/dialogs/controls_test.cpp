// The engine's own controls: the rules of hot keys, button faces and a focused button's key,
// and how buttons, titles, texts and labels look in the screen memory.
#include "dialogs/controls.h"

#include <string>
#include <vector>

#include "tests/dialogs/dialog_fixture.h"

namespace dialog_tests {
namespace {

// A tilde with nothing after it gives 0, with no fallback to the first character: "abc~" has no
// hot key, just like an empty caption. The case of the letter is kept, so "O~k" gives a small k.
TEST(ButtonRules, HotKeyIsAfterTheFirstTildeOrTheFirstCharacter) {
  struct Case {
    std::string caption;
    uint8_t hot_key;
  } cases[] = {
      {"Ano", 'A'},         {"~Ne", 'N'}, {"O~k", 'k'}, {"a~b~c", 'b'},
      {Kam("Řekni"), 0x9E},  // as it stands
      {"abc~", 0},          {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HotKeyOf(c.caption), c.hot_key) << c.caption;
}

// The label is the caption padded to min_width plus one space at each end, and an odd spare space
// goes to the right: "Ano" at 6 has three to spare, one left and two right, which makes two and
// three with the end spaces. `hot` counts from 1 within the padded label, so the n of "A~no" is 4.
TEST(ButtonRules, FacePaddedToTheMinimumWidthWithTheHotLetterFollowed) {
  struct Case {
    std::string caption;
    uint8_t min_width;
    std::string label;
    std::size_t hot;
  } cases[] = {
      {"Ok", 6, "   Ok   ", 4},      {"Ano", 6, "  Ano   ", 3},
      {"Cancel", 6, " Cancel ", 2},  {Kam("Beru na vědomí"), 6, Kam(" Beru na vědomí "), 2},
      {"A~no", 6, "  Ano   ", 4},     // the hot letter is the n
      {"a~b~c", 6, "  abc   ", 4},    // every tilde goes, the first one counts
      {"Ok", 10, "     Ok     ", 6},  // wider buttons
      {"Ok", 0, " Ok ", 2},
  };
  for (const Case& c : cases) {
    ButtonFace face = LayoutButton(c.caption, c.min_width);
    // The unary plus makes the uint8_t width print as a number instead of a character.
    EXPECT_EQ(face.label.str(), c.label) << c.caption << " " << +c.min_width;
    EXPECT_EQ(face.hot, c.hot) << c.caption << " " << +c.min_width;
  }
}

// Only Enter and Ctrl+M press the button. Extended keys report their second code, so F7 gives the
// same 65 as a capital A. Ctrl+O and Shift-Tab share the code 15 and differ here only in
// focus_move.
TEST(ButtonRules, KeyOfAFocusedButton) {
  struct Case {
    keys::Key key;
    uint8_t last_key, focus_move;
    bool pressed;
  } cases[] = {
      {keys::kTab, 9, kFocusNext, false},
      {keys::kCtrlI, 9, kFocusNext, false},
      {keys::kEnter, 13, kFocusNext, true},
      {keys::kCtrlM, 13, kFocusNext, true},
      {keys::kEsc, 27, kFocusHotKey, false},
      {keys::Plain('a'), 'a', kFocusHotKey, false},
      {keys::Plain(0x9E), 0x9E, kFocusHotKey, false},
      {keys::kCtrlO, 15, kFocusHotKey, false},  // the run loop takes 15 as Shift-Tab
      {keys::kShiftTab, 15, kFocusPrevious, false},
      {keys::kF7, 65, kFocusHotKey, false},
      {keys::kF8, 66, kFocusHotKey, false},
      {keys::kEnd, 79, kFocusHotKey, false},
      {keys::kUp, 72, kFocusHotKey, false},
  };
  for (const Case& c : cases) {
    ButtonKeyAction a = ButtonKey(c.key);
    EXPECT_EQ(a.last_key, c.last_key) << std::hex << c.key;
    EXPECT_EQ(a.focus_move, c.focus_move) << std::hex << c.key;
    EXPECT_EQ(a.pressed, c.pressed) << std::hex << c.key;
  }
}

TEST(TextRules, LinesAtTheirReturnsCentredFromColumn4) {
  EXPECT_EQ(SplitLines("one"), std::vector<Text>{"one"});
  // Each return ends a line, so a closing return leaves an empty last line and the count is
  // returns plus one.
  EXPECT_EQ(SplitLines("a\r\nb\r"), (std::vector<Text>{"a", "\nb", ""}));
  EXPECT_EQ(SplitLines(""), std::vector<Text>{""});
  struct Case {
    std::size_t length;
    int column;
  } cases[] = {{0, 41}, {1, 41}, {10, 36}, {73, 5}, {74, 4}, {76, 4}, {255, 4}};
  // The column is 41 minus half the length, rounded down, but at least 4: 73 gives 41 - 36 = 5,
  // while 76 would give 3 and is held at 4.
  for (const Case& c : cases) EXPECT_EQ(CentredColumn(c.length), c.column) << c.length;
}

// ---- Looks

using ControlLooks = DialogTest;

TEST_F(ControlLooks, ButtonNormalFocusedAndPressed) {
  struct Case {
    bool focused, pressed;
    int face_column;
    uint8_t face, shadow;
  } cases[] = {
      {false, false, 10, 0x20, 0x10},
      {true, false, 10, 0x2F, 0x10},
      {true, true, 11, 0x2F, 0x11},  // one column right, over its right shadow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.focused) + std::to_string(c.pressed));
    // A fresh background for each look, so that no cell drawn by the previous one can satisfy the
    // checks.
    Fill('X', 0x17);
    CurrentAttr = 0x5A;
    ButtonRecord button(10, 5, "A~no");
    button.DrawLook(c.focused, c.pressed);

    EXPECT_EQ(Chars(c.face_column, 5, 8), "  Ano   ");
    // The caption's n is the fourth cell of the padded face, hence the offset 3; it stays 0x24 in
    // all three looks.
    for (int col = c.face_column; col < c.face_column + 8; ++col)
      EXPECT_EQ(Attr(col, 5), col == c.face_column + 3 ? 0x24 : c.face) << col;
    if (c.pressed) {
      EXPECT_EQ(Char(10, 5), ' ');
      EXPECT_EQ(Attr(10, 5), 0x1F) << "the bare cell in the frame colour";
    } else {
      EXPECT_EQ(Char(18, 5), 0xDC);
      EXPECT_EQ(Attr(18, 5), c.shadow);
    }
    EXPECT_EQ(Chars(11, 6, 8), std::string(8, '\xDF'));
    // The lower shadow keeps its characters when pressed. Its attribute 0x11 has equal foreground
    // and background, so the half blocks can't be seen.
    for (int col = 11; col <= 18; ++col) EXPECT_EQ(Attr(col, 6), c.shadow) << col;
    // The four cells just outside the face and its shadows must keep the background.
    EXPECT_EQ(Chars(9, 5, 1) + Chars(19, 5, 1) + Chars(10, 6, 1) + Chars(19, 6, 1), "XXXX");
    EXPECT_EQ(CurrentAttr, 0x5A);
  }
}

TEST_F(ControlLooks, TitleOnlyWhenShorterThanTheWindowIsWide) {
  struct Case {
    uint8_t x1, x2;
    std::string title;
    int column;  // 0: not drawn
    std::string shown;
  } cases[] = {
      {10, 20, "0123456789", 0, ""},    // as long as x2 - x1
      {10, 20, "0123456789AB", 0, ""},  // longer
      {10, 20, "012345678", 11, " 012345678 "},
      {10, 30, "Chyba !", 17, " Chyba ! "},
      {5, 75, std::string(40, 't'), 25, " " + std::string(30, 't') + " "},  // cut to 30
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ResetDialogEngine();
    Fill('X', 0x17);
    uint8_t level = OpenDialog(c.x1, 3, c.x2, 6, c.title);
    DrawDialog(level, true);
    // The right corner stands at x2 + 1, so the window is x2 - x1 + 2 cells wide: 10 to 20 covers
    // columns 10 to 21.
    std::string top = "\xC9" + std::string(c.x2 - c.x1, '\xCD') + "\xBB";
    // With nine characters the padded title fills columns 11 to 21, and its closing space replaces
    // the corner.
    if (c.column != 0) top.replace(c.column - c.x1, c.shown.size(), c.shown);
    EXPECT_EQ(Chars(c.x1, 3, c.x2 - c.x1 + 2), top);
    EXPECT_EQ(Char(c.x1 - 1, 3), 'X');
    EXPECT_EQ(Char(c.x2 + 2, 3), 'X');
    RestoreArea();
  }
}

TEST_F(ControlLooks, TextInTheTextColourLabelIn1FCutTo30) {
  // Set away from the label's 0x1F, to show that static text follows this setting and a label does
  // not.
  DialogColours.text = 0x4E;
  OpenDialog(1, 1, 78, 20, "");
  AddText(3, 4, "static text");
  AddLabel(3, 5, std::string(35, 'L'));
  AddButton(3, 7, std::string(40, 'b'), 1);
  CurrentAttr = 0x5A;
  DrawDialog(1, false);  // without the window: nothing saved
  EXPECT_EQ(SavedAreas, nullptr);
  EXPECT_EQ(Chars(3, 4, 12), "static textX");
  EXPECT_EQ(Attr(3, 4), 0x4E);
  EXPECT_EQ(Chars(3, 5, 31), std::string(30, 'L') + "X");
  EXPECT_EQ(Attr(32, 5), 0x1F);
  EXPECT_EQ(Chars(3, 7, 33), " " + std::string(30, 'b') + " \xDC") << "caption cut to 30";
  EXPECT_EQ(Char(2, 1), 'X') << "no window drawn";
  EXPECT_EQ(CurrentAttr, 0x5A);
}

TEST_F(ControlLooks, TextWithReturnsCentredFromRow10WhateverItsPlace) {
  OpenDialog(1, 1, 78, 20, "");
  // Because the text holds returns, its own place (70, 2) is ignored. "abcd" starts at 41 - 2 =
  // 39, and the 80 z's start at 4, fill 77 cells up to column 80 and run on into three cells of
  // row 14.
  AddText(70, 2, "abcd\rxy\r\r" + std::string(80, 'z'));
  DrawDialog(1, false);
  EXPECT_EQ(Chars(38, 10, 6), "XabcdX");
  EXPECT_EQ(Chars(39, 11, 4), "XxyX");
  EXPECT_EQ(Chars(1, 12, 80), std::string(80, 'X')) << "an empty line";
  EXPECT_EQ(Chars(3, 13, 78), "X" + std::string(77, 'z'));
  EXPECT_EQ(Chars(1, 14, 4), "zzzX") << "a long line is not cut";
  EXPECT_EQ(Chars(68, 2, 10), "XXXXXXXXXX");
}

}  // namespace
}  // namespace dialog_tests
