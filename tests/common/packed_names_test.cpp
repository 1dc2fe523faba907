// Packed-file names: the naming rule, ROZBAL's tables of both tools and the restore run's.
#include "common/packed_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only the last character changes and the length stays, so the rule loses information: A.TTT and
// A.TTX would both give A.TT_. Going back therefore needs a table of known extensions.
TEST(PackedNames, LastCharacterBecomesUnderscore) {
  EXPECT_EQ(PackedName("DATA.000"), Text("DATA.00_"));
  EXPECT_EQ(PackedName("DATA.T00"), Text("DATA.T0_"));
  EXPECT_EQ(PackedName("DATA.RDB"), Text("DATA.RD_"));
  // The rule looks at no dot or extension, so a one-character name is replaced whole, while an
  // empty name has no character to replace and stays empty.
  EXPECT_EQ(PackedName("X"), Text("_"));
  EXPECT_EQ(PackedName(""), Text(""));
}

TEST(PackedNames, RestoreTablesOfBothToolsAndOfTheRestoreRun) {
  struct Case {
    const char* packed;
    const char* backup;   // plain name by the backup tool's ROZBAL, "" when not in its table
    const char* restore;  // by the restore tool's ROZBAL
    const char* run;      // by the restore run's table
  };
  // The rows from A.tt_ down must match in no table: lower case, a name already plain, an unknown
  // or overlong extension, and a dot that stands before a backslash.
  const Case cases[] = {
      {"A.TT_", "A.TTT", "A.TTT", "A.TTT"},
      {"A.T0_", "A.T00", "A.T00", "A.T00"},
      {"DATA.00_", "DATA.000", "DATA.000", "DATA.000"},
      {"TAVRO.RD_", "TAVRO.RDB", "TAVRO.RDB", "TAVRO.RDB"},
      {"X.TX_", "X.TXT", "X.TXT", "X.TXT"},
      {"OBNOV.EX_", "OBNOV.EXE", "OBNOV.EXE", "OBNOV.EXE"},
      {"P.PA_", "P.PAS", "P.PAS", "P.PAS"},
      {"C.CA_", "C.CAT", "C.CAT", "C.CAT"},
      {"B.BA_", "B.BAT", "B.BAT", "B.BAT"},
      {"D.DA_", "", "D.DAT", "D.DAT"},
      {"D.DB_", "", "", "D.DBF"},
      {"D.DE_", "", "", "D.DEL"},
      {"D.AR_", "", "", "D.ARJ"},
      {"A.tt_", "", "", ""},
      {"A.TTT", "", "", ""},
      {"A.XY_", "", "", ""},
      {"NOEXT", "", "", ""},
      {"A.TT_X", "", "", ""},
      {"SUB.DIR\\A", "", "", ""},
      {"SUB.TT_\\A", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    EXPECT_EQ(PlainName(c.packed, Tool::kBackup), Text(c.backup));
    EXPECT_EQ(PlainName(c.packed, Tool::kRestore), Text(c.restore));
    // This table is searched directly, so the test rebuilds the name itself: cutting the
    // extension's length off the end leaves the base for row->plain.
    const Text extension = ExtensionOf(c.packed);
    const ExtensionRow* row = FindExtension(kRestoreRunTable, extension.view());
    const std::string base(
        Text(c.packed).view().substr(0, Text(c.packed).size() - extension.size()));
    // A null row means no match and gives the same empty string as the other two columns.
    EXPECT_EQ(row ? base + std::string(row->plain) : "", c.run);
  }
}

}  // namespace
