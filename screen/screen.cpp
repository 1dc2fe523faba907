// Direct text-screen output, cursor shape, key reading with injected keys and the idle clock,
// and the library's start-up. The windows, the status line and the library's reset are built
// on this file; it uses none of them.
#include "screen/screen.h"

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/terminal.h"
#include "screen/codepage.h"
#include "screen/texthelp.h"

uint16_t VideoSegment = bios::kColourSegment;
uint16_t CursorNormal = 0x0607;
uint16_t CursorBlock = 0x0007;
Text PendingKeys;
uint8_t LastKey = 0;
uint8_t IdleFlags = 0;
uint8_t ClockColumn = 0;
uint8_t ClockRow = 0;

namespace {

constexpr uint16_t kHiddenCursor = 0x1210;
constexpr int kPollMs = 100;

int Columns() {
  uint8_t c = bios::PeekData(bios::kColumnsAddr);
  return c == 0 ? 80 : c;
}

// Computed wide: a last-row byte of 255 means 256 rows, which an 8-bit count cannot hold.
int Rows() {
  uint8_t r = bios::PeekData(bios::kLastRowAddr);
  return r == 0 ? 25 : r + 1;
}

}  // namespace

// A cell outside the screen (column or row 0, or past the last row) is folded back onto it,
// so no write ever leaves the video memory whatever the coordinates.
long ScreenCells() {
  return static_cast<long>(Columns()) * Rows();
}

long ScreenCell(long column, long row) {
  const long cells = ScreenCells();
  const long cell = ((row - 1) * Columns() + (column - 1)) % cells;
  return cell < 0 ? cell + cells : cell;
}

uint8_t ScreenColumns() {
  return static_cast<uint8_t>(Columns());
}
uint8_t ScreenRows() {
  return static_cast<uint8_t>(Rows());
}

uint8_t* ScreenMemory() {
  return bios::VideoMemory(VideoSegment);
}

void WriteAt(uint16_t column, uint16_t row, const Text& text, bool with_attr) {
  const long cells = ScreenCells();
  long cell = ScreenCell(column, row);
  uint8_t* screen = ScreenMemory();
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint8_t* p = screen + cell * 2;
    p[0] = ConversionActive ? ConvertChar(text[i]) : text[i];
    if (with_attr) p[1] = CurrentAttr;
    // The cell after the last of a row is the first of the next; after the last cell of the
    // screen comes the first.
    if (++cell == cells) cell = 0;
  }
  term::MaybeRefresh();
}

void WriteInWindow(uint16_t column, uint16_t row, const Text& text) {
  WriteAt(static_cast<uint16_t>(column + con::WindowLeft() - 1),
          static_cast<uint16_t>(row + con::WindowTop() - 1), text, true);
}

void SetCellAttr(uint8_t column, uint8_t row, uint8_t attr) {
  // Always 80 columns a row, whatever the mode; the largest offset stays inside the memory.
  long offset = (row - 1L) * 160 + (column - 1L) * 2 + 1;
  if (offset < 0) return;
  ScreenMemory()[offset] = attr;
  term::MaybeRefresh();
}

void SetCursorShape(uint8_t kind) {
  bios::SetCursorShape(kind == 0 ? kHiddenCursor : kind == 1 ? CursorNormal : CursorBlock);
}

namespace {

void ShowClock(const ClockDate& date) {
  if (!(IdleFlags & kIdleClock)) return;
  platform::DateTime now = platform::Now();
  ClockTime time{now.hour, now.minute, now.second};
  WriteAt(ClockColumn, ClockRow, ClockText(date, time, (IdleFlags & kIdleDate) != 0), false);
}

bool KeyArrived() {
  return !PendingKeys.empty() || kbd::KeyReady();
}

}  // namespace

uint8_t GetKey() {
  // The date is read once: a wait across midnight keeps the day it started with.
  platform::DateTime today = platform::Now();
  ClockDate date{today.year, today.month, today.day, today.day_of_week};

  // The first poll draws the clock before the wait is announced, so the screen a script
  // records at the wait shows it.
  ShowClock(date);
  if (!KeyArrived()) {
    kbd::BeginWait();
    while (!KeyArrived()) {
      kbd::WaitKey(kPollMs);
      ShowClock(date);
    }
  }

  if (!PendingKeys.empty()) {
    uint8_t code = PendingKeys[0];
    PendingKeys = PendingKeys.substr(1);
    return code;
  }
  return kbd::ReadKey();
}

keys::Key GetWholeKey() {
  uint8_t code = GetKey();
  if (code != 0) return keys::Plain(code);
  return keys::Extended(GetKey());
}

bool KeyWaiting() {
  return KeyArrived();
}

void PushKeys(const Text& keys) {
  PendingKeys += keys;
}

void ScreenInit() {
  kbd::DisableBreak();
  if (bios::PeekData(bios::kVideoModeAddr) == 7) {
    VideoSegment = bios::kMonoSegment;
    CursorNormal = 0x0C10;
    CursorBlock = 0x0010;
  }
}
