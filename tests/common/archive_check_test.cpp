// --test against the checksum file, end to end: real backups made by TAVRO.EXE (to a
// directory and over three media), spoilt one way at a time, and tested as a person at a
// shell tests them; then random byte changes of a real archive, none of which may pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/exit_codes.h"
#include "tests/backup/zaloha_support.h"

namespace {

using namespace zaloha_test;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::WriteFile;

// A data directory of three files; `seed` makes another backup's contents.
void PutData(Drive& drive, unsigned seed) {
  drive.Put("DATA.000", LetterNoise(14000, seed), DosStamp(1997, 6, 15, 10, 20, 30));
  drive.Put("KLIENT.000", "klient " + std::to_string(seed), DosStamp(1997, 6, 15, 10, 20, 32));
  drive.Put("CENIK.T00", LetterNoise(3000, seed + 1), DosStamp(1997, 6, 15, 10, 20, 34));
}

// The archive and checksum file of a directory backup, and the parts and checksum file of a
// backup over media of 8,192 bytes (three parts), of data `seed`.
struct Backups {
  std::string archive, sums;
  std::vector<std::string> parts;
  std::string media_sums;
};

Backups MakeBackups(unsigned seed) {
  Drive drive;
  PutData(drive, seed);
  Backups b;
  RunResult r = Zaloha(drive, kToDirectory);
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  b.archive = ReadFile(drive.target / "TAVRO7.ZAL");
  b.sums = ReadFile(drive.target / "TAVRO7.SUM");
  std::string list;
  for (const char* m : {"M1", "M2", "M3"})
    list += (list.empty() ? "" : "|") + (drive.root / m).string();
  for (const char* m : {"M1", "M2", "M3"}) fs::create_directory(drive.root / m);
  r = Zaloha(drive, {"1.02", "7", "D", "N", "A", "A", ""}, "<Enter><swap A><Enter><swap A><Enter>",
             ";A=" + list + ",removable,size=8192,cluster=512");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  for (int i = 1; i <= 3; ++i)
    b.parts.push_back(
        ReadFile(drive.root / ("M" + std::to_string(i)) / ("TAVRO7.00" + std::to_string(i))));
  b.media_sums = ReadFile(drive.root / "M3" / "TAVRO7.SUM");
  return b;
}

const Backups& Ours() {
  static const Backups b = MakeBackups(1);
  return b;
}
const Backups& Another() {
  static const Backups b = MakeBackups(2);
  return b;
}

RunResult TestAtShell(const fs::path& dir, const std::vector<std::string>& names,
                      const char* option = "--test") {
  testing_support::RunOptions o = testing_support::ScriptedRun(dir);
  o.host = false;
  std::vector<std::string> args{option};
  args.insert(args.end(), names.begin(), names.end());
  return testing_support::RunTool(TAVRO_EXE, args, o);
}

// The offset of entry `i`'s record in an archive.
std::size_t EntryAt(const std::string& archive, std::size_t i) {
  const Archive parsed = ParseArchive(archive);
  std::size_t at = 256;
  for (std::size_t k = 0; k < i; ++k) at += 43 + parsed.entries[k].bytes.size();
  return at;
}

std::string Flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
  return bytes;
}

// The checksum file with the last digit of its first member's hash changed to another digit.
std::string ChangedHashDigit(std::string sums) {
  const std::size_t at = sums.find("\r\n", sums.find("\r\nmember ") + 2) - 1;
  sums[at] = sums[at] == '0' ? '1' : '0';
  return sums;
}

// One spoilt directory backup: the files written beside each other, and what --test says.
struct Damage {
  const char* name;
  std::string archive;  // TAVRO7.ZAL
  std::string sums;     // TAVRO7.SUM; none when "-"
  int code;
  std::vector<std::string> lines;  // each found in the report
};

std::vector<Damage> DirectoryDamage() {
  const Backups& b = Ours();
  const Archive parsed = ParseArchive(b.archive);
  std::vector<Damage> cases = {
      {"sound",
       b.archive,
       b.sums,
       0,
       {"Checksum file: TAVRO7.SUM\n", "No damage found in 3 members.\n",
        "agree with the checksum file"}},
      {"a_byte_of_a_record",
       Flipped(b.archive, EntryAt(b.archive, 1) + 23),
       b.sums,
       exits::kArchiveDamaged,
       {"Damaged: the archive as a whole", "a record or a packed stream was changed"}},
      {"a_byte_of_the_descriptor",
       Flipped(b.archive, 20),
       b.sums,
       exits::kArchiveDamaged,
       {"Damaged: its descriptor differs from the checksum file's"}},
      {"cut_at_a_member_boundary",
       b.archive.substr(0, EntryAt(b.archive, 2)),
       b.sums,
       exits::kArchiveDamaged,
       {"of the checksum file is not in the archive", "Damaged: the archive as a whole"}},
      {"checksum_file_missing",
       b.archive,
       "-",
       0,
       {"Checksum file: none\n", "No checksum file: only the structure was checked"}},
      {"checksum_file_cut",
       b.archive,
       b.sums.substr(0, b.sums.size() / 2),
       exits::kArchiveDamaged,
       {"Damaged: the checksum file TAVRO7.SUM is damaged (line",
        "No damage found in the structure of 3 members; the checksum file is damaged"}},
      {"checksum_file_cut_at_a_line_end",
       b.archive,
       b.sums.substr(0, b.sums.rfind("end ")),
       exits::kArchiveDamaged,
       {"is damaged (line", "the file ends before its \"end\" line",
        "No damage found in the structure of 3 members; the checksum file is damaged"}},
      {"checksum_file_with_a_changed_hash",
       b.archive,
       ChangedHashDigit(b.sums),
       exits::kArchiveDamaged,
       {"is damaged (line", "the file's own hash does not match",
        "No damage found in the structure of 3 members; the checksum file is damaged"}},
      {"checksum_file_of_another_backup",
       b.archive,
       Another().sums,
       exits::kArchiveDamaged,
       {"its contents differ from the checksum file", "Damaged: the archive as a whole"}},
  };
  // A byte in the middle of each member's packed bytes.
  for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
    if (parsed.entries[i].bytes.empty()) continue;
    const std::size_t at = EntryAt(b.archive, i) + 43 + parsed.entries[i].bytes.size() / 2;
    cases.push_back({"",
                     Flipped(b.archive, at),
                     b.sums,
                     exits::kArchiveDamaged,
                     {"  " + parsed.entries[i].name(), "damaged: "}});
  }
  return cases;
}

TEST(ArchiveCheck, DamageOfADirectoryBackup) {
  for (const Damage& c : DirectoryDamage()) {
    SCOPED_TRACE(c.name[0] ? c.name : c.lines[0].c_str());
    testing_support::TempDir dir;
    WriteFile(dir / "TAVRO7.ZAL", c.archive);
    if (c.sums != "-") WriteFile(dir / "TAVRO7.SUM", c.sums);
    const RunResult r = TestAtShell(dir.path(), {"TAVRO7.ZAL"});
    EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// A backup over media, its parts given in order from their media, or spoilt.
TEST(ArchiveCheck, DamageOfASpreadBackup) {
  const Backups& b = Ours();
  struct Case {
    const char* name;
    std::vector<std::string> parts;  // which part of ours ("1") or of another backup ("B2")
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {"sound", {"1", "2", "3"}, 0, {"agree with the checksum file"}},
      {"a_part_of_another_backup",
       {"1", "B2", "3"},
       exits::kArchiveDamaged,
       {"Damaged: d2/TAVRO7.002 differs from part 2 of the backup (TAVRO7.002): damaged, or a "
        "part of another backup"}},
      {"parts_swapped",
       {"1", "3", "2"},
       exits::kArchiveDamaged,
       {"Damaged: d2/TAVRO7.003 given as part 2 is part 3 of the backup (TAVRO7.003): the parts "
        "are out of order",
        "given as part 3 is part 2 of the backup"}},
      {"a_part_missing",
       {"1", "3"},
       exits::kArchiveDamaged,
       {"is part 3 of the backup", "Damaged: part 3 (TAVRO7.003) was not read"}},
      {"a_byte_of_the_last_part",
       {"1", "2", "3x"},
       exits::kArchiveDamaged,
       {"Damaged: d3/TAVRO7.003 differs from part 3 of the backup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      const std::string& which = c.parts[i];
      const bool other = which[0] == 'B';
      const int number = (other ? which[1] : which[0]) - '0';
      std::string bytes = (other ? Another() : b).parts[static_cast<std::size_t>(number - 1)];
      if (which.back() == 'x') bytes = Flipped(bytes, bytes.size() / 2);
      const std::string medium = "d" + std::to_string(i + 1);
      fs::create_directory(dir / medium);
      const std::string name = medium + "/TAVRO7.00" + std::to_string(number);
      WriteFile(dir / name, bytes);
      names.push_back(name);
    }
    // The checksum file is on the last medium, after its part.
    fs::create_directories(dir / "d3");
    WriteFile(dir / "d3" / "TAVRO7.SUM", b.media_sums);
    names.push_back("d3/TAVRO7.SUM");
    const RunResult r = TestAtShell(dir.path(), names);
    EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// --list says whether it found a checksum file and reads it, but checks no contents.
TEST(ArchiveCheck, ListShowsTheChecksumFile) {
  const Backups& b = Ours();
  testing_support::TempDir dir;
  WriteFile(dir / "TAVRO7.ZAL", b.archive);
  RunResult r = TestAtShell(dir.path(), {"TAVRO7.ZAL"}, "--list");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Checksum file: none\n"), std::string::npos) << r.out;
  WriteFile(dir / "TAVRO7.SUM", b.sums);
  r = TestAtShell(dir.path(), {"TAVRO7.ZAL"}, "--list");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Checksum file: TAVRO7.SUM\n"), std::string::npos) << r.out;
  WriteFile(dir / "TAVRO7.SUM", "garbage");
  r = TestAtShell(dir.path(), {"TAVRO7.ZAL"}, "--list");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Checksum file: TAVRO7.SUM (damaged: line 1"), std::string::npos) << r.out;
}

// Random byte changes anywhere in a real archive: with its checksum file beside it, none
// is called sound.
TEST(ArchiveCheck, NoChangedArchivePasses) {
  const Backups& b = Ours();
  testing_support::TempDir dir;
  WriteFile(dir / "TAVRO7.SUM", b.sums);
  std::mt19937 random(25);
  for (int run = 0; run < 150; ++run) {
    std::string bytes = b.archive;
    const std::size_t at = random() % bytes.size();
    bytes[at] = static_cast<char>(bytes[at] ^ static_cast<char>(1 + random() % 255));
    WriteFile(dir / "TAVRO7.ZAL", bytes);
    const RunResult r = TestAtShell(dir.path(), {"TAVRO7.ZAL"});
    EXPECT_EQ(r.exit_code, exits::kArchiveDamaged) << "byte " << at << "\n" << r.out;
    if (HasFailure()) break;
  }
}

}  // namespace
