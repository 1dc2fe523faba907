// TempDir from TEMP, TMP or "C:\": DOS paths as they stand, host paths turned into the DOS
// path of the drive they lie in, and values of no use passed over.
#include "dialogs/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/data_drive.h"

namespace {

namespace fs = std::filesystem;
using Value = std::optional<std::string>;

// TEMP and TMP as the host passes them, and the directory the programs get.
struct PathCase {
  const char* what;
  std::string temp;
  // An unset variable is nullopt, which is not the same as one set to an empty text; temp has no
  // such state because each case in these tables gives it a value.
  Value tmp;
  std::string expected;
};

void Expect(const PathCase& c) {
  EXPECT_EQ(ChooseTempDir(c.temp, c.tmp).str(), c.expected) << c.what;
}

class TempDirTest : public ::testing::Test {
 protected:
  // Temp and DATA/TEMP differ in case on purpose: the expected texts then show whether a result
  // kept the host's spelling or was put in upper case.
  void SetUp() override {
    fs::create_directories(drive_.root() / "Temp" / "Sub");
    fs::create_directories(drive_.root() / "DATA" / "TEMP");
    fs::create_directories(d_.path() / "T");
    fs::create_directories(drive_.root() / "Nested" / "T");
    // This directory stands beside C's, and its path begins with the whole text of C's path.
    // Comparing the two as plain text prefixes would wrongly place it inside C.
    fs::create_directories(drive_.root().string() + "2");
    fs::create_directories(a_.path());
    // E lies inside C's host directory.
    drives_.emplace(drive_.Drives(";D=" + d_.path().string() + ";A=" + a_.path().string() +
                                  ",removable;E=" + Host("Nested")),
                    drive_.data());
  }
  // The variables belong to the whole process, so what one test sets would still be there for the
  // next.
  void TearDown() override {
    drives_.reset();
    unsetenv("TEMP");
    unsetenv("TMP");
  }
  // The parts are joined but not normalised, so dots in rel reach ChooseTempDir as written.
  std::string Host(const std::string& rel) const { return (drive_.root() / rel).string(); }

  testing_support::DataDrive drive_{"DATA"};
  // No drive is mapped to outside_, so a path in it has no DOS form.
  testing_support::TempDir d_, a_, outside_;
  std::optional<testing_support::InProcessDrives> drives_;
};

// An empty value counts as unset. The first usable value wins, so D:\T in TMP is not looked at
// while TEMP holds C:\NOWHERE, even though only D:\T exists.
TEST_F(TempDirTest, TempThenTmpThenTheRootOfC) {
  struct Case {
    const char* what;
    Value temp, tmp;
    std::string expected;
  } cases[] = {
      {"both unset", std::nullopt, std::nullopt, "C:\\"},
      {"both empty", "", "", "C:\\"},
      {"TEMP empty, TMP unset", "", std::nullopt, "C:\\"},
      {"TEMP without the final backslash", "C:\\TEMP", std::nullopt, "C:\\TEMP\\"},
      {"TEMP with the final backslash", "C:\\TEMP\\", "D:\\T", "C:\\TEMP\\"},
      {"TEMP before TMP", "D:\\T", "C:\\TEMP", "D:\\T\\"},
      {"TMP when TEMP is unset", std::nullopt, "D:\\T", "D:\\T\\"},
      {"TMP when TEMP is empty", "", "D:\\T\\", "D:\\T\\"},
      {"a DOS path is kept as it stands, case and all", "d:\\t", std::nullopt, "d:\\t\\"},
      {"a DOS path that names no directory is kept too", "C:\\NOWHERE", "D:\\T", "C:\\NOWHERE\\"},
      {"a drive root", "D:\\", std::nullopt, "D:\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseTempDir(c.temp, c.tmp).str(), c.expected) << c.what;
}

TEST_F(TempDirTest, ARelativeDosPathIsMadeFullAtStart) {
  // The file dialog changes drive and directory while its files are in use.
  EXPECT_EQ(ChooseTempDir("TEMP", std::nullopt).str(), "C:\\DATA\\TEMP\\");
  // Only the drive is missing here, and the completed path comes back in upper case, whereas d:\t,
  // already full, keeps its case in the test above.
  EXPECT_EQ(ChooseTempDir("\\Temp\\Sub", std::nullopt).str(), "C:\\TEMP\\SUB\\");
  // A drive without a backslash means that drive's own current directory, here the root of D.
  EXPECT_EQ(ChooseTempDir("D:T", std::nullopt).str(), "D:\\T\\");
}

// Nested/T lies in two drives, as C:\Nested\T and as E:\T; the drive whose host directory is
// deepest gives the name.
TEST_F(TempDirTest, AHostPathInsideADriveBecomesItsDosPath) {
  const PathCase cases[] = {
      {"a directory of C", Host("Temp"), std::nullopt, "C:\\Temp\\"},
      {"with a final slash", Host("Temp") + "/", std::nullopt, "C:\\Temp\\"},
      {"deeper, with dots on the way", Host("DATA/../Temp/./Sub"), std::nullopt, "C:\\Temp\\Sub\\"},
      {"the drive's own directory", drive_.root().string(), std::nullopt, "C:\\"},
      {"a directory of D", (d_.path() / "T").string(), std::nullopt, "D:\\T\\"},
      {"the deepest drive that holds it", Host("Nested/T"), std::nullopt, "E:\\T\\"},
  };
  for (const PathCase& c : cases) Expect(c);
}

// A value passed over hands the choice to TMP, which goes through the same rules, and then to C:\.
// A missing host directory is refused, unlike a missing DOS one, which is kept.
TEST_F(TempDirTest, AHostPathTheProgramsCannotReachIsPassedOver) {
  const PathCase cases[] = {
      {"outside every drive, no TMP", outside_.path().string(), std::nullopt, "C:\\"},
      {"outside every drive, TMP a DOS path", outside_.path().string(), "D:\\T", "D:\\T\\"},
      {"outside every drive, TMP inside one", outside_.path().string(), Host("Temp"), "C:\\Temp\\"},
      {"beside C's directory, under a longer name", drive_.root().string() + "2", std::nullopt,
       "C:\\"},
      {"inside C but missing", Host("Missing"), std::nullopt, "C:\\"},
      {"a file, not a directory", Host("file"), std::nullopt, "C:\\"},
      {"on a removable drive", a_.path().string(), "D:\\T", "D:\\T\\"},
  };
  // The file has to exist, or its case would pass merely for being missing.
  testing_support::WriteFile(drive_.root() / "file", "x");
  for (const PathCase& c : cases) Expect(c);
}

TEST_F(TempDirTest, AHostPathThroughALinkIsFollowedToWhereItLies) {
  fs::create_symlink(drive_.root() / "Temp", outside_.path() / "link");
  EXPECT_EQ(ChooseTempDir((outside_.path() / "link").string(), std::nullopt).str(), "C:\\Temp\\");
}

TEST_F(TempDirTest, ADirectoryTooLongForTheListFileNamesIsPassedOver) {
  // "~adres.tmp" after the directory must still fit in a text of 255.
  std::string fits = "C:\\" + std::string(244 - 3, 'A');  // 244 + "\" + 10 = 255
  // One character more: 245 + "\" + 10 = 256, which no longer fits.
  std::string too_long = fits + "A";
  EXPECT_EQ(ChooseTempDir(fits, std::nullopt).str(), fits + "\\");
  // A backslash already there is not counted a second time, so the longest directory passes in
  // both spellings.
  EXPECT_EQ(ChooseTempDir(fits + "\\", std::nullopt).str(), fits + "\\");
  EXPECT_EQ(ChooseTempDir(too_long, "D:\\T").str(), "D:\\T\\");
  EXPECT_EQ(ChooseTempDir("C:\\" + std::string(297, 'x'), std::nullopt).str(), "C:\\");
}

// TempDir is a global, so its value is saved first and put back at the end. The steps build on
// each other: TMP, once set, stays set to the last.
TEST_F(TempDirTest, InitTempDirReadsTheEnvironment) {
  Text saved = TempDir;
  unsetenv("TEMP");
  unsetenv("TMP");
  InitTempDir();
  EXPECT_EQ(TempDir.str(), "C:\\");
  setenv("TMP", Host("Temp").c_str(), 1);
  InitTempDir();
  EXPECT_EQ(TempDir.str(), "C:\\Temp\\");
  setenv("TEMP", "D:\\T", 1);
  InitTempDir();
  EXPECT_EQ(TempDir.str(), "D:\\T\\");
  setenv("TEMP", "", 1);
  InitTempDir();
  EXPECT_EQ(TempDir.str(), "C:\\Temp\\");
  TempDir = saved;
}

}  // namespace
