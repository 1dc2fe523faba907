// AskYesNo: the one-row yes/no question on the bottom row of the screen.
#include "backup/zaloha.h"
#include "platform/console.h"
#include "screen/screen.h"
#include "screen/texthelp.h"
#include "screen/windows.h"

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
