// A small strict reader of JSON lines, for the tests of --json: every line of an output must
// be one whole JSON object, and its fields can then be looked at. Strings come back as the
// bytes they stand for (\u00XX as the byte XX); a \u escape above 00FF, a raw control byte,
// a raw byte from 0x80 on (the output promises plain ASCII) or anything after the object is
// an error.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's bytes
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  bool Has(const std::string& key) const { return fields.count(key) > 0; }
  const Json& operator[](const std::string& key) const;  // a null for a missing key
  bool IsNull() const { return kind == Kind::kNull; }
};

// Parses `text` as exactly one JSON value; false with `problem` (and where) when it is not.
bool ParseJson(std::string_view text, Json& value, std::string& problem);

// Every line of `out` (each ending in a line feed) as a JSON object; a test failure for a
// line that is not one, or for output that does not end with a line feed.
std::vector<Json> JsonLines(const std::string& out);

}  // namespace testing_support
