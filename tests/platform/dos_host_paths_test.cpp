// From host paths to DOS paths: the fixed drive a host directory lies on, the deepest when
// several hold it, and its host names below the drive's directory; nothing for a directory no
// fixed drive holds or these services cannot reach there.
#include <optional>
#include <string>

#include "tests/platform/dos_fixture.h"

namespace dos_test {
namespace {

using Mapped = std::optional<std::string>;

class HostPathTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    fs::create_directories(C("Temp/Sub"));
    fs::create_directories(C("Nested/T"));
    fs::create_directories(C().string() + "2");
    fs::create_directories(tmp_ / "D" / "T");
    fs::create_directories(tmp_ / "A");
    fs::create_directories(tmp_ / "Outside");
    Put(C("file"), "x");
    // E lies inside C's host directory; A is removable.
    UseDrives(drive_.Drives(";D=" + (tmp_ / "D").string() + ";E=" + C("Nested").string() +
                            ";A=" + (tmp_ / "A").string() + ",removable"),
              C());
  }
};

TEST_F(HostPathTest, AHostDirectoryOnAFixedDriveHasItsDosPathThere) {
  fs::create_symlink(C("Temp"), tmp_ / "Outside" / "link");
  fs::create_symlink(tmp_ / "Outside", C("OUT"));
  const struct {
    const char* what;
    std::string host;
    Mapped expected;
  } cases[] = {
      {"the drive's own directory", C().string(), "C:\\"},
      {"the drive's own directory, with a final slash", C().string() + "/", "C:\\"},
      {"a directory below it, the host's case kept", C("Temp").string(), "C:\\Temp"},
      {"with a final slash", C("Temp").string() + "/", "C:\\Temp"},
      {"deeper, with dots on the way", C("Nested/../Temp/./Sub").string(), "C:\\Temp\\Sub"},
      {"on another drive", (tmp_ / "D" / "T").string(), "D:\\T"},
      {"the deepest drive that holds it", C("Nested/T").string(), "E:\\T"},
      {"the deeper drive's own directory", C("Nested").string(), "E:\\"},
      {"through a link outside every drive", (tmp_ / "Outside" / "link").string(), "C:\\Temp"},
      {"relative to the working directory", "Temp/Sub", "C:\\Temp\\Sub"},
      {"outside every drive", (tmp_ / "Outside").string(), std::nullopt},
      {"through a link of a drive that leads out of it", C("OUT").string(), std::nullopt},
      {"beside a drive's directory, under a longer name", C().string() + "2", std::nullopt},
      {"on a removable drive", (tmp_ / "A").string(), std::nullopt},
      {"missing", C("Missing").string(), std::nullopt},
      {"a file", C("file").string(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::DosPathOfHostDir(c.host), c.expected) << c.what;
}

TEST_F(HostPathTest, TheDrivesInForceAreTheOnesLookedAt) {
  const std::string dir = (tmp_ / "D" / "T").string();
  UseDrives(drive_.Drives(), C());
  EXPECT_EQ(dos::DosPathOfHostDir(dir), std::nullopt);
  UseDrives("F=" + (tmp_ / "D").string(), tmp_);
  EXPECT_EQ(dos::DosPathOfHostDir(dir), "F:\\T");
}

}  // namespace
}  // namespace dos_test
