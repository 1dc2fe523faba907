// The console in video memory: window, cursor, line ends, wrapping, scrolling, clearing, and
// the plain-text log of completed lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/glyphs.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bios::ResetForTests();
    con::Init();
    con::SetLogFd(-1);
  }
  void TearDown() override {
    con::SetLogFd(-1);
    if (log_[0] >= 0) {
      close(log_[0]);
      close(log_[1]);
    }
  }
  // Characters of screen row `row` (1-based), columns from..to (1-based).
  static std::string Row(int row, int from = 1, int to = 80) {
    const uint8_t* mem = bios::VideoMemory(bios::ActiveSegment());
    std::string s;
    for (int c = from; c <= to; ++c)
      s.push_back(static_cast<char>(mem[((row - 1) * 80 + c - 1) * 2]));
    return s;
  }
  static uint8_t Attr(int column, int row) {
    return bios::VideoMemory(bios::ActiveSegment())[((row - 1) * 80 + column - 1) * 2 + 1];
  }
  void StartLog() {
    ASSERT_EQ(pipe2(log_, O_NONBLOCK), 0);
    con::SetLogFd(log_[1]);
  }
  std::string Log() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(log_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  int log_[2] = {-1, -1};
};

TEST_F(ConsoleTest, StartsOnTheWholeScreenInTheAttributeUnderTheCursor) {
  EXPECT_EQ(con::TextAttr, 0x07);
  EXPECT_EQ(con::WindowLeft(), 1);
  EXPECT_EQ(con::WindowTop(), 1);
  EXPECT_EQ(con::WindowRight(), 80);
  EXPECT_EQ(con::WindowBottom(), 25);

  // A blinking attribute under the cursor comes in without its blink bit.
  bios::VideoMemory(bios::ActiveSegment())[(3 * 80 + 5) * 2 + 1] = 0x9E;
  bios::SetCursorPos(5, 3);
  con::Init();
  EXPECT_EQ(con::TextAttr, 0x1E);
}

TEST_F(ConsoleTest, WritesInTheWindowWithLineEnds) {
  con::Window(11, 5, 20, 8);
  EXPECT_EQ(con::WhereX(), 1);
  EXPECT_EQ(con::WhereY(), 1);
  con::TextAttr = 0x1F;
  con::WriteLine("one");
  con::Write("tw\ro");  // CR back to the window's first column
  EXPECT_EQ(Row(5, 11, 20), "one       ");
  EXPECT_EQ(Row(6, 11, 20), "ow        ");
  EXPECT_EQ(Attr(11, 5), 0x1F);
  EXPECT_EQ(Attr(14, 5), 0x07);  // untouched cells keep their colour
  EXPECT_EQ(con::WhereX(), 2);
  EXPECT_EQ(con::WhereY(), 2);
  // LF alone keeps the column; BS steps back without erasing.
  con::Write("\nx\by");
  EXPECT_EQ(Row(7, 11, 20), " y        ");
  // Nothing outside the window was written.
  EXPECT_EQ(Row(5, 1, 10), std::string(10, ' '));
  EXPECT_EQ(Row(5, 21, 30), std::string(10, ' '));
}

TEST_F(ConsoleTest, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  con::Window(11, 5, 15, 7);  // 5 x 3
  con::Write("abcdefgh");
  EXPECT_EQ(Row(5, 11, 15), "abcde");
  EXPECT_EQ(Row(6, 11, 15), "fgh  ");
  EXPECT_EQ(con::WhereX(), 4);
  con::Write("\r\n1\r\n2\r\n3");
  // Rows scrolled up twice inside the window only.
  EXPECT_EQ(Row(5, 11, 15), "1    ");
  EXPECT_EQ(Row(6, 11, 15), "2    ");
  EXPECT_EQ(Row(7, 11, 15), "3    ");
  EXPECT_EQ(Row(5, 10, 10), " ");
  EXPECT_EQ(con::WhereY(), 3);
  // Filling the last cell of the last row scrolls and goes to the next line's start.
  con::Write("3456");
  EXPECT_EQ(Row(6, 11, 15), "33456");
  EXPECT_EQ(Row(7, 11, 15), "     ");
  EXPECT_EQ(con::WhereX(), 1);
  EXPECT_EQ(con::WhereY(), 3);
}

TEST_F(ConsoleTest, ScrolledInLineTakesTheTextAttribute) {
  con::Window(1, 1, 80, 2);
  con::TextAttr = 0x30;
  con::Write("a\r\nb\r\n");
  EXPECT_EQ(Row(1, 1, 1), "b");
  EXPECT_EQ(Attr(40, 2), 0x30);
}

TEST_F(ConsoleTest, ClearToEolStopsAtTheWindowEdge) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      bios::VideoMemory(bios::ActiveSegment())[((r - 1) * 80 + c - 1) * 2] = '#';
  con::Window(11, 5, 20, 8);
  con::GotoXY(4, 2);
  con::TextAttr = 0x4E;
  con::ClearToEol();
  EXPECT_EQ(Row(6, 1, 30), "#############       ##########");
  EXPECT_EQ(Attr(20, 6), 0x4E);
  EXPECT_EQ(Attr(21, 6), 0x07);
  EXPECT_EQ(con::WhereX(), 4);
  EXPECT_EQ(con::WhereY(), 2);

  con::ClearScreen();
  EXPECT_EQ(Row(5, 10, 21), "#          #");
  EXPECT_EQ(Row(8, 10, 21), "#          #");
  EXPECT_EQ(Row(9, 10, 21), "############");
  EXPECT_EQ(con::WhereX(), 1);
  EXPECT_EQ(con::WhereY(), 1);
}

TEST_F(ConsoleTest, IgnoresPositionsAndWindowsOutsideTheScreen) {
  con::Window(11, 5, 20, 8);
  con::GotoXY(3, 2);
  struct {
    int x, y;
  } bad_goto[] = {{0, 1}, {1, 0}, {11, 1}, {1, 5}};
  for (auto p : bad_goto) {
    con::GotoXY(p.x, p.y);
    EXPECT_EQ(con::WhereX(), 3);
    EXPECT_EQ(con::WhereY(), 2);
  }
  struct {
    int l, t, r, b;
  } bad_window[] = {{0, 1, 10, 10}, {1, 1, 81, 10}, {1, 1, 10, 26}, {10, 1, 9, 10}, {1, 5, 10, 4}};
  for (auto w : bad_window) {
    con::Window(w.l, w.t, w.r, w.b);
    EXPECT_EQ(con::WindowLeft(), 11);
    EXPECT_EQ(con::WindowBottom(), 8);
  }
}

TEST_F(ConsoleTest, BellIsNotAGlyph) {
  con::Write("a\ab");
  EXPECT_EQ(Row(1, 1, 3), "ab ");
}

TEST_F(ConsoleTest, FollowsTheMonochromeSegment) {
  bios::PokeData(bios::kVideoModeAddr, 7);
  con::Init();
  con::Write("mono");
  EXPECT_EQ(bios::VideoMemory(bios::kMonoSegment)[0], 'm');
  EXPECT_EQ(bios::VideoMemory(bios::kColourSegment)[0], ' ');
}

TEST_F(ConsoleTest, LogGetsEachCompletedLineAsShown) {
  StartLog();
  con::Window(3, 1, 12, 3);         // 10 columns
  con::WriteLine("Pack \x80\x87");  // Kamenicky C and c with caron
  con::Write("ab");
  con::Write("\rX");  // the log sees the line as it stands when completed
  con::WriteLine();
  con::WriteLine();  // an empty line stays an empty log line
  con::Write("0123456789wrap");
  EXPECT_EQ(Log(), "Pack \xc4\x8c\xc4\x8d\nXb\n\n0123456789\n");
  // A line moved away from by GotoXY is not lost; neither is a status text.
  con::GotoXY(1, 1);
  con::LogLine("status \x9E");
  con::FlushLog();
  EXPECT_EQ(Log(), "wrap\nstatus \xc5\x98\n");
  con::FlushLog();  // nothing pending: nothing more
  EXPECT_EQ(Log(), "");
}

}  // namespace
