// Framed boxes and a stack of saved screen rectangles.
#pragma once

#include <cstdint>

// Draws framed boxes and keeps covered screen rectangles on a linked stack: SaveArea pushes a
// copy, RestoreArea writes back and frees the newest, so nested boxes must close in reverse order.
struct FrameStyle {
  uint8_t top_left, top_right, bottom_left, bottom_right, vertical, horizontal;
};
extern const FrameStyle FrameStyles[5];  // index 1 to 4

struct SavedArea {
  SavedArea* link;
  uint8_t left, right, top, bottom;
  uint16_t size;
  uint8_t* buffer;
};
extern SavedArea* SavedAreas;

// The box covers columns left to right + 1; its shadow adds column right + 2 and row bottom + 1.
void DrawFrame(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, uint8_t style,
               bool shadow);
void DrawWideFrame(uint8_t top, uint8_t bottom);
void SaveArea(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void RestoreArea();
