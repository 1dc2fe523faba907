// Attributes and time stamps of files and directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <ctime>

#include "tests/platform/dos_fixture.h"

namespace dos_test {
namespace {

// The value comes back raw, NUL bytes included, so a test can tell the bare text from one with a
// trailing record.
std::string StoredText(const fs::path& p) {
  char buf[64];
  ssize_t n = getxattr(p.c_str(), "user.DOSATTRIB", buf, sizeof buf);
  return n < 0 ? "absent" : std::string(buf, n);
}

uint8_t Attr(std::string_view path) {
  // 0xFF matches none of the values expected here, so a call that leaves it unset fails the
  // comparison too.
  uint8_t a = 0xFF;
  EXPECT_EQ(dos::GetAttributes(path, a), 0) << path;
  return a;
}

TEST_F(DosTest, AttributesRoundTripThroughModeBitAndExtendedAttribute) {
  Put(C("F.TXT"), "f");
  EXPECT_EQ(Attr("F.TXT"), dos::kArchive);  // nothing stored: archive only
  const uint8_t cases[] = {0, dos::kReadOnly, dos::kHidden | dos::kArchive,
                           dos::kSystem | dos::kHidden | dos::kReadOnly,
                           dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive};
  for (uint8_t a : cases) {
    // Set under a lower-case name and read under the upper-case one: both must reach the same
    // file.
    ASSERT_EQ(dos::SetAttributes("f.txt", a), 0) << int(a);
    EXPECT_EQ(Attr("F.TXT"), a);
    bool writable =
        (fs::status(C("F.TXT")).permissions() & fs::perms::owner_write) != fs::perms::none;
    EXPECT_EQ(writable, !(a & dos::kReadOnly)) << int(a);
  }
  ASSERT_EQ(dos::SetAttributes("F.TXT", dos::kHidden | dos::kSystem), 0);
  // Hidden (2) and system (4) add up to 6, written in hexadecimal without a leading zero.
  EXPECT_EQ(StoredText(C("F.TXT")), "0x6");
  // The owner write bit alone decides read-only of a file.
  fs::permissions(C("F.TXT"), fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_EQ(Attr("F.TXT"), dos::kHidden | dos::kSystem | dos::kReadOnly);
  EXPECT_EQ(dos::SetAttributes("F.TXT", dos::kDirectory), dos::kAccessDenied);
  EXPECT_EQ(dos::SetAttributes("F.TXT", dos::kVolumeLabel), dos::kAccessDenied);
  EXPECT_EQ(dos::SetAttributes("NONE.TXT", 0), dos::kFileNotFound);
  uint8_t a;
  EXPECT_EQ(dos::GetAttributes("NODIR\\NONE.TXT", a), dos::kPathNotFound);
}

TEST_F(DosTest, StoredAttributeTextsAreReadOrIgnored) {
  Put(C("F.TXT"), "f");
  // Strings with a NUL inside are given an explicit length, as the literal would otherwise end at
  // the NUL. The file keeps its owner write bit throughout, so the read-only bit of 0x27 is
  // dropped and 0x26 is left.
  struct Case {
    std::string stored;
    uint8_t attributes;
  } cases[] = {
      {"0x22", dos::kHidden | dos::kArchive},
      {"0x4", dos::kSystem},
      {std::string("0x27\0", 5), dos::kHidden | dos::kSystem | dos::kArchive},  // RO: mode bit
      {"0X02", dos::kHidden},
      {"22", dos::kArchive},  // not the form: as if absent
      {"0x", dos::kArchive},
      {"0xzz", dos::kArchive},
      {"0x1234", dos::kArchive},
      {std::string("\x01\x00\x00\x00", 4), dos::kArchive},
      // The text NUL-terminated and followed by a binary record, as file servers for DOS
      // clients store it (a version and time stamps); also one longer than a small buffer.
      {std::string("0x22\0\x05\x00\x01\x00\x00\x00\x22\x00\x00\x00", 14) + std::string(40, '\x7f'),
       dos::kHidden | dos::kArchive},
      {std::string("0x4\0\x04\x00", 6) + std::string(1000, '\x01'), dos::kSystem},
      {std::string("0x\0\x05\x00", 6), dos::kArchive},  // no digits before the NUL
  };
  for (const Case& c : cases) {
    ASSERT_EQ(setxattr(C("F.TXT").c_str(), "user.DOSATTRIB", c.stored.data(), c.stored.size(), 0),
              0);
    EXPECT_EQ(Attr("F.TXT"), c.attributes) << c.stored;
  }
}

TEST_F(DosTest, SettingWhatAnEntryReadsAsLeavesThePlainText) {
  // A value in another form that reads as the attributes being set is still replaced by the
  // plain text; the same text is left as it is.
  Put(C("F.TXT"), "f");
  fs::create_directories(C("DIR"));
  // A file with no attributes needs "0x0" stored, because an absent text reads as archive. A
  // directory's text includes its directory bit, which the caller does not pass: 0 becomes 0x10
  // and hidden becomes 0x12.
  const struct Case {
    const char* path;
    std::string stored;
    uint8_t attributes;
    const char* after;
  } cases[] = {
      {"F.TXT", "0X20", dos::kArchive, "0x20"},
      {"F.TXT", "0x020", dos::kArchive, "0x20"},
      {"F.TXT", std::string("0x20\0\x05\x00", 6), dos::kArchive, "0x20"},
      {"F.TXT", "0x22", dos::kArchive | dos::kHidden, "0x22"},
      {"F.TXT", "zz", dos::kArchive, "0x20"},  // not the form: read as absent
      {"F.TXT", "0x20", 0, "0x0"},
      {"DIR", "0X10", 0, "0x10"},
      {"DIR", std::string("0x12\0", 5), dos::kHidden, "0x12"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(setxattr(C(c.path).c_str(), "user.DOSATTRIB", c.stored.data(), c.stored.size(), 0),
              0);
    ASSERT_EQ(dos::SetAttributes(c.path, c.attributes), 0) << c.stored;
    EXPECT_EQ(StoredText(C(c.path)), c.after) << c.path << " " << c.stored;
  }
}

TEST_F(DosTest, ReadOnlyDirectoryStaysWritable) {
  fs::create_directories(C("DIR"));
  EXPECT_EQ(Attr("DIR"), dos::kDirectory);
  ASSERT_EQ(dos::SetAttributes("DIR", dos::kReadOnly | dos::kHidden), 0);
  EXPECT_EQ(Attr("DIR"), dos::kDirectory | dos::kReadOnly | dos::kHidden);
  // The read-only bit of a directory cannot come from its mode, which has to keep the owner write
  // bit. The mode is checked apart from the create below, which could succeed for a privileged
  // user even without that bit.
  EXPECT_NE(fs::status(C("DIR")).permissions() & fs::perms::owner_write, fs::perms::none);
  dos::Handle h;
  ASSERT_EQ(dos::Create("DIR\\NEW.TXT", h), 0);
  EXPECT_EQ(dos::Close(h), 0);
}

// Hidden is set first so that a Create which only truncated the file, keeping its stored
// attributes, would be caught.
TEST_F(DosTest, CreateOverAFileStartsItAsAPlainArchiveFile) {
  Put(C("F.TXT"), "old");
  ASSERT_EQ(dos::SetAttributes("F.TXT", dos::kHidden), 0);
  dos::Handle h;
  ASSERT_EQ(dos::Create("F.TXT", h), 0);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_EQ(Attr("F.TXT"), dos::kArchive);
  EXPECT_EQ(fs::file_size(C("F.TXT")), 0u);
}

using testing_support::DosStamp;

// Runs each test in Prague time with T.DAT open, because stamps are local time and the expected
// values depend on the zone. TZ is process-wide, so TearDown puts the earlier setting back;
// had_tz_ keeps an unset TZ apart from an empty one, and tzset makes the C library take up each
// change.
class TimeTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    setenv("TZ", "Europe/Prague", 1);
    tzset();
    Put(C("T.DAT"), "t");
    ASSERT_EQ(dos::Open("T.DAT", dos::kOpenReadWrite, h_), 0);
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", saved_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    DosTest::TearDown();
  }
  uint32_t RoundTrip(uint32_t stamp) {
    // EXPECT rather than ASSERT, which gtest allows only in functions returning void.
    EXPECT_EQ(dos::SetFileTime(h_, stamp), 0);
    uint32_t back = 0;
    EXPECT_EQ(dos::GetFileTime(h_, back), 0);
    return back;
  }
  dos::Handle h_ = dos::kNoHandle;
  std::string saved_tz_;
  bool had_tz_ = false;
};

TEST_F(TimeTest, StampsRoundTripInLocalTimeAcrossDaylightSaving) {
  // The seconds are all even, since a DOS stamp counts them in twos. 02:30:10 occurs twice that
  // night, and either instant converts back to the same stamp. The March case is the first local
  // time after the skipped hour.
  const uint32_t cases[] = {
      DosStamp(1980, 1, 1, 0, 0, 0),     DosStamp(1998, 6, 15, 12, 34, 56),
      DosStamp(2024, 10, 27, 2, 30, 10),  // the repeated autumn hour in Prague
      DosStamp(2024, 10, 27, 1, 59, 58), DosStamp(2024, 10, 27, 3, 0, 0),
      DosStamp(2024, 3, 31, 3, 0, 0),    DosStamp(2107, 12, 31, 23, 59, 58),
      DosStamp(2000, 2, 29, 23, 59, 58),
  };
  for (uint32_t s : cases) EXPECT_EQ(RoundTrip(s), s) << std::hex << s;
  // The stamp is local time: 12:00 on a summer day in Prague is 10:00 UTC.
  ASSERT_EQ(dos::SetFileTime(h_, DosStamp(2020, 7, 1, 12, 0, 0)), 0);
  // Reading the host time directly catches an offset error that setting and getting would cancel
  // out.
  struct stat st;
  ASSERT_EQ(stat(C("T.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1593597600);
}

TEST_F(TimeTest, HostTimesOutsideTheDosRangeAreClamped) {
  // In Prague 1980 begins at 315529200, so one second less is just below the range. 1000000001 is
  // 03:46:41 there, which becomes 03:46:40.
  struct Case {
    time_t host;
    uint32_t stamp;
  } cases[] = {
      {0, DosStamp(1980, 1, 1, 0, 0, 0)},
      {315529200 - 1, DosStamp(1980, 1, 1, 0, 0, 0)},      // 1979-12-31 23:59:59 local
      {4354819200LL, DosStamp(2107, 12, 31, 23, 59, 58)},  // 2108-01-01 01:00 local
      {1000000001, DosStamp(2001, 9, 9, 3, 46, 40)},       // odd seconds round down
  };
  for (const Case& c : cases) {
    // UTIME_OMIT leaves the access time alone. The time is changed by path while h_ stays open, so
    // GetFileTime has to report the file's current time, not one remembered from opening.
    struct timespec ts[2] = {{0, UTIME_OMIT}, {c.host, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, C("T.DAT").c_str(), ts, 0), 0);
    uint32_t got = 0;
    ASSERT_EQ(dos::GetFileTime(h_, got), 0);
    EXPECT_EQ(got, c.stamp) << c.host;
  }
  uint32_t s;
  EXPECT_EQ(dos::GetFileTime(99, s), dos::kInvalidHandle);
  EXPECT_EQ(dos::SetFileTime(99, 0), dos::kInvalidHandle);
}

}  // namespace
}  // namespace dos_test
