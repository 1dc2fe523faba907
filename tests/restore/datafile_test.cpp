// The reader of the host's data files, in this process over a drive in a temporary directory.
#include "restore/datafile.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/support/data_drive.h"

namespace {

namespace fs = std::filesystem;

// The six header bytes: record count and record length, little-endian.
std::string Header(int32_t count, uint16_t length) {
  const auto c = static_cast<uint32_t>(count);
  return {static_cast<char>(c),       static_cast<char>(c >> 8), static_cast<char>(c >> 16),
          static_cast<char>(c >> 24), static_cast<char>(length), static_cast<char>(length >> 8)};
}

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override { in_.emplace(drive_.Drives(), drive_.data()); }
  void TearDown() override { in_.reset(); }
  // A file of the data directory, its modification time set well in the past.
  void Put(const std::string& name, const std::string& bytes) {
    drive_.Put(name, bytes);
    fs::last_write_time(drive_ / name, kOldTime);
  }

  const fs::file_time_type kOldTime =
      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  testing_support::DataDrive drive_;
  std::optional<testing_support::InProcessDrives> in_;
};

TEST_F(DataFileTest, OpensWhenTheFileHoldsWhatItsHeaderSaysIn32BitSignedTerms) {
  struct Case {
    int32_t count;
    uint16_t length;
    std::size_t size;  // of the whole file
    int16_t result;
  };
  // The refusals come first: each gives its handle back, or the opens after it would not get
  // handle 1.
  const Case cases[] = {
      {1, 59, 64, -99},
      {2, 59, 123, -99},
      {1, 65535, 65540, -99},
      {0x1FFFFFFE, 4, 6, -99},  // needs 2,147,483,638 bytes, still a positive need
      {0x40000001, 4, 6, -99},  // 2^32 + 10 wraps round to 10
      {1, 59, 65, 1},
      {1, 59, 100, 1},  // longer than its records
      {2, 59, 124, 1},
      {0, 59, 6, 1},  // no records: the header is all it needs
      {0, 0, 6, 1},
      {-1, 59, 6, 1},         // a negative count needs less than the header
      {0x1FFFFFFF, 4, 6, 1},  // 2^31 + 2 wraps round to a negative need
      {0x40000000, 4, 6, 1},  // 2^32 + 6 wraps round to 6
      {0x7FFFFFFF, 2, 6, 1},  // 2^32 + 4 wraps round to 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.length << " in " << c.size);
    std::string bytes = Header(c.count, c.length);
    bytes.resize(c.size, 'r');
    Put("DATA.000", bytes);
    const int16_t handle = OpenDataFile("data.000");
    EXPECT_EQ(handle, c.result);
    if (handle < 1) continue;
    EXPECT_EQ(DataRecordCount(handle), c.count);
    EXPECT_EQ(DataRecordLength(handle), c.length);
    CloseDataFile(handle);
  }
}

TEST_F(DataFileTest, AFileThatCannotBeOpenedForWritingGivesMinusTheDosCode) {
  Put("GOOD.000", Header(0, 0));
  Put("RO.000", Header(0, 0));
  ASSERT_EQ(dos::SetAttributes("RO.000", dos::kReadOnly), 0);
  fs::create_directory(drive_ / "DIR.000");
  dos::Handle held = dos::kNoHandle;
  ASSERT_EQ(dos::CreateHeld("HELD.000", held), 0);

  const struct {
    const char* name;
    int16_t result;
  } cases[] = {
      {"MISSING.000", -2}, {"NODIR\\DATA.000", -3}, {"RO.000", -5},
      {"DIR.000", -5},     {"HELD.000", -150},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenDataFile(c.name), c.result) << c.name;
  // None of them kept a handle.
  const int16_t handle = OpenDataFile("GOOD.000");
  EXPECT_EQ(handle, 1);
  CloseDataFile(handle);
  ASSERT_EQ(dos::Close(held), 0);
}

TEST_F(DataFileTest, HandlesAreTheLowestFreeOnesAndStartAgainAt1WhenAllAreClosed) {
  Put("DATA.000", Header(1, 1) + "x");
  EXPECT_EQ(OpenDataFile("DATA.000"), 1);
  EXPECT_EQ(OpenDataFile("DATA.000"), 2);
  CloseDataFile(1);
  CloseDataFile(2);
  EXPECT_EQ(OpenDataFile("DATA.000"), 1);  // a new table

  EXPECT_EQ(OpenDataFile("DATA.000"), 2);
  EXPECT_EQ(OpenDataFile("DATA.000"), 3);
  CloseDataFile(2);
  EXPECT_EQ(OpenDataFile("DATA.000"), 2);
  CloseDataFile(2);
  CloseDataFile(2);  // nothing is open under it any more: nothing happens
  CloseDataFile(3);
  EXPECT_EQ(DataRecordCount(1), 1);

  // DOS runs out of file handles long before the table does; the open that fails gives its
  // entry back.
  std::vector<int16_t> handles = {1};
  for (int16_t h = OpenDataFile("DATA.000"); h > 0; h = OpenDataFile("DATA.000"))
    handles.push_back(h);
  EXPECT_EQ(handles.back(), static_cast<int16_t>(handles.size()));
  EXPECT_EQ(OpenDataFile("DATA.000"), -dos::kTooManyOpenFiles);
  CloseDataFile(handles.back());
  EXPECT_EQ(OpenDataFile("DATA.000"), handles.back());
  for (int16_t h : handles) CloseDataFile(h);

  // Nothing is open: every query answers 0 or false, for any handle.
  std::array<uint8_t, 1> record{};
  for (int n : {1, 2, 0, -1, 255, 256}) {
    const auto h = static_cast<int16_t>(n);
    EXPECT_EQ(DataRecordCount(h), 0) << h;
    EXPECT_EQ(DataRecordLength(h), 0) << h;
    EXPECT_FALSE(ReadDataRecord(h, record)) << h;
  }
  EXPECT_EQ(OpenDataFile("DATA.000"), 1);
  CloseDataFile(1);
}

TEST_F(DataFileTest, RecordsComeInOrderAndCloseWritesTheHeaderBackOnlyForRecords) {
  const struct {
    int32_t count;
    bool rewritten;
  } cases[] = {{2, true}, {0, false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const std::string bytes = Header(c.count, 3) + "abcdef+tail";
    Put("DATA.000", bytes);
    const int16_t handle = OpenDataFile("DATA.000");
    ASSERT_EQ(handle, 1);
    std::array<uint8_t, 3> record{};
    for (const char* expected : {"abc", "def"}) {
      ASSERT_TRUE(ReadDataRecord(handle, record));
      EXPECT_EQ(std::string(record.begin(), record.end()), expected);
    }
    CloseDataFile(handle);
    EXPECT_EQ(drive_.Get("DATA.000"), bytes);
    EXPECT_EQ(fs::last_write_time(drive_ / "DATA.000") > kOldTime + std::chrono::hours(1),
              c.rewritten);
  }
}

TEST_F(DataFileTest, AHeaderOrARecordCutShortEndsTheToolWithRunTimeError100) {
  for (std::size_t size : {0u, 4u, 5u}) {
    Put("DATA.000", Header(0, 0).substr(0, size));
    EXPECT_EXIT(OpenDataFile("DATA.000"), testing::ExitedWithCode(100), "Runtime error 100")
        << size;
  }
  // A count that passes the size test by wrapping round does not let a read go past the end.
  Put("DATA.000", Header(0x40000000, 4) + "ab");
  const int16_t handle = OpenDataFile("DATA.000");
  ASSERT_EQ(handle, 1);
  std::array<uint8_t, 4> record{};
  EXPECT_EXIT(ReadDataRecord(handle, record), testing::ExitedWithCode(100), "Runtime error 100");
  CloseDataFile(handle);
}

TEST(FixedPointValue, BigEndianIntegerOverAPowerOfTen) {
  const struct {
    std::vector<uint8_t> bytes;
    uint8_t decimals;
    double value;
  } cases[] = {
      {{0x00, 0x04, 0xD2}, 3, 1.234},
      {{0xFF, 0xFF, 0xFF}, 3, 16777.215},
      {{0x05}, 0, 5},
      {{0x01, 0x00}, 0, 256},
      {{0x00, 0x01}, 2, 0.01},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 281474976710655.0},
      {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, 6, 20015998.343868},
      {{}, 3, 0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(FixedPointValue(c.bytes, c.decimals), c.value) << c.bytes.size();
}

}  // namespace
