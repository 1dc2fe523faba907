// The restore and the backup exclude each other through the backup's semaphore
// ARCHIV\BUSY.!!!: a restore while a backup holds it ends before anything is written, the
// join of a spread backup included; a restore takes it itself for its run, making ARCHIV when
// it is missing, and lets it go at its end.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;

struct HeldCase {
  const char* name;
  const char* archive_name;
  std::string archive;
};
void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << c.name;
}

class WhileABackupRuns : public ::testing::TestWithParam<HeldCase> {};

TEST_P(WhileABackupRuns, TheRestoreEndsAndTouchesNothing) {
  const HeldCase& c = GetParam();
  DataDrive drive("DATA");
  drive.Put("KLIENT.000", "installed");
  drive.Put(c.archive_name, c.archive);
  drive.Put("ARCHIV/BUSY.!!!", "");
  drive.Put("ARCHIV/KLIENT.00_", "the backup's packed copy");
  const auto before = Files(drive.data());
  const auto archiv = Files(drive / "ARCHIV");
  RunResult r;
  {
    Held backup(drive / "ARCHIV" / "BUSY.!!!");
    r = Obnov(drive, kConfirm + kPickFirst + kDismiss);
  }
  const std::string message =
      "Nelze obnovovat - probiha zalohovani nebo jina obnova (ARCHIV\\BUSY.!!!)";
  EXPECT_EQ(r.exit_code, 64) << r.err << r.out;
  EXPECT_TRUE(Shown(r, message));
  EXPECT_TRUE(Logged(r, message)) << r.out;
  EXPECT_EQ(Files(drive.data()), before);
  EXPECT_EQ(Files(drive / "ARCHIV"), archiv);
}

INSTANTIATE_TEST_SUITE_P(
    Restore, WhileABackupRuns,
    ::testing::Values(HeldCase{"whole_archive", "TAVRO1.ZAL",
                               Archive(Descriptor("1.02"), {Packed("KLIENT.00_", "restored")})},
                      // Its join would write TAVRO1.ZAL before it asks for the next part.
                      HeldCase{"first_part_of_a_spread_backup", "TAVRO1.001",
                               Archive(Descriptor("1.02", "D", ";SIZE=5000"),
                                       {Packed("KLIENT.00_", "restored")})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestoreSemaphore, MakesArchivAndLetsTheSemaphoreGoAtTheEnd) {
  DataDrive drive("DATA");
  drive.Put("KLIENT.000", "installed");
  drive.Put("TAVRO1.ZAL", Archive(Descriptor("1.02"), {Packed("KLIENT.00_", "restored")}));
  const RunResult r = Obnov(drive, kConfirm + kPickFirst);
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_EQ(drive.Get("KLIENT.000"), "restored");
  ASSERT_TRUE(fs::is_directory(drive / "ARCHIV"));
  EXPECT_TRUE(fs::is_empty(drive / "ARCHIV"));
}

}  // namespace
