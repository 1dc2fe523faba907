// The engine's own kinds of control: the dialog window, buttons, static texts and labels,
// each a record of its own; and the small rules they are drawn and run by, as functions of
// their inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dialogs/engine.h"
#include "platform/keycodes.h"
#include "screen/text.h"

// Longest window title, button caption and label.
inline constexpr std::size_t kCaptionMax = 30;
// Attributes that are not settings.
inline constexpr uint8_t kHotLetterAttr = 0x24;  // a button's hot letter
inline constexpr uint8_t kLabelAttr = 0x1F;
// Half blocks of a button's shadow: the row below and the cell to the right.
inline constexpr uint8_t kShadowBelow = 0xDF;
inline constexpr uint8_t kShadowRight = 0xDC;

// ---- Rules

// The caption's hot key: the character after its first "~", or its first character when it
// has none; 0 when there is no such character.
uint8_t HotKeyOf(const Text& caption);

// A button's face: the caption without its "~" marks, padded to at least `min_width`
// columns with blanks on both sides, and the 1-based position of the hot letter in it.
struct ButtonFace {
  Text label;
  std::size_t hot;
};
ButtonFace LayoutButton(const Text& caption, uint8_t min_width);

// What a focused button does with the key read in its turn: the key the turn ends with, the
// focus move, and whether the button is pressed (Enter). An extended key ends the turn with
// its second code, so that F7 (65) looks for the hot key A and End (79) for O; Shift-Tab's
// 15 moves back.
struct ButtonKeyAction {
  uint8_t last_key;
  uint8_t focus_move;
  bool pressed;
};
ButtonKeyAction ButtonKey(keys::Key key);

// The window title is shown when it is shorter than x2 - x1, with a blank on each side, from
// the column returned here.
bool TitleShown(uint8_t x1, uint8_t x2, std::size_t title_length);
int TitleColumn(uint8_t x1, uint8_t x2, std::size_t title_length);

// The lines of a text cut at its carriage returns (n returns give n + 1 lines; any other
// byte, a line feed too, belongs to its line), and the column that centres a line on the
// 80-column screen: 41 - min(37, length div 2), so a long line starts at column 4.
std::vector<Text> SplitLines(const Text& text);
uint8_t CentredColumn(std::size_t length);

// ---- Records

class WindowRecord : public ControlRecord {
 public:
  WindowRecord(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const Text& title);
  // Saves the screen under the frame and its shadow, then draws them and the title, in
  // DialogColours.frame.
  void Draw(ControlNode& node, bool focused) override;

  uint8_t x1, y1, x2, y2;
  Text title;
};

class ButtonRecord : public ControlRecord {
 public:
  ButtonRecord(uint8_t x, uint8_t y, const Text& caption);
  void Draw(ControlNode& node, bool focused) override;
  // Drawn focused, then pressed at once when its hot key found it; otherwise one key
  // (ButtonKey). Sets DialogResult to the node's result code, whatever the key.
  void Run(ControlNode& node) override;

  // The face from (x, y), moved one column right when pressed, with its shadow: the half
  // blocks below and to the right in the button shadow colour, or the pressed one.
  void DrawLook(bool focused, bool pressed) const;

  uint8_t x, y;
  Text caption;
};

class TextRecord : public ControlRecord {
 public:
  TextRecord(uint8_t x, uint8_t y, const Text& text);
  void Draw(ControlNode& node, bool focused) override;

  uint8_t x, y;
  Text text;
};

class LabelRecord : public ControlRecord {
 public:
  LabelRecord(uint8_t x, uint8_t y, const Text& text);
  void Draw(ControlNode& node, bool focused) override;

  uint8_t x, y;
  Text text;
};
