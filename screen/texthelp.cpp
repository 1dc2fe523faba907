// Text, number and date helpers shared by the screen code, the dialogs and both tools.
#include "screen/texthelp.h"

#include <cstdio>
#include <string>

// Stored in Kamenicky. An escape followed by a hex digit letter ends its literal, so that
// the letter is not read as part of the escape.
// clang-format off
const char* const DayNames[7] = {
    "ned\x88le ",      // Sunday
    "pond\x88l\xA1",   // Monday
    "\xA3ter\x98  ",   // Tuesday
    ("st\xA9" "eda "), // Wednesday
    "\x87tvrtek",      // Thursday
    "p\xA0tek  ",      // Friday
    "sobota ",         // Saturday
};

const char* const MonthNames[13] = {
    "",
    "ledna",
    "\xA3nora",
    ("b\xA9" "ezna"),
    "dubna",
    "kv\x88tna",
    "\x87" "ervna",
    "\x87" "ervence",
    "srpna",
    "z\xA0\xA9\xA1",
    "\xA9\xA1jna",
    "listopadu",
    "prosince",
};
// clang-format on

Text RepeatChar(char ch, uint8_t count) {
  return Text(std::string(count, ch));
}

Text NumText(int32_t value, uint8_t width) {
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value));
  Text result;
  for (int i = n; i < width; ++i) result += '0';
  return result + std::string_view(digits, static_cast<std::size_t>(n));
}

Text PadLeft(const Text& text, uint8_t width, char ch) {
  if (text.size() >= width) return text;
  return RepeatChar(ch, static_cast<uint8_t>(width - text.size())) + text;
}

Text TrimRight(char ch, const Text& text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == static_cast<uint8_t>(ch)) --end;
  return text.substr(0, end);
}

Text TrimLeft(char ch, const Text& text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == static_cast<uint8_t>(ch)) ++start;
  return text.substr(start);
}

Text RemoveChar(char ch, const Text& text) {
  Text result;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != static_cast<uint8_t>(ch)) result += static_cast<char>(text[i]);
  return result;
}

Text UpperText(const Text& text) {
  Text result = text;
  for (std::size_t i = 0; i < result.size(); ++i)
    if (result[i] >= 'a' && result[i] <= 'z') result.set(i, static_cast<uint8_t>(result[i] - 32));
  return result;
}

uint8_t CountChar(char ch, const Text& text) {
  uint8_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == static_cast<uint8_t>(ch)) ++count;
  return count;
}

Text Number(int64_t value) {
  return Text(std::to_string(value));
}

bool Contains(const Text& text, std::string_view part) {
  return text.view().find(part) != std::string_view::npos;
}

std::string Printable(std::string_view bytes, Shown keep) {
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const bool control = b < 0x20 || b == 0x7F;
    const bool foreign = keep == Shown::kAscii && b >= 0x80;
    shown += control || foreign ? '?' : c;
  }
  return shown;
}

Text ClockText(const ClockDate& date, const ClockTime& time, bool with_date) {
  Text result;
  if (with_date) {
    // Out-of-range fields come from a broken clock, not from a caller: show blanks rather
    // than read past the name tables.
    result += date.day_of_week < 7 ? DayNames[date.day_of_week] : "       ";
    result += " ";
    result += NumText(date.day, 2);
    result += ".";
    result += (date.month >= 1 && date.month <= 12) ? MonthNames[date.month] : "";
    result += " ";
    result += NumText(date.year, 4);
    result += " ";
  }
  result += NumText(time.hours, 2);
  result += ":";
  result += NumText(time.minutes, 2);
  result += ".";
  result += NumText(time.seconds, 2);
  return result;
}
