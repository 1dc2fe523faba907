// Framed boxes with shadows, the full-width double frames, and the stack of saved screen
// rectangles that lets nested boxes come off newest first.
#include "screen/windows.h"

#include <algorithm>
#include <cstring>

#include "platform/bios.h"
#include "platform/terminal.h"
#include "screen/screen.h"
#include "screen/texthelp.h"

const FrameStyle FrameStyles[5] = {
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // no style 0; blanks if a caller ever asks
    {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},  // single lines
    {0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD},  // single vertical, double horizontal
    {0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4},  // double vertical, single horizontal
    {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD},  // double lines
};

SavedArea* SavedAreas = nullptr;

namespace {

constexpr uint8_t kShadowAttr = 8;  // dark grey on black

// Byte offset of a cell in the current mode, folded onto the screen like WriteAt's cells.
long CellOffset(long column, long row) {
  return ScreenCell(column, row) * 2;
}

void ShadeCell(long column, long row) {
  ScreenMemory()[CellOffset(column, row) + 1] = kShadowAttr;
}

Text FrameLine(uint8_t first, uint8_t fill, uint8_t last, int inner) {
  Text line(std::string_view(reinterpret_cast<const char*>(&first), 1));
  line += RepeatChar(static_cast<char>(fill), static_cast<uint8_t>(std::min(inner, 255)));
  return line + static_cast<char>(last);
}

// Copies one saved row between the screen and a buffer; a row that would run past the end
// of the screen continues at its first cell, as writes do.
void CopyRow(uint8_t* buffer, long column, long row, long cells_in_row, bool to_screen) {
  uint8_t* screen = ScreenMemory();
  long start = CellOffset(column, row);
  long bytes = cells_in_row * 2;
  long screen_bytes = ScreenCells() * 2;
  if (start + bytes <= screen_bytes) {
    if (to_screen)
      std::memcpy(screen + start, buffer, static_cast<std::size_t>(bytes));
    else
      std::memcpy(buffer, screen + start, static_cast<std::size_t>(bytes));
    return;
  }
  for (long i = 0; i < bytes; ++i) {
    long at = (start + i) % screen_bytes;
    if (to_screen)
      screen[at] = buffer[i];
    else
      buffer[i] = screen[at];
  }
}

}  // namespace

void DrawFrame(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, uint8_t style,
               bool shadow) {
  const FrameStyle& s = FrameStyles[style <= 4 ? style : 0];
  int inner = std::max(0, right - left);
  Text top_line = FrameLine(s.top_left, s.horizontal, s.top_right, inner);
  Text middle_line = FrameLine(s.vertical, ' ', s.vertical, inner);
  Text bottom_line = FrameLine(s.bottom_left, s.horizontal, s.bottom_right, inner);
  for (int r = top; r <= bottom; ++r) {
    const Text& line = r == bottom ? bottom_line : r == top ? top_line : middle_line;
    if (shadow && r != top) ShadeCell(right + 2, r);
    WriteAt(left, static_cast<uint16_t>(r), line, true);
  }
  if (shadow)
    for (int c = left + 1; c <= right + 2; ++c) ShadeCell(c, bottom + 1);
  term::MaybeRefresh();
}

void DrawWideFrame(uint8_t top, uint8_t bottom) {
  WriteAt(1, top, FrameLine(0xC9, 0xCD, 0xBB, 78), true);
  for (int r = top + 1; r <= bottom - 1; ++r)
    WriteInWindow(1, static_cast<uint16_t>(r), FrameLine(0xBA, ' ', 0xBA, 78));
  WriteAt(1, bottom, FrameLine(0xC8, 0xCD, 0xBC, 78), true);
}

void SaveArea(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  long width = std::max(0, right - left + 1);
  long height = std::max(0, bottom - top + 1);
  long bytes = width * height * 2;
  // The 16-bit size field holds any rectangle of an 80 x 25 screen; the buffer itself is
  // sized from the full count so that an oversized rectangle cannot overrun it.
  auto* area =
      new SavedArea{SavedAreas, left, right, top, bottom, static_cast<uint16_t>(bytes), nullptr};
  area->buffer = new uint8_t[bytes > 0 ? bytes : 1];
  for (long r = 0; r < height; ++r)
    CopyRow(area->buffer + r * width * 2, left, top + r, width, false);
  SavedAreas = area;
}

void RestoreArea() {
  SavedArea* area = SavedAreas;
  if (area == nullptr) return;
  long width = std::max(0, area->right - area->left + 1);
  long height = std::max(0, area->bottom - area->top + 1);
  for (long r = 0; r < height; ++r)
    CopyRow(area->buffer + r * width * 2, area->left, area->top + r, width, true);
  SavedAreas = area->link;
  delete[] area->buffer;
  delete area;
  term::MaybeRefresh();
}
