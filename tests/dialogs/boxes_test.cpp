// The error, question and information boxes: their size and place read from the screen while
// they wait for a key, the screen under them put back to the byte, and the keys that answer
// them.
#include "dialogs/boxes.h"

#include <string>
#include <vector>

#include "tests/dialogs/dialog_fixture.h"

namespace dialog_tests {
namespace {

// ---- Measuring

TEST(MeasureText, HalfTheLongestLineCountingTheReturnOfEveryLineButTheLast) {
  struct Case {
    std::string text;
    int half_width, breaks;
  } cases[] = {
      {"", 0, 0},
      {"0123456789", 5, 0},
      {"abcd\rxy", 2, 1},   // 4 + its return = 5
      {"ab\rabcd", 2, 1},   // the last line counts without one
      {"abcde\r\r", 3, 2},  // 6, 1 and 0
      {"ab\r\ncd", 1, 1},   // a line feed is a character of the next line
      {"abcdefghijklmn", 7, 0},
      {std::string(75, 'x'), 37, 0},
      {std::string(200, 'x'), 37, 0},  // at most 37
  };
  for (const Case& c : cases) {
    TextMeasure m = MeasureText(c.text);
    EXPECT_EQ(m.half_width, c.half_width) << c.text;
    EXPECT_EQ(m.breaks, c.breaks) << c.text;
  }
}

// ---- Geometry

enum class Box { kError, kQuestion, kInfo };

struct Line {
  int column, row;
  std::string text;  // UTF-8
};
struct Button {
  int column, row;
  std::string face;  // UTF-8, padded as drawn
  int hot_column;
};
struct Frame {
  int left, right, top, bottom;  // its columns and rows
};
struct GeometryCase {
  const char* name;
  Box box;
  std::string text;  // UTF-8
  Frame frame;
  int title_column;  // where " title " starts
  std::vector<Line> lines;
  std::vector<Button> buttons;  // the first one has the focus
};

struct Colours {
  uint8_t frame, text, button_shadow;
};

const char* Title(Box box) {
  return box == Box::kError ? "Chyba !" : box == Box::kQuestion ? "Otázka" : "Informace";
}
Colours ColoursOf(Box box) {
  return box == Box::kError ? Colours{0x4F, 0x4F, 0x40} : Colours{0x1F, 0x1F, 0x10};
}

bool RunBox(Box box, const std::string& text) {
  switch (box) {
    case Box::kError:
      ErrorBox(text);
      return false;
    case Box::kQuestion:
      return QuestionBox(text);
    case Box::kInfo:
      InfoBox(text);
      return false;
  }
  return false;
}

// What the screen should show while the box waits for its first key: the background,
// the shadow of the frame (the attribute 8 over the characters that were there), the frame
// with its title, the lines and the buttons with their shadows and hot letters.
struct Picture {
  std::string chars[25], attrs[25];

  Picture(const std::string& screen) {
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        chars[r] += screen[(r * 80 + c) * 2];
        attrs[r] += screen[(r * 80 + c) * 2 + 1];
      }
  }
  // Folded onto the screen as the screen library folds cells: column 81 is column 1 of the
  // next row.
  void Put(int column, int row, uint8_t ch, uint8_t attr) {
    int cell = ((row - 1) * 80 + (column - 1)) % 2000;
    chars[cell / 80][cell % 80] = static_cast<char>(ch);
    attrs[cell / 80][cell % 80] = static_cast<char>(attr);
  }
  void Shade(int column, int row) {
    int cell = ((row - 1) * 80 + (column - 1)) % 2000;
    attrs[cell / 80][cell % 80] = 8;
  }
  void Write(int column, int row, const std::string& bytes, uint8_t attr) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      Put(column + static_cast<int>(i), row, static_cast<uint8_t>(bytes[i]), attr);
  }
};

uint8_t FrameChar(const Frame& f, int column, int row) {
  const bool left = column == f.left, right = column == f.right;
  if (row == f.top) return left ? 0xC9 : right ? 0xBB : 0xCD;
  if (row == f.bottom) return left ? 0xC8 : right ? 0xBC : 0xCD;
  return left || right ? 0xBA : ' ';
}

Picture Expected(const GeometryCase& c, const std::string& before) {
  const Colours colours = ColoursOf(c.box);
  const Frame& f = c.frame;
  Picture p(before);
  for (int r = f.top + 1; r <= f.bottom + 1; ++r) p.Shade(f.right + 1, r);
  for (int col = f.left + 1; col <= f.right + 1; ++col) p.Shade(col, f.bottom + 1);
  for (int r = f.top; r <= f.bottom; ++r)
    for (int col = f.left; col <= f.right; ++col)
      p.Put(col, r, FrameChar(f, col, r), colours.frame);
  p.Write(c.title_column, f.top, " " + Kam(Title(c.box)) + " ", colours.frame);
  for (const Line& line : c.lines) p.Write(line.column, line.row, Kam(line.text), colours.text);
  for (std::size_t i = 0; i < c.buttons.size(); ++i) {
    const Button& b = c.buttons[i];
    const std::string face = Kam(b.face);
    const int width = static_cast<int>(face.size());
    for (int col = b.column + 1; col <= b.column + width; ++col)
      p.Put(col, b.row + 1, 0xDF, colours.button_shadow);
    p.Write(b.column, b.row, face, i == 0 ? 0x2F : 0x20);
    p.Put(b.column + width, b.row, 0xDC, colours.button_shadow);
    p.Put(b.hot_column, b.row, static_cast<uint8_t>(face[b.hot_column - b.column]), 0x24);
  }
  return p;
}

const Button kBeru{33, 14, " Beru na vědomí ", 34};

// clang-format off
const GeometryCase kGeometry[] = {
    {"ten characters: half width 5 becomes 8", Box::kError, "Chyba disk",
     {30, 51, 8, 17}, 37, {{36, 11, "Chyba disk"}}, {kBeru}},
    {"half width 7 stays", Box::kError, "Disk je plný !",
     {31, 50, 8, 17}, 37, {{34, 11, "Disk je plný !"}}, {kBeru}},
    {"empty error text: the error minimum", Box::kError, "",
     {30, 51, 8, 17}, 37, {}, {kBeru}},
    {"empty information text: the information minimum", Box::kInfo, "",
     {26, 55, 8, 17}, 36, {}, {{35, 14, "   Ok   ", 38}}},
    {"76 characters: from column 4, the frame across the screen", Box::kError,
     std::string(76, '7'),
     {1, 80, 8, 17}, 37, {{4, 11, std::string(76, '7')}}, {kBeru}},
    {"CR LF: the line feed starts the second line", Box::kError, "Soubor\r\nchybí",
     {30, 51, 8, 18}, 37,
     {{38, 10, "Soubor"}, {38, 11, "◙chybí"}},  // a line feed shows as ◙
     {{33, 15, " Beru na vědomí ", 34}}},
    {"three information lines from row 10, half width 7", Box::kInfo,
     "Nebyl vybrán\ržádný soubor.\rKonec.",
     {31, 50, 8, 19}, 36,
     {{35, 10, "Nebyl vybrán"}, {35, 11, "žádný soubor."}, {38, 12, "Konec."}},
     {{35, 16, "   Ok   ", 38}}},
    {"three question lines from row 11", Box::kQuestion,
     "Data v záloze mají jinou verzi (1.02)\rnež tento program (1.03).\r"
     "Chcete je přesto obnovit?",
     {19, 62, 8, 19}, 37,
     {{23, 11, "Data v záloze mají jinou verzi (1.02)"},
      {29, 12, "než tento program (1.03)."},
      {29, 13, "Chcete je přesto obnovit?"}},
     {{28, 16, "  Ano   ", 30}, {44, 16, "   Ne   ", 47}}},
};
// clang-format on

using BoxGeometry = DialogTest;

TEST_F(BoxGeometry, FrameTitleTextButtonsAndShadowsThenTheScreenBack) {
  for (const GeometryCase& c : kGeometry) {
    SCOPED_TRACE(c.name);
    FillPattern();
    CurrentAttr = 0x5A;
    bios::SetCursorPos(12, 20);
    bios::SetCursorShape(0x0607);
    const std::string before = Snapshot();

    Keys("<Esc>");
    RunBox(c.box, Kam(c.text));

    std::vector<Cells> waits = Waits();
    ASSERT_EQ(waits.size(), 1u);
    const Picture want = Expected(c, before);
    for (int r = 1; r <= 25; ++r) {
      EXPECT_EQ(waits[0].chars[r - 1], want.chars[r - 1]) << "characters of row " << r;
      EXPECT_EQ(waits[0].attrs[r - 1], want.attrs[r - 1]) << "attributes of row " << r;
    }

    EXPECT_EQ(Snapshot(), before) << "the screen under the box";
    EXPECT_EQ(CurrentAttr, 0x5A);
    EXPECT_EQ(bios::CursorColumn(), 12);
    EXPECT_EQ(bios::CursorRow(), 20);
    EXPECT_EQ(bios::CursorShape(), 0x0607);
    EXPECT_EQ(SavedAreas, nullptr);
    EXPECT_EQ(DialogLevel, 0);
    EXPECT_TRUE(ControlList.empty());
    EXPECT_EQ(DialogColours, DialogColourSettings()) << "the error box's colours put back";
  }
}

TEST_F(BoxGeometry, ANarrowQuestionStillPutsBackTheScreenUnderItsButtons) {
  FillPattern();
  const std::string before = Snapshot();
  Keys("n");
  EXPECT_FALSE(QuestionBox("Dal?"));  // a frame of columns 36 to 45
  std::vector<Cells> waits = Waits();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].Chars(28, 14, 9), "  Ano   \xDC");
  EXPECT_EQ(waits[0].Chars(44, 14, 9), "   Ne   \xDC");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(SavedAreas, nullptr);
}

// ---- Keys

struct KeyCase {
  Box box;
  const char* pushed;  // pending keys before the box
  const char* script;
  int waits;
  uint8_t result;
  bool answer;  // QuestionBox only
};

const KeyCase kKeys[] = {
    // Hot keys in either case, and extended keys by their second code: F7 is 65, an A.
    {Box::kQuestion, "", "A", 1, 65, true},
    {Box::kQuestion, "", "a", 1, 65, true},
    {Box::kQuestion, "", "<F7>", 1, 65, true},
    {Box::kQuestion, "", "N", 1, 78, false},
    {Box::kQuestion, "", "n", 1, 78, false},
    // Enter on the focused button; Ctrl+M is Enter, Ctrl+I Tab, Ctrl+O goes back.
    {Box::kQuestion, "", "<Enter>", 1, 65, true},
    {Box::kQuestion, "", "<C-m>", 1, 65, true},
    {Box::kQuestion, "", "<Tab><Enter>", 2, 78, false},
    {Box::kQuestion, "", "<C-i><Enter>", 2, 78, false},
    {Box::kQuestion, "", "<S-Tab><Enter>", 2, 78, false},
    {Box::kQuestion, "", "<C-o><Enter>", 2, 78, false},
    {Box::kQuestion, "", "<Tab><Tab><Enter>", 3, 65, true},
    // A Tab pushed first puts the focus on "Ne".
    {Box::kQuestion, "\t", "<Enter>", 1, 78, false},
    // Esc ends with 27, although the focused button set its own code first.
    {Box::kQuestion, "", "<Esc>", 1, 27, false},
    {Box::kQuestion, "", "<Tab><Esc>", 2, 27, false},
    // Keys that are no hot key change nothing: x, F8 (66, B), End (79, O), ř, the arrows.
    {Box::kQuestion, "", "x<F8><End>ř<Up><Down>N", 7, 78, false},
    {Box::kError, "", "<F8>", 1, 13, false},
    {Box::kError, "", "b", 1, 13, false},
    {Box::kError, "", "<Enter>", 1, 13, false},
    // One button keeps the focus.
    {Box::kError, "", "<Tab><S-Tab><C-o><Enter>", 4, 13, false},
    {Box::kError, "", "<F7>o<Esc>", 3, 27, false},
    {Box::kInfo, "", "<End>", 1, 13, false},
    {Box::kInfo, "", "o", 1, 13, false},
    {Box::kInfo, "", "<F8>b<Enter>", 3, 13, false},
    {Box::kInfo, "", "<Esc>", 1, 27, false},
};

using BoxKeys = DialogTest;

TEST_F(BoxKeys, AnswersAndResults) {
  for (const KeyCase& c : kKeys) {
    SCOPED_TRACE(std::string(Title(c.box)) + " " + c.script);
    Keys(c.script);
    PushKeys(c.pushed);
    DialogResult = 99;
    bool answer = RunBox(c.box, "Chcete pokracovat v obnove dat?");
    EXPECT_EQ(DialogResult, c.result);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(kbd::WaitCount(), c.waits) << "every key read, none left";
    EXPECT_TRUE(PendingKeys.empty());
    EXPECT_EQ(DialogLevel, 0);
    Waits();
  }
}

TEST_F(BoxKeys, TabMovesTheFocusedLookToTheOtherButton) {
  Keys("<Tab><S-Tab><Esc>");
  QuestionBox("Chcete pokracovat v obnove dat?");
  std::vector<Cells> waits = Waits();
  ASSERT_EQ(waits.size(), 3u);
  const int ano = 28, ne = 44, row = 14;
  const uint8_t focused[3][2] = {{0x2F, 0x20}, {0x20, 0x2F}, {0x2F, 0x20}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(waits[i].Attr(ano, row), focused[i][0]) << "wait " << i + 1;
    EXPECT_EQ(waits[i].Attr(ne, row), focused[i][1]) << "wait " << i + 1;
    EXPECT_EQ(waits[i].Attr(ano + 2, row), 0x24) << "Ano's hot letter keeps its colour";
    EXPECT_EQ(waits[i].Attr(ne + 3, row), 0x24) << "Ne's hot letter keeps its colour";
  }
}

}  // namespace
}  // namespace dialog_tests
