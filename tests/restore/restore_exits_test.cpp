// Every way the restore run ends with an exit code of its own, each provoked once through the
// real OBNOV.EXE: the code, the message the user saw, and the installed data left alone.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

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

TEST(RestoreExits, EachEndingOfTheRun) {
  const std::string kDir = "<dir>";
  const std::string kHeld = "<held>";  // the file is held by the host while the run lasts
  const std::string truncated = Archive(Descriptor("1.02"), {Packed("KLIENT.00_", "restored")});
  struct Case {
    const char* what;
    // Below the drive's root; kDir makes a directory, kHeld in front holds the file.
    std::map<std::string, std::string> files;
    std::string keys;
    int exit_code;
    std::string shown;   // on a screen of the run
    std::string logged;  // a console line
    std::vector<std::string> args = {};
    bool media = false;      // drive A, removable, with the media M1 and M2
    std::string fault = "";  // DOS_FAULT of the run; drive D, fixed, is the directory D
  } cases[] = {
      {"declined at the first question", {{"DATA/TAVRO1.ZAL", truncated}}, "<Enter>", 0, "", ""},
      {"no file chosen",
       {{"DATA/TAVRO1.ZAL", truncated}},
       kConfirm + "<Esc>" + kDismiss,
       0,
       "Akce byla prerusena uzivatelem (nebyl vybran soubor)",
       "... preruseno, neni soubor"},
      {"shorter than a descriptor block",
       {{"DATA/TAVRO1.ZAL", Archive(Descriptor("1.02"), {}).substr(0, 255)}},
       kConfirm + kPickFirst + kDismiss,
       51,
       "Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (1)",
       "Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (1)"},
      {"not the application's backup",
       {{"DATA/TAVRO1.ZAL", Archive("X" + Descriptor("1.02"), {})}},
       kConfirm + kPickFirst + kDismiss,
       52,
       "Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (2)",
       "Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (2)"},
      {"a part missing from a fixed disk",
       {{"DATA/TAVRO1.001", FirstPart()}},
       kConfirm + kPickFirst + kDismiss,
       53,
       "Soubory se zalohou nejsou vsechny v jednom adresari,",
       "cast 1. Je potreba nacist 5000 bytu- po teto casti zbyva " +
           std::to_string(5000 - (FirstPart().size() - 256)) + " bytu"},
      {"Esc at the medium prompt",
       {{"M1/TAVRO1.001", FirstPart()}},
       kConfirm + kPickOnA + "<Esc>",
       53,
       "",
       "Vloz disk obsahujici soubor TAVRO1.002 a stlac klavesu",
       {},
       true},
      {"Esc at the prompt for a drive without its medium",
       {{"M1/TAVRO1.001", FirstPart()}},
       kConfirm + kPickOnA + "<eject A><Enter><Esc>",
       53,
       "",
       "Neni vlozen disk v mechanice ! Vloz disk se souborem TAVRO1.002 a stlac klavesu",
       {},
       true},
      {"shorter than its SIZE key and no first part",
       {{"DATA/TAVRO1.ZAL", Archive(Descriptor("1.02", "D", ";SIZE=1000"), {})}},
       kConfirm + kPickFirst + kDismiss,
       54,
       "velikost souboru nesouhlasi,ma byt 1000 je 256",
       "velikost souboru nesouhlasi,ma byt 1000 je 256"},
      {"a version question declined",
       {{"DATA/TAVRO1.ZAL", Archive(Descriptor("1.100,1.200"), {})},
        {"DATA/UPGRADE.000", UpgradeFile(1230, 1450)}},
       kConfirm + kPickFirst + "n",
       55,
       "Obnovena data budou mit starsi verzi dat nez je aktualni",
       ""},
      {"the application holds tavro.rdb",
       {{"DATA/TAVRO1.ZAL", truncated}, {"DATA/TAVRO.RDB", kHeld + "tables"}},
       kConfirm + kPickFirst + kDismiss,
       56,
       "Nejprve ukoncete program TAVRO.RDB ! Obnova nebude pokracovat-kod 150",
       "Nejprve ukoncete program TAVRO.RDB ! Obnova nebude pokracovat-kod 150"},
      {"strict mode, other minimum version",
       {{"DATA/TAVRO1.ZAL", Archive(Descriptor("1.230,1.450"), {})}},
       kConfirm + kPickFirst + kDismiss,
       57,
       "Data ze zalohy jsou ve verzi 1.230,1.450",
       "",
       {"STRICT"}},
      {"the archive ends inside a member",
       {{"DATA/TAVRO1.ZAL", truncated.substr(0, truncated.size() - 1)}},
       kConfirm + kPickFirst + kDismiss,
       62,
       "Zaloha je neuplna nebo poskozena, data nebyla obnovena",
       "Zaloha je neuplna nebo poskozena, data nebyla obnovena"},
      {"UPGRADE.000 held",
       {{"DATA/TAVRO1.ZAL", truncated}, {"DATA/UPGRADE.000", kHeld + UpgradeFile(1230, 1450)}},
       kConfirm + kPickFirst + "<Enter>",
       93,
       "soubor Upgrade.000 je blokovan, asi bezi program TAVRO.RDB",
       ""},
      {"UPGRADE.000 with two records",
       {{"DATA/TAVRO1.ZAL", truncated}, {"DATA/UPGRADE.000", UpgradeFile(1230, 1450, 2)}},
       kConfirm + kPickFirst + "<Enter>",
       99,
       "(2) soubor Upgrade.000 je poskozen",
       ""},
      {"the fixed disk holding the next part is not ready",
       {{"D/TAVRO1.001", FirstPart()}, {"D/TAVRO1.002", FirstPart()}},
       kConfirm + kPickOnD + kDismiss,
       152,
       "Disk neni pripraven !",
       "Disk neni pripraven !",
       {},
       false,
       "notready:2@D"},
      {"the next part cannot be opened",
       {{"DATA/TAVRO1.001", FirstPart()}, {"DATA/TAVRO1.002", kDir}},
       kConfirm + kPickFirst + kDismiss,
       5,
       "Doslo k chybe c.5, obnova nemuze pokracovat",
       "Doslo k chybe c.5, obnova nemuze pokracovat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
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
    const std::string media = ";A=" + (drive.root() / "M1").string() + "|" +
                              (drive.root() / "M2").string() + ",removable";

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
}

}  // namespace
