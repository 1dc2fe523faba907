// Direct screen output, cursor shapes, injected keys and the idle clock, read back from the
// simulated video memory.
#include "screen/screen.h"

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "platform/runtime.h"
#include "screen/texthelp.h"
#include "tests/screen/screen_fixture.h"

namespace {

using WriteAtTest = ScreenTest;

TEST_F(WriteAtTest, RunsOnIntoTheNextRowAndFromTheLastCellToTheFirst) {
  CurrentAttr = 0x4E;
  WriteAt(79, 1, "abc", true);
  EXPECT_EQ(Chars(79, 1, 2), "ab");
  EXPECT_EQ(Char(1, 2), 'c');
  EXPECT_EQ(Attr(1, 2), 0x4E);
  EXPECT_EQ(Char(2, 2), 'X');  // nothing beyond the text

  WriteAt(80, 25, "yz", true);
  EXPECT_EQ(Char(80, 25), 'y');
  EXPECT_EQ(Char(1, 1), 'z');
  EXPECT_EQ(Attr(1, 1), 0x4E);
  EXPECT_EQ(CurrentAttr, 0x4E);
}

TEST_F(WriteAtTest, WithoutAttributesOnlyCharactersChange) {
  std::string before = Snapshot();
  CurrentAttr = 0x70;
  WriteAt(10, 3, "a\rb\nc", false);  // CR and LF are stored as characters, not line breaks
  EXPECT_EQ(Chars(10, 3, 5), "a\rb\nc");
  std::string after = Snapshot();
  for (std::size_t i = 1; i < before.size(); i += 2) ASSERT_EQ(before[i], after[i]) << i;
  for (std::size_t i = 0; i < before.size(); i += 2) {
    bool written = i >= (2 * 80 + 9) * 2 && i < (2 * 80 + 14) * 2;
    if (!written) {
      ASSERT_EQ(before[i], after[i]) << i;
    }
  }
}

TEST_F(WriteAtTest, FollowsTheColumnAndRowCountsOfTheMode) {
  bios::PokeData(bios::kColumnsAddr, 40);
  bios::PokeData(bios::kLastRowAddr, 49);
  EXPECT_EQ(ScreenColumns(), 40);
  EXPECT_EQ(ScreenRows(), 50);
  WriteAt(40, 1, "pq", true);
  uint8_t* m = ScreenMemory();
  EXPECT_EQ(m[39 * 2], 'p');
  EXPECT_EQ(m[40 * 2], 'q');  // column 1 of row 2 in a 40-column mode
  WriteAt(40, 50, "rs", true);
  EXPECT_EQ(m[(49 * 40 + 39) * 2], 'r');
  EXPECT_EQ(m[0], 's');

  // A zero byte means the usual 80 x 25.
  bios::PokeData(bios::kColumnsAddr, 0);
  bios::PokeData(bios::kLastRowAddr, 0);
  EXPECT_EQ(ScreenColumns(), 80);
  EXPECT_EQ(ScreenRows(), 25);
}

TEST_F(WriteAtTest, CoordinatesOffTheScreenStayInsideIt) {
  // Column 0 is the cell before (1, 1): the last cell of the screen.
  WriteAt(0, 1, "ab", true);
  EXPECT_EQ(Char(80, 25), 'a');
  EXPECT_EQ(Char(1, 1), 'b');
  WriteAt(65535, 65535, RepeatChar('k', 255), true);  // must not write outside the memory
  int ks = 0;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ks += Char(c, r) == 'k';
  EXPECT_EQ(ks, 255);
}

TEST_F(WriteAtTest, WindowRelativeWriteUsesTheWindowCorner) {
  CurrentAttr = 0x1F;
  WriteInWindow(3, 2, "win");
  EXPECT_EQ(Chars(3, 2, 3), "win");
  EXPECT_EQ(Attr(3, 2), 0x1F);
  con::Window(11, 5, 60, 20);
  WriteInWindow(1, 1, "corner");
  WriteInWindow(50, 16, "ab");  // shifted by the corner only
  con::Window(1, 1, 80, 25);
  EXPECT_EQ(Chars(11, 5, 6), "corner");
  EXPECT_EQ(Chars(60, 20, 2), "ab");
  EXPECT_EQ(Attr(11, 5), 0x1F);
}

TEST_F(ScreenTest, CellAttributeAlwaysCountsEightyColumns) {
  SetCellAttr(5, 3, 0x2A);
  EXPECT_EQ(Attr(5, 3), 0x2A);
  EXPECT_EQ(Char(5, 3), 'X');
  bios::PokeData(bios::kColumnsAddr, 40);
  SetCellAttr(1, 2, 0x3B);
  EXPECT_EQ(ScreenMemory()[161], 0x3B);  // offset 160 + 1, not 80 + 1
}

TEST_F(ScreenTest, CursorShapes) {
  struct Case {
    uint8_t kind;
    uint16_t shape;
  } cases[] = {{0, 0x1210}, {1, 0x0607}, {2, 0x0007}, {5, 0x0007}, {255, 0x0007}};
  for (const auto& c : cases) {
    SetCursorShape(c.kind);
    EXPECT_EQ(bios::CursorShape(), c.shape) << +c.kind;
  }
}

TEST_F(ScreenTest, MonochromeModeMovesOutputAndCursorShapes) {
  bios::PokeData(bios::kVideoModeAddr, 7);
  ScreenInit();
  EXPECT_EQ(VideoSegment, bios::kMonoSegment);
  EXPECT_EQ(ScreenMemory(), bios::VideoMemory(bios::kMonoSegment));
  WriteAt(1, 1, "m", true);
  EXPECT_EQ(bios::VideoMemory(bios::kMonoSegment)[0], 'm');
  EXPECT_EQ(bios::VideoMemory(bios::kColourSegment)[0], 'X');
  SetCursorShape(1);
  EXPECT_EQ(bios::CursorShape(), 0x0C10);
  SetCursorShape(2);
  EXPECT_EQ(bios::CursorShape(), 0x0010);
  // Back to colour for the tests after this one.
  VideoSegment = bios::kColourSegment;
  CursorNormal = 0x0607;
  CursorBlock = 0x0007;
}

TEST_F(ScreenTest, ColourModeKeepsTheStartValues) {
  ScreenInit();
  EXPECT_EQ(VideoSegment, bios::kColourSegment);
  EXPECT_EQ(CursorNormal, 0x0607);
  EXPECT_EQ(CursorBlock, 0x0007);
}

TEST_F(ScreenTest, PendingKeysComeFirstInOrder) {
  PushKeys("ab");
  PushKeys(Text("\x09"));
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(GetKey(), 97);
  EXPECT_EQ(GetKey(), 98);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(GetKey(), 9);
  EXPECT_TRUE(PendingKeys.empty());
}

// The typed key waits behind the injected ones; an extended key comes as two codes.
TEST_F(ScreenTest, TypedKeysComeAfterThePendingOnes) {
  setenv("DOS_KEYS", "c<Up>", 1);
  ASSERT_EQ(kbd::Init(), "");
  PushKeys("ab");
  EXPECT_EQ(GetKey(), 97);
  EXPECT_EQ(GetKey(), 98);
  EXPECT_EQ(kbd::WaitCount(), 0) << "no wait while keys are pending";
  EXPECT_EQ(GetKey(), 'c');
  EXPECT_EQ(GetKey(), 0);
  EXPECT_TRUE(KeyWaiting()) << "the scan code is ready between the two calls";
  EXPECT_EQ(GetKey(), 72);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(kbd::WaitCount(), 2);
  unsetenv("DOS_KEYS");
  EXPECT_EQ(kbd::Init(), "");
}

// Whole keys from pending and typed codes. Every case runs under a key script, so a read
// that took a code too many would end the run; none may leave half a key behind.
struct WholeKeyCase {
  const char* name;
  std::string pending;  // pushed before the reads
  const char* script;   // DOS_KEYS: one key typed per wait
  std::vector<keys::Key> keys;
  int waits;
};
void PrintTo(const WholeKeyCase& c, std::ostream* os) {
  *os << c.name;
}

class WholeKeyTest : public ScreenTest, public ::testing::WithParamInterface<WholeKeyCase> {
 protected:
  void TearDown() override {
    unsetenv("DOS_KEYS");
    EXPECT_EQ(kbd::Init(), "");
    ScreenTest::TearDown();
  }
};

TEST_P(WholeKeyTest, JoinsTheScanCodeToItsZero) {
  const WholeKeyCase& c = GetParam();
  setenv("DOS_KEYS", c.script, 1);
  ASSERT_EQ(kbd::Init(), "");
  PushKeys(Text(c.pending));
  std::vector<keys::Key> got;
  for (std::size_t i = 0; i < c.keys.size(); ++i) got.push_back(GetWholeKey());
  EXPECT_EQ(got, c.keys);
  EXPECT_EQ(kbd::WaitCount(), c.waits);
  EXPECT_FALSE(KeyWaiting());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WholeKeyTest,
    ::testing::Values(
        WholeKeyCase{"plain_pending", "a\r\x1b", "", {'a', keys::kEnter, keys::kEsc}, 0},
        WholeKeyCase{"extended_pending",
                     std::string("\0H\0;\0\x85", 6),
                     "",
                     {keys::kUp, keys::kF1, keys::kF11},
                     0},
        // The scan code of a typed key is ready at once: one wait per key.
        WholeKeyCase{"typed",
                     "",
                     "<S-Tab>x<F12><C-c><Del>",
                     {keys::kShiftTab, 'x', keys::kF12, keys::kCtrlC, keys::kDel},
                     5},
        WholeKeyCase{"pending_first", "y", "<PgDn>n", {'y', keys::kPgDn, 'n'}, 2},
        // A raw 0 in the script is a key's first half like any other.
        WholeKeyCase{"raw_codes", "", "<0><45>", {keys::kAltX}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, PushKeysKeepsOnlyTheFirst255) {
  PushKeys(RepeatChar('a', 200));
  PushKeys(RepeatChar('b', 100));
  ASSERT_EQ(PendingKeys.size(), 255u);
  EXPECT_EQ(PendingKeys[199], 'a');
  EXPECT_EQ(PendingKeys[200], 'b');
  EXPECT_EQ(PendingKeys[254], 'b');
}

TEST_F(ScreenTest, ClockIsWrittenInThePlaceColoursOnlyWhenAsked) {
  platform::DateTime now = platform::Now();
  Text with_date = ClockText({now.year, now.month, now.day, now.day_of_week},
                             {now.hour, now.minute, now.second}, true);

  std::string before = Snapshot();
  IdleFlags = 0;
  ClockColumn = 40;
  ClockRow = 2;
  PushKeys("k");
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_EQ(Snapshot(), before) << "IdleFlags 0 touches nothing";

  IdleFlags = 3;
  SetCellAttr(40, 2, 0x5C);
  PushKeys("k");
  EXPECT_EQ(GetKey(), 'k');
  // The time may have moved on a second between the two readings; the date part may not.
  std::string shown = Chars(40, 2, static_cast<int>(with_date.size()));
  EXPECT_EQ(shown.substr(0, with_date.size() - 8), with_date.substr(0, with_date.size() - 8).str());
  EXPECT_EQ(shown[with_date.size() - 6], ':');
  EXPECT_EQ(Attr(40, 2), 0x5C);
  EXPECT_EQ(Attr(41, 2), 0x17);

  Fill('X', 0x17);
  IdleFlags = 1;  // the time alone
  PushKeys("k");
  GetKey();
  EXPECT_EQ(Chars(40, 2, 9).substr(2, 1), ":");
  EXPECT_EQ(Chars(40, 2, 9).substr(5, 1), ".");
  EXPECT_EQ(Char(48, 2), 'X');
  IdleFlags = 0;
}

}  // namespace
