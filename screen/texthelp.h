// Text, number and date helpers.
#pragma once

#include <cstdint>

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

struct ClockDate {
  uint16_t year;
  uint8_t month, day, day_of_week;
};
struct ClockTime {
  uint8_t hours, minutes, seconds;
};
Text ClockText(const ClockDate& date, const ClockTime& time, bool with_date);
