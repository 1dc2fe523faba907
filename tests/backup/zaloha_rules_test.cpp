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

// The size fields are 32-bit signed: the archive may reach 2,147,483,647 bytes, not one more.
TEST(ZalohaRules, EntriesThatStillFitTheSizeFields) {
  constexpr int64_t kMax = 2147483647;
  struct Case {
    int64_t archive_size;
    int32_t member_size;
    bool fits;
  } cases[] = {
      {256, 0, true},
      {256, 1000, true},
      {kMax - 43, 0, true},
      {kMax - 43 - 10, 10, true},
      {kMax - 43 - 10, 11, false},
      {kMax - 42, 0, false},
      {256, kMax - 256 - 43, true},
      {256, kMax - 256 - 42, false},
      {256, kMax, false},  // a member over 2 GiB shows as this and never fits
  };
  for (const Case& c : cases)
    EXPECT_EQ(EntryFits(c.archive_size, c.member_size), c.fits)
        << c.archive_size << " + " << c.member_size;
}

// The run's own packed names, added in the data directory's order (which is not the order of
// the packed names) and asked for in ARCHIV's.
TEST(ZalohaRules, PackedNamesOfTheRun) {
  PackedNames names;
  for (const char* name : {"B.00_", "A.B_", "A._", "KLIENT.T0_", "ABCDEFGH.00_"}) names.Add(name);
  EXPECT_EQ(names.size(), 5u);
  for (const char* name : {"A._", "A.B_", "B.00_", "KLIENT.T0_", "ABCDEFGH.00_", "klient.t0_"})
    EXPECT_TRUE(names.Contains(name)) << name;
  for (const char* name : {"GONE.00_", "A.00_", "B.0_", "KLIENT.00_", "ABCDEFG.00_", ""})
    EXPECT_FALSE(names.Contains(name)) << name;
  names.Add("GONE.00_");  // added after a look-up: found too
  EXPECT_TRUE(names.Contains("GONE.00_"));
  EXPECT_TRUE(names.Contains("A._"));
}

}  // namespace
