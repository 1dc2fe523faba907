// The disk-cache flush as the console shows it: texts on the current line of the current
// window, which is left blank with the cursor at its start.
#include <gtest/gtest.h>

#include <string>

#include "drives/drives.h"
#include "platform/bios.h"
#include "platform/console.h"

namespace {

std::string Chars(int column, int row, int count) {
  const uint8_t* m = bios::VideoMemory(bios::ActiveSegment());
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>(m[((row - 1) * 80 + column - 1 + i) * 2]);
  return s;
}

TEST(FlushDiskCaches, LeavesTheCurrentLineOfTheWindowBlank) {
  bios::ResetForTests();
  con::Init();
  con::SetLogFd(-1);
  con::ClearScreen();
  for (int r = 1; r <= 25; ++r) {
    con::GotoXY(1, r);
    con::Write(std::string(r == 25 ? 79 : 80, '#'));
  }
  con::Window(11, 5, 50, 12);
  con::GotoXY(7, 3);
  con::Write("old text on the line");
  con::GotoXY(12, 3);

  FlushDiskCaches();

  EXPECT_EQ(con::WhereX(), 1);
  EXPECT_EQ(con::WhereY(), 3);
  // Row 7 of the screen: blank inside the window, untouched outside it.
  EXPECT_EQ(Chars(1, 7, 10), std::string(10, '#'));
  EXPECT_EQ(Chars(11, 7, 40), std::string(40, ' '));
  EXPECT_EQ(Chars(51, 7, 30), std::string(30, '#'));
  // The rows around it are untouched.
  EXPECT_EQ(Chars(1, 6, 80), std::string(80, '#'));
  EXPECT_EQ(Chars(1, 8, 80), std::string(80, '#'));
  con::Window(1, 1, 80, 25);
}

}  // namespace
