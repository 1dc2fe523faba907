// TAVRO.EXE started as the host starts it: the host check, the greeting on the status row,
// and the dispatch on the command word.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tool_run.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunTool;
using testing_support::ScriptedRun;
using testing_support::TempDir;

// Looked for in both the standard output and the last screen, since the refusal has to reach both.
const char kHostMessage[] = "Program lze spoustet z PC VORNu 3.00 a vyssi prikazem EXEC !";

// The host check comes before the dispatch: no arguments, a known word and an unknown one all end
// alike.
TEST(TavroStart, WithoutTheHostItEndsWith1WhateverTheArguments) {
  TempDir dir;
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{}, {"VERZE", "0.70"}, {"zaloha"}}) {
    // DMLADDR set to an empty value counts as no host, the same as when it is not set.
    for (bool empty_value : {false, true}) {
      RunOptions o = ScriptedRun(dir.path());
      o.host = false;
      if (empty_value) o.env["DMLADDR"] = "";
      auto r = RunTool(TAVRO_EXE, args, o);
      EXPECT_EQ(r.exit_code, 1) << args.size();
      EXPECT_NE(r.out.find(kHostMessage), std::string::npos) << r.out;
      EXPECT_NE(r.err.find("the host application sets DMLADDR"), std::string::npos) << r.err;
      ASSERT_FALSE(r.screens.empty());
      EXPECT_EQ(r.screens.size(), 1u) << "no key wait";
      EXPECT_TRUE(r.Last().Contains(kHostMessage));
    }
  }
}

// The scripted "q" stands for any key. Two screens are captured, one at the key wait and one at
// the exit, so the row can be compared before and after the message.
TEST(TavroStart, NoArgumentShowsTheStatusRowUntilAKey) {
  TempDir dir;
  auto r = RunTool(TAVRO_EXE, {}, ScriptedRun(dir.path(), "q"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.screens.size(), 2u);
  const auto& wait = r.screens[0];
  EXPECT_EQ(wait.header, "key wait 1");
  const std::string text = "TAVRO.EXE v0.70 - Nevim co mam delat";
  // The mark fills columns 1 to 4, column 5 stays blank and the text starts at 6, which leaves 80
  // - 5 - length blanks behind it.
  EXPECT_EQ(wait.Row(25), "F10! " + text + std::string(80 - 5 - text.size(), ' '));
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(wait.Attr(c, 25), 0xBF) << c;
  for (int c = 5; c <= 80; ++c) EXPECT_EQ(wait.Attr(c, 25), 0x3F) << c;
  // Rows above stay as they were, and row 25 comes back after the key.
  const auto& end = r.Last();
  EXPECT_EQ(end.header, "exit 0");
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(wait.Row(row), end.Row(row)) << row;
  EXPECT_EQ(end.Row(25), std::string(80, ' '));
  // Rows count from 0 in this vector, so 24 is row 25; its colours must come back as well as its
  // characters.
  EXPECT_EQ(end.attributes[24], std::vector<uint8_t>(80, 0x07));
  // The message reaches the log of a scripted run too.
  EXPECT_NE(r.out.find(text), std::string::npos);
}

// With no key scripted the wait can't be satisfied, and the run ends with 255 instead of hanging.
// That proves the message does wait.
TEST(TavroStart, TheStatusRowWaitsForAKey) {
  TempDir dir;
  auto r = RunTool(TAVRO_EXE, {}, ScriptedRun(dir.path()));
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.err.find("no keyboard input left"), std::string::npos);
}

// Words must match exactly: lower or mixed case, a missing space and an extra letter all fall
// outside the table, even with an argument present.
TEST(TavroStart, WordsOutsideTheTableEndSilentlyWith0) {
  TempDir dir;
  for (const char* word : {"zaloha", "verze", "Delme", "XYZ", "VERZE0.70", "RENAMEX"}) {
    auto r = RunTool(TAVRO_EXE, {word, "0.70"}, ScriptedRun(dir.path()));
    EXPECT_EQ(r.exit_code, 0) << '"' << word << '"';
    EXPECT_EQ(r.out, "") << word;
    EXPECT_EQ(r.err, "") << word << ": a hint only when standard error is a terminal";
    ASSERT_EQ(r.screens.size(), 1u) << word;
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(r.Last().Row(row), std::string(80, ' '));
  }
}

// Each word of the table reaches its command: without its arguments it says so on the
// status row and ends with 1.
TEST(TavroStart, EveryMaintenanceWordReachesItsCommand) {
  // RENAME and the two conversions need two names, so a single one gets the same message as none.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"VERZE"}, "Nevim, jakou verzi mam kontrolovat"},
      {{"DELME"}, "nevim,co mam DELETIT"},
      {{"RENAME"}, "Nevim, co a na co mam prejmenovat"},
      {{"RENAME", "A.TXT"}, "Nevim, co a na co mam prejmenovat"},
      {{"WINKAM", "IN.TXT"}, "potrebuji jmeno VSTUPNIHO a VYSTUPNIHO souboru"},
      {{"KAMWIN"}, "potrebuji jmeno VSTUPNIHO a VYSTUPNIHO souboru"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto r = RunTool(TAVRO_EXE, c.args, ScriptedRun(dir.path(), "<Enter>"));
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    ASSERT_EQ(r.screens.size(), 2u) << c.args[0];
    // Only the start of the row is compared: the five characters of "F10! " and the message,
    // without the blanks that fill the row.
    EXPECT_EQ(r.screens[0].Row(25).substr(0, 5 + c.message.size()), "F10! " + c.message);
  }
}

}  // namespace
