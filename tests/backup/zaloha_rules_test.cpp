// The backup run's naming and selection rules, in-process.
#include <gtest/gtest.h>

#include <string>

#include "backup/run.h"

namespace {

TEST(ZalohaRules, FileChoiceOfBothModes) {
  struct Case {
    const char* name;  // as the search returns it, upper case
    bool data_mode, all_files;
  } cases[] = {
      {"DATA.000", true, true},   {"DATA.T00", true, true},     {"J_DATA.000", false, true},
      {"DATA.TXT", false, true},  {"DATA.00_", false, true},    {"OLD.BAK", false, false},
      {"DATA.X00", false, false}, {"TAVRO7.ZAL", false, false}, {"A.000.BAK", true, false},
      {"X.T00", true, true},      {"J_", false, true},          {"XJ_A.000", true, true},
      {"TAVRO.RDB", false, true}, {"DATA.0000", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBackedUp(c.name, false), c.data_mode) << c.name;
    EXPECT_EQ(IsBackedUp(c.name, true), c.all_files) << c.name;
  }
  // The journal rule looks at the name as found: lower case j_ counts too.
  EXPECT_FALSE(IsBackedUp("j_data.000", false));
}

TEST(ZalohaRules, NamesThatCannotBecomeMembers) {
  struct Case {
    const char* name;
    PackProblem problem;
  } cases[] = {
      {"DATA.000", PackProblem::kNone},
      {"TAVRO.RDB", PackProblem::kNone},
      {"DATA.00_", PackProblem::kEndsInUnderscore},
      {"OBNOV.EX_", PackProblem::kEndsInUnderscore},
      {"README", PackProblem::kShortExtension},
      {"NOTES.TX", PackProblem::kShortExtension},
      {"A.B", PackProblem::kShortExtension},
      {"A.", PackProblem::kShortExtension},
  };
  for (const Case& c : cases) EXPECT_EQ(PackNameProblem(c.name), c.problem) << c.name;
}

}  // namespace
