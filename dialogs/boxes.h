// The restore tool's three small modal boxes: an error box in red, a yes/no question and an
// information box. Each one is sized to its text, centred on the 80-column screen, runs on a
// dialog level of its own over whatever is open, and before it returns puts back the screen
// under it and its shadow, closes its level and leaves CurrentAttr and the cursor as they
// were. DialogResult is left as the run set it (27 after Esc).
//
// The message is a Kamenický text; a carriage return ends a line, every other byte (a line
// feed too) is a character cell. Nothing is shortened: a line of 76 characters or more starts
// at column 4 and runs on as far as it is long.
#pragma once

#include <cstdint>

#include "screen/text.h"

// The sizing of the boxes: half the longest line (the carriage return counted for every line
// but the last), at most 37, and the number of carriage returns.
struct TextMeasure {
  uint8_t half_width;
  uint8_t breaks;
};
TextMeasure MeasureText(const Text& text);

// An error, in bright white on red, acknowledged by "Beru na vědomí" (hot key B, code 13).
void ErrorBox(const Text& message);
// A question with "Ano" (hot key A, code 65) and "Ne" (hot key N, code 78), the focus on
// "Ano"; true exactly when "Ano" was pressed. A caller that wants the focus on "Ne" first
// pushes a Tab (PushKeys) before. A question has no minimum width: with a longest line
// shorter than 22 characters the buttons stand outside the frame (the screen under them
// still comes back).
bool QuestionBox(const Text& question);
// A message acknowledged by "Ok" (hot key O, code 13).
void InfoBox(const Text& message);
