// What the restore run makes of the members of a whole archive: each packed member becomes
// its plain file by the run's table, with the record's attributes and time stamp, members the
// table does not know are reported and dropped, leftovers of an earlier restore go first, and
// the SIZE key decides only whether parts are joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "tests/backup/zaloha_support.h"
#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;

// The restore run's table of packed and plain extensions: ROZBAL's rows, ".DA_", and the
// three more kinds of file that a backup of all files carries.
struct Row {
  const char* packed;
  const char* plain;
};
const Row kRows[] = {
    {".TT_", ".TTT"}, {".T0_", ".T00"}, {".00_", ".000"}, {".RD_", ".RDB"}, {".TX_", ".TXT"},
    {".EX_", ".EXE"}, {".PA_", ".PAS"}, {".CA_", ".CAT"}, {".BA_", ".BAT"}, {".DA_", ".DAT"},
    {".DB_", ".DBF"}, {".DE_", ".DEL"}, {".AR_", ".ARJ"},
};

// The member of a row and the file it becomes, with bytes, attributes and a time stamp of
// their own, so that one file taken for another shows. The installed TAVRO.RDB is read-only
// (so the in-use check passes) and is replaced all the same; the ".AR_" member is empty.
struct Restored {
  std::string member, plain, bytes;
  uint8_t attributes;
  uint32_t stamp;
};
Restored OfRow(std::size_t i) {
  const Row& row = kRows[i];
  const std::string base = std::string(row.packed) == ".RD_" ? "TAVRO" : "DATA";
  const uint8_t attributes[] = {0x20, 0x21, 0x22, 0x24, 0x00};
  const int n = static_cast<int>(i);
  return {base + row.packed, base + row.plain,
          std::string(row.packed) == ".AR_" ? "" : "the bytes of " + base + row.plain,
          attributes[i % std::size(attributes)],
          DosStamp(1990 + n, 1 + n % 12, 1 + 2 * n, n, 3 * n, 2 * n)};
}

// One restore of an archive of a member per row, one of an extension no table has and, in
// the data directory beforehand, a packed file left by an earlier restore; run once for all
// the tests that look at it.
struct TableRestore {
  DataDrive drive{"DATA"};
  RunResult run;
  TableRestore() {
    drive.Put("TAVRO.RDB", "installed");
    zaloha_test::SetDosAttributes(drive / "TAVRO.RDB", 0x21);
    drive.Put("OLD.00_", "left by an earlier restore");
    zaloha_test::SetDosAttributes(drive / "OLD.00_", 0x23);
    std::vector<Member> members;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
      const Restored r = OfRow(i);
      members.push_back(Packed(r.member, r.bytes, r.attributes, r.stamp));
    }
    members.push_back(Packed("DIVNY.XY_", "unknown"));
    drive.Put("TAVRO1.ZAL", Archive(Descriptor("1.02"), members));
    // The status message of the unknown extension waits for a key. There are keys for one
    // per member, so that a row missing from the run's table fails as that row, not as a
    // run left without keys.
    std::string keys = kConfirm + kPickFirst;
    for (std::size_t i = 0; i < members.size(); ++i) keys += "<Enter>";
    run = Obnov(drive, keys);
  }
};
const TableRestore& TheTableRestore() {
  static const TableRestore restore;
  return restore;
}

class RestoreTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RestoreTable, EachPackedMemberBecomesItsPlainFile) {
  const TableRestore& t = TheTableRestore();
  ASSERT_EQ(t.run.exit_code, 0) << t.run.err << t.run.out;
  const Restored r = OfRow(GetParam());
  SCOPED_TRACE(r.member);
  EXPECT_TRUE(Logged(t.run, "rozbaluji " + r.plain)) << t.run.out;
  EXPECT_FALSE(Logged(t.run, "S priponou (" + r.member.substr(r.member.find('.')) +
                                 ") si nevim rady, soubor nebude zpracovan"));
  EXPECT_FALSE(fs::exists(t.drive / r.member));
  ASSERT_TRUE(fs::exists(t.drive / r.plain));
  EXPECT_EQ(t.drive.Get(r.plain), r.bytes);
  EXPECT_EQ(DosAttributes(t.drive / r.plain), r.attributes);
  EXPECT_EQ(zaloha_test::StampOf(t.drive / r.plain), r.stamp);
}

INSTANTIATE_TEST_SUITE_P(Rows, RestoreTable, ::testing::Range<std::size_t>(0, std::size(kRows)),
                         [](const auto& info) {
                           const Row& row = kRows[info.param];
                           return std::string(row.packed + 1, 2) + "_to_" + (row.plain + 1);
                         });

TEST(RestoreMembers, AnExtensionNoTableHasIsReportedAndDropped) {
  const TableRestore& t = TheTableRestore();
  ASSERT_EQ(t.run.exit_code, 0) << t.run.err << t.run.out;
  // A line and a status message that waits for a key, then a line that it is not restored.
  const std::string unknown = "S priponou (.XY_) si nevim rady, soubor nebude zpracovan";
  EXPECT_TRUE(Logged(t.run, unknown));
  EXPECT_TRUE(t.run.screens.size() >= 3 &&
              t.run.screens[t.run.screens.size() - 2].RowContains(25, unknown));
  EXPECT_TRUE(
      Logged(t.run, "soubor DIVNY.XY_ nebude obnoven - dle pripony toto neni potrebny soubor"));
  // The leftover went before the unpacking, so it was never expanded.
  EXPECT_FALSE(fs::exists(t.drive / "OLD.000"));
  // Every packed file is gone, and nothing but the rows' files came.
  std::vector<std::string> names, expected = {"TAVRO.RDB", "TAVRO1.ZAL"};
  for (const auto& [name, bytes] : Files(t.drive.data())) names.push_back(name);
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (OfRow(i).plain != "TAVRO.RDB") expected.push_back(OfRow(i).plain);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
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
