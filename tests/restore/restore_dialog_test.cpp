// Choosing the archive in the file dialog by keys, as the restore run opens it: four pushed
// Tabs put the focus in the file list, Enter (or OK) takes the highlighted file, the
// directory list enters a directory, the drive list changes the drive, Cancel takes none.
// Each archive restores a text of its own, so the data directory tells which one was taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;

std::string ArchiveOf(const std::string& text) {
  return Archive(Descriptor("1.02"), {Packed("KLIENT.00_", text)});
}

TEST(RestoreDialog, KeysChooseTheArchive) {
  struct Case {
    const char* what;
    std::vector<std::string> archives;  // below the drive's root; each restores its own path
    std::string keys;                   // in the file dialog
    std::string restored;               // the archive taken; "" none
  } cases[] = {
      {"Enter takes the first file",
       {"DATA/TAVRO1.ZAL", "DATA/TAVRO2.ZAL"},
       "<Enter>",
       "DATA/TAVRO1.ZAL"},
      {"the focus starts in the file list",
       {"DATA/TAVRO1.ZAL", "DATA/TAVRO2.ZAL"},
       "<Down><Enter>",
       "DATA/TAVRO2.ZAL"},
      {"OK takes the highlighted file",
       {"DATA/TAVRO1.ZAL", "DATA/TAVRO2.ZAL"},
       "<Down><Tab><Enter>",
       "DATA/TAVRO2.ZAL"},
      {"whole archives are listed before first parts",
       {"DATA/TAVRO1.001", "DATA/TAVRO2.ZAL"},
       "<Enter>",
       "DATA/TAVRO2.ZAL"},
      {"into a subdirectory",
       {"DATA/OLD/TAVRO4.ZAL"},
       "<S-Tab><Down><Enter><Tab><Enter>",
       "DATA/OLD/TAVRO4.ZAL"},
      {"the drive list changes the drive",
       {"DATA/TAVRO1.ZAL", "D/TAVRO3.ZAL"},
       "<S-Tab><S-Tab><Down><Tab><Tab><Enter>",
       "D/TAVRO3.ZAL"},
      {"Cancel", {"DATA/TAVRO1.ZAL"}, "<Tab><Tab><Enter>" + kDismiss, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataDrive drive("DATA");
    drive.Put("KLIENT.000", "installed");
    fs::create_directories(drive.root() / "D");
    for (const std::string& a : c.archives) {
      fs::create_directories((drive.root() / a).parent_path());
      testing_support::WriteFile(drive.root() / a, ArchiveOf(a));
    }
    RunResult r = Obnov(drive, kConfirm + c.keys, {}, ";D=" + (drive.root() / "D").string());
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_EQ(drive.Get("KLIENT.000"), c.restored.empty() ? "installed" : c.restored);
  }
}

}  // namespace
