// Where the archive goes: the copy to a target directory and the spread over removable media,
// with their dialogues, through the real TAVRO.EXE.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/checksum_file.h"
#include "tests/backup/zaloha_support.h"

namespace {

using namespace zaloha_test;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::WriteFile;

// A data directory whose archive does not shrink much: about 22 KB. Returns the plain bytes
// by packed name.
std::map<std::string, std::string> PutData(Drive& drive) {
  std::mt19937 random(7);
  std::string bytes(20000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  drive.Put("DATA.000", bytes, DosStamp(1997, 6, 15, 10, 20, 30));
  drive.Put("KLIENT.000", "klient", DosStamp(1997, 6, 15, 10, 20, 32));
  return {{"DATA.00_", bytes}, {"KLIENT.00_", "klient"}};
}

// The archive a directory backup of the drive's data gives; `sums` gets its checksum file.
std::string ReferenceArchive(Drive& drive, std::string* sums = nullptr) {
  RunResult r = Zaloha(drive, kToDirectory);
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  std::string archive = ReadFile(drive.target / "TAVRO7.ZAL");
  if (sums != nullptr) *sums = ReadFile(drive.target / "TAVRO7.SUM");
  fs::remove(drive.target / "TAVRO7.ZAL");
  fs::remove(drive.target / "TAVRO7.SUM");
  return archive;
}

// Where a case of the copy to a directory leaves the archive.
enum class Left { kTarget, kArchiv, kDisk };

struct DirectoryCopy {
  const char* name;
  std::string drive_letter, directory;
  // More drives; "{DISK}" and "{NONE}" stand for the host directories DISK and NONE below
  // the drive's root, "{SIZE}" for the size of the archive and its checksum file together
  // and "{SIZE-1}" for one byte less.
  std::string more_drives, keys;
  int exit_code;
  Left left;
  std::string status;  // a status message expected on a key wait
};
void PrintTo(const DirectoryCopy& c, std::ostream* os) {
  *os << c.name;
}

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to), at += to.size();
  return text;
}

class ZalohaCopy : public ::testing::TestWithParam<DirectoryCopy> {};

TEST_P(ZalohaCopy, ToADirectory) {
  const DirectoryCopy& c = GetParam();
  Drive drive;
  PutData(drive);
  std::string sums;
  const std::string archive = ReferenceArchive(drive, &sums);
  ASSERT_TRUE(ParseArchive(archive).ok);
  const std::size_t room = archive.size() + sums.size();
  fs::create_directory(drive.root / "DISK");
  std::string more = Replaced(c.more_drives, "{DISK}", (drive.root / "DISK").string());
  more = Replaced(more, "{NONE}", (drive.root / "NONE").string());
  more = Replaced(more, "{SIZE}", std::to_string(room));
  more = Replaced(more, "{SIZE-1}", std::to_string(room - 1));

  std::vector<std::string> args = {"1.02", "7", "D", "N", "N", c.drive_letter, c.directory};
  RunResult r = Zaloha(drive, args, c.keys, more);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err << r.out;
  const fs::path left = c.left == Left::kTarget ? drive.target
                        : c.left == Left::kDisk ? drive.root / "DISK"
                                                : drive.archiv;
  // The checksum file stands where the archive is left, and only there.
  EXPECT_EQ(ReadFile(left / "TAVRO7.ZAL"), archive);
  EXPECT_EQ(ReadFile(left / "TAVRO7.SUM"), sums);
  for (const fs::path& other : {drive.archiv, drive.target, drive.root / "DISK"}) {
    if (other != left) {
      EXPECT_FALSE(fs::exists(other / "TAVRO7.ZAL")) << other;
      EXPECT_FALSE(fs::exists(other / "TAVRO7.SUM")) << other;
    }
  }
  if (!c.status.empty()) {
    bool shown = std::any_of(r.screens.begin(), r.screens.end(),
                             [&](const auto& s) { return s.RowContains(25, c.status); });
    EXPECT_TRUE(shown) << c.status;
  }
  EXPECT_EQ(ReadFile(drive.data / "KLIENT.000"), "klient");
}

INSTANTIATE_TEST_SUITE_P(
    Target, ZalohaCopy,
    ::testing::Values(
        DirectoryCopy{"directory_without_backslash", "C", "\\ZALOHY", "", "", 0, Left::kTarget, ""},
        DirectoryCopy{"ARCHIV_itself", "C", "\\DATA\\ARCHIV\\", "", "", 0, Left::kArchiv, ""},
        DirectoryCopy{"exactly_as_many_free_bytes", "D", "", ";D={DISK},size={SIZE},cluster=1", "",
                      0, Left::kDisk, ""},
        DirectoryCopy{"one_byte_too_few", "D", "", ";D={DISK},size={SIZE-1},cluster=1", "<Enter>",
                      52, Left::kArchiv, "Na cilovem disku nejni dost mista"},
        DirectoryCopy{"not_ready_then_ready", "D", "", ";D={NONE}|{DISK},removable", "<swap D>y", 0,
                      Left::kDisk, ""},
        DirectoryCopy{"not_ready_given_up", "D", "", ";D={NONE},removable", "yn<Enter>", 51,
                      Left::kArchiv, "Zaloha byla po chybe media prerusena uzivatelem"}),
    [](const auto& info) { return std::string(info.param.name); });

// AskYesNo on the bottom row: only a, y and n answer, in either case; extended keys go with
// their second half (F7 sends scan code 65, an "A"), Esc and Enter do nothing; afterwards
// the row is as it was.
TEST(ZalohaTarget, AskYesNoTakesOnlyItsLetters) {
  Drive drive;
  PutData(drive);
  const std::string none = (drive.root / "NONE").string();
  RunResult r = Zaloha(drive, {"1.02", "7", "D", "N", "N", "D", ""},
                       "<F7><Esc><Enter>xY<F7>n<Enter>", ";D=" + none + ",removable");
  ASSERT_EQ(r.exit_code, 51) << r.err << r.out;
  // Five keys waited in the first question (the F7's second half comes without a wait),
  // the "Y" asked again, two more in the second, then the status message and the exit.
  ASSERT_EQ(r.screens.size(), 9u);
  const std::string question = "Disk neni pripraven ! Zkusit znovu ? A/N";
  for (int i = 0; i < 7; ++i) {
    const auto& ask = r.screens[i];
    EXPECT_EQ(ask.Row(25).substr(0, question.size()), question) << i;
    EXPECT_EQ(ask.Attr(38, 25), 0xF0);
    EXPECT_EQ(ask.Attr(40, 25), 0xF0);
    EXPECT_NE(ask.Attr(39, 25), 0xF0);
  }
  EXPECT_TRUE(r.screens[7].RowContains(25, "Zaloha byla po chybe media prerusena uzivatelem"));
  // The status message put back what it found: the row as the question had left it.
  const auto& end = r.Last();
  EXPECT_EQ(end.Row(25).find_first_not_of(' '), std::string::npos) << end.Row(25);
  for (int column : {1, 38, 40}) EXPECT_EQ(end.Attr(column, 25), 0x07) << column;
}

struct Part {
  std::string medium, name;
  std::size_t size;
};

// Part sizes by the rules: the first part carries the descriptor, which takes a whole
// cluster of the free count; every part takes as much as its medium's free count allows.
std::vector<Part> SpreadRule(std::size_t archive, std::size_t free_bytes, std::size_t cluster,
                             const std::vector<std::string>& media) {
  std::vector<Part> parts;
  std::size_t remaining = archive;
  for (std::size_t i = 1; remaining > 0 && i <= media.size(); ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%03zu", i);
    Part p{media[i - 1],
           i == 1 && free_bytes > remaining ? "TAVRO7.ZAL" : std::string("TAVRO7.") + number, 0};
    std::size_t lf = free_bytes;
    if (i == 1) {
      remaining -= 256;
      p.size = 256;
      lf -= (256 + cluster - 1) / cluster * cluster;
    }
    std::size_t n = std::min(remaining, lf);
    p.size += n;
    remaining -= n;
    parts.push_back(p);
  }
  return parts;
}

// What the cases of the spread need to know of the run: the drive's root and the size of the
// archive, and a cluster size whose smallest medium above the archive has more free bytes
// than the archive, but not once the descriptor has taken a whole cluster.
struct SpreadRun {
  fs::path root;
  std::size_t size = 0;
  std::size_t cluster = 512, just_more = 0;
};

struct Spread {
  const char* name;
  std::string drives, keys;
  std::vector<Part> parts;
  // The bottom row at each key wait, in order: what the run asked for or said.
  std::vector<std::string> asked;
  int exit_code = 0;
  std::string target = "";
  std::string prefill = "";  // a file already on M1, of this content
  // Where the checksum file goes: after the last part, or on a medium of its own ("" none).
  std::string sums = "";
  std::string prefill_medium = "M1";
};

// The cases over the media of drive A, M1 to M3 below the drive's root (the names do not
// depend on the run, so the table of an empty one names them).
std::vector<Spread> Spreads(const SpreadRun& run) {
  auto media = [&](const std::string& options, std::vector<std::string> dirs) {
    std::string list;
    for (const std::string& d : dirs) list += (list.empty() ? "" : "|") + (run.root / d).string();
    return ";A=" + list + ",removable," + options;
  };
  const std::size_t s = run.size;
  const std::vector<std::string> three = {"M1", "M2", "M3"};
  const std::string big = "size=65536,cluster=512";
  const std::string almost =
      "size=" + std::to_string(run.just_more) + ",cluster=" + std::to_string(run.cluster);
  const std::string first = "Vlozte prosim prvni medium";
  const std::string not_empty = "Medium neni prazdne, nebo je poskozene, Pokracovat timto mediem ?";
  const std::string not_ready = "Medium v mechanice neni pripraveno ! Pokracovat ?";
  // The checksum file needs far fewer bytes than a cluster: it follows the last part unless
  // that part leaves no byte free (a cluster of 1 and a medium of exactly its bytes), and then
  // one more medium is asked for.
  return {
      {"three_media",
       media("size=8192,cluster=512", three),
       "<Enter><swap A><Enter><swap A><Enter>",
       SpreadRule(s, 8192, 512, three),
       {first, "Vlozte prosim medium c.2", "Vlozte prosim medium c.3"},
       0,
       "",
       "",
       "M3/TAVRO7.SUM"},
      {"strictly_more_free_bytes_than_the_archive",
       media("size=" + std::to_string(s + 1) + ",cluster=1", three),
       "<Enter><swap A><Enter>",
       {{"M1", "TAVRO7.ZAL", s}},
       {first, "Vlozte prosim medium c.2"},
       0,
       "",
       "",
       "M2/TAVRO7.SUM"},
      {"more_free_bytes_than_the_archive_less_after_the_descriptor",
       media(almost, three),
       "<Enter><swap A><Enter>",
       {{"M1", "TAVRO7.ZAL", run.just_more - run.cluster + 256},
        {"M2", "TAVRO7.002", s + run.cluster - 256 - run.just_more}},
       {first, "Vlozte prosim medium c.2"},
       0,
       "",
       "",
       "M2/TAVRO7.SUM"},
      {"exactly_as_many_free_bytes_as_the_archive",
       media("size=" + std::to_string(s) + ",cluster=1", three),
       "<Enter><swap A><Enter>",
       {{"M1", "TAVRO7.001", s}},
       {first, "Vlozte prosim medium c.2"},
       0,
       "",
       "",
       "M2/TAVRO7.SUM"},
      // The medium for the checksum file alone is taken as any other: one not empty is
      // asked about, and another one taken.
      {"checksum_file_medium_not_empty_another_one",
       media("size=" + std::to_string(s) + ",cluster=1", three),
       "<Enter><swap A><Enter>n<swap A><Enter>",
       {{"M1", "TAVRO7.001", s}},
       {first, "Vlozte prosim medium c.2", not_empty + " A/N", "Vlozte prosim medium c.2"},
       0,
       "",
       "old",
       "M3/TAVRO7.SUM",
       "M2"},
      // No free byte at all: the medium is refused before it is asked about, and the first
      // medium is asked for again.
      {"first_medium_full",
       media(big, three),
       "<Enter><Enter><swap A><Enter>",
       {{"M2", "TAVRO7.ZAL", s}},
       {first, "Medium je plne, vlozte prosim jine", first},
       0,
       "",
       std::string(65536, 'f'),
       "M2/TAVRO7.SUM"},
      {"first_medium_not_empty_another_one",
       media(big, three),
       "<Enter>n<swap A><Enter>",
       {{"M2", "TAVRO7.ZAL", s}},
       {first, not_empty + " A/N", first},
       0,
       "",
       "old",
       "M2/TAVRO7.SUM"},
      {"first_medium_not_empty_taken",
       media(big, three),
       "<Enter>y",
       {{"M1", "TAVRO7.ZAL", s}},
       {first, not_empty + " A/N"},
       0,
       "",
       "old",
       "M1/TAVRO7.SUM"},
      {"not_ready_then_ready",
       media(big, {"NONE", "M2"}),
       "<Enter><swap A>y<Enter>",
       {{"M2", "TAVRO7.ZAL", s}},
       {first, not_ready + " A/N", first},
       0,
       "",
       "",
       "M2/TAVRO7.SUM"},
      {"not_ready_given_up",
       media(big, {"NONE"}),
       "<Enter>n<Enter>",
       {},
       {first, not_ready + " A/N", "Zaloha byla po chybe media prerusena uzivatelem"},
       50},
      {"into_a_directory_of_the_medium",
       media(big, three),
       "<Enter>",
       {{"M1", "ZALOHY/TAVRO7.ZAL", s}},
       {first},
       0,
       "ZALOHY",
       "",
       "M1/ZALOHY/TAVRO7.SUM"},
      {"directory_missing_on_the_medium",
       media(big, three),
       "<Enter><Enter>",
       {},
       {first, "Zaloha se nepodarila - na medium nelze zapsat"},
       54,
       "CHYBI"},
  };
}

// The bottom row of a key wait as the test tables write it: without the hot key in front
// and the blanks behind.
std::string Asked(const testing_support::Screen& screen) {
  std::string row = screen.Row(25);
  if (row.rfind("F10! ", 0) == 0) row.erase(0, 5);
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

class ZalohaSpread : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ZalohaSpread, OverMedia) {
  Drive drive;
  const std::map<std::string, std::string> plain_files = PutData(drive);
  const std::string archive = ReferenceArchive(drive);
  SpreadRun run{drive.root, archive.size()};
  const std::size_t s = run.size;
  ASSERT_GT(s, 2 * 8192u);
  ASSERT_LT(s, 3 * 8192u - 512);
  for (; run.cluster <= 8192; run.cluster *= 2) {
    run.just_more = (s / run.cluster + 1) * run.cluster;
    if (run.just_more + 256 < s + run.cluster) break;
  }
  ASSERT_LE(run.cluster, 8192u);
  const Spread c = Spreads(run).at(GetParam());

  for (const char* m : {"M1", "M2", "M3"}) fs::create_directory(drive.root / m);
  fs::create_directory(drive.root / "M1" / "ZALOHY");
  if (!c.prefill.empty()) WriteFile(drive.root / c.prefill_medium / "OLD.DAT", c.prefill);
  RunResult r = Zaloha(drive, {"1.02", "7", "D", "N", "A", "A", c.target}, c.keys, c.drives);
  ASSERT_EQ(r.exit_code, c.exit_code) << r.err << r.out;
  std::vector<std::string> asked;
  for (const auto& screen : r.screens)
    if (screen.header.rfind("key wait", 0) == 0) asked.push_back(Asked(screen));
  EXPECT_EQ(asked, c.asked);

  std::string joined;
  for (const Part& p : c.parts) {
    fs::path file = drive.root / p.medium / p.name;
    ASSERT_TRUE(fs::exists(file)) << p.name;
    EXPECT_EQ(fs::file_size(file), p.size) << p.name;
    joined += ReadFile(file);
  }
  // Nothing else was written on the media, and a file that was there is as it was.
  std::size_t files = 0;
  for (const char* m : {"M1", "M2", "M3"})
    for (const auto& e : fs::recursive_directory_iterator(drive.root / m))
      if (e.is_regular_file() && e.path().filename() != "OLD.DAT") ++files;
  EXPECT_EQ(files, c.parts.size() + (c.sums.empty() ? 0 : 1));
  if (!c.prefill.empty()) {
    EXPECT_EQ(ReadFile(drive.root / c.prefill_medium / "OLD.DAT"), c.prefill);
  }

  if (c.parts.empty()) {
    // The archive waits in ARCHIV.
    EXPECT_EQ(ReadFile(drive.archiv / "TAVRO7.ZAL"), archive);
    return;
  }
  EXPECT_FALSE(fs::exists(drive.archiv / "TAVRO7.ZAL"));
  // The first part's descriptor carries the size of what follows the descriptor; without
  // that key the joined parts are the archive, byte for byte.
  std::string key = ";SIZE=" + std::to_string(s - 256);
  std::string text = joined.substr(1, static_cast<uint8_t>(joined[0]));
  ASSERT_GE(text.size(), key.size());
  EXPECT_EQ(text.substr(text.size() - key.size()), key);
  std::string plain = text.substr(0, text.size() - key.size());
  std::string block = std::string(1, static_cast<char>(plain.size())) + plain;
  block.resize(256, '\0');
  EXPECT_TRUE(block + joined.substr(256) == archive) << "joined parts differ from the archive";
  for (std::size_t i = 1; i < c.parts.size(); ++i)
    EXPECT_EQ(ReadFile(drive.root / c.parts[i].medium / c.parts[i].name).find(";SIZE="),
              std::string::npos);

  // The checksum file names every part with its size and hash, and agrees with the archive
  // and the data files.
  ASSERT_TRUE(fs::exists(drive.root / c.sums)) << c.sums;
  const std::string sums_text = ReadFile(drive.root / c.sums);
  EXPECT_EQ(SumsProblem(sums_text, archive, plain_files), "");
  std::string problem;
  const std::optional<checksum::Sums> sums = checksum::Parse(sums_text, problem);
  ASSERT_TRUE(sums) << problem;
  ASSERT_EQ(sums->parts.size(), c.parts.size());
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    const std::string bytes = ReadFile(drive.root / c.parts[i].medium / c.parts[i].name);
    EXPECT_EQ(sums->parts[i].name, fs::path(c.parts[i].name).filename().string());
    EXPECT_EQ(sums->parts[i].size, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(sums->parts[i].hash == checksum::HashOf(bytes.data(), bytes.size())) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Media, ZalohaSpread, ::testing::Range<std::size_t>(0, Spreads({}).size()),
                         [](const auto& info) {
                           return std::string(Spreads({})[info.param].name);
                         });

// A descriptor text that passes 255 characters with its SIZE key is cut at 255 on the
// first part; the archive in ARCHIV had it whole without the key.
TEST(ZalohaTarget, SizeKeyCutAt255) {
  Drive drive;
  drive.Put("DATA.000", "data", DosStamp(1997, 6, 15, 10, 20, 30));
  fs::create_directory(drive.root / "M1");
  const std::string version(205, '9');
  RunResult r = Zaloha(drive, {version, "7", "D", "N", "A", "A", ""}, "<Enter>",
                       ";A=" + (drive.root / "M1").string() + ",removable,size=65536");
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  std::string part = ReadFile(drive.root / "M1" / "TAVRO7.ZAL");
  ASSERT_GT(part.size(), 256u);
  std::string text = "PROGRAM=TAVRO.RDB;VERZEDAT=" + version + ";CISLO=7;TYPEZAL=D";
  ASSERT_EQ(text.size(), 250u);
  text += ";SIZE=" + std::to_string(part.size() - 256);
  ASSERT_GT(text.size(), 255u);
  EXPECT_EQ(static_cast<uint8_t>(part[0]), 255);
  EXPECT_EQ(part.substr(1, 255), text.substr(0, 255));
}

}  // namespace
