// Links in the data directory: a link at an installed file's name, and a leftover packed file
// of an earlier restore that is a link, each to a read-only file elsewhere on the drive. The
// restore replaces or removes the names; the files they point to keep their bytes, their
// attributes and their time stamps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <ostream>
#include <string>

#include "tests/backup/zaloha_support.h"
#include "tests/restore/restore_support.h"
#include "tests/support/host_state.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;

using testing_support::HostState;
HostState StateOf(const fs::path& path) {
  return testing_support::HostStateOf(path);
}

TEST(RestoreLinks, TheFilesLinksPointToAreLeftAsTheyWere) {
  DataDrive drive("DATA");
  const fs::path keep = drive.root() / "KEEP";
  fs::create_directories(keep);
  for (const char* name : {"NOTE.TXT", "LEFT.000"}) {
    testing_support::WriteFile(keep / name, std::string("precious ") + name);
    ASSERT_EQ(setxattr((keep / name).c_str(), "user.DOSATTRIB", "0x27", 4, 0), 0);
    zaloha_test::SetStamp(keep / name, DosStamp(1995, 3, 4, 5, 6, 8));
    ASSERT_EQ(chmod((keep / name).c_str(), 0444), 0);
  }
  fs::create_symlink("../KEEP/NOTE.TXT", drive / "NOTE.TXT");  // an installed file's name
  fs::create_symlink("../KEEP/LEFT.000", drive / "LEFT.00_");  // left by an earlier restore
  drive.Put("TAVRO1.ZAL", Archive(Descriptor("1.02"), {Packed("NOTE.TX_", "from the backup")}));
  const HostState note = StateOf(keep / "NOTE.TXT"), left = StateOf(keep / "LEFT.000");

  const RunResult r = Obnov(drive, kConfirm + kPickFirst);
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_EQ(StateOf(keep / "NOTE.TXT"), note);
  EXPECT_EQ(StateOf(keep / "LEFT.000"), left);
  // The names themselves: the restored file in place of the link, the leftover gone.
  EXPECT_FALSE(fs::is_symlink(drive / "NOTE.TXT"));
  EXPECT_EQ(drive.Get("NOTE.TXT"), "from the backup");
  EXPECT_FALSE(fs::exists(fs::symlink_status(drive / "LEFT.00_")));
}

}  // namespace
