/*
 * Builds a JSON object as text: each typed method turns its value into finished JSON and passes it
 * to Raw, which appends it to the shared body, and Text adds the braces.
 */
#include "common/json_lines.h"

namespace json {

std::string Quoted(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    // Where char is signed, byte 0xE1 would be negative and print as ffffffe1 instead of 00e1.
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20 || b >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", b);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The value must already be valid JSON, since only the key is escaped here; a repeated key is
// written twice.
Line& Line::Raw(std::string_view key, const std::string& value) {
  if (!body_.empty()) body_ += ',';
  body_ += Quoted(key) + ':' + value;
  return *this;
}

Line& Line::Str(std::string_view key, std::string_view value) {
  return Raw(key, Quoted(value));
}

Line& Line::Num(std::string_view key, int64_t value) {
  return Raw(key, std::to_string(value));
}

Line& Line::Bool(std::string_view key, bool value) {
  return Raw(key, value ? "true" : "false");
}

Line& Line::Null(std::string_view key) {
  return Raw(key, "null");
}

Line& Line::Strings(std::string_view key, const std::vector<std::string>& values) {
  std::string list = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) list += ',';
    list += Quoted(values[i]);
  }
  return Raw(key, list + "]");
}

std::string Line::Text() const {
  return "{" + body_ + "}\n";
}

void Line::Print(std::FILE* out) const {
  std::fputs(Text().c_str(), out);
}

}  // namespace json
