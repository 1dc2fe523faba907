// The upgrade data check: OBNOV.EXE UPGRADE.000 run as the host runs it, and the query form
// the restore run uses, in this process.
#include "restore/upgrade.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "restore/datafile.h"
#include "tests/support/data_drive.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DataDrive;
using testing_support::RunResult;

// The first line as the log shows it, and as it is written: the version may follow it.
const std::string kNeedLine = "Chcete-li zprovoznit tyto data, musite si sehnat verzi programu";
const std::string kNeed = kNeedLine + " ";

// A host data file: the header (count and length, little-endian), then the records.
std::string DataFile(int32_t count, uint16_t length, const std::string& records) {
  const auto c = static_cast<uint32_t>(count);
  return std::string{static_cast<char>(c),       static_cast<char>(c >> 8),
                     static_cast<char>(c >> 16), static_cast<char>(c >> 24),
                     static_cast<char>(length),  static_cast<char>(length >> 8)} +
         records;
}

// A record of `length` bytes: the minimum and the recommended version (3 bytes each), the
// host version at offset 9 when given, '.' everywhere else.
std::string Record(const std::string& minimum, const std::string& best, uint16_t length,
                   const std::string& host = "") {
  std::string r = minimum + best + std::string(length - 6, '.');
  r.replace(9, host.size(), host);
  return r;
}

const std::string k1230("\x00\x04\xCE", 3), k1450("\x00\x05\xAA", 3);
const std::string k59 = DataFile(1, 59, Record(k1230, k1450, 59));

// The console lines of a run, in order, as its log shows them (trailing blanks cut).
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(out.substr(from, end - from));
  return lines;
}

TEST(UpgradeCommand, TellsTheVersionsTheDataNeedInAnyCaseOfTheWord) {
  const struct {
    const char* word;
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {
      {"UPGRADE.000",
       k59,
       {kNeedLine, "minimalne:1.230", "nejlepe  :1.450",
        "Provozovani programu je mozne pouze ve verzi Vornu 3.0"}},
      {"upgrade.000",
       DataFile(1, 64, Record(k1230, k1230, 64, "3.10 ")),
       {kNeed + "1.230", "Provozovani programu bude vhodne ve verzi Vornu 3.10"}},
      // Bytes after the record are not read; a version of more digits keeps them all.
      {"Upgrade.000",
       DataFile(1, 64, Record(std::string("\x00\x00\x05", 3), "\x01\x86\xA0", 64, "3.05a")) +
           "more",
       {kNeedLine, "minimalne:0.005", "nejlepe  :100.000",
        "Provozovani programu bude vhodne ve verzi Vornu 3.05a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    DataDrive drive;
    drive.Put("UPGRADE.000", c.file);
    RunResult r = drive.Run(OBNOV_EXE, {c.word});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), c.lines.size()) << r.out;
    lines.resize(c.lines.size());  // the cache flush follows
    EXPECT_EQ(lines, c.lines);
    ASSERT_EQ(r.screens.size(), 1u) << "no key wait";
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_TRUE(r.Last().Contains(c.lines[i]));
    EXPECT_EQ(drive.Get("UPGRADE.000"), c.file);
  }
}

TEST(UpgradeCommand, ASuccessfulCheckGivesTheFileANewTimeAndTheSameContents) {
  DataDrive drive;
  drive.Put("UPGRADE.000", k59);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(drive / "UPGRADE.000", old_time);
  RunResult r = drive.Run(OBNOV_EXE, {"UPGRADE.000"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(drive.Get("UPGRADE.000"), k59);
  EXPECT_GT(fs::last_write_time(drive / "UPGRADE.000"), old_time + std::chrono::hours(1));
}

// Holds a file as the host application marks a file in use: a write lock over all of it.
class HostLock {
 public:
  explicit HostLock(const fs::path& path) : fd_(open(path.c_str(), O_RDWR)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~HostLock() {
    if (fd_ >= 0) close(fd_);
  }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// A file that cannot be read as it should, and the ending it gives.
enum class File { kNone, kPlain, kReadOnly, kHeld };
struct BadFile {
  const char* name;
  File file;
  std::string bytes;
  int exit_code;
  std::string message;
};
void PrintTo(const BadFile& c, std::ostream* os) {
  *os << c.name;
}

class UpgradeEndings : public ::testing::TestWithParam<BadFile> {};

TEST_P(UpgradeEndings, AMissingHeldOrDamagedFileEndsTheToolWithItsMessageAndCode) {
  const BadFile& c = GetParam();
  DataDrive drive;
  if (c.file != File::kNone) drive.Put("UPGRADE.000", c.bytes);
  if (c.file == File::kReadOnly)
    fs::permissions(drive / "UPGRADE.000", fs::perms::owner_write, fs::perm_options::remove);
  std::optional<HostLock> lock;
  if (c.file == File::kHeld) {
    lock.emplace(drive / "UPGRADE.000");
    ASSERT_TRUE(lock->held());
  }
  RunResult r = drive.Run(OBNOV_EXE, {"UPGRADE.000"}, "<Enter>");
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  // A console line, then the same text on the status row, waiting for a key.
  EXPECT_EQ(r.out.rfind(c.message + "\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find(kNeedLine), std::string::npos) << r.out;
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(r.screens[0].Row(25), "F10! " + c.message + std::string(75 - c.message.size(), ' '));
  bool on_console = false;  // the console line, above the status row
  for (int row = 1; row < 25; ++row) on_console |= r.screens[0].Row(row).rfind(c.message, 0) == 0;
  EXPECT_TRUE(on_console);
  if (c.file != File::kNone) {
    EXPECT_EQ(drive.Get("UPGRADE.000"), c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    UpgradeCommand, UpgradeEndings,
    ::testing::ValuesIn(std::vector<BadFile>{
        {"missing", File::kNone, "", 95, "soubor Upgrade.000 neexistuje"},
        {"held", File::kHeld, k59, 93,
         "soubor Upgrade.000 je blokovan, asi bezi program TAVRO.RDB"},
        {"read_only", File::kReadOnly, k59, 94, "(1) soubor Upgrade.000 je poskozen (kod: -5)"},
        {"cut_short", File::kPlain, k59.substr(0, 64), 94,
         "(1) soubor Upgrade.000 je poskozen (kod: -99)"},
        {"two_records", File::kPlain,
         DataFile(2, 59, Record(k1230, k1450, 59) + Record(k1230, k1450, 59)), 99,
         "(2) soubor Upgrade.000 je poskozen"},
        {"no_record", File::kPlain, DataFile(0, 59, ""), 99, "(2) soubor Upgrade.000 je poskozen"},
        {"record_of_60", File::kPlain, DataFile(1, 60, Record(k1230, k1450, 60)), 96,
         "(3) soubor Upgrade.000 je poskozen"},
        {"record_of_0", File::kPlain, DataFile(1, 0, ""), 96, "(3) soubor Upgrade.000 je poskozen"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpgradeCommand, AHeaderCutShortIsARunTimeError) {
  DataDrive drive;
  drive.Put("UPGRADE.000", DataFile(1, 59, "").substr(0, 5));
  RunResult r = drive.Run(OBNOV_EXE, {"UPGRADE.000"});
  EXPECT_EQ(r.exit_code, 100);
  EXPECT_EQ(r.out.rfind("Runtime error 100", 0), 0u) << r.out;
  EXPECT_EQ(r.screens.size(), 1u) << "no status message";
}

// The restore run asks the check in its query form, in this process.
class UpgradeQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    in_.emplace(drive_.Drives(), drive_.data());
    log_ = drive_.Outside("console.log");
    fd_ = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd_, 0);
    con::SetLogFd(fd_);
  }
  void TearDown() override {
    con::SetLogFd(-1);
    close(fd_);
    in_.reset();
  }
  std::string Log() const { return testing_support::ReadFile(log_); }

  DataDrive drive_;
  std::optional<testing_support::InProcessDrives> in_;
  fs::path log_;
  int fd_ = -1;
};

TEST_F(UpgradeQuery, AnswersTheInstalledVersionsOrNothingWithoutAFile) {
  EXPECT_EQ(UpgradeCheck(false).str(), "");
  EXPECT_EQ(Log(), "") << "a missing file is no error and writes nothing";

  drive_.Put("UPGRADE.000", k59);
  EXPECT_EQ(UpgradeCheck(false).str(), "1.230,1.450");
  drive_.Put("UPGRADE.000", DataFile(1, 64, Record(k1230, k1230, 64, "3.10 ")));
  EXPECT_EQ(UpgradeCheck(false).str(), "1.230,1.230");
  EXPECT_NE(Log().find("Provozovani programu bude vhodne ve verzi Vornu 3.10\n"), std::string::npos)
      << "the query form writes the lines too";
  // The check closed its file: the next data file gets handle 1 again.
  const int16_t handle = OpenDataFile("UPGRADE.000");
  EXPECT_EQ(handle, 1);
  CloseDataFile(handle);
}

TEST(VersionText, ThreeDecimalsAndAtLeastOneDigitBeforeThePoint) {
  const struct {
    double thousandths;
    const char* text;
  } cases[] = {
      {1234, "1.234"}, {5, "0.005"},   {12500, "12.500"},       {0, "0.000"},
      {1230, "1.230"}, {999, "0.999"}, {16777215, "16777.215"},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionText(c.thousandths / 1000).str(), c.text);
}

}  // namespace
