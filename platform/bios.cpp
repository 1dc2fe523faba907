/*
 * Keeps both text screens, the low-memory bytes and the cursor in static storage, which a static
 * object fills with start values as the program starts. The active screen and its size are worked
 * out from the data bytes at each call, so a poke there takes effect at once.
 */
#include "platform/bios.h"

#include <cstring>

namespace bios {

namespace {

uint8_t g_colour[kVideoBytes];
uint8_t g_mono[kVideoBytes];
// The simulated low memory: interrupt vectors and the BIOS data area up to 0000:05FF.
constexpr uint32_t kLowMemory = 0x600;
// Indexed by the linear address itself: 0040:004A is g_data[0x44A].
uint8_t g_data[kLowMemory];
uint16_t g_cursor_shape;
uint8_t g_cursor_column;
uint8_t g_cursor_row;

void FillBlank(uint8_t* memory) {
  // A freshly cleared text screen: spaces in light grey on black.
  for (std::size_t i = 0; i < kVideoBytes; i += 2) {
    memory[i] = ' ';
    memory[i + 1] = 0x07;
  }
}

struct Init {
  Init() { ResetForTests(); }
} g_init;

}  // namespace

uint8_t* VideoMemory(uint16_t segment) {
  return segment == kMonoSegment ? g_mono : g_colour;
}

uint16_t ActiveSegment() {
  return PeekData(kVideoModeAddr) == 7 ? kMonoSegment : kColourSegment;
}

// Addresses from 0x600 up read as 0, and PokeData drops writes to them.
uint8_t PeekData(uint32_t linear_address) {
  return linear_address < kLowMemory ? g_data[linear_address] : 0;
}

void PokeData(uint32_t linear_address, uint8_t value) {
  if (linear_address < kLowMemory) g_data[linear_address] = value;
}

void SetCursorShape(uint16_t shape) {
  g_cursor_shape = shape;
}
uint16_t CursorShape() {
  return g_cursor_shape;
}

void SetCursorPos(uint8_t column, uint8_t row) {
  g_cursor_column = column;
  g_cursor_row = row;
}
uint8_t CursorColumn() {
  return g_cursor_column;
}
uint8_t CursorRow() {
  return g_cursor_row;
}

int Columns() {
  int c = PeekData(kColumnsAddr);
  return c == 0 ? 80 : c;
}

// Worked out in int: a last-row byte of 255 gives 256 rows, which a uint8_t could not hold and
// kVideoBytes still has room for.
int Rows() {
  int last = PeekData(kLastRowAddr);
  return last == 0 ? 25 : last + 1;
}

void ResetForTests() {
  FillBlank(g_colour);
  FillBlank(g_mono);
  std::memset(g_data, 0, sizeof g_data);
  g_data[kVideoModeAddr] = 3;  // 80 x 25 colour text
  g_data[kColumnsAddr] = 80;
  g_data[kColumnsAddr + 1] = 0;
  g_data[kLastRowAddr] = 24;
  g_cursor_shape = 0x0607;
  g_cursor_column = 0;
  g_cursor_row = 0;
}

}  // namespace bios
