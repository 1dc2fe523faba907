// The idle clock during a real wait: a child process waits in GetKey (or GetWholeKey) on a
// pseudo-terminal with the backup screen's clock settings while nobody types, and the clock
// keeps being rewritten with the advancing time until a key comes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>

#include "platform/keycodes.h"
#include "platform/runtime.h"
#include "platform/terminal.h"
#include "screen/screen.h"
#include "tests/support/pty_run.h"
#include "tests/support/tool_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds of the day of the first "HH:MM.SS" in text; -1 when there is none.
int TimeOfDay(const std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"((\d\d):(\d\d)\.(\d\d))"))) return -1;
  return std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
}

// How the child reads its key, what the terminal types and the key the read gives.
struct WaitCase {
  const char* name;
  bool whole;
  std::string typed;
  keys::Key key;
};
void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.name;
}

// Runs in the child: the terminal is the pseudo-terminal, DOS_SCREEN records the screen
// when the wait begins. Sends back the key read (two bytes, high first) and the characters
// of row 2 from column 40 after it.
[[noreturn]] void WaitWithTheClock(int report_fd, bool whole) {
  char program[] = "TAVRO.EXE";
  char* argv[] = {program, nullptr};
  platform::Start(1, argv);
  ScreenInit();
  IdleFlags = 3;
  ClockColumn = 40;
  ClockRow = 2;
  keys::Key key = whole ? GetWholeKey() : GetKey();
  std::string row{static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
  for (int c = 40; c <= 80; ++c) row += static_cast<char>(ScreenMemory()[(80 + c - 1) * 2]);
  (void)!write(report_fd, row.data(), row.size());
  term::Restore();
  _exit(0);
}

class IdleClock : public ::testing::TestWithParam<WaitCase> {};

TEST_P(IdleClock, RewrittenWithTheAdvancingTimeWhileTheReadWaits) {
  const WaitCase& c = GetParam();
  testing_support::TempDir dir;
  const std::string screens = (dir / "screens.txt").string();
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  testing_support::PtyRun run;
  testing_support::PtyOptions options;
  options.keep_terminal = false;
  ASSERT_TRUE(run.Fork(
      [&] {
        close(report[0]);
        unsetenv("DOS_KEYS");
        unsetenv("DOS_TERMINAL");
        unsetenv("DOS_CLOCK");
        setenv("DOS_SCREEN", screens.c_str(), 1);
        WaitWithTheClock(report[1], c.whole);
      },
      options));
  close(report[1]);

  // Time is counted from the first frame, which the wait draws with the first clock text, so
  // a child slow to start under load does not shorten the wait.
  const std::regex clock_text(R"(\d\d:\d\d\.\d\d)");
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (!std::regex_search(run.screen, clock_text) && Clock::now() < give_up) run.ReadFor(50);
  ASSERT_TRUE(std::regex_search(run.screen, clock_text)) << "no first frame: " << run.screen;
  // What the child draws, split at a point well after its first frame.
  const auto start = Clock::now();
  run.ReadUntilTime(start + std::chrono::milliseconds(300));
  const std::size_t settled = run.screen.size();
  run.ReadUntilTime(start + std::chrono::milliseconds(2300));
  const std::size_t drawn_while_waiting = run.screen.size() - settled;
  ASSERT_TRUE(run.Type(c.typed));

  std::string row;
  char buf[256];
  ssize_t n;
  while ((n = read(report[0], buf, sizeof buf)) > 0) row.append(buf, static_cast<std::size_t>(n));
  close(report[0]);
  ASSERT_TRUE(run.Finish());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  ASSERT_GE(row.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(row[0]) << 8 | static_cast<uint8_t>(row[1]), c.key);
  row.erase(0, 2);

  // Nothing else changes on the screen while the wait goes on: what the terminal received
  // meanwhile is the clock being rewritten as its seconds moved on.
  EXPECT_GT(drawn_while_waiting, 0u);

  auto snapshots = testing_support::ParseScreens(testing_support::ReadFile(screens));
  ASSERT_FALSE(snapshots.empty());
  ASSERT_EQ(snapshots[0].header, "key wait 1");
  const std::string& at_wait = snapshots[0].Row(2);
  int when_waiting = TimeOfDay(at_wait);
  int after_key = TimeOfDay(row);
  ASSERT_GE(when_waiting, 0) << at_wait;
  ASSERT_GE(after_key, 0) << row;
  int advanced = (after_key - when_waiting + 86400) % 86400;
  EXPECT_GE(advanced, 2) << at_wait << " / " << row;
  EXPECT_LE(advanced, 30) << at_wait << " / " << row;
  // The clock stands at column 40: the 39 cells before it are the blank screen.
  EXPECT_EQ(at_wait.substr(0, 39), std::string(39, ' '));
}

INSTANTIATE_TEST_SUITE_P(Reads, IdleClock,
                         ::testing::Values(WaitCase{"GetKey", false, "x", 'x'},
                                           // An arrow: two codes, read as one key.
                                           WaitCase{"GetWholeKey", true, "\x1b[A", keys::kUp}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
