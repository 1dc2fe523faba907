// What the restore run makes of the members of a whole archive: each packed member becomes
// its plain file with the record's attributes and time stamp, members the table does not
// know are reported and dropped, leftovers of an earlier restore go first, and the SIZE key
// decides only whether parts are joined.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/backup/zaloha_support.h"
#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;

TEST(RestoreMembers, PlainFilesWithTheRecordsAttributesAndTimeStamps) {
  DataDrive drive("DATA");
  drive.Put("TAVRO.RDB", "installed");
  zaloha_test::SetDosAttributes(drive / "TAVRO.RDB", 0x21);  // read-only: the check passes
  drive.Put("OLD.00_", "left by an earlier restore");
  zaloha_test::SetDosAttributes(drive / "OLD.00_", 0x23);
  const uint32_t stamp = DosStamp(1996, 2, 29, 23, 59, 58);
  struct Expected {
    std::string plain, bytes;
    uint8_t attributes;
  } expected[] = {
      {"DATA.000", "data", 0x21},     {"SKRYTY.DAT", "hidden", 0x22},
      {"SYSTEM.DBF", "system", 0x24}, {"TAVRO.RDB", "restored", 0x20},
      {"PRAZDNY.ARJ", "", 0x20},
  };
  std::vector<Member> members;
  for (const Expected& e : expected) {
    std::string packed = e.plain;
    packed.back() = '_';
    members.push_back(Packed(packed, e.bytes, e.attributes, stamp));
  }
  members.push_back(Packed("DIVNY.XY_", "unknown"));
  drive.Put("TAVRO1.ZAL", Archive(Descriptor("1.02"), members));

  RunResult r = Obnov(drive, kConfirm + kPickFirst + "<Enter>");
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.plain);
    EXPECT_EQ(drive.Get(e.plain), e.bytes);
    EXPECT_EQ(DosAttributes(drive / e.plain), e.attributes);
    EXPECT_EQ(zaloha_test::StampOf(drive / e.plain), stamp);
    EXPECT_TRUE(Logged(r, "rozbaluji " + e.plain));
  }
  // The unknown extension: a line and a status message that waits for a key, then a line
  // that it is not restored.
  const std::string unknown = "S priponou (.XY_) si nevim rady, soubor nebude zpracovan";
  EXPECT_TRUE(Logged(r, unknown));
  EXPECT_TRUE(r.screens.size() >= 3 && r.screens[r.screens.size() - 2].RowContains(25, unknown));
  EXPECT_TRUE(Logged(r, "soubor DIVNY.XY_ nebude obnoven - dle pripony toto neni potrebny soubor"));
  // The leftover went before the unpacking, so it was never expanded.
  EXPECT_FALSE(fs::exists(drive / "OLD.000"));
  for (const auto& [name, bytes] : Files(drive.data())) EXPECT_NE(name.back(), '_') << name;
}

TEST(RestoreMembers, TheSizeKeyOnlyDecidesOnJoining) {
  const Member member = Packed("KLIENT.00_", "restored");
  const std::size_t after = 43 + member.bytes.size();
  struct Case {
    const char* what;
    std::string descriptor;
    std::vector<Member> members;
    std::string restored;
  } cases[] = {
      {"no SIZE key", Descriptor("1.02"), {member}, "restored"},
      {"exactly SIZE + 256 bytes",
       Descriptor("1.02", "D", ";SIZE=" + std::to_string(after)),
       {member},
       "restored"},
      {"more than SIZE + 256 bytes", Descriptor("1.02", "D", ";SIZE=1"), {member}, "restored"},
      {"a SIZE that is no number", Descriptor("1.02", "D", ";SIZE=abc"), {member}, "restored"},
      {"the descriptor alone", Descriptor("1.02", "D", ";SIZE=0"), {}, "installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataDrive drive("DATA");
    drive.Put("KLIENT.000", "installed");
    drive.Put("TAVRO1.ZAL", Archive(c.descriptor, c.members));
    RunResult r = Obnov(drive, kConfirm + kPickFirst);
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_EQ(drive.Get("KLIENT.000"), c.restored);
    EXPECT_FALSE(Logged(r, "slepovani casti zalozniho souboru"));
  }
}

}  // namespace
