// Text, number and date helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/text.h"

// Each helper builds and returns a new Text and leaves its argument alone, so calls can be nested
// freely.
extern const char* const DayNames[7];     // Sunday first, 7 characters each, Kamenicky
extern const char* const MonthNames[13];  // index 1 = January, genitive, Kamenicky

Text RepeatChar(char ch, uint8_t count);
// Zeros go in front of the sign: (7, 2) gives "07", but (-5, 4) gives "00-5".
Text NumText(int32_t value, uint8_t width);
// Text already as long as width comes back whole.
Text PadLeft(const Text& text, uint8_t width, char ch);
Text TrimRight(char ch, const Text& text);
Text TrimLeft(char ch, const Text& text);
Text RemoveChar(char ch, const Text& text);
Text UpperText(const Text& text);
uint8_t CountChar(char ch, const Text& text);

// A number in plain decimal, with its minus sign, no padding: for the counts of bytes that
// pass the 32 bits NumText takes.
Text Number(int64_t value);
// Whether `part` occurs anywhere in the text.
bool Contains(const Text& text, std::string_view part);

// A name or key as it can be shown, every byte that would act as a control code or show as
// a wrong glyph given as "?". Which bytes those are depends on the name's code page.
enum class Shown {
  // Printable ASCII only, anything else "?": for what comes from the host or goes to it (a
  // host name on the DOS screen, a line on a host terminal), whose bytes from 0x80 on are no
  // Kamenicky letters.
  kAscii,
  // Control bytes (below 0x20, and 0x7F) as "?", bytes from 0x80 on kept: for names in the
  // code page shown on the DOS screen.
  kCodePage,
};
std::string Printable(std::string_view bytes, Shown keep);

struct ClockDate {
  uint16_t year;
  uint8_t month, day, day_of_week;
};
struct ClockTime {
  uint8_t hours, minutes, seconds;
};
Text ClockText(const ClockDate& date, const ClockTime& time, bool with_date);
