// Packed-file names: the naming rule and the restore tables of both tools.
#include <gtest/gtest.h>

#include "common/packed.h"

namespace {

TEST(PackedNames, LastCharacterBecomesUnderscore) {
  EXPECT_EQ(PackedName("DATA.000"), Text("DATA.00_"));
  EXPECT_EQ(PackedName("DATA.T00"), Text("DATA.T0_"));
  EXPECT_EQ(PackedName("DATA.RDB"), Text("DATA.RD_"));
  EXPECT_EQ(PackedName("X"), Text("_"));
  EXPECT_EQ(PackedName(""), Text(""));
}

TEST(PackedNames, RestoreTablesOfBothTools) {
  struct Case {
    const char* packed;
    const char* backup;   // plain name in the backup tool, "" when not in its table
    const char* restore;  // in the restore tool
  };
  const Case cases[] = {
      {"A.TT_", "A.TTT", "A.TTT"},
      {"A.T0_", "A.T00", "A.T00"},
      {"DATA.00_", "DATA.000", "DATA.000"},
      {"TAVRO.RD_", "TAVRO.RDB", "TAVRO.RDB"},
      {"X.TX_", "X.TXT", "X.TXT"},
      {"OBNOV.EX_", "OBNOV.EXE", "OBNOV.EXE"},
      {"P.PA_", "P.PAS", "P.PAS"},
      {"C.CA_", "C.CAT", "C.CAT"},
      {"B.BA_", "B.BAT", "B.BAT"},
      {"D.DA_", "", "D.DAT"},
      {"A.tt_", "", ""},
      {"A.TTT", "", ""},
      {"NOEXT", "", ""},
      {"A.TT_X", "", ""},
      {"SUB.DIR\\A", "", ""},
      {"SUB.TT_\\A", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    EXPECT_EQ(PlainName(c.packed, Tool::kBackup), Text(c.backup));
    EXPECT_EQ(PlainName(c.packed, Tool::kRestore), Text(c.restore));
  }
}

}  // namespace
