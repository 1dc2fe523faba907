// One JSON object on one line, for scripts that read what --list, --test, --extract and
// --diff found (--json). Names and texts are bytes of no known code page (a member name from
// a damaged archive may hold anything), so a string is escaped byte by byte: the quote, the
// backslash and the control bytes below 0x20 as JSON escapes, every byte from 0x7F on as
// \u00XX, which a reader turns back into that byte by taking the code point as a byte.
// The output is plain ASCII whatever the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// `bytes` as a JSON string, quotes included.
std::string Quoted(std::string_view bytes);

class Line {
 public:
  Line& Str(std::string_view key, std::string_view value);
  Line& Num(std::string_view key, int64_t value);
  Line& Bool(std::string_view key, bool value);
  Line& Null(std::string_view key);
  Line& Strings(std::string_view key, const std::vector<std::string>& values);
  // The object with its braces and a line feed.
  std::string Text() const;
  void Print(std::FILE* out) const;

 private:
  Line& Raw(std::string_view key, const std::string& value);
  std::string body_;
};

}  // namespace json
