// OBNOV.EXE started as the host starts it: no host check, the greeting on the status row,
// and words outside its table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tool_run.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunTool;
using testing_support::TempDir;

RunOptions In(const std::filesystem::path& cwd, const std::string& keys = "", bool host = true) {
  RunOptions o = testing_support::ScriptedRun(cwd, keys);
  o.host = host;
  return o;
}

TEST(ObnovStart, NoArgumentGreetsOnTheStatusRowWithoutTheHost) {
  TempDir dir;
  auto r = RunTool(OBNOV_EXE, {}, In(dir.path(), "<Enter>", false));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.screens.size(), 2u);
  const std::string text = "OBNOV.EXE v0.70 - Nevim co mam delat";
  EXPECT_EQ(r.screens[0].Row(25), "F10! " + text + std::string(75 - text.size(), ' '));
  EXPECT_EQ(r.screens[0].Attr(1, 25), 0xBF);
  EXPECT_EQ(r.screens[0].Attr(6, 25), 0x3F);
  EXPECT_EQ(r.Last().Row(25), std::string(80, ' '));
}

TEST(ObnovStart, WordsOutsideTheTableEndWith0AndNoMessage) {
  TempDir dir;
  for (const char* word : {"verze", "Expand", "rozbal", "obnov", "ZALOHA", "DELME", "OBNOVX",
                           "UPGRADE", "UPGRADE.00"}) {
    auto r = RunTool(OBNOV_EXE, {word, "0.70"}, In(dir.path()));
    EXPECT_EQ(r.exit_code, 0) << word;
    EXPECT_EQ(r.screens.size(), 1u) << word << ": no key wait";
    EXPECT_FALSE(r.Last().Contains("F10!")) << word;
  }
}

// OBNOV STRICT runs its console lines in a frame over rows 4 to 22; without STRICT (or with
// "strict") the console is the whole screen. Declining the first question ends with 0.
TEST(ObnovStart, StrictModeFramesTheConsole) {
  TempDir dir;
  std::string double_line;
  for (int i = 0; i < 78; ++i) double_line += "═";
  const std::string line = "Obnovovani dat ...";
  struct Case {
    std::vector<std::string> args;
    std::string row4, row5, row22;
  } cases[] = {
      {{"OBNOV", "STRICT"},
       "╒" + double_line + "╕",
       "│" + line + std::string(78 - line.size(), ' ') + "│",
       "╘" + double_line + "╛"},
      {{"OBNOV", "strict"}, std::string(80, ' '), std::string(80, ' '), std::string(80, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    auto r = RunTool(OBNOV_EXE, c.args, In(dir.path(), "<Enter>"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_FALSE(r.screens.empty());
    const auto& asked = r.screens[0];
    EXPECT_EQ(asked.Row(4), c.row4);
    EXPECT_EQ(asked.Row(5), c.row5);
    EXPECT_EQ(asked.Row(22), c.row22);
    EXPECT_NE(r.out.find(line), std::string::npos);
  }
}

}  // namespace
