// The code-page tables and the conversion, with the Windows-1250 and PC Latin 2 columns
// checked against the system's iconv.
#include "screen/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/screen/screen_fixture.h"
#include "tests/support/tool_run.h"

namespace {

// The 41 letters in table order, as UTF-8.
const char* const kLetters[41] = {
    "á", "ä", "č", "ď", "é", "ě", "í", "ĺ", "ľ", "ň", "ó", "ö", "ř", "š",
    "ť", "ú", "ů", "ü", "ý", "ž", "Á", "Ä", "Č", "Ď", "É", "Ě", "Í", "Ĺ",
    "Ľ", "Ň", "Ó", "Ö", "Ř", "Š", "Ť", "Ú", "Ů", "Ü", "Ý", "Ž", "§",
};

// Kamenicky, written out here independently of the tables under test.
const uint8_t kKamenicky[41] = {
    0xA0, 0x84, 0x87, 0x83, 0x82, 0x88, 0xA1, 0x8D, 0x8C, 0xA4, 0xA2, 0x94, 0xA9, 0xA8,
    0x9F, 0xA3, 0x96, 0x81, 0x98, 0x91, 0x8F, 0x8E, 0x80, 0x85, 0x90, 0x89, 0x8B, 0x8A,
    0x9C, 0xA5, 0x95, 0x99, 0x9E, 0x9B, 0x86, 0x97, 0xA6, 0x9A, 0x9D, 0x92, 0xAD,
};

std::string Iconv(const std::string& bytes, const char* from) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "in", bytes);
  std::string cmd = std::string("iconv -f ") + from + " -t UTF-8 " + (dir / "in").string();
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) out = "iconv failed: " + out;
  }
  return out;
}

std::string Column(int table) {
  return std::string(reinterpret_cast<const char*>(CodeTables[table]), 41);
}

TEST(CodeTables, WindowsAndLatin2ColumnsAreWhatIconvReads) {
  std::string expected;
  for (const char* l : kLetters) expected += l;
  EXPECT_EQ(Iconv(Column(5), "CP1250"), expected);
  EXPECT_EQ(Iconv(Column(3), "CP852"), expected);
}

TEST(CodeTables, KamenickyPlainAndShortColumns) {
  for (int p = 0; p < 41; ++p) EXPECT_EQ(CodeTables[2][p], kKamenicky[p]) << kLetters[p];
  EXPECT_EQ(Column(1), "aacdeeillnoorstuuuyzAACDEEILLNOORSTUUUYZ ");
  // Table 6 has no place for the Slovak letters and the section sign.
  for (int p : {1, 7, 8, 11, 17, 21, 27, 28, 31, 37, 40})
    EXPECT_EQ(CodeTables[6][p], 0x20) << kLetters[p];
}

// The two columns no converter on this system knows, written out byte for byte.
TEST(CodeTables, KoiAndShortCzechColumnsByteForByte) {
  const std::string koi8cs =
      "\xC1\xD1\xC3\xC4\xD7\xC5\xC9\xCB\xCC\xCE\xCF\xCD\xD2\xD3\xD4\xD5\xCA\xC8\xD9\xDA"
      "\xE1\xF1\xE3\xE4\xF7\xE5\xE9\xEB\xEC\xEE\xEF\xED\xF2\xF3\xF4\xF5\xEA\xE8\xF9\xFA"
      "\xAD";
  const std::string short_czech =
      "\x94\x20\x90\x80\x96\x8E\x95\x20\x20\x81\x82\x20\x91\x8F\x83\x85\x86\x20\x93\x92"
      "\x9E\x20\x9A\x87\xA0\x98\x9F\x20\x20\x88\x89\x20\x9B\x99\x8A\x8C\x8D\x20\x9D\x9C"
      "\x20";
  ASSERT_EQ(koi8cs.size(), 41u);
  ASSERT_EQ(short_czech.size(), 41u);
  for (int p = 0; p < 41; ++p) {
    EXPECT_EQ(CodeTables[4][p], static_cast<uint8_t>(koi8cs[p])) << kLetters[p];
    EXPECT_EQ(CodeTables[6][p], static_cast<uint8_t>(short_czech[p])) << kLetters[p];
  }
}

class ConversionTest : public ScreenTest {};

TEST_F(ConversionTest, EveryWindowsLetterToKamenickyAndBack) {
  for (int p = 0; p < 41; ++p) {
    uint8_t win = CodeTables[5][p];
    SetConversion(5, 2);
    Text k = ConvertText(Text(std::string(1, static_cast<char>(win))), 5);
    ASSERT_EQ(k[0], kKamenicky[p]) << kLetters[p];
    SetConversion(2, 5);
    Text w = ConvertText(k, 2);
    ASSERT_EQ(w[0], win) << kLetters[p];
  }
}

TEST_F(ConversionTest, KnownTextsAndBytesOutsideTheTable) {
  SetConversion(5, 2);
  EXPECT_TRUE(ConversionActive);
  EXPECT_EQ(ConvertText("\xE8\x61\x9E", 5).str(), "\x87\x61\x91");  // c-caron a z-caron
  EXPECT_EQ(ConvertText("\xC4", 5).str(), "\x8E");  // a box-drawing byte that is a letter here
  SetConversion(2, 5);
  EXPECT_EQ(ConvertText("\xAD", 2).str(), "\xA7");
  // Below 0x80 and the box-drawing bytes are not Kamenicky letters: they pass.
  std::string plain;
  for (int c = 0; c < 0x80; ++c) plain += static_cast<char>(c);
  plain += "\xB3\xC4\xC9\xCD\xBA\xBB\xBC\xC8\xDA\xBF";
  Text t(plain.substr(0, 255));
  EXPECT_EQ(ConvertText(t, 2), t);
}

TEST_F(ConversionTest, OwnSourceArgumentWithTheStoredTarget) {
  SetConversion(1, 5);
  EXPECT_EQ(ConvertText("\x87", 2).str(), "\xE8");
  // The argument does not switch conversion on.
  SetConversion(0, 5);
  EXPECT_EQ(ConvertText("\x87", 2).str(), "\x87");
}

TEST_F(ConversionTest, PairsOutsideOneToSixSwitchItOff) {
  struct Case {
    uint8_t s, t;
    bool active;
  } cases[] = {{0, 2, false}, {2, 7, false}, {0, 0, false}, {7, 1, false},
               {1, 6, true},  {6, 1, true},  {2, 2, true}};
  for (const auto& c : cases) {
    SetConversion(c.s, c.t);
    EXPECT_EQ(ConversionActive, c.active) << +c.s << "->" << +c.t;
    uint8_t s = 99, t = 99;
    GetConversion(s, t);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(t, c.t);
    if (!c.active) {
      EXPECT_EQ(ConvertText("\x87\xE8", 2).str(), "\x87\xE8");
    }
  }
}

TEST_F(ConversionTest, WriteAtConvertsWhileAPairIsActive) {
  struct Case {
    uint8_t s, t;
    std::string in, shown;
  } cases[] = {
      {2, 1, "\x87\x9E\x61", "cRa"},   // accents removed
      {2, 6, "\x8C\x87", " \x90"},     // l-caron has no place in table 6
      {5, 2, "\x9A", "\xA8"},          // Kamenicky U-umlaut is s-caron in Windows-1250
      {0, 0, "\x87\x9A", "\x87\x9A"},  // off: as is
  };
  for (const auto& c : cases) {
    SetConversion(c.s, c.t);
    WriteAt(1, 1, c.in, true);
    EXPECT_EQ(Chars(1, 1, static_cast<int>(c.shown.size())), c.shown) << +c.s << "->" << +c.t;
  }
}

TEST_F(ConversionTest, FirstMatchWinsForRepeatedSourceBytes) {
  SetConversion(1, 2);
  // Plain a is the first byte of table 1 (a-acute), a space its last (the section sign).
  EXPECT_EQ(ConvertText("a e", 1).str(), "\xA0\xAD\x82");
  SetConversion(6, 2);
  EXPECT_EQ(ConvertText(" ", 6).str(), "\x84");
}

}  // namespace
