// A data directory backed up with the real TAVRO.EXE ZALOHA and restored with the real
// OBNOV.EXE into a second data directory, through the dialogues as a user walks them: once
// from a backup copied to a directory, once from one spread over three diskettes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/backup/zaloha_support.h"
#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

struct Original {
  const char* name;
  std::string bytes;
  uint8_t attributes;
};

TEST(RestoreRoundTrip, EveryFileComesBack) {
  std::mt19937 random(11);
  std::string noise(20000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const Original originals[] = {
      {"KLIENT.000", noise, 0x20},           {"DATA.T00", "tabulka", 0x20},
      {"NOTES.TXT", "poznamky\r\n", 0x20},   {"HIDDEN.DAT", "skryty", 0x22},
      {"RDONLY.000", "jen pro cteni", 0x21}, {"EMPTY.T00", "", 0x20},
  };
  // From the file list to the directory list, up to the root, into its last directory ZALOHY,
  // to its files.
  const std::string from_directory = "<S-Tab><Enter><End><Enter><Tab><Enter>";
  // Up from drive C to drive A in the drive list; each further part is asked for.
  const std::string from_media =
      "<S-Tab><S-Tab><Up><Tab><Tab><Enter><swap A><Enter><swap A><Enter>";
  struct Case {
    const char* what;
    std::vector<std::string> backup;  // ZALOHA's arguments after the word
    std::string backup_keys, restore_keys;
    std::string archive;  // where the archive the restore reads lies, below the drive's root
    std::vector<std::string> prompts;
  } cases[] = {
      {"from a directory",
       {"1.02", "7", "A", "N", "N", "C", "\\ZALOHY\\"},
       "",
       kConfirm + from_directory,
       "ZALOHY/TAVRO7.ZAL",
       {}},
      {"from three diskettes",
       {"1.02", "7", "A", "N", "A", "A", ""},
       "<Enter><swap A><Enter><swap A><Enter>",
       kConfirm + from_media,
       "DATA2/TAVRO7.ZAL",
       {"Vloz disk obsahujici soubor TAVRO7.002 a stlac klavesu",
        "Vloz disk obsahujici soubor TAVRO7.003 a stlac klavesu"}},
      // A key at the first prompt with the first diskette still in: the run says so and asks
      // again for the same part.
      {"from three diskettes, a key with the wrong one in",
       {"1.02", "7", "A", "N", "A", "A", ""},
       "<Enter><swap A><Enter><swap A><Enter>",
       kConfirm + "<S-Tab><S-Tab><Up><Tab><Tab><Enter><Enter><swap A><Enter><swap A><Enter>",
       "DATA2/TAVRO7.ZAL",
       {"Vloz disk obsahujici soubor TAVRO7.002 a stlac klavesu\n"
        "klavesa ESC ukonci obnovovani\n\nObnova pokracuje ...\n"
        "Na vlozenem disku soubor TAVRO7.002 neni\n"
        "Vloz disk obsahujici soubor TAVRO7.002 a stlac klavesu",
        "Vloz disk obsahujici soubor TAVRO7.003 a stlac klavesu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zaloha_test::Drive drive;
    uint32_t stamp = DosStamp(1997, 6, 15, 10, 20, 30);
    for (const Original& o : originals) {
      drive.Put(o.name, o.bytes, stamp += 2);
      if (o.attributes != 0x20) zaloha_test::SetDosAttributes(drive.data / o.name, o.attributes);
    }
    fs::create_directories(drive.data / "SUB");
    WriteFile(drive.data / "SUB" / "INNER.TXT", "not in the backup");
    const std::string media = ";A=" + (drive.root / "M1").string() + "|" +
                              (drive.root / "M2").string() + "|" + (drive.root / "M3").string() +
                              ",removable,size=8192,cluster=512";
    for (const char* m : {"M1", "M2", "M3"}) fs::create_directories(drive.root / m);
    RunResult backup = zaloha_test::Zaloha(drive, c.backup, c.backup_keys, media);
    ASSERT_EQ(backup.exit_code, 0) << backup.err << backup.out;

    // The second data directory holds an older state of its own.
    const fs::path second = drive.root / "DATA2";
    fs::create_directories(second);
    WriteFile(second / "KLIENT.000", "older");
    WriteFile(second / "OWN.TXT", "not in the backup");
    testing_support::RunOptions options = testing_support::ScriptedRun(second, c.restore_keys);
    options.env["DOS_DRIVES"] = drive.Drives(media);
    RunResult r = testing_support::RunTool(OBNOV_EXE, {"OBNOV"}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    // A prompt may be several lines in a row.
    for (const std::string& prompt : c.prompts)
      EXPECT_NE(r.out.find(prompt + "\n"), std::string::npos) << prompt << r.out;
    const bool wrong_medium_said = r.out.find("Na vlozenem disku") != std::string::npos;
    EXPECT_EQ(wrong_medium_said, std::string(c.what).find("wrong") != std::string::npos) << r.out;

    const zaloha_test::Archive archive =
        zaloha_test::ParseArchive(ReadFile(drive.root / c.archive));
    ASSERT_TRUE(archive.ok);
    ASSERT_EQ(archive.entries.size(), std::size(originals));
    for (const zaloha_test::Entry& entry : archive.entries) {
      std::string plain = entry.name();
      std::string original = plain;
      for (const Original& o : originals)
        if (std::string(o.name).substr(0, plain.size() - 1) == plain.substr(0, plain.size() - 1))
          original = o.name;
      SCOPED_TRACE(original);
      EXPECT_EQ(ReadFile(second / original), ReadFile(drive.data / original));
      EXPECT_EQ(zaloha_test::StampOf(second / original),
                zaloha_test::StampOf(drive.data / original));
      EXPECT_EQ(DosAttributes(second / original), entry.attributes());
    }
    EXPECT_EQ(ReadFile(second / "OWN.TXT"), "not in the backup");
    EXPECT_FALSE(fs::exists(second / "SUB"));
    for (const auto& [name, bytes] : Files(second)) EXPECT_NE(name.back(), '_') << name;
    // A joined archive stays in the data directory, the parts joined byte for byte.
    if (c.prompts.empty()) {
      EXPECT_FALSE(fs::exists(second / "TAVRO7.ZAL"));
    } else {
      EXPECT_EQ(ReadFile(second / "TAVRO7.ZAL"), ReadFile(drive.root / "M1" / "TAVRO7.001") +
                                                     ReadFile(drive.root / "M2" / "TAVRO7.002") +
                                                     ReadFile(drive.root / "M3" / "TAVRO7.003"));
    }
  }
}

}  // namespace
