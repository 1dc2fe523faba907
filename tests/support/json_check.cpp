#include "tests/support/json_check.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

namespace testing_support {
namespace {

struct Reader {
  std::string_view text;
  std::size_t at = 0;
  std::string problem{};

  bool Fail(const std::string& what) {
    if (problem.empty()) problem = what + " at byte " + std::to_string(at);
    return false;
  }
  void Blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  }
  bool Literal(std::string_view word) {
    if (text.substr(at, word.size()) != word) return Fail("unknown word");
    at += word.size();
    return true;
  }
  int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool String(std::string& out) {
    if (at >= text.size() || text[at] != '"') return Fail("no string");
    ++at;
    for (;;) {
      if (at >= text.size()) return Fail("string not closed");
      const auto c = static_cast<unsigned char>(text[at++]);
      if (c == '"') return true;
      if (c < 0x20) return Fail("raw control byte in a string");
      if (c >= 0x80) return Fail("raw byte above 0x7F in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at >= text.size()) return Fail("escape not finished");
      const char e = text[at++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (at + 4 > text.size()) return Fail("\\u escape not finished");
          int code = 0;
          for (int i = 0; i < 4; ++i) {
            const int d = Hex(text[at++]);
            if (d < 0) return Fail("bad \\u escape");
            code = code * 16 + d;
          }
          if (code > 0xFF) return Fail("\\u escape above 00FF");
          out += static_cast<char>(code);
          break;
        }
        default:
          return Fail("unknown escape");
      }
    }
  }
  bool Number(double& out) {
    const std::size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
      return Fail("bad number");
    if (text[at] == '0' && at + 1 < text.size() &&
        std::isdigit(static_cast<unsigned char>(text[at + 1])))
      return Fail("leading zero");
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        return Fail("bad fraction");
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    }
    out = std::strtod(std::string(text.substr(start, at - start)).c_str(), nullptr);
    return true;
  }
  bool Value(Json& v, int depth) {
    if (depth > 16) return Fail("nested too deep");
    Blanks();
    if (at >= text.size()) return Fail("no value");
    const char c = text[at];
    if (c == '{') {
      v.kind = Json::Kind::kObject;
      ++at;
      Blanks();
      if (at < text.size() && text[at] == '}') return ++at, true;
      for (;;) {
        Blanks();
        std::string key;
        if (!String(key)) return false;
        if (v.fields.count(key)) return Fail("key \"" + key + "\" twice");
        Blanks();
        if (at >= text.size() || text[at] != ':') return Fail("no colon");
        ++at;
        if (!Value(v.fields[key], depth + 1)) return false;
        Blanks();
        if (at < text.size() && text[at] == ',') {
          ++at;
          continue;
        }
        if (at < text.size() && text[at] == '}') return ++at, true;
        return Fail("object not closed");
      }
    }
    if (c == '[') {
      v.kind = Json::Kind::kArray;
      ++at;
      Blanks();
      if (at < text.size() && text[at] == ']') return ++at, true;
      for (;;) {
        v.items.emplace_back();
        if (!Value(v.items.back(), depth + 1)) return false;
        Blanks();
        if (at < text.size() && text[at] == ',') {
          ++at;
          continue;
        }
        if (at < text.size() && text[at] == ']') return ++at, true;
        return Fail("array not closed");
      }
    }
    if (c == '"') {
      v.kind = Json::Kind::kString;
      return String(v.text);
    }
    if (c == 't' || c == 'f') {
      v.kind = Json::Kind::kBool;
      v.boolean = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') return Literal("null");
    v.kind = Json::Kind::kNumber;
    return Number(v.number);
  }
};

}  // namespace

const Json& Json::operator[](const std::string& key) const {
  static const Json null;
  const auto it = fields.find(key);
  return it == fields.end() ? null : it->second;
}

bool ParseJson(std::string_view text, Json& value, std::string& problem) {
  Reader reader{text};
  value = Json{};
  bool ok = reader.Value(value, 0);
  reader.Blanks();
  if (ok && reader.at != text.size()) ok = reader.Fail("bytes after the value");
  problem = reader.problem;
  return ok;
}

std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  EXPECT_TRUE(out.empty() || out.back() == '\n') << "output does not end with a line feed";
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string_view line(out.data() + at, end - at);
    Json value;
    std::string problem;
    EXPECT_TRUE(ParseJson(line, value, problem)) << problem << ": " << line;
    EXPECT_EQ(value.kind, Json::Kind::kObject) << line;
    lines.push_back(std::move(value));
    at = end + 1;
  }
  return lines;
}

}  // namespace testing_support
