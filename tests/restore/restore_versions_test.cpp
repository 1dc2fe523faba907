// The restore run's version checks with real UPGRADE.000 files: which question is asked, with
// which texts, where its focus starts, and what each answer does to the installed data.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;

using Upgrade = std::optional<std::pair<uint32_t, uint32_t>>;
const Upgrade v1230_1450 = std::pair(1230u, 1450u);

struct Versions {
  const char* name;
  Upgrade upgrade;  // UPGRADE.000's minimum and recommended versions
  std::string version, type;
  std::string answer;  // keys after the file is picked
  int exit_code;
  std::vector<std::string> shown;  // "" first: no version question at all
  std::vector<std::string> args = {};
  std::vector<std::string> files = {};  // more installed files
};
void PrintTo(const Versions& c, std::ostream* os) {
  *os << c.name;
}

class RestoreVersions : public ::testing::TestWithParam<Versions> {};

TEST_P(RestoreVersions, QuestionsAndAnswers) {
  const Versions& c = GetParam();
  DataDrive drive("DATA");
  drive.Put("KLIENT.000", "installed");
  drive.Put("TAVRO1.ZAL",
            Archive(Descriptor(c.version, c.type), {Packed("KLIENT.00_", "restored")}));
  if (c.upgrade) drive.Put("UPGRADE.000", UpgradeFile(c.upgrade->first, c.upgrade->second));
  for (const std::string& f : c.files) drive.Put(f, "application");
  RunResult r = Obnov(drive, kConfirm + kPickFirst + c.answer, c.args);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err << r.out;
  if (c.shown.front().empty()) {
    for (const char* question : {"verzi dat nez je aktualni", "Pozor !", "Nepodarilo se"})
      EXPECT_FALSE(Shown(r, question)) << question;
  } else {
    for (const std::string& text : c.shown) EXPECT_TRUE(Shown(r, text)) << text;
  }
  EXPECT_EQ(drive.Get("KLIENT.000"), c.exit_code == 0 ? "restored" : "installed");
}

INSTANTIATE_TEST_SUITE_P(
    Run, RestoreVersions,
    ::testing::ValuesIn(std::vector<Versions>{
        {"equal_versions", v1230_1450, "1.230,1.450", "A", "", 0, {""}},
        {"older_backup",
         v1230_1450,
         "1.100,1.200",
         "A",
         "a",
         0,
         {"Obnovena data budou mit starsi verzi dat nez je aktualni", "aktualni verze:1.230,1.450",
          "obnovov. verze:1.100,1.200", "Pokracovat ?"}},
        {"newer_backup_Enter_on_Ano",
         v1230_1450,
         "2.000,2.000",
         "A",
         "<Enter>",
         0,
         {"Obnovena data budou mit novejsi verzi dat nez je aktualni"}},
        {"compared_as_texts_10_000_is_older_than_9_000",
         std::pair(9000u, 9000u),
         "10.000,10.000",
         "A",
         "n",
         55,
         {"Obnovena data budou mit starsi verzi dat nez je aktualni",
          "aktualni verze:9.000,9.000"}},
        {"data_only_Enter_on_Ne",
         v1230_1450,
         "1.100,1.200",
         "D",
         "<Enter>",
         55,
         {"Pozor !", "Ve vybrane zaloze jsou data pro verzi 1.100,1.200",
          "ale aktualni program TAVRO.RDB ocekava verzi 1.230,1.450",
          "Chcete-li v obnove pokracovat musite mit spravnou verzi TAVRO.RDB",
          "OPRAVDU CHCETE POKRACOVAT V OBNOVE ?!?!?"}},
        {"data_only_answered_yes", v1230_1450, "1.100,1.200", "D", "a", 0, {"Pozor !"}},
        {"strict_equal_minimum_parts",
         v1230_1450,
         "1.230,1.900",
         "A",
         "a",
         0,
         {"Obnovena data budou mit novejsi verzi dat nez je aktualni"},
         {"STRICT"}},
        {"strict_other_minimum_part",
         v1230_1450,
         "1.100,1.450",
         "A",
         kDismiss,
         57,
         {"Data ze zalohy jsou ve verzi 1.100,1.450", "program je ve verzi 1.230,1.450",
          "Z programu TAVRO.RDB tato data nelze obnovit", "Pouzijte externi program"},
         {"STRICT"}},
        {"strict_without_UPGRADE_000",
         std::nullopt,
         "1.230,1.450",
         "A",
         kDismiss,
         57,
         {"Data ze zalohy jsou ve verzi 1.230,1.450"},
         {"STRICT"}},
        {"strict_in_lower_case_is_no_strict_mode",
         std::nullopt,
         "1.230,1.450",
         "A",
         "",
         0,
         {""},
         {"strict"}},
        {"no_version_application_there_declined",
         std::nullopt,
         "1.02",
         "D",
         "n",
         55,
         {"Nepodarilo se zjistit aktualni verzi programu TAVRO.RDB,", "coz muze zpusobit problemy",
          "(obnovovana data maji verzi 1.02)", "OPRAVDU POKRACOVAT ?!?!?"},
         {},
         {"TAVRO.RDB", "TAVRO.TTT"}},
        {"no_version_application_there_Enter_on_Ano",
         std::nullopt,
         "1.02",
         "D",
         "<Enter>",
         0,
         {"Nepodarilo se zjistit aktualni verzi programu TAVRO.RDB,"},
         {},
         {"TAVRO.RDB", "TAVRO.TTT"}},
        {"no_version_no_tavro_ttt", std::nullopt, "1.02", "D", "", 0, {""}, {}, {"TAVRO.RDB"}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
