// The restore run against the checksum file beside the backup: every kind of damage, in the
// archive, its parts or the checksum file, and a write that reaches the disk changed, ends the
// run with its exit code and a message naming what differs, the installed data byte for byte
// as they were; a backup without the file restores as before, with one line saying so.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/checksum_file.h"
#include "tests/backup/zaloha_support.h"
#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;

// Bytes that do not pack.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// A backup of three members: what they expand to, the archive (as in ARCHIV: no SIZE key)
// and its records.
struct Backup {
  std::string text;  // the descriptor text
  std::vector<std::pair<std::string, std::string>> plain;
  std::vector<Member> members;
  std::string archive;
  // Where each member's record begins in the archive.
  std::vector<std::size_t> records;
};

Backup MakeBackup(unsigned seed, const std::string& text = Descriptor("1.02")) {
  Backup b;
  b.text = text;
  b.plain = {{"A.00_", Noise(3000, seed)},
             {"B.RD_", std::string(4000, static_cast<char>('a' + seed % 20)) + Noise(500, seed)},
             {"C.TX_", "a short text of backup " + std::to_string(seed) + "\r\n"}};
  std::size_t at = 256;
  for (const auto& [name, plain] : b.plain) {
    b.members.push_back(Packed(name, plain));
    b.records.push_back(at);
    at += 43 + b.members.back().bytes.size();
  }
  b.archive = Archive(text, b.members);
  return b;
}

// The parts of the backup spread over three media: the first one's descriptor with the SIZE
// key, cut after `first` and `second` bytes.
std::vector<std::string> PartsOf(const Backup& b, std::size_t first = 1500,
                                 std::size_t second = 3500) {
  const std::string spread =
      Archive(b.text + ";SIZE=" + std::to_string(b.archive.size() - 256), b.members);
  return {spread.substr(0, first), spread.substr(first, second - first), spread.substr(second)};
}

// The checksum file the backup tool writes for `b`, with its parts when it is spread.
std::string SumsOf(const Backup& b, const std::vector<std::string>& parts = {}) {
  checksum::Sums sums;
  sums.descriptor = b.text;
  sums.archive_size = static_cast<int64_t>(b.archive.size());
  sums.archive = checksum::HashOf(b.archive.data(), b.archive.size());
  for (const auto& [name, plain] : b.plain)
    sums.members.push_back(
        {name, static_cast<int64_t>(plain.size()), checksum::HashOf(plain.data(), plain.size())});
  for (std::size_t i = 0; i < parts.size(); ++i)
    sums.parts.push_back({"TAVRO1.00" + std::to_string(i + 1),
                          static_cast<int64_t>(parts[i].size()),
                          checksum::HashOf(parts[i].data(), parts[i].size())});
  return checksum::FileText(sums);
}

// The data directory's files as the restore found them, and as the backup makes them.
const std::map<std::string, std::string> kInstalled = {{"A.000", "installed A"},
                                                       {"B.RDB", "installed B"},
                                                       {"C.TXT", "installed C"},
                                                       {"MINE.DAT", "not in the backup"}};
std::map<std::string, std::string> Restored(const Backup& b) {
  std::map<std::string, std::string> files = kInstalled;
  files["A.000"] = b.plain[0].second;
  files["B.RDB"] = b.plain[1].second;
  files["C.TXT"] = b.plain[2].second;
  return files;
}

// The data directory's files but the backup's own (the archive, its checksum file, the
// joined archive of a spread backup).
std::map<std::string, std::string> DataFiles(const DataDrive& drive) {
  std::map<std::string, std::string> files;
  for (auto& [name, bytes] : Files(drive.data()))
    if (name.rfind("TAVRO1.", 0) != 0) files[name] = bytes;
  return files;
}

void Install(const DataDrive& drive) {
  for (const auto& [name, bytes] : kInstalled) drive.Put(name, bytes);
}

const std::string kDiffersLine =
    "Zaloha se lisi od kontrolniho souboru TAVRO1.SUM, data nebyla obnovena";
const std::string kUncheckedLine =
    "Kontrolni soubor TAVRO1.SUM nenalezen, obsah zalohy nelze zkontrolovat";

// ---- A whole archive in the data directory

struct Damage {
  const char* name;
  // Spoils the archive or the checksum file (or drops it: empty).
  std::function<void(const Backup& b, std::string& archive, std::string& sums)> spoil;
  int exit_code;
  std::string line;  // a console line of the run
};
void PrintTo(const Damage& c, std::ostream* os) {
  *os << c.name;
}

// A byte changed in the middle of member `i`'s packed bytes.
auto InMember(std::size_t i) {
  return [i](const Backup& b, std::string& archive, std::string&) {
    archive[b.records[i] + 43 + b.members[i].bytes.size() / 2] ^= 0x10;
  };
}

class WholeArchiveDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(WholeArchiveDamage, EndsWithItsCodeAndTheInstalledDataUntouched) {
  const Damage& c = GetParam();
  const Backup b = MakeBackup(1);
  std::string archive = b.archive, sums = SumsOf(b);
  c.spoil(b, archive, sums);
  DataDrive drive("DATA");
  Install(drive);
  drive.Put("TAVRO1.ZAL", archive);
  if (!sums.empty()) drive.Put("TAVRO1.SUM", sums);

  const RunResult r = Obnov(drive, kConfirm + kPickFirst + kDismiss);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err << r.out;
  EXPECT_TRUE(Logged(r, c.line)) << r.out;
  EXPECT_EQ(DataFiles(drive), c.exit_code == 0 ? Restored(b) : kInstalled);
  EXPECT_EQ(Logged(r, kUncheckedLine), sums.empty()) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Restore, WholeArchiveDamage,
    ::testing::Values(
        Damage{"sound", [](const Backup&, std::string&, std::string&) {}, 0,
               "Zapis obnovenych souboru..."},
        Damage{"no_checksum_file", [](const Backup&, std::string&, std::string& s) { s.clear(); },
               0, kUncheckedLine},
        Damage{"a_byte_of_member_1", InMember(0), 68, kDiffersLine},
        Damage{"a_byte_of_member_2", InMember(1), 68, kDiffersLine},
        Damage{"a_byte_of_member_3", InMember(2), 68, kDiffersLine},
        Damage{"a_byte_of_a_record_s_time_stamp",
               [](const Backup& b, std::string& a, std::string&) { a[b.records[1] + 23] ^= 0x01; },
               68, kDiffersLine},
        Damage{"a_byte_of_the_descriptor",
               [](const Backup&, std::string& a, std::string&) {
                 a.replace(a.find("CISLO=1"), 7, "CISLO=2");
               },
               69, "Popis zalohy neodpovida souboru TAVRO1.SUM, data nebyla obnovena"},
        Damage{"cut_at_a_member_boundary",
               [](const Backup& b, std::string& a, std::string&) { a.resize(b.records[2]); }, 68,
               kDiffersLine},
        Damage{"checksum_file_cut",
               [](const Backup&, std::string&, std::string& s) { s.resize(s.size() - 2); }, 69,
               "Kontrolni soubor TAVRO1.SUM je poskozen, data nebyla obnovena"},
        Damage{"checksum_file_a_hash_changed",
               [](const Backup&, std::string&, std::string& s) {
                 char& digit = s[s.find("member B.RD_") + 20];
                 digit = digit == '0' ? '1' : '0';
               },
               69, "Kontrolni soubor TAVRO1.SUM je poskozen, data nebyla obnovena"},
        Damage{"checksum_file_of_another_backup_of_that_number",
               [](const Backup&, std::string&, std::string& s) { s = SumsOf(MakeBackup(2)); }, 68,
               kDiffersLine},
        Damage{"checksum_file_of_another_backup_number",
               [](const Backup&, std::string&, std::string& s) {
                 s = SumsOf(MakeBackup(1, Descriptor("1.02", "A", ";X=1")));
               },
               69, "Popis zalohy neodpovida souboru TAVRO1.SUM, data nebyla obnovena"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A backup spread over three parts on a fixed disk D, the checksum file beside them

struct PartDamage {
  const char* name;
  // Spoils the parts (an empty one is missing) or the checksum file (empty: none).
  std::function<void(std::vector<std::string>& parts, std::string& sums)> spoil;
  int exit_code;
  std::string line;
};
void PrintTo(const PartDamage& c, std::ostream* os) {
  *os << c.name;
}

const std::string kPickOnD = "<S-Tab><S-Tab><Down><Tab><Tab><Enter>";

class SpreadDamage : public ::testing::TestWithParam<PartDamage> {};

TEST_P(SpreadDamage, EndsWithItsCodeAndTheInstalledDataUntouched) {
  const PartDamage& c = GetParam();
  const Backup b = MakeBackup(1);
  std::vector<std::string> parts = PartsOf(b);
  std::string sums = SumsOf(b, parts);
  c.spoil(parts, sums);
  DataDrive drive("DATA");
  Install(drive);
  const fs::path d = drive.root() / "D";
  fs::create_directories(d);
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (!parts[i].empty())
      testing_support::WriteFile(d / ("TAVRO1.00" + std::to_string(i + 1)), parts[i]);
  if (!sums.empty()) testing_support::WriteFile(d / "TAVRO1.SUM", sums);

  const RunResult r = Obnov(drive, kConfirm + kPickOnD + kDismiss, {}, ";D=" + d.string());
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err << r.out;
  EXPECT_TRUE(Logged(r, c.line)) << r.out;
  EXPECT_EQ(DataFiles(drive), c.exit_code == 0 ? Restored(b) : kInstalled);
}

INSTANTIATE_TEST_SUITE_P(
    Restore, SpreadDamage,
    ::testing::Values(
        PartDamage{"sound", [](std::vector<std::string>&, std::string&) {}, 0,
                   "Zapis obnovenych souboru..."},
        PartDamage{"no_checksum_file", [](std::vector<std::string>&, std::string& s) { s.clear(); },
                   0, kUncheckedLine},
        PartDamage{"a_byte_of_the_first_part",
                   [](std::vector<std::string>& p, std::string&) { p[0][1000] ^= 0x04; }, 68,
                   "Soubor TAVRO1.001 neni 1. cast teto zalohy (poskozen, nebo z jine zalohy)"},
        PartDamage{
            "part_2_of_another_backup",
            [](std::vector<std::string>& p, std::string&) { p[1] = PartsOf(MakeBackup(2))[1]; }, 68,
            "Soubor TAVRO1.002 neni 2. cast teto zalohy (poskozen, nebo z jine zalohy)"},
        PartDamage{"parts_2_and_3_swapped",
                   [](std::vector<std::string>& p, std::string&) { std::swap(p[1], p[2]); }, 68,
                   "Soubor TAVRO1.002 je 3. cast zalohy, ne 2. (spatne poradi casti)"},
        PartDamage{"part_3_missing",
                   [](std::vector<std::string>& p, std::string&) { p[2].clear(); }, 53,
                   "Soubory se zalohou nejsou vsechny v jednom adresari,"},
        PartDamage{"checksum_file_of_another_backup",
                   [](std::vector<std::string>&, std::string& s) {
                     const Backup other = MakeBackup(2);
                     s = SumsOf(other, PartsOf(other));
                   },
                   69, "Popis zalohy neodpovida souboru TAVRO1.SUM, data nebyla obnovena"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- On media: a medium 2 of another backup in the drive

// Drive A with diskettes M1 (part 1), M2 (a part 2 of another backup), M3 (the right part 2)
// and M4 (part 3 and the checksum file); `sums_first` puts the checksum file on M1 as well.
struct Media {
  DataDrive drive{"DATA"};
  Backup backup = MakeBackup(1);
  std::string drives;
  explicit Media(bool sums_first) {
    Install(drive);
    const std::vector<std::string> parts = PartsOf(backup);
    const std::string sums = SumsOf(backup, parts);
    const fs::path root = drive.root();
    auto put = [&](const char* medium, const std::string& name, const std::string& bytes) {
      fs::create_directories(root / medium);
      testing_support::WriteFile(root / medium / name, bytes);
    };
    put("M1", "TAVRO1.001", parts[0]);
    if (sums_first) put("M1", "TAVRO1.SUM", sums);
    put("M2", "TAVRO1.002", PartsOf(MakeBackup(2))[1]);
    put("M3", "TAVRO1.002", parts[1]);
    put("M4", "TAVRO1.003", parts[2]);
    put("M4", "TAVRO1.SUM", sums);
    drives = ";A=" + (root / "M1").string() + "|" + (root / "M2").string() + "|" +
             (root / "M3").string() + "|" + (root / "M4").string() + ",removable";
  }
};

const std::string kPickOnA = "<S-Tab><S-Tab><Up><Tab><Tab><Enter>";
const std::string kNextMedium = "<swap A><Enter>";

TEST(RestoreMedia, APartOfAnotherBackupIsNamedAndItsMediumAskedForAgain) {
  Media media(true);
  const RunResult r =
      Obnov(media.drive, kConfirm + kPickOnA + kNextMedium + kNextMedium + kNextMedium + kDismiss,
            {}, media.drives);
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_TRUE(
      Logged(r, "Soubor TAVRO1.002 neni 2. cast teto zalohy (poskozen, nebo z jine zalohy)"))
      << r.out;
  EXPECT_TRUE(Logged(r, "Vloz disk obsahujici soubor TAVRO1.002 a stlac klavesu")) << r.out;
  EXPECT_EQ(DataFiles(media.drive), Restored(media.backup));
}

TEST(RestoreMedia, APartOfAnotherBackupFoundByTheChecksumFileOfTheLastMediumEndsTheRun) {
  Media media(false);
  // Until the last medium is in, nothing tells that M2's part is not the backup's: the join
  // reads it, then the checksum file on M4 refuses it (M3 holds no part 3: asked again).
  const RunResult r =
      Obnov(media.drive, kConfirm + kPickOnA + kNextMedium + kNextMedium + kNextMedium + kDismiss,
            {}, media.drives);
  EXPECT_EQ(r.exit_code, 68) << r.err << r.out;
  EXPECT_TRUE(
      Logged(r, "Soubor TAVRO1.002 neni 2. cast teto zalohy (poskozen, nebo z jine zalohy)"))
      << r.out;
  EXPECT_EQ(DataFiles(media.drive), kInstalled);
}

// ---- Writes that reach the disk changed

// Every write of the run in turn is changed on its way to the disk: the run either installs
// the backup whole or ends with the installed data untouched; the staged files' read-back
// finds those the archive's checks cannot see.
void EveryCorruptWrite(const std::function<RunResult(const DataDrive&, const std::string&)>& run,
                       const std::function<void(const DataDrive&)>& prepare, const Backup& b) {
  int refused = 0;
  bool struck = true;
  for (int n = 1; struck && n < 400; ++n) {
    SCOPED_TRACE("corrupt:" + std::to_string(n));
    DataDrive drive("DATA");
    Install(drive);
    prepare(drive);
    const RunResult r = run(drive, "corrupt:" + std::to_string(n));
    struck = r.err.find("DOS_FAULT: struck") != std::string::npos;
    if (r.exit_code == 0)
      EXPECT_EQ(DataFiles(drive), Restored(b)) << r.out;
    else
      EXPECT_EQ(DataFiles(drive), kInstalled) << r.out;
    if (r.exit_code == 68) ++refused;
  }
  EXPECT_FALSE(struck) << "the run has more writes than the loop tries";
  EXPECT_GT(refused, 0);
}

TEST(RestoreCorruptWrite, ADirectoryRestoreInstallsTheBackupOrNothing) {
  const Backup b = MakeBackup(1);
  EveryCorruptWrite(
      [](const DataDrive& drive, const std::string& fault) {
        return Obnov(drive, kConfirm + kPickFirst + kDismiss, {}, "", {{"DOS_FAULT", fault}});
      },
      [&](const DataDrive& drive) {
        drive.Put("TAVRO1.ZAL", b.archive);
        drive.Put("TAVRO1.SUM", SumsOf(b));
      },
      b);
}

TEST(RestoreCorruptWrite, ASpreadRestoreInstallsTheBackupOrNothing) {
  const Backup b = MakeBackup(1);
  const std::vector<std::string> parts = PartsOf(b);
  EveryCorruptWrite(
      [](const DataDrive& drive, const std::string& fault) {
        return Obnov(drive, kConfirm + kPickOnD + kDismiss, {},
                     ";D=" + (drive.root() / "D").string(), {{"DOS_FAULT", fault}});
      },
      [&](const DataDrive& drive) {
        const fs::path d = drive.root() / "D";
        fs::create_directories(d);
        for (std::size_t i = 0; i < parts.size(); ++i)
          testing_support::WriteFile(d / ("TAVRO1.00" + std::to_string(i + 1)), parts[i]);
        testing_support::WriteFile(d / "TAVRO1.SUM", SumsOf(b, parts));
      },
      b);
}

}  // namespace

// ---- Random changes of a backup the backup tool made of real text

TEST(RestoreRandomDamage, NoChangedByteOfARealBackupEndsWithOtherContentsInstalled) {
  zaloha_test::Drive made;
  const std::map<std::string, std::string> tables = {
      {"KLIENT.000", testing_support::ReadFile(std::string(SOURCE_ROOT) + "/README.md")},
      {"FAKTURY.000",
       testing_support::ReadFile(std::string(SOURCE_ROOT) + "/docs/archive-format.md")},
      {"SKLAD.T00", testing_support::ReadFile(std::string(SOURCE_ROOT) + "/restore/install.cpp")}};
  for (const auto& [name, bytes] : tables)
    made.Put(name, bytes, testing_support::DosStamp(1997, 6, 15, 10, 20, 30));
  const RunResult z = zaloha_test::Zaloha(made, zaloha_test::kToDirectory, "<Enter>");
  ASSERT_EQ(z.exit_code, 0) << z.err << z.out;
  const std::string archive = testing_support::ReadFile(made.target / "TAVRO7.ZAL");
  const std::string sums = testing_support::ReadFile(made.target / "TAVRO7.SUM");
  const std::map<std::string, std::string> installed = {
      {"KLIENT.000", "installed"}, {"FAKTURY.000", "installed"}, {"SKLAD.T00", "installed"}};

  std::mt19937 random(25);
  std::map<int, int> endings;
  for (int round = 0; round < 80; ++round) {
    std::string spoilt = archive;
    const std::size_t at = random() % spoilt.size();
    spoilt[at] = static_cast<char>(spoilt[at] ^ (1 + random() % 255));
    SCOPED_TRACE("byte " + std::to_string(at));
    DataDrive drive("DATA");
    for (const auto& [name, bytes] : installed) drive.Put(name, bytes);
    drive.Put("TAVRO7.ZAL", spoilt);
    drive.Put("TAVRO7.SUM", sums);
    const RunResult r = Obnov(drive, kConfirm + kPickFirst + kDismiss + kDismiss);
    std::map<std::string, std::string> now;
    for (auto& [name, bytes] : Files(drive.data()))
      if (name.rfind("TAVRO7.", 0) != 0) now[name] = bytes;
    EXPECT_NE(r.exit_code, 0) << r.out;
    EXPECT_EQ(now, installed) << r.out;
    ++endings[r.exit_code];
  }
  // Nearly all of them are found by the checksum file, not by the archive's structure.
  EXPECT_GT(endings[68] + endings[69], 60);
}
