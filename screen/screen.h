// Direct text-screen output, cursor shape and key reading with an injectable key queue and an
// idle clock. All coordinates are 1-based; colours are PC text attributes.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "platform/keycodes.h"
#include "screen/text.h"

// Library state, read and set directly by callers.
extern uint16_t VideoSegment;  // 0xB800, or 0xB000 in video mode 7
extern uint16_t CursorNormal;  // 0x0607 (0x0C10 in mode 7)
extern uint16_t CursorBlock;   // 0x0007 (0x0010 in mode 7)
// The attribute screen writes store; the console's output and clearing use the same byte.
inline uint8_t& CurrentAttr = con::TextAttr;
extern Text PendingKeys;  // injected key codes, served by GetKey before any real key
extern uint8_t LastKey;
extern uint8_t IdleFlags;  // kIdleClock, kIdleDate
enum : uint8_t {
  kIdleClock = 0x01,  // show the clock while GetKey waits
  kIdleDate = 0x02,   // with the date
};
extern uint8_t ClockColumn;
extern uint8_t ClockRow;

uint8_t ScreenColumns();  // BIOS columns byte, 80 when 0
uint8_t ScreenRows();     // BIOS last-row byte + 1, 25 when 0

// Writes text from (column, row) on, wrapping to the next row and from the last cell to the
// first; with `with_attr` each cell also gets CurrentAttr. Converts while a code conversion
// is active.
void WriteAt(uint16_t column, uint16_t row, const Text& text, bool with_attr);
// WriteAt with attributes, relative to the console window's upper-left corner.
void WriteInWindow(uint16_t column, uint16_t row, const Text& text);
// Attribute byte of one cell of an 80-column screen.
void SetCellAttr(uint8_t column, uint8_t row, uint8_t attr);
// 0 hides the cursor, 1 CursorNormal, anything else CursorBlock.
void SetCursorShape(uint8_t kind);

// One code of the keyboard BIOS, a pending code before a typed one; waits when none is ready.
// The clock (IdleFlags) is written at each call and while waiting. An extended key comes as
// 0, then its scan code.
uint8_t GetKey();
// One whole key (platform/keycodes.h): GetKey's code, or after a 0 the scan code that follows
// joined to it (keys::kUp, keys::kF1, ...). Made of GetKey calls, so pending keys, the clock
// and the waits are the same as theirs. LastKey is left to the caller, as GetKey leaves it.
keys::Key GetWholeKey();
bool KeyWaiting();
void PushKeys(const Text& keys);
void ScreenInit();

// Pointer to the cell bytes of the screen at VideoSegment (character, attribute, ...).
uint8_t* ScreenMemory();
// Cells of the current mode: columns times rows (up to 256 rows, so wider than a byte).
long ScreenCells();
// Index of the cell at (column, row) in the current mode, folded onto the screen when the
// position lies outside it: where WriteAt puts its first character.
long ScreenCell(long column, long row);
