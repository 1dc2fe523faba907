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

TEST(ArchiveFormat, KeyValues) {
  // An empty value differs from an absent key, the leading blank of SIZE is kept, and keys match
  // whole and by case.
  const Text text = "PROGRAM=TAVRO.RDB;VERZEDAT=1.02;CISLO=7;TYPEZAL=;SIZE= 12";
  struct Case {
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"PROGRAM", "TAVRO.RDB"}, {"VERZEDAT", "1.02"},  {"CISLO", "7"},
      {"TYPEZAL", ""},          {"SIZE", " 12"},       {"SIZ", std::nullopt},
      {"size", std::nullopt},   {"RDB", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Text> v = archive::KeyValue(text, c.key);
    EXPECT_EQ(v.has_value(), c.value.has_value()) << c.key;
    if (v && c.value) {
      EXPECT_EQ(v->str(), *c.value) << c.key;
    }
  }
}

}  // namespace
