// The list files: their records, building and reading them in TempDir, what a run left
// behind or someone planted under their names, and the list held in memory when the file is
// of no use.
#include "dialogs/list_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/temp_dir.h"
#include "platform/dos.h"
#include "tests/dialogs/lists_fixture.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::optional<Text>>;

std::vector<std::string> Names(const Entries& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e ? e->str() : "<none>");
  return out;
}

// Does one whole build: Begin, one Add per name, Finish. Finish must return the number of names
// added even when the list ends up in memory, because the tests with unusable places build through
// here too.
void Build(ListFile& file, const std::vector<std::string>& names) {
  file.Begin();
  for (const std::string& n : names) file.Add(n);
  EXPECT_EQ(file.Finish(), static_cast<int32_t>(names.size()));
}

// `first` counts from 1. A range that reaches past either end still reads successfully, so only
// the result tells which entries exist.
std::vector<std::string> ReadAll(const ListFile& file, int32_t first, int32_t count) {
  Entries e;
  EXPECT_TRUE(file.Read(first, count, e));
  return Names(e);
}

using ListFilesTest = ListsTest;

// A record is a length byte and twelve characters, with zeros behind a shorter name. The thirteen
// characters of "1234567890123" are stored with length 12 and lose the final 3, so decoding gives
// the stored name and not the one passed in.
TEST(ListRecordTest, LengthThenTwelveCharacters) {
  struct Case {
    std::string name, stored;
  } cases[] = {
      {"", ""},
      {"A", "A"},
      {"TAVRO1.ZAL", "TAVRO1.ZAL"},
      {"123456789012", "123456789012"},
      {"1234567890123", "123456789012"},
      {"\x8D\xA0", "\x8D\xA0"},
  };
  for (const Case& c : cases) {
    ListRecord r = EncodeListRecord(c.name);
    EXPECT_EQ(r[0], c.stored.size()) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 1), c.stored.size()), c.stored);
    for (std::size_t i = 1 + c.stored.size(); i < r.size(); ++i) EXPECT_EQ(r[i], 0) << c.name;
    EXPECT_EQ(DecodeListRecord(r).str(), c.stored);
  }
  // A length beyond 12 in a record someone else wrote reads as 12.
  ListRecord odd{};
  odd[0] = 200;
  for (std::size_t i = 1; i < odd.size(); ++i) odd[i] = 'X';
  EXPECT_EQ(DecodeListRecord(odd).str(), std::string(12, 'X'));
}

TEST_F(ListFilesTest, OneRecordPerEntryInTheOrderAdded) {
  ListFile& file = FileListFile();
  EXPECT_EQ(file.Path().str(), "C:\\TMP\\~file.tmp");
  EXPECT_TRUE(file.Missing());
  Build(file, {"B.ZAL", "A.ZAL", "B.ZAL", ""});
  EXPECT_FALSE(file.Missing());
  EXPECT_FALSE(file.InMemory());
  EXPECT_EQ(FileRecords(), (std::vector<std::string>{"B.ZAL", "A.ZAL", "B.ZAL", ""}));
  // Four names at 13 bytes each make 52, which leaves no room for a header or an end mark.
  EXPECT_EQ(fs::file_size(Host("TMP/~FILE.TMP")), 4u * 13);

  using V = std::vector<std::string>;
  EXPECT_EQ(ReadAll(file, 1, 6), (V{"B.ZAL", "A.ZAL", "B.ZAL", "", "<none>", "<none>"}));
  EXPECT_EQ(ReadAll(file, 3, 1), (V{"B.ZAL"}));
  EXPECT_EQ(ReadAll(file, 5, 2), (V{"<none>", "<none>"}));
  // Entry 0 does not exist, so the three entries 0, 1 and 2 give one gap and then the first two
  // names.
  EXPECT_EQ(ReadAll(file, 0, 3), (V{"<none>", "B.ZAL", "A.ZAL"}));
  EXPECT_EQ(ReadAll(file, -5, 2), (V{"<none>", "<none>"}));
}

TEST_F(ListFilesTest, AnEmptyListIsAnEmptyFile) {
  ListFile& file = DirListFile();
  Build(file, {});
  // An empty vector means the file exists with no records; without a file DirRecords would give
  // nullopt.
  EXPECT_EQ(DirRecords(), std::vector<std::string>{});
  EXPECT_EQ(ReadAll(file, 1, 2), (std::vector<std::string>{"<none>", "<none>"}));
}

TEST_F(ListFilesTest, MissingOnceThrownAwayOrGone) {
  ListFile& file = DirListFile();
  Build(file, {"SUB"});
  ASSERT_TRUE(DirRecords());
  // Removed on the host without telling the ListFile, so Missing has to notice the loss by itself.
  fs::remove(Host("TMP/~ADRES.TMP"));
  EXPECT_TRUE(file.Missing()) << "a file someone deleted is built again";
  Build(file, {"SUB"});
  EXPECT_FALSE(file.Missing());
  DeleteListFiles();
  EXPECT_TRUE(file.Missing());
  EXPECT_FALSE(DirRecords());
  EXPECT_FALSE(FileRecords());
}

TEST_F(ListFilesTest, AFileLeftBehindIsReplaced) {
  // One hundred bytes are longer than the new list and no multiple of 13, so remains of them would
  // spoil both the names and the size check in Records.
  Put("TMP/~FILE.TMP", std::string(100, '\x07'));
  ListFile& file = FileListFile();
  Build(file, {"ONE"});
  EXPECT_FALSE(file.InMemory());
  EXPECT_EQ(FileRecords(), std::vector<std::string>{"ONE"});
}

// Something planted under the list file's name before the dialog: whatever it points to keeps
// its contents, and the list is there all the same.
TEST_F(ListFilesTest, APlantedLinkIsNeverWrittenThrough) {
  struct Case {
    const char* what;
    std::function<fs::path()> plant;  // returns the file that must stay as it was
  } cases[] = {
      {"a link to a file of the drive",
       [&] {
         Put("DATA/PRECIOUS.DAT", "keep me");
         fs::create_symlink(Host("DATA/PRECIOUS.DAT"), Host("TMP/~FILE.TMP"));
         return Host("DATA/PRECIOUS.DAT");
       }},
      {"a link to a file outside every drive",
       [&] {
         fs::path p = Beside("x") / "precious";
         testing_support::WriteFile(p, "keep me");
         fs::create_symlink(p, Host("TMP/~FILE.TMP"));
         return p;
       }},
      {"a relative link",
       [&] {
         Put("DATA/PRECIOUS.DAT", "keep me");
         fs::create_symlink("../DATA/PRECIOUS.DAT", Host("TMP/~FILE.TMP"));
         return Host("DATA/PRECIOUS.DAT");
       }},
      {"a second name of a file",
       [&] {
         Put("DATA/PRECIOUS.DAT", "keep me");
         // Both names stand for one file here, and its type shows no link. Emptying it in place to
         // write the list would wipe PRECIOUS.DAT as well.
         fs::create_hard_link(Host("DATA/PRECIOUS.DAT"), Host("TMP/~FILE.TMP"));
         return Host("DATA/PRECIOUS.DAT");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path kept = c.plant();
    ListFile& file = FileListFile();
    Build(file, {"TAVRO1.ZAL", "TAVRO2.ZAL"});
    EXPECT_EQ(ReadAll(file, 1, 2), (std::vector<std::string>{"TAVRO1.ZAL", "TAVRO2.ZAL"}));
    EXPECT_EQ(testing_support::ReadFile(kept), "keep me");
    DeleteListFiles();
    // Deleting may take away the planted name but must not touch what it leads to.
    EXPECT_EQ(testing_support::ReadFile(kept), "keep me");
    fs::remove(Host("TMP/~FILE.TMP"));
  }
}

TEST_F(ListFilesTest, AListFileOfNoUseKeepsTheListInMemory) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool file_left;  // something stands under the name afterwards
  } cases[] = {
      {"TempDir does not exist", [] { TempDir = "C:\\NOWHERE\\"; }, false},
      {"TempDir on no drive", [] { TempDir = "Q:\\"; }, false},
      {"a read-only file under the name",
       [&] {
         Put("TMP/~FILE.TMP", "old");
         ASSERT_EQ(dos::SetAttributes("C:\\TMP\\~FILE.TMP", dos::kReadOnly), dos::kOk);
       },
       true},
      {"a directory under the name", [&] { Dir("TMP/~FILE.TMP"); }, true},
      {"the create fails", [] { dos::SetFault(dos::Fault::kOpen, 1); }, false},
      {"a write comes back short", [] { dos::SetFault(dos::Fault::kShortWrite, 2); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    ListFile& file = FileListFile();
    Build(file, {"A", "B", "C"});
    // Cleared before the checks, so that they run on services that work.
    dos::SetFault(dos::Fault::kNone, 0);
    EXPECT_TRUE(file.InMemory());
    EXPECT_FALSE(file.Missing());
    EXPECT_EQ(ReadAll(file, 2, 3), (std::vector<std::string>{"B", "C", "<none>"}));
    // symlink_status looks at the name itself and follows no link. Something is expected there
    // only in the two rows whose arrangement put it there.
    EXPECT_EQ(fs::exists(fs::symlink_status(Host("TMP/~FILE.TMP"))), c.file_left)
        << "a file the list made but could not fill is removed";
    DeleteListFiles();
    EXPECT_TRUE(file.Missing());
    EXPECT_FALSE(file.InMemory());
    // The next build, in a usable place, goes to the file again.
    TempDir = "C:\\TMP\\";
    // The result goes unchecked because some rows leave no file whose attributes could be set.
    dos::SetAttributes("C:\\TMP\\~FILE.TMP", 0);
    fs::remove_all(Host("TMP/~FILE.TMP"));
    Build(file, {"A"});
    EXPECT_FALSE(file.InMemory());
    EXPECT_EQ(FileRecords(), std::vector<std::string>{"A"});
    DeleteListFiles();
  }
}

TEST_F(ListFilesTest, AFailedReadIsReported) {
  ListFile& file = FileListFile();
  Build(file, {"A"});
  dos::SetFault(dos::Fault::kRead, 1);
  Entries e;
  // The failure shows as false and not as a missing entry. It does not stick to the ListFile: the
  // same range reads again once the fault is off.
  EXPECT_FALSE(file.Read(1, 1, e));
  dos::SetFault(dos::Fault::kNone, 0);
  EXPECT_TRUE(file.Read(1, 1, e));
  fs::remove(Host("TMP/~FILE.TMP"));
  EXPECT_FALSE(file.Read(1, 1, e)) << "the file went away";
}

}  // namespace
