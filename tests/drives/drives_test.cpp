// Drive selection, the drive list and the removable-media test over host directories.
#include "drives/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos.h"
#include "tests/support/dos_drives.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;

// Three drives with a gap at B: A is removable, C and D are not. The second argument of emplace
// makes C's directory the current one, so each test starts on C.
class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"a", "c", "d"}) fs::create_directories(dir_ / d);
    std::string drives = "A=" + (dir_ / "a").string() + ",removable;C=" + (dir_ / "c").string() +
                         ";D=" + (dir_ / "d").string();
    drives_.emplace(drives, dir_ / "c");
  }
  void TearDown() override { drives_.reset(); }
  testing_support::TempDir dir_;
  std::optional<testing_support::InProcessDrives> drives_;
};

// Listing is tried from C and again from D, since a listing that merely ended on C each time would
// pass the first check alone.
TEST_F(DrivesTest, ListsExistingDrivesAndKeepsTheCurrentOne) {
  ASSERT_EQ(CurrentDriveLetter(), 'C');
  EXPECT_EQ(DriveLetters().str(), "ACD");
  EXPECT_EQ(CurrentDriveLetter(), 'C');
  SelectDrive('D');
  EXPECT_EQ(DriveLetters().str(), "ACD");
  EXPECT_EQ(CurrentDriveLetter(), 'D');
}

TEST_F(DrivesTest, ListingReadsNoMediumAndKeepsEveryDrivesDirectory) {
  fs::create_directories(dir_ / "d" / "SUB");
  // D is moved off its root so that a listing which reset a drive's directory would be noticed.
  ASSERT_EQ(dos::ChangeDir("D:\\SUB"), dos::kOk);
  dos::EjectMedium('A');
  EXPECT_EQ(DriveLetters().str(), "ACD") << "an empty diskette drive is listed";
  std::string d;
  // Drives count from 1 for A, so 4 is D; the directory comes back without drive or leading
  // backslash.
  ASSERT_EQ(dos::GetCurrentDir(4, d), dos::kOk);
  EXPECT_EQ(d, "SUB");
  EXPECT_EQ(CurrentDriveLetter(), 'C');
  EXPECT_TRUE(fs::equivalent(fs::current_path(), dir_ / "c")) << "the process is back on C";
}

// The cases run in order on one state: d moves to D, and the next four must leave it there. @ and
// [ are the characters just before A and just after Z, and Q is a letter without a drive.
TEST_F(DrivesTest, SelectTakesAnyCaseAndIgnoresWhatIsNoDrive) {
  struct Case {
    char letter, current_after;
  } cases[] = {{'d', 'D'}, {'1', 'D'}, {'Q', 'D'}, {'@', 'D'}, {'[', 'D'}, {'a', 'A'}, {'C', 'C'}};
  for (const auto& c : cases) {
    SelectDrive(c.letter);
    EXPECT_EQ(CurrentDriveLetter(), c.current_after) << c.letter;
  }
}

// Unlike SelectDrive, this test does not fold case: a gives false although A is removable.
TEST_F(DrivesTest, RemovableOnlyForAnUpperCaseLetterOfADiskette) {
  struct Case {
    char letter;
    bool removable;
  } cases[] = {{'A', true}, {'C', false}, {'D', false}, {'a', false}, {'Q', false}, {'1', false}};
  for (const auto& c : cases) EXPECT_EQ(IsRemovableDrive(c.letter), c.removable) << c.letter;
}

}  // namespace
