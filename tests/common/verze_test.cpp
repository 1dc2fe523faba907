// VERZE in both tools, run as the host and the restore run run them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/tool_run.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunTool;
using testing_support::ScriptedRun;
using testing_support::TempDir;

struct VerzeCase {
  const char* asked;
  int tavro, obnov;
};

// Texts are compared, not numbers: 0.100 is below 0.70, and 0.70a above it.
const VerzeCase kCases[] = {
    {"0.70", 0, 50},  {"0.7", 1, 51},   {"0.80", 1, 52}, {"1.00", 1, 52},
    {"0.100", 1, 51}, {"0.70a", 1, 52}, {"0.69", 1, 51}, {"0.70.1", 1, 52},
};

TEST(Verze, BackupToolAnswers0OrComplainsAndEndsWith1) {
  TempDir dir;
  for (const auto& c : kCases) {
    auto r = RunTool(TAVRO_EXE, {"VERZE", c.asked}, ScriptedRun(dir.path(), "x"));
    EXPECT_EQ(r.exit_code, c.tavro) << c.asked;
    std::string line =
        std::string("Verze TAVRO.EXE neni spravna (ocekavana=") + c.asked + ", soucasna=0.70)";
    if (c.tavro == 0) {
      EXPECT_EQ(r.out, "") << c.asked;
      EXPECT_EQ(r.screens.size(), 1u) << "no status message for " << c.asked;
      continue;
    }
    // A console line, then the same text on the status row.
    EXPECT_EQ(r.out.find(line + "\n"), 0u) << r.out;
    ASSERT_EQ(r.screens.size(), 2u) << c.asked;
    EXPECT_EQ(r.screens[0].Row(25).substr(0, 5 + line.size()), "F10! " + line);
    EXPECT_TRUE(r.screens[0].Contains(line));  // the console line is on the screen as well
  }
}

TEST(Verze, RestoreToolOrdersTheAskedVersionAndOnlyWritesALine) {
  TempDir dir;
  for (const auto& c : kCases) {
    auto r = RunTool(OBNOV_EXE, {"VERZE", c.asked}, ScriptedRun(dir.path()));
    EXPECT_EQ(r.exit_code, c.obnov) << c.asked;
    ASSERT_EQ(r.screens.size(), 1u) << "no key wait for " << c.asked;
    std::string line =
        std::string("Verze OBNOV.EXE je jina (ocekavana=") + c.asked + ", soucasna=0.70)";
    EXPECT_EQ(r.out, c.obnov == 50 ? "" : line + "\n") << c.asked;
  }
}

TEST(Verze, MissingVersionEndsBothToolsWith1AfterTheStatusMessage) {
  TempDir dir;
  for (const char* tool : {TAVRO_EXE, OBNOV_EXE}) {
    auto r = RunTool(tool, {"VERZE"}, ScriptedRun(dir.path(), "<Esc>"));
    EXPECT_EQ(r.exit_code, 1) << tool;
    ASSERT_EQ(r.screens.size(), 2u) << tool;
    EXPECT_TRUE(r.screens[0].RowContains(25, "F10! Nevim, jakou verzi mam kontrolovat")) << tool;
  }
}

}  // namespace
