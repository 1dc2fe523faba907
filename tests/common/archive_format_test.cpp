// The archive format as bytes: names, the descriptor block and its keys, in-process.
#include "common/archive_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

// Checks the archive naming and descriptor functions by comparing exact strings and bytes, with no
// tool run. A descriptor text is built from a version, a number and a type, laid into a block with
// its length in front, read back, extended by a SIZE key and finally searched by key. Directories
// with and without a trailing backslash give one separator, and part numbers are padded to three
// digits, so 12 becomes 012 while 1000 keeps its four.
TEST(ArchiveFormat, ArchiveAndPartNames) {
  EXPECT_EQ(archive::FileName("7").str(), "tavro7.ZAL");
  struct Case {
    const char* directory;
    int index;
    bool whole;
    const char* name;
  } cases[] = {
      {"", 1, false, "A:tavro7.001"},
      {"", 1, true, "A:tavro7.ZAL"},
      {"ZALOHY", 1, false, "A:ZALOHY\\tavro7.001"},
      {"ZALOHY\\", 2, false, "A:ZALOHY\\tavro7.002"},
      {"\\", 12, false, "A:\\tavro7.012"},
      {"\\Z\\", 1000, false, "A:\\Z\\tavro7.1000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(archive::PartName('A', c.directory, "7", c.index, c.whole).str(), c.name)
        << c.directory;
}

TEST(ArchiveFormat, DescriptorTextIsCutAt255) {
  EXPECT_EQ(archive::DescriptorText("1.02", "7", "D").str(),
            "PROGRAM=TAVRO.RDB;VERZEDAT=1.02;CISLO=7;TYPEZAL=D");
  // The 27 characters before the version and the 240 nines make 267, so the cut falls inside the
  // version and CISLO is lost.
  std::string version(240, '9');
  Text text = archive::DescriptorText(version, "7", "A");
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.str(), ("PROGRAM=TAVRO.RDB;VERZEDAT=" + version + ";CISLO=7").substr(0, 255));
}

TEST(ArchiveFormat, DescriptorBlockAndSizeKey) {
  const Text text = archive::DescriptorText("1.02", "7", "D");
  archive::Block block;
  // The 0xEE filling shows that the bytes after the text are really written as zero.
  std::memset(block, 0xEE, sizeof block);
  archive::FillDescriptor(block, text);
  EXPECT_EQ(block[0], text.size());
  EXPECT_EQ(archive::DescriptorOf(block), text);
  for (std::size_t i = text.size() + 1; i < sizeof block; ++i) ASSERT_EQ(block[i], 0) << i;

  EXPECT_EQ(archive::WithSizeKey(text, 183000).str(),
            "PROGRAM=TAVRO.RDB;VERZEDAT=1.02;CISLO=7;TYPEZAL=D;SIZE=183000");
  // A text near 255 characters loses the end of its SIZE key, as every text is cut there.
  const Text near = archive::DescriptorText(std::string(205, '9'), "7", "D");
  // 27 + 205 + 8 + 10 characters leave room for just the five of ";SIZE".
  ASSERT_EQ(near.size(), 250u);
  EXPECT_EQ(archive::WithSizeKey(near, 183000).str(), near.str() + ";SIZE");
}

// The two readings of the descriptor side by side: by key (the listing) and by plain text
// search (the restore run). They agree on what the backup tool writes and part on texts made
// by hand: a key's letters inside another pair, a key without its "=".
TEST(ArchiveFormat, DescriptorReadByKeyAndBySearch) {
  const Text written = "PROGRAM=TAVRO.RDB;VERZEDAT=1.02;CISLO=7;TYPEZAL=;SIZE= 12";
  struct Case {
    Text text;
    const char* key;  // as ValueByKey takes it; ValueBySearch is given it with its "="
    std::optional<std::string> by_key, by_search;
  } cases[] = {
      {written, "PROGRAM", "TAVRO.RDB", "TAVRO.RDB"},
      {written, "VERZEDAT", "1.02", "1.02"},
      {written, "CISLO", "7", "7"},
      {written, "TYPEZAL", "", ""},
      {written, "SIZE", " 12", " 12"},
      {written, "SIZ", std::nullopt, std::nullopt},
      {written, "size", std::nullopt, std::nullopt},
      {written, "RDB", std::nullopt, std::nullopt},
      // A search finds the letters wherever they stand: inside a value, or ending a key.
      {"PROGRAM=X;NOSIZE=5;SIZE=9", "SIZE", "9", "5"},
      {"PROGRAM=X;CISLO=SIZE=3", "SIZE", std::nullopt, "3"},
      // The first pair of a key counts for both.
      {"SIZE=1;SIZE=2", "SIZE", "1", "1"},
      {"SIZE=", "SIZE", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.str() + " / " + c.key);
    const std::optional<Text> by_key = archive::ValueByKey(c.text, c.key);
    const std::optional<Text> by_search = archive::ValueBySearch(c.text, std::string(c.key) + "=");
    EXPECT_EQ(by_key ? std::optional<std::string>(by_key->str()) : std::nullopt, c.by_key);
    EXPECT_EQ(by_search ? std::optional<std::string>(by_search->str()) : std::nullopt, c.by_search);
  }
}

// The restore run's data version: from the first "VERZEDAT" up to the next ";" without its
// first 9 characters, from the start of the text when the word is missing.
TEST(ArchiveFormat, VersionBySearch) {
  const struct {
    const char* text;
    const char* version;
  } cases[] = {
      {"PROGRAM=TAVRO.RDB;VERZEDAT=1.230,1.450;CISLO=7", "1.230,1.450"},
      {"PROGRAM=TAVRO.RDB;VERZEDAT=", ""},
      {"PROGRAM=TAVRO.RDB;CISLO=7", "AVRO.RDB"},  // from the start of the text, 9 cut
      {"PROGRAM=TAVRO.RDB;VERZEDATA=2;X", "=2"},  // 9 characters whatever they are
      {"PROGRAM=TAVRO.RDB;VERZEDAT", ""},
      {"PROGRAM", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(archive::VersionBySearch(c.text).str(), c.version) << c.text;
}

// The one SIZE parser and its two readings. Where the old two parsers parted (the restore
// run's from_chars into 32 bits, the listing's strtoll), each reading keeps what its caller
// did: the restore run counts what is no number or does not fit in 32 bits as 0 and keeps a
// negative number; the listing knows no size for those but takes numbers past 32 bits, any C
// white space in front, and the value as a C string up to a zero byte.
TEST(ArchiveFormat, SizeValueAsEachReaderReadsIt) {
  constexpr std::optional<int64_t> kNone = std::nullopt;
  struct Case {
    std::string value;
    std::optional<int64_t> number;     // SizeNumber with blanks " "
    std::optional<int32_t> by_search;  // the restore run; none only without the key
    std::optional<int64_t> by_key;     // the listing
  } cases[] = {
      {"183000", 183000, 183000, 183000},
      {"0", 0, 0, 0},
      {"007", 7, 7, 7},
      {"  12", 12, 12, 12},
      {"+12", 12, 12, 12},
      {"-12", -12, -12, kNone},
      {"-0", 0, 0, 0},
      {"2147483647", 2147483647, 2147483647, 2147483647},
      {"2147483648", 2147483648, 0, 2147483648},
      {"-2147483648", -2147483648LL, -2147483647 - 1, kNone},
      {"-2147483649", -2147483649LL, 0, kNone},
      {"99999999999999999999", INT64_MAX, 0, INT64_MAX},
      {"-99999999999999999999", INT64_MIN, 0, kNone},
      {"", kNone, 0, kNone},
      {" ", kNone, 0, kNone},
      {"+", kNone, 0, kNone},
      {"-", kNone, 0, kNone},
      {"+-5", kNone, 0, kNone},
      {"++5", kNone, 0, kNone},
      {"- 5", kNone, 0, kNone},
      {"12 ", kNone, 0, kNone},
      {"12x", kNone, 0, kNone},
      {"0x10", kNone, 0, kNone},
      {"1 2", kNone, 0, kNone},
      {"\t12", kNone, 0, 12},
      {" \r\n12", kNone, 0, 12},
      {std::string("12\0x", 4), kNone, 0, 12},
      {std::string("\0x", 2), kNone, 0, 0},
      {std::string(" \0", 2), kNone, 0, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.value + "\"");
    EXPECT_EQ(archive::SizeNumber(c.value), c.number);
    const Text text = "PROGRAM=TAVRO.RDB;VERZEDAT=1;CISLO=7;TYPEZAL=D;SIZE=" + Text(c.value);
    EXPECT_EQ(archive::SizeBySearch(text), c.by_search);
    EXPECT_EQ(archive::SizeByKey(text), c.by_key);
  }
  // Without the key neither reader has a size, and the restore run checks none.
  EXPECT_EQ(archive::SizeBySearch("PROGRAM=TAVRO.RDB;CISLO=7"), std::nullopt);
  EXPECT_EQ(archive::SizeByKey("PROGRAM=TAVRO.RDB;CISLO=7"), std::nullopt);
}

}  // namespace
