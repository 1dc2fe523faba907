// A backup that cannot be whole never ends as one that was made: a full ARCHIV drive, a
// semaphore that cannot be made, backup numbers that would share an archive, and copies that
// do not read back as written; and what ARCHIV holds from before cannot make it too large.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/backup/zaloha_support.h"

namespace {

using namespace zaloha_test;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::WriteFile;

// Poorly packable bytes, so that sizes stay close to what is put in.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

bool StatusShows(const RunResult& r, const std::string& text) {
  for (const auto& s : r.screens)
    if (s.RowContains(25, text)) return true;
  return false;
}

bool AnyTemporary(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().rfind(".tavro-tmp-", 0) == 0) return true;
  return false;
}

// The packer meets a full disk in ARCHIV: the run ends with its write-failure code, the
// cut-off packed file is gone, nothing reaches the target and the data directory is as it
// was.
TEST(ZalohaIntegrity, FullArchivDriveEndsTheRun) {
  Drive drive;
  const std::string data = Noise(200000, 1), klient(173500, 'k');
  drive.Put("DATA.000", data, DosStamp(1997, 6, 15, 10, 20, 30));
  drive.Put("KLIENT.000", klient, DosStamp(1997, 6, 15, 10, 20, 32));
  fs::create_directory(drive.root / "OUT");
  // Room for the staged copy of DATA.000 but not for its packed file as well.
  RunResult r = Zaloha(drive, {"1.02", "8", "A", "N", "N", "D", "\\"}, "<Enter>",
                       ",size=575488;D=" + (drive.root / "OUT").string());
  EXPECT_EQ(r.exit_code, 54) << r.err << r.out;
  EXPECT_TRUE(StatusShows(r, "Zaloha se nepodarila - soubor DATA.000 nelze zhustit"));
  EXPECT_EQ(r.out.find("Hotovo"), std::string::npos);
  EXPECT_TRUE(FileNames(drive.root / "OUT").empty());
  EXPECT_FALSE(fs::exists(drive.archiv / "DATA.00_"));
  EXPECT_EQ(FileNames(drive.data), (std::vector<std::string>{"DATA.000", "KLIENT.000"}));
  EXPECT_EQ(ReadFile(drive.data / "DATA.000"), data);
  EXPECT_EQ(ReadFile(drive.data / "KLIENT.000"), klient);
  EXPECT_FALSE(fs::exists(drive.archiv / "BUSY.!!!"));
}

// Only a semaphore that another run holds means "another computer is backing up"; any other
// reason it cannot be made stops the run with a code of its own, so a stuck semaphore never
// passes for a string of successful backups.
TEST(ZalohaIntegrity, SemaphoreThatCannotBeMade) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& busy);
  } cases[] = {
      {"a directory of that name", [](const fs::path& busy) { fs::create_directory(busy); }},
      {"read-only",
       [](const fs::path& busy) {
         WriteFile(busy, "");
         SetDosAttributes(busy, 0x01);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drive drive;
    drive.Put("DATA.000", "data", DosStamp(1997, 1, 2, 3, 4, 6));
    fs::create_directory(drive.archiv);
    c.make(drive.archiv / "BUSY.!!!");
    RunResult r = Zaloha(drive, kToDirectory, "<Enter>");
    EXPECT_EQ(r.exit_code, 59) << r.err << r.out;
    EXPECT_TRUE(StatusShows(r, "Nelze zalohovat - semafor ARCHIV\\BUSY.!!! nelze vytvorit"));
    EXPECT_NE(r.out.find("chyba 5"), std::string::npos) << r.out;
    EXPECT_TRUE(FileNames(drive.target).empty());
    EXPECT_TRUE(fs::exists(drive.archiv / "BUSY.!!!"));  // left for the user to look at
  }
}

// The record's size field and the SIZE key are 32-bit signed numbers, and the archive is
// measured entry by entry before a byte of it leaves ARCHIV (the rule itself:
// ZalohaRules.EntriesThatStillFitTheSizeFields). Only this run's packed files count: a
// leftover over 2 GiB in ARCHIV (sparse, so it costs no disk) neither goes in nor stops the
// backup, and is still there afterwards.
TEST(ZalohaIntegrity, LeftoverTooLargeForTheSizeFieldsStaysOut) {
  Drive drive;
  drive.Put("DATA.000", "data", DosStamp(1997, 1, 2, 3, 4, 6));
  WriteFile(drive.target / "TAVRO7.ZAL", "the last good backup");
  fs::create_directory(drive.archiv);
  constexpr int64_t kBig = (int64_t{1} << 31) + 4096;
  WriteFile(drive.archiv / "BIG.00_", "");
  fs::resize_file(drive.archiv / "BIG.00_", kBig);
  RunResult r = Zaloha(drive, kToDirectory, "<Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_FALSE(StatusShows(r, "Zaloha se nepodarila - archiv by byl vetsi nez 2 GB"));
  EXPECT_NE(r.out.find("Vynechavam soubor BIG.00_ - neni z teto zalohy\n"), std::string::npos)
      << r.out;
  Archive archive = ParseArchive(ReadFile(drive.target / "TAVRO7.ZAL"));
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.entries.size(), 1u);
  EXPECT_EQ(archive.entries[0].name(), "DATA.00_");
  EXPECT_EQ(fs::file_size(drive.archiv / "BIG.00_"), static_cast<uintmax_t>(kBig));
  EXPECT_FALSE(AnyTemporary(drive.root));
  EXPECT_EQ(ReadFile(drive.data / "DATA.000"), "data");
}

// Archive names are 8.3: a number that would be cut (or hold a path) is refused, so two
// numbers never share one archive.
struct Number {
  const char* name;
  std::string number;
  int exit_code;
};
void PrintTo(const Number& c, std::ostream* os) {
  *os << c.name;
}

class ZalohaNumbers : public ::testing::TestWithParam<Number> {};

TEST_P(ZalohaNumbers, BackupNumbersThatDoNotMakeANameOfTheirOwn) {
  const Number& c = GetParam();
  Drive drive;
  drive.Put("DATA.000", "data", DosStamp(1997, 1, 2, 3, 4, 6));
  RunResult r = Zaloha(drive, {"1.02", c.number, "D", "N", "N", "C", "\\ZALOHY\\"}, "<Enter>");
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err << r.out;
  if (c.exit_code == 0) {
    EXPECT_EQ(FileNames(drive.target),
              (std::vector<std::string>{"TAVRO" + c.number + ".SUM", "TAVRO" + c.number + ".ZAL"}));
  } else {
    EXPECT_TRUE(StatusShows(r, "Nevim, co a jak mam zalohovat"));
    EXPECT_TRUE(FileNames(drive.target).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(ZalohaIntegrity, ZalohaNumbers,
                         ::testing::Values(Number{"three_digits", "123", 0},
                                           Number{"four_digits", "1239", 1},
                                           Number{"eight_digits", "12345678", 1},
                                           Number{"a_path", "..\\7", 1},
                                           Number{"a_wildcard", "7*", 1}, Number{"none", "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A target directory that is ARCHIV through a link is ARCHIV: the archive stays where it is,
// instead of being copied over itself and then deleted.
TEST(ZalohaIntegrity, TargetThatIsArchivThroughALinkKeepsTheArchive) {
  Drive drive;
  drive.Put("DATA.000", Noise(5000, 3), DosStamp(1997, 1, 2, 3, 4, 6));
  fs::create_directory(drive.archiv);
  fs::remove(drive.target);
  fs::create_directory_symlink(drive.archiv, drive.target);
  RunResult r = Zaloha(drive, kToDirectory, "<Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  Archive archive = ParseArchive(ReadFile(drive.archiv / "TAVRO7.ZAL"));
  EXPECT_TRUE(archive.ok);
  ASSERT_EQ(archive.entries.size(), 1u);
  EXPECT_EQ(archive.entries[0].name(), "DATA.00_");
}

// Every write to the target drive in turn is spoilt or cut short: the copy is read back
// from the medium, a copy that differs is removed and the run ends with its code, the
// archive stays in ARCHIV and the backup that stood in the target stays whole. Only a run
// that meets no fault ends well.
// A copy whose every write in turn meets a fault, and the ending that gives.
struct SpoiltCopy {
  const char* name;
  std::vector<std::string> args;
  std::string keys, fault, message;
  int exit_code;
  std::string sums_message;  // the message when the fault strikes the checksum file's copy
};
void PrintTo(const SpoiltCopy& c, std::ostream* os) {
  *os << c.name;
}

class ZalohaReadBack : public ::testing::TestWithParam<SpoiltCopy> {};

TEST_P(ZalohaReadBack, CopiesAreReadBackBeforeTheArchiveIsDeleted) {
  const SpoiltCopy& c = GetParam();
  Drive drive;
  drive.Put("DATA.000", Noise(70000, 2), DosStamp(1997, 6, 15, 10, 20, 30));
  drive.Put("KLIENT.000", "klient", DosStamp(1997, 6, 15, 10, 20, 32));
  const fs::path target = drive.root / "D";
  // The directory copy goes to drive D; the media are M1 to M3 of drive A.
  const bool to_media = c.args[4] == "A";
  const char letter = to_media ? 'A' : 'D';
  const std::string drives =
      to_media ? ";A=" + (drive.root / "M1").string() + "|" + (drive.root / "M2").string() + "|" +
                     (drive.root / "M3").string() + ",removable,size=40960,cluster=512"
               : ";D=" + target.string();
  bool met_no_fault = false;
  for (int n = 1; n <= 200 && !met_no_fault; ++n) {
    SCOPED_TRACE("fault " + std::to_string(n));
    fs::remove_all(drive.archiv);
    for (const char* m : {"D", "M1", "M2", "M3"}) {
      fs::remove_all(drive.root / m);
      fs::create_directory(drive.root / m);
    }
    WriteFile(target / "TAVRO7.ZAL", "the last good backup");
    const std::string fault = c.fault + ":" + std::to_string(n) + "@" + letter;
    RunResult r = Zaloha(drive, c.args, c.keys, drives, {{"DOS_FAULT", fault}});
    met_no_fault = r.err.find("DOS_FAULT: struck") == std::string::npos;
    if (met_no_fault) {
      EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
      EXPECT_GT(n, 1);
      break;
    }
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err << r.out;
    EXPECT_TRUE(StatusShows(r, c.message) || r.err.find(c.message) != std::string::npos ||
                StatusShows(r, c.sums_message))
        << r.err;
    EXPECT_TRUE(ParseArchive(ReadFile(drive.archiv / "TAVRO7.ZAL")).ok);
    EXPECT_EQ(ReadFile(target / "TAVRO7.ZAL"), "the last good backup");
    EXPECT_FALSE(AnyTemporary(drive.root));
    if (to_media) {
      // Parts before the failing one were read back whole; the failing one is removed. When
      // the checksum file after the last part failed, every part stands, and no checksum file.
      std::size_t parts = 0;
      for (const char* m : {"M1", "M2", "M3"}) {
        parts += FileNames(drive.root / m).size();
        EXPECT_FALSE(fs::exists(drive.root / m / "TAVRO7.SUM")) << m;
      }
      EXPECT_LE(parts, StatusShows(r, c.sums_message) ? 3u : 2u);
    }
  }
  EXPECT_TRUE(met_no_fault);
}

INSTANTIATE_TEST_SUITE_P(
    ZalohaIntegrity, ZalohaReadBack,
    ::testing::Values(SpoiltCopy{"directory_copy_a_spoilt_write",
                                 {"1.02", "7", "D", "N", "N", "D", "\\"},
                                 "<Enter>",
                                 "corrupt",
                                 "Zaloha se nepodarila - kopie archivu nesouhlasi",
                                 61,
                                 "Zaloha se nepodarila - kopie kontrolnich souctu nesouhlasi"},
                      SpoiltCopy{"directory_copy_a_short_write",
                                 {"1.02", "7", "D", "N", "N", "D", "\\"},
                                 "<Enter>",
                                 "write",
                                 "Runtime error 101",
                                 101,
                                 "Runtime error 101"},
                      SpoiltCopy{"directory_copy_a_failed_read_back",
                                 {"1.02", "7", "D", "N", "N", "D", "\\"},
                                 "<Enter>",
                                 "read",
                                 "Zaloha se nepodarila - kopii archivu nelze precist",
                                 61,
                                 "Zaloha se nepodarila - kopii kontrolnich souctu nelze precist"},
                      SpoiltCopy{"media_a_spoilt_write",
                                 {"1.02", "7", "D", "N", "A", "A", ""},
                                 "<Enter><swap A><Enter><swap A><Enter>",
                                 "corrupt",
                                 "Zaloha se nepodarila - kopie archivu nesouhlasi",
                                 61,
                                 "Zaloha se nepodarila - kopie kontrolnich souctu nesouhlasi"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
