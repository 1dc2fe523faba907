// The status-row message in-process: what row 25 shows while it waits, what comes back
// after, and the keys it throws away first.
#include "screen/status.h"

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/settings.h"
#include "tests/screen/screen_fixture.h"
#include "tests/support/tool_run.h"

namespace {

// Each test loads a key script, calls ShowStatusMessage and then checks the screen recorded during
// the wait, through the file named by DOS_SCREEN, as well as the state left afterwards. Settings
// and keys come from the environment, so a change takes effect here only after Reread or Init.
// TearDown clears both variables the same way, so that nothing carries over into later tests.
class StatusTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    con::SetLogFd(-1);
    setenv("DOS_SCREEN", (dir_ / "screens.txt").c_str(), 1);
    ASSERT_EQ(settings::Reread("DOS_SCREEN"), "");
  }
  void TearDown() override {
    unsetenv("DOS_SCREEN");
    EXPECT_EQ(settings::Reread("DOS_SCREEN"), "");
    unsetenv("DOS_KEYS");
    EXPECT_EQ(kbd::Init(), "");
    ScreenTest::TearDown();
  }
  void Keys(const char* script) {
    setenv("DOS_KEYS", script, 1);
    EXPECT_EQ(kbd::Init(), "") << script;
  }
  std::vector<testing_support::Screen> Screens() {
    return testing_support::ParseScreens(testing_support::ReadFile(dir_ / "screens.txt"));
  }
  testing_support::TempDir dir_;
};

TEST_F(StatusTest, ShowsTheMessageUntilAKeyThenPutsRow25Back) {
  CurrentAttr = 0x21;
  WriteAt(1, 25, "what was on row 25", true);
  WriteAt(60, 25, "\xB3 end", true);
  std::string before = Snapshot();
  CurrentAttr = 0x1E;

  Keys("<F1>");
  ShowStatusMessage("Zpr\xA0va");  // Kamenicky a-acute

  auto screens = Screens();
  ASSERT_EQ(screens.size(), 1u);
  const auto& s = screens[0];
  // "F10! " takes 5 cells and the word 6, which leaves 69 blanks; the count is in cells, as the
  // accented letter is two bytes in UTF-8.
  EXPECT_EQ(s.Row(25), "F10! Zpráva" + std::string(80 - 11, ' '));
  // 0xBF and 0x3F differ only in bit 7, so the label has the colours of the rest of the row.
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(s.Attr(c, 25), 0xBF);
  for (int c = 5; c <= 80; ++c) EXPECT_EQ(s.Attr(c, 25), 0x3F);

  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(CurrentAttr, 0x1E);
  // F1 is two codes; the wait took the first, the second is still there for the caller.
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(GetKey(), 59);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(StatusTest, KeysWaitingBeforeTheMessageDoNotDismissIt) {
  Keys("x");
  // Had either pushed key ended the message, WaitCount would be 0 instead of 1.
  PushKeys("\r\x1B");
  ShowStatusMessage("one");
  EXPECT_TRUE(PendingKeys.empty());
  EXPECT_EQ(kbd::WaitCount(), 1) << "the message waited for a key of its own";
  EXPECT_EQ(Screens().size(), 1u);
}

TEST_F(StatusTest, MessageIsConvertedLikeAnyScreenText) {
  Keys("x");
  // Table 2 to table 1 strips accents: 0x87 becomes c and 0x9E becomes R, while the plain "F10! "
  // passes unchanged.
  SetConversion(2, 1);
  ShowStatusMessage("\x87\x9E");
  auto screens = Screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].Row(25).substr(0, 7), "F10! cR");
}

}  // namespace
