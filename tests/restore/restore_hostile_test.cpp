// Archives that are not what the backup writes: member names that could reach outside the
// data directory or over the archive itself, archives cut short or with a size field past
// their end, and a disk too small for an expanded file. Whatever the archive, nothing is
// written outside the data directory and no installed file is left cut off or replaced
// from an archive that was not read whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;
using testing_support::ReadFile;

// Every file below `top` whose name holds "EVIL", at any depth.
std::vector<std::string> Evil(const fs::path& top) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(top))
    if (e.path().filename().string().find("EVIL") != std::string::npos)
      found.push_back(e.path().string());
  return found;
}

TEST(RestoreHostile, NamesTheDataDirectoryCannotHoldCreateNothing) {
  Member long_field = Packed("ABCDEFGH.EVI", "evil");
  long_field.length_field = 40;
  struct Case {
    const char* what;
    Member member;
    std::string logged;  // the line of the skipped member
  } cases[] = {
      {"a drive", Packed("C:EVIL.00_", "evil"), "Soubor \"C:EVIL.00_\" preskocen - neplatne jmeno"},
      {"a directory part", Packed("..\\EVIL.00_", "evil"),
       "Soubor \"..\\EVIL.00_\" preskocen - neplatne jmeno"},
      {"a slash", Packed("/EVIL.00_", "evil"), "Soubor \"/EVIL.00_\" preskocen - neplatne jmeno"},
      {"dot dot", Packed("..", "evil"), "Soubor \"..\" preskocen - neplatne jmeno"},
      {"control bytes", Packed("EVIL\x01.00_", "evil"),
       "Soubor \"EVIL?.00_\" preskocen - neplatne jmeno"},
      {"12 bytes that are no DOS name", Packed("EVILEVILEVIL", "evil"),
       "Soubor \"EVILEVILEVIL\" preskocen - neplatne jmeno"},
      {"a name length past the field", long_field,
       "Soubor \"ABCDEFGH.EVI\" preskocen - neplatne jmeno"},
      {"the archive's own name", Packed("TAVRO1.ZAL", "evil"),
       "Soubor \"TAVRO1.ZAL\" preskocen - neplatne jmeno"},
      {"a plain name over an installed file", Packed("KLIENT.000", "evil"),
       "Soubor \"KLIENT.000\" preskocen - neplatne jmeno"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataDrive drive("DATA");
    drive.Put("KLIENT.000", "installed");
    const std::string archive =
        Archive(Descriptor("1.02"), {c.member, Packed("DATA.00_", "restored")});
    drive.Put("TAVRO1.ZAL", archive);
    RunResult r = Obnov(drive, kConfirm + kPickFirst);
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_TRUE(Logged(r, c.logged)) << r.out;
    // The member after it was read from the right place.
    EXPECT_EQ(drive.Get("DATA.000"), "restored");
    EXPECT_EQ(drive.Get("KLIENT.000"), "installed");
    EXPECT_EQ(drive.Get("TAVRO1.ZAL"), archive);
    EXPECT_EQ(Evil(drive.root().parent_path()), std::vector<std::string>{});
    const auto files = Files(drive.data());
    ASSERT_EQ(files.size(), 3u);
  }
}

TEST(RestoreHostile, AnArchiveCutShortInstallsNothing) {
  const std::string whole = Archive(
      Descriptor("1.02"), {Packed("KLIENT.00_", "restored"), Packed("DATA.00_", "restored too")});
  Member too_long = Packed("DATA.00_", "restored too");
  too_long.size_field = 100000;
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"inside the last member", whole.substr(0, whole.size() - 1)},
      {"inside the last record",
       Archive(Descriptor("1.02"), {Packed("KLIENT.00_", "restored")}) + std::string(20, '\0')},
      {"a size field past the end",
       Archive(Descriptor("1.02"), {Packed("KLIENT.00_", "restored"), too_long})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataDrive drive("DATA");
    drive.Put("KLIENT.000", "installed");
    drive.Put("DATA.000", "installed too");
    drive.Put("OLD.00_", "a leftover");
    drive.Put("TAVRO1.ZAL", c.archive);
    RunResult r = Obnov(drive, kConfirm + kPickFirst + kDismiss);
    EXPECT_EQ(r.exit_code, 62) << r.err << r.out;
    EXPECT_TRUE(Shown(r, "Zaloha je neuplna nebo poskozena, data nebyla obnovena"));
    EXPECT_EQ(Files(drive.data()),
              (std::vector<std::pair<std::string, std::string>>{{"DATA.000", "installed too"},
                                                                {"KLIENT.000", "installed"},
                                                                {"TAVRO1.ZAL", c.archive}}));
  }
}

// The expanded file does not fit on the disk: the run ends with its message and 67 before
// any installed file is touched, and takes its staged files and its journal with it.
TEST(RestoreHostile, AFullDiskLeavesTheInstalledDataAsTheyWere) {
  DataDrive drive("DATA");
  drive.Put("KLIENT.000", "installed");
  drive.Put("DATA.000", "installed too");
  const std::string archive =
      Archive(Descriptor("1.02"),
              {Packed("DATA.00_", "restored"), Packed("KLIENT.00_", std::string(400000, 'k'))});
  drive.Put("TAVRO1.ZAL", archive);
  RunResult r = drive.Run(OBNOV_EXE, {"OBNOV"}, kConfirm + kPickFirst + kDismiss, ",size=262144");
  EXPECT_EQ(r.exit_code, 67) << r.err << r.out;
  EXPECT_TRUE(Shown(r, "Chyba 101 u souboru KLIENT.00_, data nebyla obnovena")) << r.out;
  EXPECT_EQ(
      Files(drive.data()),
      (std::vector<std::pair<std::string, std::string>>{
          {"DATA.000", "installed too"}, {"KLIENT.000", "installed"}, {"TAVRO1.ZAL", archive}}));
}

}  // namespace
