// The file-level packer and expander in-process, on drives over a temporary directory: the
// console statistics and the counts a packing gives back, real-file round trips through the
// file layer, the read-only output, the packing beside the caller and CopyFileWithTime.
#include "backup/pack_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "backup/staging.h"
#include "common/lzss_files.h"
#include "compress/lzss_core.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "tests/compress/lzss_reference.h"
#include "tests/support/data_drive.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

class PackFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drives_.emplace(drive_.Drives(), drive_.data());
    bios::ResetForTests();
    con::Init();
    log_fd_ = open((drive_.Outside("log.txt")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    con::SetLogFd(log_fd_);
  }
  void TearDown() override {
    con::SetLogFd(-1);
    close(log_fd_);
    drives_.reset();
  }
  std::string Log() {
    con::FlushLog();
    return ReadFile(drive_.Outside("log.txt"));
  }
  uint8_t Attributes(const std::string& name) {
    uint8_t a = 0xFF;
    EXPECT_EQ(dos::GetAttributes(name, a), 0) << name;
    return a;
  }
  uint32_t Stamp(const std::string& name) {
    dos::Handle h;
    uint32_t stamp = 0;
    EXPECT_EQ(dos::Open(name, dos::kOpenRead, h), 0) << name;
    EXPECT_EQ(dos::GetFileTime(h, stamp), 0);
    EXPECT_EQ(dos::Close(h), 0);
    return stamp;
  }
  void SetStamp(const std::string& name, uint32_t stamp) {
    dos::Handle h;
    ASSERT_EQ(dos::Open(name, dos::kOpenRead, h), 0) << name;
    ASSERT_EQ(dos::SetFileTime(h, stamp), 0);
    ASSERT_EQ(dos::Close(h), 0);
  }

  testing_support::DataDrive drive_;
  fs::path c_ = drive_.data();
  std::optional<testing_support::InProcessDrives> drives_;
  int log_fd_ = -1;
};

std::string Random(std::size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(g());
  return s;
}

std::string TextLike(std::size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i)
    s += "Radek " + std::to_string(i * 37 % 1000) + " zaloha dat\r\n";
  s.resize(n);
  return s;
}

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST_F(PackFileTest, PackFileWritesDotsAndStatisticsAndGivesItsCounts) {
  struct Case {
    std::size_t size;
    int dots;
  };
  for (const Case& c : {Case{1, 1}, Case{1024, 1}, Case{1025, 2}, Case{10000, 10}}) {
    SCOPED_TRACE(c.size);
    const std::string input = TextLike(c.size);
    WriteFile(c_ / "IN.TXT", input);
    const std::size_t log_before = Log().size();
    const PackResult result = PackFile("IN.TXT", "IN.TX_");
    const std::string packed = ReadFile(c_ / "IN.TX_");
    EXPECT_EQ(Bytes(packed), reference::Pack(Bytes(input)));
    EXPECT_EQ(result.code, dos::kOk);
    EXPECT_EQ(result.packed_size, static_cast<int64_t>(packed.size()));
    EXPECT_EQ(result.input_size, static_cast<int64_t>(input.size()));

    char ratio[16];
    std::snprintf(ratio, sizeof ratio, "%5.2f",
                  static_cast<double>(packed.size()) / static_cast<double>(input.size()));
    const std::string expected = std::string(c.dots, '.') + "\n" +
                                 "Vstup : " + std::to_string(input.size()) + " bytu,\n" +
                                 "Vystup: " + std::to_string(packed.size()) + " bytu,\n" +
                                 "Kompresni pomer: " + ratio + "\n\n";
    EXPECT_EQ(Log().substr(log_before), expected);
  }
}

TEST_F(PackFileTest, EmptyInputPacksToAnEmptyFileWithoutConsoleOutput) {
  WriteFile(c_ / "EMPTY", "");
  WriteFile(c_ / "EMPTY.PK", "old contents");
  const PackResult result = PackFile("EMPTY", "EMPTY.PK");
  EXPECT_EQ(ReadFile(c_ / "EMPTY.PK"), "");
  EXPECT_EQ(result.code, dos::kOk);
  EXPECT_EQ(result.packed_size, 0);
  EXPECT_EQ(result.input_size, 0);
  EXPECT_EQ(Log(), "");
  UnpackFile("EMPTY.PK", "EMPTY.OUT");
  EXPECT_EQ(ReadFile(c_ / "EMPTY.OUT"), "");
}

TEST_F(PackFileTest, RealFilesRoundTripThroughTheFileLayer) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"text 18", TextLike(18)},
      {"text 19", TextLike(19)},
      {"random 4096", Random(4096, 1)},
      {"text 4113", TextLike(4113)},
      {"long runs", std::string(70000, 'x') + std::string(5000, ' ') + std::string(33000, '\0')},
      {"text over 1 MiB", TextLike((1 << 20) + 777)},
      {"already packed", std::string()},
      {"this test program", ReadFile("/proc/self/exe").substr(0, 400000)},
  };
  files[6].second = [&] {
    const auto p = lzss::PackBytes(Bytes(TextLike(100000)));
    return std::string(p.begin(), p.end());
  }();
  for (const auto& [what, data] : files) {
    SCOPED_TRACE(what);
    WriteFile(c_ / "DATA.RDB", data);
    PackFile("DATA.RDB", "DATA.RD_");
    EXPECT_EQ(Bytes(ReadFile(c_ / "DATA.RD_")), reference::Pack(Bytes(data)));
    UnpackFile("DATA.RD_", "BACK.RDB");
    EXPECT_EQ(ReadFile(c_ / "BACK.RDB"), data);
  }
}

TEST_F(PackFileTest, AReadOnlyOutputIsMadeWritableAndOverwritten) {
  WriteFile(c_ / "IN.TTT", "abcabcabcabc");
  WriteFile(c_ / "OUT.TT_", "read-only old contents");
  ASSERT_EQ(dos::SetAttributes("OUT.TT_", dos::kReadOnly | dos::kHidden), 0);
  PackFile("IN.TTT", "OUT.TT_");
  EXPECT_EQ(Bytes(ReadFile(c_ / "OUT.TT_")), reference::Pack(Bytes("abcabcabcabc")));
  // The packer leaves attributes to its callers: the new file is a plain one.
  EXPECT_EQ(Attributes("OUT.TT_") & (dos::kReadOnly | dos::kHidden), 0);

  WriteFile(c_ / "BACK.TTT", "old");
  ASSERT_EQ(dos::SetAttributes("BACK.TTT", dos::kReadOnly), 0);
  UnpackFile("OUT.TT_", "BACK.TTT");
  EXPECT_EQ(ReadFile(c_ / "BACK.TTT"), "abcabcabcabc");
}

// What the caller does beside a packing, as the backup run's look-ahead does it: it names the
// bytes of the next call, and notes what it saw of the output and the console.
class NamingNext final : public Meanwhile {
 public:
  explicit NamingNext(std::function<std::size_t()> log_size) : log_size_(std::move(log_size)) {}
  NextBytes next;
  int calls = 0;
  dos::Handle output = dos::kNoHandle;
  uint64_t output_size = 0;  // what the output held when it came
  std::size_t log_size = 0;  // and the console

  NextBytes WhilePacking(dos::Handle packing_output) override {
    ++calls;
    output = packing_output;
    output_size = 0;
    if (output != dos::kNoHandle) {
      EXPECT_EQ(dos::FileSize(output, output_size), dos::kOk);
    }
    log_size = log_size_();
    return next;
  }

 private:
  std::function<std::size_t()> log_size_;
};

TEST_F(PackFileTest, PackingBesideGivesWhatPackBufferGivesAndTakesOnlyTheBytesItWasToldOf) {
  const std::vector<uint8_t> a = Bytes(TextLike(20000)), b = Bytes(Random(30000, 7)),
                             c = Bytes(TextLike(5)), d = Bytes(TextLike(1500));
  NamingNext meanwhile([&] { return Log().size(); });
  const bool beside = platform::UsableProcessors() >= 2;
  // Each of the first two calls names the next one's bytes, but the third comes with other
  // bytes than the second named (d instead of c), and the fourth with those, which the third
  // did not name.
  struct Step {
    const std::vector<uint8_t>* bytes;
    const std::vector<uint8_t>* named;
    std::string console;  // what PackBuffer writes for the bytes
  } steps[] = {{&a, &b, ""}, {&b, &c, ""}, {&d, nullptr, ""}, {&c, nullptr, ""}};
  // Found before the chain: a packing between two calls would stand between them.
  for (Step& step : steps) {
    const std::size_t before = Log().size();
    EXPECT_EQ(
        PackBuffer(step.bytes->data(), static_cast<uint32_t>(step.bytes->size()), "PLAIN.PK_").code,
        dos::kOk);
    step.console = Log().substr(before);
  }
  for (const Step& step : steps) {
    SCOPED_TRACE(step.bytes->size());
    meanwhile.next = step.named != nullptr
                         ? NextBytes{step.named->data(), static_cast<uint32_t>(step.named->size())}
                         : NextBytes{};
    meanwhile.calls = 0;
    const std::size_t log_before = Log().size();
    const uint32_t stamp = testing_support::DosStamp(2003, 4, 5, 6, 7, 8);
    const PackResult result =
        PackBufferBeside(step.bytes->data(), static_cast<uint32_t>(step.bytes->size()), "OUT.PK_",
                         &stamp, meanwhile);
    const std::vector<uint8_t> packed = Bytes(ReadFile(c_ / "OUT.PK_"));
    EXPECT_EQ(packed, reference::Pack(*step.bytes));
    EXPECT_EQ(result.code, dos::kOk);
    EXPECT_EQ(result.packed_size, static_cast<int64_t>(packed.size()));
    EXPECT_EQ(result.input_size, static_cast<int64_t>(step.bytes->size()));
    EXPECT_EQ(Stamp("OUT.PK_"), stamp);
    EXPECT_EQ(Log().substr(log_before), step.console);
    EXPECT_EQ(meanwhile.calls, 1);
    if (beside) {
      // Beside the packing: the output is created and empty, and nothing is on the console yet.
      EXPECT_NE(meanwhile.output, dos::kNoHandle);
      EXPECT_EQ(meanwhile.output_size, 0u);
      EXPECT_EQ(meanwhile.log_size, log_before);
    } else {
      EXPECT_EQ(meanwhile.output, dos::kNoHandle);
      EXPECT_EQ(meanwhile.log_size, log_before + step.console.size());
    }
  }
}

TEST_F(PackFileTest, CopyFileWithTimeCopiesBytesAndTimeStampButNotAttributes) {
  const std::string data = Random(100000, 5);
  WriteFile(c_ / "SRC.DAT", data);
  const uint32_t stamp = testing_support::DosStamp(2001, 7, 14, 9, 30, 20);
  SetStamp("SRC.DAT", stamp);
  ASSERT_EQ(dos::SetAttributes("SRC.DAT", dos::kReadOnly | dos::kArchive), 0);
  uint8_t buffer[1000];
  for (uint32_t size : {1000u, 7u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(CopyFileWithTime("SRC.DAT", "DST.DAT", buffer, size), stamp);
    EXPECT_EQ(ReadFile(c_ / "DST.DAT"), data);
    EXPECT_EQ(Stamp("DST.DAT"), stamp);
    EXPECT_EQ(Attributes("DST.DAT") & dos::kReadOnly, 0);
  }
}

TEST_F(PackFileTest, TheStampsGivenOnAreThoseTheFilesCarry) {
  // In Prague the hour after 02:00 of 25 March 2001 was skipped: a stamp inside it is kept as
  // the hour after, and that is the stamp the copy and the packed file go on with.
  const char* tz = std::getenv("TZ");
  const std::optional<std::string> saved = tz ? std::optional<std::string>(tz) : std::nullopt;
  setenv("TZ", "Europe/Prague", 1);
  tzset();
  WriteFile(c_ / "SRC.DAT", TextLike(3000));
  uint8_t buffer[512];
  struct Case {
    uint32_t stamp, carried;
  } cases[] = {
      {testing_support::DosStamp(2001, 3, 25, 2, 30, 0),
       testing_support::DosStamp(2001, 3, 25, 3, 30, 0)},
      {testing_support::DosStamp(1999, 12, 31, 23, 59, 58),
       testing_support::DosStamp(1999, 12, 31, 23, 59, 58)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    SetStamp("SRC.DAT", c.stamp);
    const uint32_t carried = CopyFileWithTime("SRC.DAT", "DST.DAT", buffer, sizeof buffer);
    EXPECT_EQ(carried, c.carried);
    EXPECT_EQ(carried, Stamp("DST.DAT"));
    PackFile("DST.DAT", "DST.DA_", &carried);
    EXPECT_EQ(Stamp("DST.DA_"), carried);
    EXPECT_EQ(Bytes(ReadFile(c_ / "DST.DA_")), reference::Pack(Bytes(TextLike(3000))));
  }
  EXPECT_EQ(CopyFileWithTime("SRC.DAT", "DST.DAT", buffer, sizeof buffer),
            testing_support::DosStamp(1999, 12, 31, 23, 59, 58));
  // Without a stamp the packed file keeps the time it was written at.
  SetStamp("DST.DA_", testing_support::DosStamp(1990, 1, 1, 0, 0, 0));
  PackFile("DST.DAT", "DST.DA_");
  EXPECT_NE(Stamp("DST.DA_"), testing_support::DosStamp(1990, 1, 1, 0, 0, 0));
  if (saved)
    setenv("TZ", saved->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
