// Text, number and date helpers: results and the 255-byte cut.
#include "screen/texthelp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(TextType, EveryBuiltTextIsCutTo255) {
  // A missing command-line argument is an empty view without a pointer behind it.
  Text empty{std::string_view{}};
  EXPECT_TRUE(empty.empty());
  empty += std::string_view{};
  EXPECT_TRUE(empty.empty());

  Text long_text(std::string(300, 'a'));
  EXPECT_EQ(long_text.size(), 255u);
  Text joined = Text(std::string(200, 'b')) + Text(std::string(100, 'c'));
  ASSERT_EQ(joined.size(), 255u);
  EXPECT_EQ(joined[199], 'b');
  EXPECT_EQ(joined[254], 'c');
  joined += 'd';
  EXPECT_EQ(joined.size(), 255u);
  EXPECT_EQ(joined[254], 'c');
  // Byte order, not signed chars: 0xA0 sorts after 'z'; a beginning is the smaller.
  EXPECT_LT(Text("z"), Text("\xA0"));
  EXPECT_LT(Text("0.70"), Text("0.70a"));
  EXPECT_LT(Text("0.100"), Text("0.70"));
}

TEST(NumText, PadsWithZerosInFrontOfEverythingAndNeverCuts) {
  struct Case {
    int32_t value;
    uint8_t width;
    std::string expected;
  } cases[] = {
      {7, 2, "07"},
      {2024, 4, "2024"},
      {123456, 5, "123456"},
      {0, 0, "0"},
      {-5, 3, "0-5"},
      {-5, 0, "-5"},
      {0, 3, "000"},
      {-2147483647 - 1, 1, "-2147483648"},
      {2147483647, 11, "02147483647"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NumText(c.value, c.width).str(), c.expected) << c.value << " width " << +c.width;
}

TEST(NumText, WidthBeyondTheTextLimitIsCutTo255) {
  Text t = NumText(42, 255);
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t[0], '0');
  // The digits would come after 253 zeros: the cut keeps 253 zeros and "42".
  EXPECT_EQ(t.substr(253).str(), "42");
}

TEST(Trim, LeftAndRightDropOnlyTheRunAtTheirEnd) {
  struct Case {
    bool left;
    char ch;
    std::string in, expected;
  } cases[] = {
      {true, '0', "00012", "12"}, {true, '0', "0", ""},        {true, '0', "00000", ""},
      {true, '0', "", ""},        {true, '0', "1020", "1020"}, {true, ' ', "  a b ", "a b "},
      {false, ' ', "   ", ""},    {false, ' ', "ab  ", "ab"},  {false, ' ', " a b", " a b"},
      {false, ' ', "", ""},       {false, '0', "1200", "12"},
  };
  for (const auto& c : cases) {
    Text got = c.left ? TrimLeft(c.ch, c.in) : TrimRight(c.ch, c.in);
    EXPECT_EQ(got.str(), c.expected) << (c.left ? "left " : "right ") << '"' << c.in << '"';
  }
  // Made only of the character, at the longest a text can be.
  EXPECT_TRUE(TrimLeft('0', std::string(255, '0')).empty());
  EXPECT_TRUE(TrimRight(' ', std::string(255, ' ')).empty());
}

TEST(TextHelpers, RepeatPadRemoveCountUpper) {
  EXPECT_EQ(RepeatChar('x', 0).size(), 0u);
  EXPECT_EQ(RepeatChar('x', 255).str(), std::string(255, 'x'));
  EXPECT_EQ(RepeatChar('\xCD', 3).str(), "\xCD\xCD\xCD");

  EXPECT_EQ(PadLeft("42", 5, ' ').str(), "   42");
  EXPECT_EQ(PadLeft("12345", 5, ' ').str(), "12345");
  EXPECT_EQ(PadLeft("123456", 3, ' ').str(), "123456");
  EXPECT_EQ(PadLeft("", 2, '*').str(), "**");

  EXPECT_EQ(RemoveChar('~', "~Ano").str(), "Ano");
  EXPECT_EQ(RemoveChar('~', "O~d~chod~").str(), "Odchod");
  EXPECT_EQ(RemoveChar('~', "~~~").str(), "");

  EXPECT_EQ(CountChar('\r', "a\rb\rc"), 2);
  EXPECT_EQ(CountChar('\r', "abc"), 0);
  EXPECT_EQ(CountChar('\xA0', "\xA0\xA0x"), 2);  // 8-bit characters count too

  // a-z only: the Kamenicky a-acute (0xA0), c-caron (0x87) and r-caron (0xA9) stay.
  EXPECT_EQ(UpperText("zaloha.zal").str(), "ZALOHA.ZAL");
  EXPECT_EQ(UpperText("\xA0\x87\xA9 az{`@[").str(), "\xA0\x87\xA9 AZ{`@[");
}

TEST(ClockText, WithAndWithoutTheDate) {
  struct Case {
    ClockDate date;
    ClockTime time;
    bool with_date;
    std::string expected;
  } cases[] = {
      // Thursday 5 March 1998, 14:07:09: the day name and the month in Kamenicky.
      {{1998, 3, 5, 4}, {14, 7, 9}, true, "\x87tvrtek 05.b\xA9\x65zna 1998 14:07.09"},
      {{1998, 3, 5, 4}, {9, 5, 0}, false, "09:05.00"},
      // Friday: two spaces of padding and the separator.
      {{2024, 9, 13, 5}, {0, 0, 0}, true, "p\xA0tek   13.z\xA0\xA9\xA1 2024 00:00.00"},
      {{2000, 1, 2, 0}, {23, 59, 59}, true, "ned\x88le  02.ledna 2000 23:59.59"},
      {{1999, 7, 31, 6}, {1, 2, 3}, true, "sobota  31.\x87\x65rvence 1999 01:02.03"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClockText(c.date, c.time, c.with_date).str(), c.expected);
}

TEST(ClockText, NameTablesHaveTheirStoredLengths) {
  for (int d = 0; d < 7; ++d) EXPECT_EQ(std::string(DayNames[d]).size(), 7u) << d;
  for (int m = 1; m <= 12; ++m) {
    std::size_t n = std::string(MonthNames[m]).size();
    EXPECT_GE(n, 4u) << m;
    EXPECT_LE(n, 10u) << m;
  }
  EXPECT_EQ(std::string(MonthNames[11]), "listopadu");
  EXPECT_EQ(std::string(DayNames[1]), "pond\x88l\xA1");
  EXPECT_EQ(std::string(DayNames[2]), "\xA3ter\x98  ");
  EXPECT_EQ(std::string(MonthNames[2]), "\xA3nora");
  EXPECT_EQ(std::string(MonthNames[5]), "kv\x88tna");
  EXPECT_EQ(std::string(MonthNames[10]), "\xA9\xA1jna");
}

TEST(Number, PlainDecimalOfSixtyFourBits) {
  EXPECT_EQ(Number(0).str(), "0");
  EXPECT_EQ(Number(-5).str(), "-5");
  EXPECT_EQ(Number(183000).str(), "183000");
  // Counts of bytes that pass the 32 bits NumText takes.
  EXPECT_EQ(Number(4294967296).str(), "4294967296");
  EXPECT_EQ(Number(INT64_MIN).str(), "-9223372036854775808");
}

// Control bytes are never shown; bytes from 0x80 on only as code-page letters.
TEST(Printable, ControlBytesAlwaysCodePageBytesOnlyWhenKept) {
  struct Case {
    std::string bytes;
    std::string code_page, ascii;
  } cases[] = {
      {"KLIENT.00_", "KLIENT.00_", "KLIENT.00_"},
      {" ~", " ~", " ~"},
      {std::string("A\0B", 3), "A?B", "A?B"},
      {"\x1F\x7F\t\r\n", "?????", "?????"},
      {"\x87tvrtek", "\x87tvrtek", "?tvrtek"},  // a Kamenicky letter
      {"\x80\xFF", "\x80\xFF", "??"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Printable(c.bytes, Shown::kCodePage), c.code_page) << c.ascii;
    EXPECT_EQ(Printable(c.bytes, Shown::kAscii), c.ascii) << c.ascii;
  }
}

}  // namespace
