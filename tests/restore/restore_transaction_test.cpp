// The restore is all or nothing: a name that cannot be replaced stops the run before anything
// is written, a damaged member installs nothing, and a journal left by a run that was cut off
// is finished (or undone) by the next start of either tool before its command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;

// Every entry of a directory: a file by its bytes, a directory, a link by where it points.
// ARCHIV is left out: it is the backup's working directory, which a restore makes when it is
// missing to hold the semaphore that keeps a backup out while it runs.
std::map<std::string, std::string> Entries(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::directory_iterator(directory)) {
    const std::string name = e.path().filename().string();
    if (name == "ARCHIV") continue;
    if (e.is_symlink())
      entries[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      entries[name] = "directory";
    else
      entries[name] = testing_support::ReadFile(e.path());
  }
  return entries;
}

const std::string kJournal = "~OBNOVA.X00";

// ---- Refused before anything is written

struct Refusal {
  const char* name;
  std::string member;  // the member whose target is in the way, beside A.00_ and C.00_
  std::function<void(const DataDrive&)> in_the_way;
  std::vector<std::string> more;  // OBNOV's arguments after the word
  std::string message;
  std::string held = "";  // a file the application holds during the run
};
void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

class RestoreRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(RestoreRefuses, BeforeAnyInstalledFileIsTouched) {
  const Refusal& c = GetParam();
  DataDrive drive("DATA");
  drive.Put("A.000", "old A");
  drive.Put("C.000", "old C");
  drive.Put("TAVRO1.ZAL",
            Archive(Descriptor("1.02"), {Packed("A.00_", "new A"), Packed(c.member, "new B"),
                                         Packed("C.00_", "new C")}));
  c.in_the_way(drive);
  const auto before = Entries(drive.data());
  std::unique_ptr<Held> held;
  if (!c.held.empty()) held = std::make_unique<Held>(drive / c.held);
  RunResult r = Obnov(drive, kConfirm + kPickFirst + kDismiss, c.more);
  EXPECT_EQ(r.exit_code, 66) << r.err << r.out;
  EXPECT_TRUE(Logged(r, c.message)) << r.out;
  EXPECT_TRUE(Shown(r, c.message));
  EXPECT_FALSE(Logged(r, "rozbaluji A.000")) << "staging began";
  EXPECT_EQ(Entries(drive.data()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RestoreRefuses,
    ::testing::ValuesIn(std::vector<Refusal>{
        {"held_data_file",
         "B.00_",
         [](const DataDrive& d) { d.Put("B.000", "old B"); },
         {},
         "Soubor B.000 pouziva jiny program, data nebyla obnovena",
         "B.000"},
        // The in-use check of tavro.rdb is skipped in strict mode; the held target is not.
        {"held_tavro_rdb_strict",
         "TAVRO.RD_",
         [](const DataDrive& d) { d.Put("TAVRO.RDB", "old database"); },
         {"STRICT"},
         "Soubor TAVRO.RDB pouziva jiny program, data nebyla obnovena",
         "TAVRO.RDB"},
        {"directory",
         "B.00_",
         [](const DataDrive& d) { fs::create_directory(d / "B.000"); },
         {},
         "Soubor B.000 nelze nahradit (chyba 5), data nebyla obnovena"},
        {"dangling_link",
         "B.00_",
         [](const DataDrive& d) { fs::create_symlink("NOWHERE.000", d / "B.000"); },
         {},
         "Soubor B.000 nelze nahradit (chyba 5), data nebyla obnovena"},
        {"link_out_of_the_drive",
         "B.00_",
         [](const DataDrive& d) {
           testing_support::WriteFile(d.Outside("elsewhere"), "not the drive's");
           fs::create_symlink(d.Outside("elsewhere"), d / "B.000");
         },
         {},
         "Soubor B.000 nelze nahradit (chyba 5), data nebyla obnovena"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// A member whose packed stream ends inside a token (a flag byte for pairs, then one byte of a
// pair) is damaged, as --test says: the backup is refused like one cut short.
TEST(RestoreDamage, AStreamThatEndsInsideATokenInstallsNothing) {
  DataDrive drive("DATA");
  drive.Put("DATA.000", "precious old data");
  drive.Put("KLIENT.000", "old klient");
  Member damaged{"DATA.00_", std::string("\x00\xEE", 2)};
  const std::string archive =
      Archive(Descriptor("1.02"), {Packed("A.00_", "new A"), damaged, Packed("KLIENT.00_", "new")});
  drive.Put("TAVRO1.ZAL", archive);
  const auto before = Entries(drive.data());
  RunResult r = Obnov(drive, kConfirm + kPickFirst + kDismiss);
  EXPECT_EQ(r.exit_code, 62) << r.err << r.out;
  EXPECT_TRUE(Shown(r, "Zaloha je neuplna nebo poskozena, data nebyla obnovena"));
  EXPECT_EQ(Entries(drive.data()), before);
}

// A run that goes through: the lines the user follows, one line for the commit, and nothing
// of the transaction left.
TEST(RestoreCommit, TheLinesOfTheRunAndNothingLeft) {
  DataDrive drive("DATA");
  drive.Put("A.000", "old A");
  drive.Put("TAVRO1.ZAL", Archive(Descriptor("1.02"), {Packed("A.00_", "new A", 0x21),
                                                       Packed("B.TX_", "new B", 0x22)}));
  RunResult r = Obnov(drive, kConfirm + kPickFirst);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  const std::vector<std::string> lines = {"Promazani souboru po predchozich obnovach...",
                                          "Rozbaleni velkeho baliku...",
                                          "rozbaluji A.000",
                                          "rozbaluji B.TXT",
                                          "Zapis obnovenych souboru...",
                                          "Promazani zbytku nepotrebnych souboru..."};
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = r.out.find("\n" + line + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << " missing or out of order:\n" << r.out;
    at = found + line.size() + 1;
  }
  EXPECT_EQ(DosAttributes(drive / "A.000"), 0x21);
  EXPECT_EQ(DosAttributes(drive / "B.TXT"), 0x22);
  EXPECT_EQ(Entries(drive.data()),
            (std::map<std::string, std::string>{
                {"A.000", "new A"}, {"B.TXT", "new B"}, {"TAVRO1.ZAL", drive.Get("TAVRO1.ZAL")}}));
}

// A name the archive holds twice is restored once, from its later copy, as a packed file of
// that name written twice would hold it.
TEST(RestoreCommit, ANameTwiceTakesItsLaterCopy) {
  DataDrive drive("DATA");
  drive.Put("DATA.000", "installed");
  drive.Put("TAVRO1.ZAL",
            Archive(Descriptor("1.02"), {Packed("DATA.00_", "first copy"), Packed("A.00_", "new A"),
                                         Packed("data.00_", "second copy")}));
  RunResult r = Obnov(drive, kConfirm + kPickFirst);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_EQ(r.out.find("rozbaluji DATA.000"), r.out.rfind("rozbaluji DATA.000")) << r.out;
  EXPECT_EQ(Entries(drive.data()),
            (std::map<std::string, std::string>{{"A.000", "new A"},
                                                {"DATA.000", "second copy"},
                                                {"TAVRO1.ZAL", drive.Get("TAVRO1.ZAL")}}));
}

// ---- A journal left behind, and the next start

std::string Journal(const std::vector<std::pair<std::string, std::string>>& renames,
                    std::optional<std::size_t> count = std::nullopt) {
  std::string text = "ZURNAL OBNOVY 1\r\n";
  for (const auto& [staged, target] : renames) text += staged + " " + target + "\r\n";
  return text + "KONEC " + std::to_string(count.value_or(renames.size())) + "\r\n";
}

struct Leftover {
  const char* name;
  std::string journal;
  bool finished;  // the renames are made
  std::string line;
};
void PrintTo(const Leftover& c, std::ostream* os) {
  *os << c.name;
}

const std::string kTwoRenames = Journal({{"~OB00000.X00", "A.000"}, {"~OB00001.X00", "B.000"}});

class NextStart : public ::testing::TestWithParam<std::tuple<Leftover, bool>> {};

// As a run killed during its commit leaves the directory: A renamed already, B still staged.
// A packed file there is the user's, not the restore's. Any command of either tool finds it.
TEST_P(NextStart, FinishesOrUndoesTheCutOffRestoreFirst) {
  const auto& [c, backup_tool] = GetParam();
  DataDrive drive("DATA");
  drive.Put("A.000", "new A");
  drive.Put("B.000", "old B");
  drive.Put("~OB00001.X00", "new B");
  drive.Put("B.00_", "packed B");
  drive.Put(kJournal, c.journal);
  RunResult r = backup_tool ? drive.Run(TAVRO_EXE, {"VERZE", "0.70"})
                            : drive.Run(OBNOV_EXE, {"VERZE", "0.70"});
  // The command ran after it: VERZE answers as ever.
  EXPECT_EQ(r.exit_code, backup_tool ? 0 : 50) << r.err << r.out;
  EXPECT_TRUE(Logged(r, c.line)) << r.out;
  EXPECT_EQ(
      Entries(drive.data()),
      (std::map<std::string, std::string>{
          {"A.000", "new A"}, {"B.000", c.finished ? "new B" : "old B"}, {"B.00_", "packed B"}}));
  EXPECT_EQ(Entries(drive.root()).size(), 1u) << "written outside the data directory";
}

INSTANTIATE_TEST_SUITE_P(
    Journals, NextStart,
    ::testing::Combine(
        ::testing::ValuesIn(std::vector<Leftover>{
            {"whole", kTwoRenames, true, "Prerusena obnova dat dokoncena, nahrazeno souboru: 1"},
            {"cut_off", kTwoRenames.substr(0, kTwoRenames.size() - 4), false,
             "Nedokoncena obnova dat zrusena, data zustala beze zmeny"},
            {"empty", "", false, "Nedokoncena obnova dat zrusena, data zustala beze zmeny"},
            {"count_disagrees", Journal({{"~OB00000.X00", "A.000"}, {"~OB00001.X00", "B.000"}}, 3),
             false, "Nedokoncena obnova dat zrusena, data zustala beze zmeny"},
            {"target_outside", Journal({{"~OB00001.X00", "..\\B.000"}, {"~OB00001.X00", "B.000"}}),
             false, "Nedokoncena obnova dat zrusena, data zustala beze zmeny"},
            {"target_on_a_drive", Journal({{"~OB00001.X00", "C:B.000"}}), false,
             "Nedokoncena obnova dat zrusena, data zustala beze zmeny"},
            {"source_no_staged_name", Journal({{"A.000", "B.000"}}), false,
             "Nedokoncena obnova dat zrusena, data zustala beze zmeny"},
        }),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_TAVRO" : "_OBNOV");
    });

// A journal another run holds is a restore going on now: nothing of it is touched.
TEST(NextStartJournal, HeldByARunningRestoreIsLeftAlone) {
  DataDrive drive("DATA");
  drive.Put("B.000", "old B");
  drive.Put("~OB00001.X00", "new B");
  drive.Put("B.00_", "packed B");
  drive.Put(kJournal, Journal({{"~OB00001.X00", "B.000"}}));
  const auto before = Entries(drive.data());
  Held running(drive / kJournal);
  RunResult r = drive.Run(OBNOV_EXE, {"VERZE", "0.70"});
  EXPECT_EQ(r.exit_code, 50) << r.err << r.out;
  EXPECT_EQ(Entries(drive.data()), before);
}

// A rename that cannot be made now (a directory took the name) ends the start with 66 before
// its command, and the journal stays for the next one.
TEST(NextStartJournal, ARenameThatCannotBeMadeKeepsTheJournal) {
  DataDrive drive("DATA");
  fs::create_directory(drive / "B.000");
  drive.Put("~OB00001.X00", "new B");
  drive.Put(kJournal, Journal({{"~OB00001.X00", "B.000"}}));
  RunResult r = drive.Run(OBNOV_EXE, {"VERZE", "0.70"});
  EXPECT_EQ(r.exit_code, 66) << r.err << r.out;
  EXPECT_TRUE(Logged(r,
                     "Prerusenou obnovu dat nelze dokoncit - soubor B.000 nelze nahradit "
                     "(chyba 5)"))
      << r.out;
  EXPECT_EQ(drive.Get("~OB00001.X00"), "new B");
  EXPECT_TRUE(fs::exists(drive / kJournal));
  fs::remove(drive / "B.000");
  r = drive.Run(OBNOV_EXE, {"VERZE", "0.70"});
  EXPECT_EQ(r.exit_code, 50) << r.err << r.out;
  EXPECT_EQ(Entries(drive.data()), (std::map<std::string, std::string>{{"B.000", "new B"}}));
}

}  // namespace
