// The bottom-row dialogues both tools use to talk to the user: the status-row message (text on
// row 25 with a blinking "F10!" mark, dismissed by any key) and the yes/no question.
#include "screen/status.h"

#include <cstring>

#include "platform/console.h"
#include "platform/terminal.h"
#include "screen/screen.h"
#include "screen/texthelp.h"
#include "screen/windows.h"

namespace {
constexpr std::size_t kRow25Offset = 3840;  // 24 rows of 160 bytes
constexpr std::size_t kRowBytes = 160;
constexpr uint8_t kStatusAttr = 0x3F;  // white on cyan
constexpr uint8_t kMarkAttr = 0xBF;    // blinking white on cyan
}  // namespace

void ShowStatusMessage(const Text& text) {
  con::Bell();
  uint8_t saved_row[kRowBytes];
  std::memcpy(saved_row, ScreenMemory() + kRow25Offset, kRowBytes);
  uint8_t saved_attr = CurrentAttr;

  CurrentAttr = kStatusAttr;
  WriteAt(1, 25, RepeatChar(' ', 80), true);
  WriteAt(6, 25, text, true);
  CurrentAttr = kMarkAttr;
  WriteAt(1, 25, "F10!", true);
  CurrentAttr = saved_attr;
  con::LogLine(text.view());

  // Keys typed before the message appeared must not dismiss it unread.
  while (KeyWaiting()) GetKey();
  GetKey();

  std::memcpy(ScreenMemory() + kRow25Offset, saved_row, kRowBytes);
  term::MaybeRefresh();
}

bool AskYesNo(const Text& question) {
  uint8_t rows = ScreenRows();
  uint8_t columns = ScreenColumns();
  SaveArea(1, rows, columns, rows);
  WriteAt(1, rows, RepeatChar(' ', columns), true);
  con::Bell();
  WriteAt(1, rows, question + " A/N", true);
  con::LogLine(question + " A/N");
  // The cells of the two answer letters, when the question leaves them on the screen row.
  std::size_t length = question.size();
  if (length + 4 <= 255) {
    SetCellAttr(static_cast<uint8_t>(length + 2), rows, 0xF0);
    SetCellAttr(static_cast<uint8_t>(length + 4), rows, 0xF0);
  }
  bool answer = false;
  for (;;) {
    keys::Key key = GetWholeKey();
    // An extended key is no answer, even one whose scan code is a letter's (F7 is 65, an A).
    if (keys::IsExtended(key)) {
      LastKey = keys::ScanCode(key);
      continue;
    }
    uint8_t code = keys::FirstCode(key);
    if (code >= 'a' && code <= 'z') code = static_cast<uint8_t>(code - 'a' + 'A');
    LastKey = code;
    if (code == 'A' || code == 'Y') {
      answer = true;
      break;
    }
    if (code == 'N') break;
  }
  RestoreArea();
  return answer;
}
