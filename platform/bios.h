// The PC's text screen and BIOS data area, simulated in memory.
//
// The programs write characters and attributes straight into "video memory" the way a DOS
// program writes to segment B800h. This module owns those bytes, the few BIOS data bytes the
// programs read (video mode, columns, last row) and the cursor. The terminal renderer
// (terminal.h) shows the active segment on a real terminal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bios {

inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint16_t kMonoSegment = 0xB000;
// Room for any text mode an 8-bit column count and row count can describe.
inline constexpr std::size_t kVideoBytes = 256 * 256 * 2;

// Linear addresses of the BIOS data bytes the programs read.
inline constexpr uint32_t kVideoModeAddr = 0x0449;  // 0000:0449
inline constexpr uint32_t kColumnsAddr = 0x044A;    // 0040:004A
inline constexpr uint32_t kLastRowAddr = 0x0484;    // 0040:0084

// Start of the text screen memory of a segment (0xB800 or 0xB000; any other segment is
// treated as 0xB800). kVideoBytes bytes are addressable.
uint8_t* VideoMemory(uint16_t segment);

// The segment the current video mode displays: 0xB000 in mode 7, else 0xB800.
uint16_t ActiveSegment();

// BIOS data bytes. Start values are those of an 80 x 25 colour text mode (mode 3,
// 80 columns, last row 24). Tests may change them.
uint8_t PeekData(uint32_t linear_address);
void PokeData(uint32_t linear_address, uint8_t value);

// INT 10h function 1: set the cursor shape (CH start line, CL end line). 0x1210 hides it.
void SetCursorShape(uint16_t shape);
uint16_t CursorShape();

// Hardware cursor position, 0-based column and row (INT 10h function 2).
void SetCursorPos(uint8_t column, uint8_t row);
uint8_t CursorColumn();
uint8_t CursorRow();

// The text mode's size as the platform uses it: the columns byte (80 when 0) and the last-row
// byte plus one (25 when 0).
int Columns();
int Rows();

// Puts every simulated byte back to its start value (for tests).
void ResetForTests();

}  // namespace bios
