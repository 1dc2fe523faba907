// The status-row message both tools use to talk to the user: text on row 25 with a blinking
// "F10!" mark, dismissed by any key.
#include "screen/status.h"

#include <cstring>

#include "platform/console.h"
#include "platform/terminal.h"
#include "screen/screen.h"
#include "screen/texthelp.h"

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
