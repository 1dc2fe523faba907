// The error, question and information boxes over the dialog engine.
#include "dialogs/boxes.h"

#include <algorithm>

#include "dialogs/controls.h"
#include "dialogs/engine.h"
#include "screen/texthelp.h"
#include "screen/windows.h"

namespace {

constexpr uint8_t kMaxHalfWidth = 37;
// A box's window: 38 - h to 42 + h (the frame to 43 + h), rows 8 to n + 16; its buttons on row
// n + 13, its text from row 11 (a split error or information text from row 10).
constexpr int kTop = 8;
constexpr int kTextRow = 11;

constexpr uint8_t kAno = 'A';  // "Ano"'s result code is its hot key
constexpr uint8_t kNe = 'N';
constexpr uint8_t kAcknowledged = 13;

uint8_t Byte(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// The window of a box of half width h and n lines.
uint8_t OpenBox(int h, int n, const Text& title) {
  return OpenDialog(Byte(38 - h), kTop, Byte(42 + h), Byte(n + 16), title);
}

void RunBox(uint8_t level) {
  RunDialog(level, true);
  CloseDialog(level);
}

// An error or information box: one button, and the text centred by its measured half width.
void MessageBox(const Text& message, const Text& title, uint8_t minimum_half, const Text& button,
                uint8_t button_column) {
  const TextMeasure m = MeasureText(message);
  const int n = m.breaks + 1;
  // Below 7 a box gets its minimum; 7 itself is wide enough.
  const int h = m.half_width < 7 ? minimum_half : m.half_width;
  const uint8_t level = OpenBox(h, n, title);
  AddButton(button_column, Byte(n + 13), button, kAcknowledged);
  // One AddText: a text with carriage returns splits itself, from row 10.
  AddText(Byte(41 - m.half_width), kTextRow, message);
  RunBox(level);
}

// The four colour settings the error box paints red, and their values put back after it.
class RedColours {
 public:
  RedColours() : saved_(DialogColours) {
    DialogColours.frame = 0x4F;  // bright white on red
    DialogColours.text = 0x4F;
    DialogColours.button_shadow = 0x40;   // black on red
    DialogColours.pressed_shadow = 0x44;  // red on red: gone while pressed
  }
  ~RedColours() {
    DialogColours.frame = saved_.frame;
    DialogColours.text = saved_.text;
    DialogColours.button_shadow = saved_.button_shadow;
    DialogColours.pressed_shadow = saved_.pressed_shadow;
  }
  RedColours(const RedColours&) = delete;
  RedColours& operator=(const RedColours&) = delete;

 private:
  DialogColourSettings saved_;
};

}  // namespace

TextMeasure MeasureText(const Text& text) {
  std::size_t widest = 0, start = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\r') {
      widest = std::max(widest, i - start + 1);  // the line and its carriage return
      start = i + 1;
    }
  widest = std::max(widest, text.size() - start);
  return {static_cast<uint8_t>(std::min<std::size_t>(widest / 2, kMaxHalfWidth)),
          CountChar('\r', text)};
}

void ErrorBox(const Text& message) {
  RedColours red;
  MessageBox(message, "Chyba !", 8,
             "Beru na v\x88"
             "dom\xA1",
             33);
}

void InfoBox(const Text& message) {
  MessageBox(message, "Informace", 12, "Ok", 35);
}

bool QuestionBox(const Text& question) {
  const TextMeasure m = MeasureText(question);
  const int n = m.breaks + 1;
  const int h = m.half_width;
  const uint8_t button_row = Byte(n + 13);
  // The buttons stand at fixed columns 28 to 52 (with their shadows); a question narrower
  // than they are leaves them outside the window, whose saved area would not cover them.
  const bool buttons_outside = 38 - h > 28 || 44 + h < 52;
  if (buttons_outside) SaveArea(28, button_row, 52, Byte(n + 14));

  const uint8_t level = OpenBox(h, n, "Ot\xA0zka");
  AddButton(28, button_row, "Ano", kAno);
  AddButton(44, button_row, "Ne", kNe);
  int row = kTextRow - 1;
  for (const Text& line : SplitLines(question))
    AddText(CentredColumn(line.size()), Byte(++row), line);
  RunBox(level);

  if (buttons_outside) RestoreArea();
  return DialogResult == kAno;
}
