// The join of a backup spread over media writes the joined archive aside: it takes the name
// TAVROn.ZAL only when every part is in. A join that ends early leaves what stood under that
// name (an older archive, or nothing) as it was, and no temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::DataDrive;

// The backup, whole, and cut into its two parts after 10 bytes of members.
struct Spread {
  std::string whole, first, second;
};
Spread MakeSpread() {
  const std::vector<Member> members = {Packed("KLIENT.00_", "restored from the parts")};
  const std::string size = std::to_string(Archive("", members).size() - 256);
  Spread s;
  s.whole = Archive(Descriptor("1.02", "A", ";SIZE=" + size), members);
  s.first = s.whole.substr(0, 266);
  s.second = s.whole.substr(266);
  return s;
}

// The file dialog, from its file list: to the drive list, up to drive A (down to D), on to
// its file list and its first file.
const std::string kPickOnA = "<S-Tab><S-Tab><Up><Tab><Tab><Enter>";
const std::string kPickOnD = "<S-Tab><S-Tab><Down><Tab><Tab><Enter>";

struct Join {
  const char* name;
  std::string keys;
  bool fixed;  // the first part alone on the fixed drive D; otherwise on diskette M1 of A
  int exit_code;
};
void PrintTo(const Join& c, std::ostream* os) {
  *os << c.name;
}

class JoinAside : public ::testing::TestWithParam<Join> {};

TEST_P(JoinAside, TheJoinedNameHoldsAWholeArchiveOrWhatStoodThere) {
  const Join& c = GetParam();
  const Spread spread = MakeSpread();
  for (const std::optional<std::string>& old :
       {std::optional<std::string>("an older whole archive"), std::optional<std::string>()}) {
    SCOPED_TRACE(old ? "over an older TAVRO7.ZAL" : "no TAVRO7.ZAL before");
    DataDrive drive("DATA");
    drive.Put("KLIENT.000", "installed");
    if (old) drive.Put("TAVRO7.ZAL", *old);
    const fs::path root = drive.root();
    for (const char* dir : {"D", "M1", "M2"}) fs::create_directories(root / dir);
    testing_support::WriteFile(root / (c.fixed ? "D" : "M1") / "TAVRO7.001", spread.first);
    testing_support::WriteFile(root / "M2" / "TAVRO7.002", spread.second);
    const std::string drives =
        c.fixed ? ";D=" + (root / "D").string()
                : ";A=" + (root / "M1").string() + "|" + (root / "M2").string() + ",removable";

    const RunResult r = Obnov(drive, c.keys, {}, drives);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err << r.out;
    EXPECT_TRUE(Logged(r, "slepovani casti zalozniho souboru")) << r.out;  // the join began
    if (c.exit_code == 0) {
      EXPECT_EQ(drive.Get("TAVRO7.ZAL"), spread.whole);
      EXPECT_EQ(drive.Get("KLIENT.000"), "restored from the parts");
    } else if (old) {
      EXPECT_EQ(drive.Get("TAVRO7.ZAL"), *old);
    } else {
      EXPECT_FALSE(fs::exists(drive / "TAVRO7.ZAL"));
    }
    if (c.exit_code != 0) {
      EXPECT_EQ(drive.Get("KLIENT.000"), "installed");
    }
    // Nothing else is left in the data directory, under any host name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(drive.data()))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"KLIENT.000"};
    if (old || c.exit_code == 0) expected.push_back("TAVRO7.ZAL");
    EXPECT_EQ(names, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Restore, JoinAside,
    ::testing::Values(
        Join{"esc_at_the_next_diskette_prompt", kConfirm + kPickOnA + "<Esc>", false, 53},
        Join{"no_key_left_at_the_prompt", kConfirm + kPickOnA, false, 255},
        Join{"the_next_part_missing_from_a_fixed_disk", kConfirm + kPickOnD + kDismiss, true, 53},
        Join{"every_part_in", kConfirm + kPickOnA + "<swap A><Enter>", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
