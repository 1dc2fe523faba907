// The backup run end to end: which files go into the archive, the archive's bytes, the
// members expanding back, the own-backup switch and the failures before the archive stage.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "compress/lzss_core.h"
#include "tests/backup/zaloha_support.h"

namespace {

using namespace zaloha_test;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::WriteFile;

struct DataFile {
  const char* name;
  std::string content;
  uint8_t attributes;
  bool data_mode, all_files;  // whether each mode backs it up
  std::string packed;         // its packed bytes, worked out by hand
};

std::vector<DataFile> Fixture() {
  const std::string spaces(20, ' ');
  return {
      {"DATA.000", "D0", 0, true, true, LiteralPack("D0")},
      {"DATA.T00", "DT", 0, true, true, LiteralPack("DT")},
      // A pair of 18 spaces from window position 4060, then two literal spaces.
      {"KLIENT.000", spaces, 0, true, true, std::string("\x06\xDC\xFF  ", 5)},
      {"EMPTY.T00", "", 0, true, true, ""},
      {"HIDDEN.000", "H0", 0x02, true, true, LiteralPack("H0")},
      {"SYSTEM.T00", "S0", 0x04, true, true, LiteralPack("S0")},
      {"RO.000", "R0", 0x01, true, true, LiteralPack("R0")},
      {"J_DATA.000", "J0", 0, false, true, LiteralPack("J0")},
      {"DATA.TXT", "TX", 0, false, true, LiteralPack("TX")},
      {"TAVRO.RDB", "RDB", 0, false, true, LiteralPack("RDB")},
      {"OLD.BAK", "BK", 0, false, false, ""},
      {"DATA.X00", "X0", 0, false, false, ""},
      {"TAVRO3.ZAL", "ZL", 0, false, false, ""},
      // Names whose packed name cannot be an archive member: left out with a notice.
      {"DATA.00_", "XX_", 0, false, false, ""},
      {"README", "RM", 0, false, false, ""},
      // Would pack to DATA.00_ as well, over the member of DATA.000.
      {"DATA.001", "D1", 0, false, false, ""},
  };
}

std::string PackedNameOf(const std::string& name) {
  return name.substr(0, name.size() - 1) + "_";
}

void PutFixture(Drive& drive) {
  int i = 0;
  for (const DataFile& f : Fixture()) {
    drive.Put(f.name, f.content, DosStamp(1997, 6, 15, 10, 20, 2 * i++));
    if (f.attributes) SetDosAttributes(drive.data / f.name, f.attributes);
  }
  // A subdirectory is never backed up, whatever its name; nor is what it holds.
  fs::create_directory(drive.data / "SUB.000");
  WriteFile(drive.data / "SUB.000" / "IN.000", "in");
  // Host names DOS cannot show: one not 8.3, one the losing case twin of DATA.T00.
  WriteFile(drive.data / "Long name.000", "long");
  WriteFile(drive.data / "data.t00", "twin");
}

TEST(ZalohaArchive, BothModesSelectStageAndPackByteExact) {
  struct Mode {
    const char* type;
    bool all_files;
  } modes[] = {{"D", false}, {"A", true}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.type);
    Drive drive;
    PutFixture(drive);
    RunResult r = Zaloha(drive, {"1.02", "7", mode.type, "N", "N", "C", "\\ZALOHY\\"});
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;

    // The archive went to the target and ARCHIV is left empty, semaphore included.
    EXPECT_EQ(FileNames(drive.archiv), std::vector<std::string>{});
    // The checksum file beside it.
    ASSERT_EQ(FileNames(drive.target), (std::vector<std::string>{"TAVRO7.SUM", "TAVRO7.ZAL"}));
    std::string bytes = ReadFile(drive.target / "TAVRO7.ZAL");
    Archive archive = ParseArchive(bytes);
    ASSERT_TRUE(archive.ok);
    EXPECT_EQ(archive.descriptor,
              std::string("PROGRAM=TAVRO.RDB;VERZEDAT=1.02;CISLO=7;TYPEZAL=") + mode.type);

    std::string text = std::string("PROGRAM=TAVRO.RDB;VERZEDAT=1.02;CISLO=7;TYPEZAL=") + mode.type;
    std::string block = std::string(1, static_cast<char>(text.size())) + text;
    block.resize(256, '\0');
    EXPECT_EQ(archive.block, block);

    // The members in the order the search of ARCHIV returns them (DOS names in byte order),
    // each record as the search filled it: drive C, the mask "*.??_" in its 11-byte form,
    // attribute mask 63, the slot of ARCHIV (the second directory the run searched), then
    // the packed file's archive attribute, its time stamp (the data file's), its size and its
    // name with zeros after it.
    std::map<std::string, std::pair<uint32_t, std::string>> members;
    std::map<std::string, std::string> plain_by_member;
    int64_t plain = 0, packed = 0;
    int i = 0;
    for (const DataFile& f : Fixture()) {
      uint32_t stamp = DosStamp(1997, 6, 15, 10, 20, 2 * i++);
      if (!(mode.all_files ? f.all_files : f.data_mode)) continue;
      members[PackedNameOf(f.name)] = {stamp, f.packed};
      plain_by_member[PackedNameOf(f.name)] = f.content;
      plain += static_cast<int64_t>(f.content.size());
      packed += static_cast<int64_t>(f.packed.size());
    }
    std::string expected = block;
    std::vector<std::string> names;
    for (const auto& [member, info] : members) {
      names.push_back(member);
      std::string record(43, '\0');
      record[0] = 3;
      record.replace(1, 11, "??????????_");
      record[12] = 63;
      record[13] = 2;
      record[21] = 0x20;
      uint32_t size = static_cast<uint32_t>(info.second.size());
      for (int k = 0; k < 4; ++k) {
        record[22 + k] = static_cast<char>(info.first >> (8 * k));
        record[26 + k] = static_cast<char>(size >> (8 * k));
      }
      record[30] = static_cast<char>(member.size());
      record.replace(31, member.size(), member);
      expected += record + info.second;
    }
    std::vector<std::string> found;
    for (const Entry& e : archive.entries) found.push_back(e.name());
    EXPECT_EQ(found, names);
    EXPECT_TRUE(bytes == expected) << "the archive differs from the one built by the rules";
    // Its checksum file agrees with it and with the data files.
    EXPECT_EQ(SumsProblem(ReadFile(drive.target / "TAVRO7.SUM"), bytes, plain_by_member), "");

    // The totals and the ratio, from the same sums.
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f",
                  static_cast<double>(packed) / static_cast<double>(plain) * 100.0);
    EXPECT_NE(r.out.find("Celkova  velikost souboru:" + std::to_string(plain) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Zhustena velikost souboru:" + std::to_string(packed) + "\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(std::string("Vysledny komprimacni pomer je ") + ratio + "%"),
              std::string::npos);

    // What could not be taken is named, and the run went on.
    for (const char* name : {"Long name.000", "data.t00"})
      EXPECT_NE(r.out.find(std::string("Nelze zalohovat soubor ") + name +
                           " - jmeno nelze v DOS pouzit\n"),
                std::string::npos)
          << r.out;
    for (const char* line : {"Nelze zalohovat soubor DATA.00_ - jmeno uz konci znakem _\n",
                             "Nelze zalohovat soubor README - jmeno nema trimistnou priponu\n",
                             "Nelze zalohovat soubor DATA.001 - stejne zhustene jmeno jako "
                             "DATA.000\n"})
      EXPECT_EQ(r.out.find(line) != std::string::npos, mode.all_files) << line << r.out;
    EXPECT_NE(r.out.find("Hotovo"), std::string::npos);

    // The data directory is as it was.
    for (const DataFile& f : Fixture())
      EXPECT_EQ(ReadFile(drive.data / f.name), f.content) << f.name;
    EXPECT_EQ(ReadFile(drive.data / "data.t00"), "twin");
  }
}

// A file shorter than the work buffer is packed from the buffer it was read into, a longer
// one from its copy in ARCHIV: on both sides of that line the members are the packer's
// streams of the data files with their time stamps, the console says the same, and ARCHIV
// is left empty.
TEST(ZalohaArchive, FilesOnBothSidesOfTheWorkBufferSizeArePackedAlike) {
  struct Case {
    const char* name;
    size_t size;
  } cases[] = {{"A1.000", 1},     {"A2.000", 1024},  {"A3.000", 32767},
               {"A4.000", 32768}, {"A5.000", 32769}, {"A6.000", 100000}};
  Drive drive;
  std::map<std::string, std::string> contents;
  int i = 0;
  for (const Case& c : cases) {
    std::string text;
    for (int n = 0; text.size() < c.size; ++n)
      text += std::string(c.name) + " radek " + std::to_string(n * 7919 % 10007) + "\r\n";
    text.resize(c.size);
    contents[c.name] = text;
    drive.Put(c.name, text, DosStamp(1999, 4, 1 + i, 12, 0, 2 * i));
    ++i;
  }
  RunResult r = Zaloha(drive, {"1.02", "7", "A", "N", "N", "C", "\\ZALOHY\\"});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_EQ(FileNames(drive.archiv), std::vector<std::string>{});
  const Archive archive = ParseArchive(ReadFile(drive.target / "TAVRO7.ZAL"));
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.entries.size(), std::size(cases));
  i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entry& e = archive.entries[static_cast<size_t>(i)];
    EXPECT_EQ(e.name(), PackedNameOf(c.name));
    EXPECT_EQ(e.stamp(), DosStamp(1999, 4, 1 + i, 12, 0, 2 * i));
    const std::string& text = contents[c.name];
    const std::vector<uint8_t> packed =
        lzss::PackBytes(std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(e.bytes, std::string(packed.begin(), packed.end()));
    EXPECT_EQ(e.size(), static_cast<int32_t>(packed.size()));
    const std::string steps = "Kopiruji " + std::string(c.name) + "\nzhustuji " + c.name + "\n.";
    const std::string counts = "\nVstup : " + std::to_string(c.size) +
                               " bytu,\nVystup: " + std::to_string(packed.size()) + " bytu,\n";
    EXPECT_NE(r.out.find(steps), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(counts, r.out.find(steps)), std::string::npos) << r.out;
    ++i;
  }
}

// Realistic tables of several work-buffer blocks: every member of the archive expands back,
// through the tool's own EXPAND and ROZBAL, to its data file with its time stamp.
TEST(ZalohaArchive, EveryMemberExpandsBackWithItsTimeStamp) {
  Drive drive;
  std::map<std::string, uint32_t> stamps;
  int i = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_ROOT) / "sample" / "data")) {
    std::string name = entry.path().filename().string();
    stamps[name] = DosStamp(1998, 2, 1 + i, 8, 30, 2 * i);
    drive.Put(name, ReadFile(entry.path()), stamps[name]);
    ++i;
  }
  std::string table;
  for (int n = 0; n < 6000; ++n)
    table += "zaznam " + std::to_string(n) + "|" + std::to_string(n * 7919 % 10007) + "|Praha\r\n";
  stamps["VELKA.000"] = DosStamp(1996, 12, 31, 23, 59, 58);
  drive.Put("VELKA.000", table, stamps["VELKA.000"]);
  ASSERT_GT(table.size(), 3 * 32768u);

  RunResult r = Zaloha(drive, {"1.02", "7", "A", "N", "N", "C", "\\ZALOHY\\"});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  std::string archive = ReadFile(drive.target / "TAVRO7.ZAL");
  ASSERT_GT(archive.size(), 256u);

  fs::path out = drive.root / "OUT";
  fs::create_directory(out);
  WriteFile(out / "ENTRIES.CON", archive.substr(256));
  testing_support::RunOptions options;
  options.cwd = out;
  options.env["DOS_DRIVES"] = drive.Drives();
  RunResult ex = testing_support::RunTool(TAVRO_EXE, {"EXPAND", "ENTRIES.CON"}, options);
  ASSERT_EQ(ex.exit_code, 0) << ex.err;
  RunResult rz = testing_support::RunTool(TAVRO_EXE, {"ROZBAL", "*.??_"}, options);
  ASSERT_EQ(rz.exit_code, 0) << rz.err;
  for (const auto& [name, stamp] : stamps) {
    EXPECT_TRUE(ReadFile(out / name) == ReadFile(drive.data / name)) << name;
    EXPECT_EQ(StampOf(out / name), stamp) << name;
  }
}

TEST(ZalohaArchive, OwnBackupOnlyStagesPlainCopies) {
  Drive drive;
  drive.Put("DATA.000", "data", DosStamp(1997, 1, 2, 3, 4, 6));
  drive.Put("DATA.00_", "leftover", DosStamp(1997, 1, 2, 3, 4, 8));
  drive.Put("NOTE.TXT", "note", DosStamp(1997, 1, 2, 3, 4, 10));
  SetDosAttributes(drive.data / "DATA.000", 0x01);
  RunResult r = Zaloha(drive, {"1.02", "7", "A", "A", "N", "C", "\\ZALOHY\\"});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  // Nothing is packed, so a name ending in "_" is as good as any other here.
  EXPECT_EQ(FileNames(drive.archiv),
            (std::vector<std::string>{"DATA.000", "DATA.00_", "NOTE.TXT"}));
  for (const char* name : {"DATA.000", "DATA.00_", "NOTE.TXT"}) {
    EXPECT_EQ(ReadFile(drive.archiv / name), ReadFile(drive.data / name)) << name;
    EXPECT_EQ(StampOf(drive.archiv / name), StampOf(drive.data / name)) << name;
  }
  EXPECT_EQ(FileNames(drive.target), std::vector<std::string>{});
  EXPECT_EQ(r.out.find("zhustuji"), std::string::npos);
  EXPECT_EQ(r.out.find("Celkova"), std::string::npos);
}

TEST(ZalohaArchive, NothingToPackWritesNoTotals) {
  Drive drive;
  drive.Put("EMPTY.000", "", DosStamp(1997, 1, 2, 3, 4, 6));
  drive.Put("NOTE.TXT", "note", DosStamp(1997, 1, 2, 3, 4, 6));
  RunResult r = Zaloha(drive, {"1.02", "7", "D", "N", "N", "C", "\\ZALOHY\\"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Celkova"), std::string::npos);
  Archive archive = ParseArchive(ReadFile(drive.target / "TAVRO7.ZAL"));
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.entries.size(), 1u);
  EXPECT_EQ(archive.entries[0].name(), "EMPTY.00_");
  EXPECT_EQ(archive.entries[0].size(), 0);
}

// A run that ends before it has begun, with its code and its message.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  bool archiv_is_file;
  int exit_code;
  std::string message;
};
void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

class ZalohaStart : public ::testing::TestWithParam<Refusal> {};

TEST_P(ZalohaStart, RunsThatCannotStart) {
  const Refusal& c = GetParam();
  Drive drive;
  drive.Put("DATA.000", "data", DosStamp(1997, 1, 2, 3, 4, 6));
  if (c.archiv_is_file) WriteFile(drive.archiv, "not a directory");
  RunResult r = Zaloha(drive, c.args, "<Enter>");
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err << r.out;
  ASSERT_FALSE(r.screens.empty());
  EXPECT_TRUE(r.screens.front().RowContains(25, c.message)) << r.screens.front().Row(25);
  EXPECT_EQ(ReadFile(drive.data / "DATA.000"), "data");
  if (c.archiv_is_file) {
    EXPECT_EQ(ReadFile(drive.archiv), "not a directory");
    EXPECT_NE(r.out.find("Zkousim vytvorit adresar ARCHIV"), std::string::npos);
  } else {
    EXPECT_FALSE(fs::exists(drive.archiv));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ZalohaArchive, ZalohaStart,
    ::testing::ValuesIn(std::vector<Refusal>{
        {"five_arguments", {"1.02", "7", "D", "N"}, false, 1, "Nevim, co a jak mam zalohovat"},
        {"number_with_a_path",
         {"1.02", "..\\7", "D", "N", "N"},
         false,
         1,
         "Nevim, co a jak mam zalohovat"},
        {"ARCHIV_is_a_file",
         {"1.02", "7", "D", "N", "N"},
         true,
         53,
         "Nelze zalohovat - nelze vytvorit adresar ARCHIV"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
