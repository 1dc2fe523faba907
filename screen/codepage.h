// The six Czech code-page tables and conversion between them.
#pragma once

#include <cstdint>

#include "screen/text.h"

extern const uint8_t CodeTables[7][41];  // tables 1 to 6; row 0 unused
extern bool ConversionActive;

void SetConversion(uint8_t source, uint8_t target);
void GetConversion(uint8_t& source, uint8_t& target);
// One byte through the stored conversion (unchanged when none is active).
uint8_t ConvertChar(uint8_t c);
Text ConvertText(const Text& text, uint8_t source);
