// The restore tool in the backup (OBNOV.EX_) is asked with VERZE how its version compares
// with the running tool's, and replaces OBNOV.EXE only when it is newer. Small programs stand
// for the older tool: each writes the arguments it was given and ends with its code.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;

std::string Answering(int code) {
  return "#!/bin/sh\necho \"$@\" > VERZE.ARG\nexit " + std::to_string(code) + "\n";
}

const std::string kInstalled = "the installed tool";
const std::string kCannotStart = "not a program at all\n";

// An answer of the backup's tool to VERZE and what comes of it.
struct Answer {
  const char* name;
  std::string program;
  std::string keys;                // after the file is picked
  std::vector<std::string> lines;  // console lines of the run
  bool replaced;                   // OBNOV.EXE is the backup's copy afterwards
  bool old_left;                   // OBNOV.OLD stays for the user
};
void PrintTo(const Answer& c, std::ostream* os) {
  *os << c.name;
}

class RestoreSelfAnswers : public ::testing::TestWithParam<Answer> {};

TEST_P(RestoreSelfAnswers, TheBackupsToolReplacesThisOneOnlyWhenNewer) {
  const Answer& c = GetParam();
  DataDrive drive("DATA");
  drive.Put("OBNOV.EXE", kInstalled);
  drive.Put("KLIENT.000", "installed");
  drive.Put("TAVRO1.ZAL", Archive(Descriptor("1.02"), {Packed("KLIENT.00_", "restored"),
                                                       Packed("OBNOV.EX_", c.program)}));
  RunResult r = Obnov(drive, kConfirm + kPickFirst + c.keys);
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  for (const std::string& line : c.lines) EXPECT_TRUE(Logged(r, line)) << line << "\n" << r.out;
  EXPECT_EQ(drive.Get("OBNOV.EXE"), c.replaced ? c.program : kInstalled);
  EXPECT_EQ(fs::exists(drive / "OBNOV.OLD"), c.old_left);
  if (c.old_left) {
    EXPECT_EQ(drive.Get("OBNOV.OLD"), c.program);
  }
  if (c.program != kCannotStart) {
    EXPECT_EQ(drive.Get("VERZE.ARG"), "VERZE 0.70\n");
  }
  EXPECT_EQ(drive.Get("KLIENT.000"), "restored");
  EXPECT_FALSE(fs::exists(drive / "OBNOV.EX_"));
}

INSTANTIATE_TEST_SUITE_P(Verze, RestoreSelfAnswers,
                         ::testing::ValuesIn(std::vector<Answer>{
                             {"newer_51",
                              Answering(51),
                              "",
                              {"rozbaluji puvodni OBNOV.EXE",
                               "Testuji, zda puvodni OBNOV neni novejsi"},
                              true,
                              false},
                             {"the_same_50",
                              Answering(50),
                              "",
                              {"soubor OBNOV.EXE nebude obnoven, prepsal by se aktualni program -",
                               "- obe verze programu jsou stejne"},
                              false,
                              false},
                             {"older_52",
                              Answering(52),
                              "",
                              {"soubor OBNOV.EXE nebude obnoven, prepsal by se aktualni program -",
                               "- obnovovana verze ma nizsi verzi"},
                              false,
                              false},
                             {"knows_no_VERZE_0",
                              Answering(0),
                              "",
                              {"- obnovovana verze je chybna nebo velmi stara, kod (0)"},
                              false,
                              false},
                             {"cannot_be_started",
                              kCannotStart,
                              "<F10>",
                              {"Puvodni OBNOV.EXE je prejmenovan na OBNOV.OLD",
                               "Bohuzel neslo automaticky rozhodnout, ktera z verzi je novejsi",
                               "Po dokonceni obnovy dat toto proved podle navodu sam ...",
                               "po precteni stlac klavesu F10"},
                              false,
                              true},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

// The new copy that took the name runs: a host that starts OBNOV.EXE gets the backup's tool.
TEST(RestoreSelf, TheReplacedToolStarts) {
  DataDrive drive("DATA");
  drive.Put("OBNOV.EXE", "the installed tool");
  drive.Put("TAVRO1.ZAL", Archive(Descriptor("1.02"), {Packed("OBNOV.EX_", Answering(51))}));
  ASSERT_EQ(Obnov(drive, kConfirm + kPickFirst).exit_code, 0);
  RunResult again = testing_support::RunTool((drive / "OBNOV.EXE").string(), {"VERZE", "1.00"},
                                             testing_support::ScriptedRun(drive.data()));
  EXPECT_EQ(again.exit_code, 51);
  EXPECT_EQ(drive.Get("VERZE.ARG"), "VERZE 1.00\n");
}

}  // namespace
