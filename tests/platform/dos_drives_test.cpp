// Drives: DOS_DRIVES, current drive and directories, full paths, removable media, free and
// total bytes.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "tests/platform/dos_fixture.h"

namespace dos_test {
namespace {

std::string ProcessDir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

std::string CurrentDir(uint8_t drive) {
  std::string d;
  EXPECT_EQ(dos::GetCurrentDir(drive, d), 0);
  return d;
}

TEST_F(DosTest, StartsOnTheDeepestDriveHoldingTheWorkingDirectory) {
  fs::create_directories(C("Data/Archiv"));
  UseDrives("A=" + tmp_.string() + ",removable;C=" + C().string(), C("Data/Archiv"));
  EXPECT_EQ(dos::CurrentDrive(), 2);
  EXPECT_EQ(CurrentDir(0), "DATA\\ARCHIV");
  EXPECT_EQ(CurrentDir(3), "DATA\\ARCHIV");
  EXPECT_EQ(CurrentDir(1), "");
  std::string d;
  EXPECT_EQ(dos::GetCurrentDir(5, d), dos::kInvalidDrive);
  // Outside every drive: drive C at its root.
  UseDrives("C=" + C("Data").string() + ";D=" + C("Data/Archiv").string(), tmp_);
  EXPECT_EQ(dos::CurrentDrive(), 2);
  EXPECT_EQ(CurrentDir(0), "");
  EXPECT_EQ(ProcessDir(), fs::canonical(C("Data")).string());
}

TEST_F(DosTest, WithoutDrivesSettingCIsTheHostRoot) {
  fs::create_directories(C("Work"));
  unsetenv("DOS_DRIVES");
  ASSERT_EQ(chdir(C("Work").c_str()), 0);
  ASSERT_EQ(dos::InitDrives(), "");
  EXPECT_EQ(dos::CurrentDrive(), 2);
  std::string want = "C:" + fs::canonical(C("Work")).string();
  for (char& c : want) c = c == '/' ? '\\' : static_cast<char>(toupper(c));
  EXPECT_EQ(dos::FullPath("."), want);
  // The working directory's host names need not be DOS names to be used.
  Put(C("Work/FILE.TXT"), "here");
  EXPECT_EQ(Slurp("file.txt"), "here");
  EXPECT_EQ(Slurp("..\\WORK\\FILE.TXT"), "here");
  EXPECT_EQ(dos::IoctlRemovable(3), 1);
  EXPECT_EQ(dos::IoctlRemovable(1), dos::kInvalidDrive);
}

TEST_F(DosTest, EachDriveKeepsItsOwnCurrentDirectory) {
  fs::create_directories(C("Data/Archiv"));
  fs::create_directories(tmp_ / "d/Zalohy");
  Put(tmp_ / "d/Zalohy/PART.001", "part");
  UseDrives("C=" + C().string() + ";D=" + (tmp_ / "d").string(), C());
  ASSERT_EQ(dos::ChangeDir("data\\archiv"), 0);
  EXPECT_EQ(ProcessDir(), fs::canonical(C("Data/Archiv")).string());  // children see it
  ASSERT_EQ(dos::ChangeDir("D:\\ZALOHY"), 0);  // another drive: the process stays
  EXPECT_EQ(ProcessDir(), fs::canonical(C("Data/Archiv")).string());
  EXPECT_EQ(CurrentDir(4), "ZALOHY");
  EXPECT_EQ(Slurp("D:PART.001"), "part");  // drive-relative
  ASSERT_EQ(dos::ChangeDir(".."), 0);
  EXPECT_EQ(CurrentDir(0), "DATA");
  dos::SelectDrive(3);
  EXPECT_EQ(dos::CurrentDrive(), 3);
  EXPECT_EQ(ProcessDir(), fs::canonical(tmp_ / "d/Zalohy").string());
  EXPECT_EQ(Slurp("PART.001"), "part");
  dos::SelectDrive(7);  // no drive H: nothing changes
  dos::SelectDrive(200);
  EXPECT_EQ(dos::CurrentDrive(), 3);
  // A drive's current directory cannot be removed.
  EXPECT_EQ(dos::RemoveDir("\\ZALOHY"), dos::kCurrentDirectory);
  EXPECT_EQ(dos::RemoveDir("C:\\DATA"), dos::kCurrentDirectory);
}

TEST_F(DosTest, FullPathGivesDriveAndPathFromTheRootInUpperCase) {
  fs::create_directories(C("Data/Archiv"));
  UseDrives("C=" + C().string() + ";A=" + (tmp_ / "a").string() + ",removable", C("Data"));
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ARCHIV\\x.zal", "C:\\DATA\\ARCHIV\\X.ZAL"},
      {"..\\TAVRO.RDB", "C:\\TAVRO.RDB"},
      {"..\\..\\..\\etc\\passwd", "C:\\ETC\\PASSWD"},  // .. stops at the root
      {"\\", "C:\\"},
      {"", "C:\\DATA"},
      {".\\A\\.\\B\\..\\C", "C:\\DATA\\A\\C"},
      {"c:/zalohy/", "C:\\ZALOHY"},
      {"A:tavro7.001", "A:\\TAVRO7.001"},
      {"Q:\\X", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::FullPath(c.in), c.out) << c.in;
}

// The part a search result's bare name is joined to, to name the file that was found.
TEST(DosDirectoryPart, KeepsEverythingUpToTheLastSeparatorOrColon) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"*.BAK", ""},
      {"OLD\\*.BAK", "OLD\\"},
      {"OLD/*.BAK", "OLD/"},
      {"A:*.*", "A:"},
      {"A:\\X\\Y.Z", "A:\\X\\"},
      {"\\", "\\"},
      {"A/B\\C:D.E", "A/B\\C:"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::DirectoryPart(c.in), c.out) << c.in;
}

TEST_F(DosTest, DotDotAndLinksNeverLeaveTheDrive) {
  Put(tmp_ / "SECRET.TXT", "outside");
  Put(C("INSIDE.TXT"), "inside");
  fs::create_directories(C("SUB"));
  ASSERT_EQ(symlink("../SECRET.TXT", C("ESCAPE.TXT").c_str()), 0);
  ASSERT_EQ(symlink("..", C("SUB/UP").c_str()), 0);  // inside: allowed
  dos::Handle h;
  EXPECT_EQ(dos::Open("..\\SECRET.TXT", dos::kOpenRead, h), dos::kFileNotFound);
  EXPECT_EQ(dos::Open("\\..\\..\\SECRET.TXT", dos::kOpenRead, h), dos::kFileNotFound);
  EXPECT_EQ(dos::Open("ESCAPE.TXT", dos::kOpenRead, h), dos::kFileNotFound);
  EXPECT_EQ(dos::Create("ESCAPE.TXT", h), dos::kAccessDenied);  // not written through
  EXPECT_EQ(dos::Rename("INSIDE.TXT", "ESCAPE.TXT"), dos::kAccessDenied);
  EXPECT_EQ(dos::MakeDir("ESCAPE.TXT"), dos::kAccessDenied);
  EXPECT_EQ(testing_support::ReadFile(tmp_ / "SECRET.TXT"), "outside");
  EXPECT_EQ(Slurp("SUB\\UP\\INSIDE.TXT"), "inside");
  EXPECT_EQ(dos::ChangeDir("..\\..\\.."), 0);
  EXPECT_EQ(CurrentDir(0), "");
}

TEST_F(DosTest, FixedDriveFiguresComeFromTheHostCappedAt2GiB) {
  struct statvfs vfs;
  ASSERT_EQ(statvfs(C().c_str(), &vfs), 0);
  int64_t free_bytes = static_cast<int64_t>(vfs.f_bavail) * vfs.f_frsize;
  int64_t total = static_cast<int64_t>(vfs.f_blocks) * vfs.f_frsize;
  // Free space moves as others write; compare within a margin, and the cap exactly.
  int64_t got = dos::DiskFree(3);
  EXPECT_GE(got, 0);
  const int64_t kCap = 2147483647, kMargin = 1 << 28;
  if (free_bytes > kCap + kMargin) {
    EXPECT_EQ(got, kCap);
  } else if (free_bytes < kCap - kMargin) {
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(free_bytes), kMargin);
  }
  EXPECT_EQ(dos::DiskSize(0), std::min<int64_t>(total, 2147483647));
  EXPECT_EQ(dos::DiskFree(4), -1);  // no drive D
  EXPECT_EQ(dos::DiskSize(27), -1);
}

TEST_F(DosTest, MediumFiguresAbove2GiBAreCappedNotWrapped) {
  fs::create_directories(tmp_ / "big");
  Put(tmp_ / "big/DATA.DAT", std::string(5000, 'd'));  // two 4096-byte clusters
  struct Case {
    const char* size;
    int32_t total, free_bytes;
  } cases[] = {
      // 5,000,000,000 would wrap to 705,032,704 in 32 bits.
      {"5000000000", 2147483647, 2147483647},
      {"4294967296", 2147483647, 2147483647},  // wraps to 0
      // Just above the cap: the total is capped, the free bytes (below it) are exact.
      {"2147487744", 2147483647, 2147487744 - 2 * 4096},
  };
  for (const Case& c : cases) {
    UseDrives(
        "C=" + C().string() + ";B=" + (tmp_ / "big").string() + ",size=" + c.size + ",cluster=4096",
        C());
    EXPECT_EQ(dos::DiskSize(2), c.total) << c.size;
    EXPECT_EQ(dos::DiskFree(2), c.free_bytes) << c.size;
  }
}

class MediaTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    fs::create_directories(tmp_ / "one");
    fs::create_directories(tmp_ / "two");
    UseDrives("C=" + C().string() + ";A=" + (tmp_ / "one").string() + "|" +
                  (tmp_ / "missing").string() + "|" + (tmp_ / "two").string() +
                  ",removable,size=10240,cluster=1024",
              C());
  }
};

TEST_F(MediaTest, MediumFreeBytesCountWholeClustersOfTheWholeTree) {
  EXPECT_EQ(dos::IoctlRemovable(1), 0);
  EXPECT_EQ(dos::DiskSize(1), 10240);
  EXPECT_EQ(dos::DiskFree(1), 10240);
  Put(tmp_ / "one/A.TXT", std::string(1, 'a'));         // 1 cluster
  Put(tmp_ / "one/SUB/B.TXT", std::string(1025, 'b'));  // 2 clusters
  Put(tmp_ / "one/SUB/EMPTY.TXT", "");                  // none
  EXPECT_EQ(dos::DiskFree(1), 10240 - 3 * 1024);
  EXPECT_EQ(dos::DiskSize(1), 10240);
}

TEST_F(MediaTest, WriteOnAFullMediumReportsTheShortCount) {
  Put(tmp_ / "one/OLD.DAT", std::string(3000, 'o'));  // 3 clusters
  dos::Handle h;
  ASSERT_EQ(dos::Create("A:\\TAVRO7.001", h), 0);
  std::string block(4096, 'x');
  uint32_t done = 0, total = 0;
  ASSERT_EQ(dos::Write(h, block.data(), 100, done), 0);  // takes a whole cluster
  total += done;
  EXPECT_EQ(dos::DiskFree(1), 10240 - 4 * 1024);
  ASSERT_EQ(dos::Write(h, block.data(), 4096, done), 0);
  total += done;
  EXPECT_EQ(done, 4096u);
  ASSERT_EQ(dos::Write(h, block.data(), 4096, done), 0);
  total += done;
  EXPECT_EQ(done, 7u * 1024 - 4196);  // up to the end of the medium's last cluster
  EXPECT_EQ(dos::DiskFree(1), 0);
  ASSERT_EQ(dos::Write(h, block.data(), 10, done), 0);
  EXPECT_EQ(done, 0u);
  // Rewriting inside the file needs no room.
  uint32_t pos;
  ASSERT_EQ(dos::Seek(h, 0, dos::kFromStart, pos), 0);
  ASSERT_EQ(dos::Write(h, block.data(), 1000, done), 0);
  EXPECT_EQ(done, 1000u);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_EQ(fs::file_size(tmp_ / "one/TAVRO7.001"), total);
}

// WriteAll turns the short count of a full medium into the disk write error.
TEST_F(MediaTest, WriteAllReportsAFullMediumAsAWriteError) {
  dos::Handle h;
  ASSERT_EQ(dos::Create("A:\\TAVRO7.001", h), 0);
  std::string block(8192, 'x');
  EXPECT_EQ(dos::WriteAll(h, block.data(), 8192), 0);
  EXPECT_EQ(dos::WriteAll(h, block.data(), 2048), 0);  // exactly the rest of the medium
  EXPECT_EQ(dos::WriteAll(h, block.data(), 1), dos::kDiskWriteError);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_EQ(fs::file_size(tmp_ / "one/TAVRO7.001"), 10240u);
  EXPECT_EQ(dos::WriteAll(h, block.data(), 1), dos::kInvalidHandle);  // errors pass through
}

TEST_F(MediaTest, SwapAndEjectChangeWhatTheDriveHolds) {
  Put(tmp_ / "one/FIRST.TXT", "1");
  Put(tmp_ / "two/SECOND.TXT", "2");
  EXPECT_EQ(Slurp("A:FIRST.TXT"), "1");
  dos::Handle h;
  // The second medium's directory does not exist: the drive is not ready.
  dos::SwapMedium('a');
  EXPECT_EQ(dos::DiskFree(1), -1);
  EXPECT_EQ(dos::DiskSize(1), -1);
  EXPECT_EQ(dos::Open("A:\\FIRST.TXT", dos::kOpenRead, h), dos::kDriveNotReady);
  EXPECT_EQ(dos::Create("A:\\NEW.TXT", h), dos::kDriveNotReady);
  dos::SearchRec rec;
  EXPECT_EQ(dos::FindFirst("A:\\*.*", 63, rec), dos::kNoMoreFiles);
  EXPECT_EQ(dos::IoctlRemovable(1), 0);  // still a removable drive
  dos::SwapMedium('A');
  EXPECT_EQ(Slurp("A:\\SECOND.TXT"), "2");
  EXPECT_EQ(dos::Open("A:\\FIRST.TXT", dos::kOpenRead, h), dos::kFileNotFound);
  dos::EjectMedium('A');
  EXPECT_EQ(dos::DiskFree(1), -1);
  EXPECT_EQ(dos::Open("A:\\SECOND.TXT", dos::kOpenRead, h), dos::kDriveNotReady);
  dos::SwapMedium('A');  // after the last medium the list starts over
  EXPECT_EQ(Slurp("A:\\FIRST.TXT"), "1");
  dos::SwapMedium('C');  // a fixed drive keeps its directory
  EXPECT_EQ(dos::DiskSize(3), dos::DiskSize(0));
  EXPECT_GT(dos::DiskSize(3), 0);
}

TEST_F(DosTest, EnvironmentVariablesAreReadAsSet) {
  setenv("TAVRO_TEST_VAR", "C:\\TEMP", 1);
  EXPECT_EQ(dos::GetEnv("TAVRO_TEST_VAR").value_or("unset"), "C:\\TEMP");
  unsetenv("TAVRO_TEST_VAR");
  EXPECT_FALSE(dos::GetEnv("TAVRO_TEST_VAR").has_value());
}

}  // namespace
}  // namespace dos_test
