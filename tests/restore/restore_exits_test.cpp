// Every way the restore run ends with an exit code of its own, each provoked once through the
// real OBNOV.EXE: the code, the message the user saw, and the installed data left alone.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;

// The first part of a backup spread over media: its SIZE key counts more bytes than it holds.
std::string FirstPart() {
  return Archive(Descriptor("1.02", "D", ";SIZE=5000"), {Packed("KLIENT.00_", "restored")});
}

// The file dialog, from its file list: back to the drive list, up to drive A, then on to A's
// file list (a drive change moves the focus to the directory list), and its first file.
const std::string kPickOnA = "<S-Tab><S-Tab><Up><Tab><Tab><Enter>";
// The same for drive D, below drive C in the list.
const std::string kPickOnD = "<S-Tab><S-Tab><Down><Tab><Tab><Enter>";

// A directory instead of a file, and a file that the host holds while the run lasts.
const std::string kDir = "<dir>";
const std::string kHeld = "<held>";

// A whole archive of one member.
std::string OneMember() {
  return Archive(Descriptor("1.02"), {Packed("KLIENT.00_", "restored")});
}

struct Ending {
  const char* name;
  // Below the drive's root; kDir makes a directory, kHeld in front holds the file.
  std::map<std::string, std::string> files;
  std::string keys;
  int exit_code;
  std::string shown;   // on a screen of the run
  std::string logged;  // a console line
  std::vector<std::string> args = {};
  bool media = false;      // drive A, removable, with the media M1 and M2
  std::string fault = "";  // DOS_FAULT of the run; drive D, fixed, is the directory D
};
// A failure names the ending, not a dump of its bytes.
void PrintTo(const Ending& c, std::ostream* os) {
  *os << c.name;
}

std::vector<Ending> Endings() {
  return {
      {"declined_at_the_first_question", {{"DATA/TAVRO1.ZAL", OneMember()}}, "<Enter>", 0, "", ""},
      {"no_file_chosen",
       {{"DATA/TAVRO1.ZAL", OneMember()}},
       kConfirm + "<Esc>" + kDismiss,
       0,
       "Akce byla prerusena uzivatelem (nebyl vybran soubor)",
       "... preruseno, neni soubor"},
      {"shorter_than_a_descriptor_block",
       {{"DATA/TAVRO1.ZAL", Archive(Descriptor("1.02"), {}).substr(0, 255)}},
       kConfirm + kPickFirst + kDismiss,
       51,
       "Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (1)",
       "Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (1)"},
      {"not_the_application_s_backup",
       {{"DATA/TAVRO1.ZAL", Archive("X" + Descriptor("1.02"), {})}},
       kConfirm + kPickFirst + kDismiss,
       52,
       "Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (2)",
       "Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (2)"},
      {"a_part_missing_from_a_fixed_disk",
       {{"DATA/TAVRO1.001", FirstPart()}},
       kConfirm + kPickFirst + kDismiss,
       53,
       "Soubory se zalohou nejsou vsechny v jednom adresari,",
       "cast 1. Je potreba nacist 5000 bytu- po teto casti zbyva " +
           std::to_string(5000 - (FirstPart().size() - 256)) + " bytu"},
      {"Esc_at_the_medium_prompt",
       {{"M1/TAVRO1.001", FirstPart()}},
       kConfirm + kPickOnA + "<Esc>",
       53,
       "",
       "Vloz disk obsahujici soubor TAVRO1.002 a stlac klavesu",
       {},
       true},
      {"Esc_at_the_prompt_for_a_drive_without_its_medium",
       {{"M1/TAVRO1.001", FirstPart()}},
       kConfirm + kPickOnA + "<eject A><Enter><Esc>",
       53,
       "",
       "Neni vlozen disk v mechanice ! Vloz disk se souborem TAVRO1.002 a stlac klavesu",
       {},
       true},
      {"shorter_than_its_SIZE_key_and_no_first_part",
       {{"DATA/TAVRO1.ZAL", Archive(Descriptor("1.02", "D", ";SIZE=1000"), {})}},
       kConfirm + kPickFirst + kDismiss,
       54,
       "velikost souboru nesouhlasi,ma byt 1000 je 256",
       "velikost souboru nesouhlasi,ma byt 1000 je 256"},
      {"a_version_question_declined",
       {{"DATA/TAVRO1.ZAL", Archive(Descriptor("1.100,1.200"), {})},
        {"DATA/UPGRADE.000", UpgradeFile(1230, 1450)}},
       kConfirm + kPickFirst + "n",
       55,
       "Obnovena data budou mit starsi verzi dat nez je aktualni",
       ""},
      {"the_application_holds_tavro_rdb",
       {{"DATA/TAVRO1.ZAL", OneMember()}, {"DATA/TAVRO.RDB", kHeld + "tables"}},
       kConfirm + kPickFirst + kDismiss,
       56,
       "Nejprve ukoncete program TAVRO.RDB ! Obnova nebude pokracovat-kod 150",
       "Nejprve ukoncete program TAVRO.RDB ! Obnova nebude pokracovat-kod 150"},
      {"strict_mode_other_minimum_version",
       {{"DATA/TAVRO1.ZAL", Archive(Descriptor("1.230,1.450"), {})}},
       kConfirm + kPickFirst + kDismiss,
       57,
       "Data ze zalohy jsou ve verzi 1.230,1.450",
       "",
       {"STRICT"}},
      {"the_archive_ends_inside_a_member",
       {{"DATA/TAVRO1.ZAL", OneMember().substr(0, OneMember().size() - 1)}},
       kConfirm + kPickFirst + kDismiss,
       62,
       "Zaloha je neuplna nebo poskozena, data nebyla obnovena",
       "Zaloha je neuplna nebo poskozena, data nebyla obnovena"},
      {"UPGRADE_000_held",
       {{"DATA/TAVRO1.ZAL", OneMember()}, {"DATA/UPGRADE.000", kHeld + UpgradeFile(1230, 1450)}},
       kConfirm + kPickFirst + "<Enter>",
       93,
       "soubor Upgrade.000 je blokovan, asi bezi program TAVRO.RDB",
       ""},
      {"UPGRADE_000_with_two_records",
       {{"DATA/TAVRO1.ZAL", OneMember()}, {"DATA/UPGRADE.000", UpgradeFile(1230, 1450, 2)}},
       kConfirm + kPickFirst + "<Enter>",
       99,
       "(2) soubor Upgrade.000 je poskozen",
       ""},
      {"the_fixed_disk_holding_the_next_part_is_not_ready",
       {{"D/TAVRO1.001", FirstPart()}, {"D/TAVRO1.002", FirstPart()}},
       kConfirm + kPickOnD + kDismiss,
       152,
       "Disk neni pripraven !",
       "Disk neni pripraven !",
       {},
       false,
       "notready:2@D"},
      {"the_next_part_cannot_be_opened",
       {{"DATA/TAVRO1.001", FirstPart()}, {"DATA/TAVRO1.002", kDir}},
       kConfirm + kPickFirst + kDismiss,
       5,
       "Doslo k chybe c.5, obnova nemuze pokracovat",
       "Doslo k chybe c.5, obnova nemuze pokracovat"},
  };
}

class RestoreExits : public ::testing::TestWithParam<Ending> {};

TEST_P(RestoreExits, EndsWithItsCodeAndLeavesTheInstalledDataAlone) {
  const Ending& c = GetParam();
  DataDrive drive("DATA");
  drive.Put("KLIENT.000", "installed");
  std::vector<std::unique_ptr<Held>> held;
  for (const auto& [path, bytes] : c.files) {
    const fs::path file = drive.root() / path;
    if (bytes == kDir) {
      fs::create_directories(file);
      continue;
    }
    fs::create_directories(file.parent_path());
    const bool hold = bytes.rfind(kHeld, 0) == 0;
    testing_support::WriteFile(file, hold ? bytes.substr(kHeld.size()) : bytes);
    if (hold) held.push_back(std::make_unique<Held>(file));
  }
  const std::string media =
      ";A=" + (drive.root() / "M1").string() + "|" + (drive.root() / "M2").string() + ",removable";

  std::map<std::string, std::string> env;
  if (!c.fault.empty()) env["DOS_FAULT"] = c.fault;
  const std::string fixed_d = c.fault.empty() ? "" : ";D=" + (drive.root() / "D").string();
  RunResult r = Obnov(drive, c.keys, c.args, c.media ? media : fixed_d, env);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err << r.out;
  if (!c.fault.empty()) {
    EXPECT_NE(r.err.find("DOS_FAULT: struck"), std::string::npos) << r.err;
  }
  if (!c.shown.empty()) {
    EXPECT_TRUE(Shown(r, c.shown)) << c.shown << "\n" << r.out;
  }
  if (!c.logged.empty()) {
    EXPECT_TRUE(Logged(r, c.logged)) << c.logged << "\n" << r.out;
  }
  EXPECT_EQ(drive.Get("KLIENT.000"), "installed");
  EXPECT_FALSE(fs::exists(drive / "KLIENT.00_"));
}

INSTANTIATE_TEST_SUITE_P(Run, RestoreExits, ::testing::ValuesIn(Endings()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
