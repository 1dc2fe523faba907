// The JSON lines of the archive options, in-process: any bytes a name may hold come back as
// those bytes through a strict reader, and the line is plain ASCII.
#include "common/json_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/json_check.h"

namespace {

using testing_support::Json;
using testing_support::ParseJson;

TEST(JsonLines, EveryByteComesBackAsItself) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  for (const std::string& bytes :
       {std::string(), std::string("KLIENT.00_"), std::string("a\"b\\c/d"),
        std::string("\x01\x1f\x7f\n\r\t", 6), std::string("\x8e\xa0\xff"), every}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    const std::string line = json::Line().Str("member", bytes).Num("code", -63).Text();
    ASSERT_EQ(line.back(), '\n');
    for (const char c : line) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
    Json value;
    std::string problem;
    ASSERT_TRUE(ParseJson(std::string_view(line).substr(0, line.size() - 1), value, problem))
        << problem << ": " << line;
    EXPECT_EQ(value["member"].text, bytes);
    EXPECT_EQ(value["code"].number, -63);
  }
}

TEST(JsonLines, ArraysAndNulls) {
  const std::string line = json::Line()
                               .Strings("faults", {"one", "t\"wo"})
                               .Strings("none", {})
                               .Null("name")
                               .Bool("ok", false)
                               .Text();
  Json value;
  std::string problem;
  ASSERT_TRUE(ParseJson(std::string_view(line).substr(0, line.size() - 1), value, problem))
      << problem;
  ASSERT_EQ(value["faults"].items.size(), 2u);
  EXPECT_EQ(value["faults"].items[1].text, "t\"wo");
  EXPECT_TRUE(value["none"].items.empty());
  EXPECT_TRUE(value["name"].IsNull());
  EXPECT_EQ(value["ok"].kind, Json::Kind::kBool);
}

// The reader the tests rely on refuses what is not one JSON object.
TEST(JsonLines, TheCheckerRefusesWhatIsNoJson) {
  for (const char* text :
       {"", "{", "{\"a\":1,}", "{\"a\":1}x", "{\"a\":\"\x01\"}", "{\"a\":\"\xc3\xa9\"}",
        "{\"a\":\"\\u0100\"}", "{\"a\":01}", "{\"a\":1,\"a\":2}", "{a:1}", "{\"a\":'b'}"}) {
    SCOPED_TRACE(text);
    Json value;
    std::string problem;
    EXPECT_FALSE(ParseJson(text, value, problem));
    EXPECT_NE(problem, "");
  }
}

}  // namespace
