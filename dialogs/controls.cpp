// The window, button, static text and label controls: their records and the rules they are
// drawn and run by.
#include "dialogs/controls.h"

#include <algorithm>

#include "platform/runtime.h"
#include "platform/terminal.h"
#include "screen/screen.h"
#include "screen/windows.h"

namespace {

constexpr uint8_t kFrameStyleDouble = 4;
// How long a pressed button shows that it was pressed.
constexpr uint32_t kPressedMs = 500;

Text Caption(const Text& text) {
  return text.substr(0, kCaptionMax);
}

// Saturates instead of wrapping: for x2 = 254 the saved area ends at column 255, where a plain
// cast of 256 would give 0.
uint8_t Byte(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// The attribute byte a write stores is CurrentAttr; every drawing routine leaves it as it
// found it.
class AttrScope {
 public:
  explicit AttrScope(uint8_t attr) : saved_(CurrentAttr) { CurrentAttr = attr; }
  ~AttrScope() { CurrentAttr = saved_; }
  AttrScope(const AttrScope&) = delete;
  AttrScope& operator=(const AttrScope&) = delete;

 private:
  uint8_t saved_;
};

// One cell, character and attribute, stored straight into the screen memory.
void PutCell(int column, int row, uint8_t ch, uint8_t attr) {
  uint8_t* cell = ScreenMemory() + ScreenCell(column, row) * 2;
  cell[0] = ch;
  cell[1] = attr;
}

}  // namespace

// ---- Rules

uint8_t HotKeyOf(const Text& caption) {
  std::size_t tilde = caption.view().find('~');
  std::size_t at = tilde == std::string_view::npos ? 0 : tilde + 1;
  return at < caption.size() ? caption[at] : 0;
}

// With a minimum of 6, "Ano" grows to 5 columns in the loop, 6 with the odd blank on the right and
// 8 with the closing pair, while the hot letter moves from position 1 to 3. Every caption gets the
// closing pair, so a face is at least min_width + 2 wide.
ButtonFace LayoutButton(const Text& caption, uint8_t min_width) {
  std::size_t tilde = caption.view().find('~');
  // Dropping a "~" at 0-based index t moves the hot letter to t, which is position t + 1 counted
  // from 1.
  ButtonFace face{Text(), tilde == std::string_view::npos ? 1 : tilde + 1};
  std::string label;
  for (std::size_t i = 0; i < caption.size(); ++i)
    if (caption[i] != '~') label += static_cast<char>(caption[i]);
  const std::size_t width = min_width;
  while (label.size() + 2 <= width) {
    label = " " + label + " ";
    ++face.hot;
  }
  if (label.size() < width) label += ' ';
  label = " " + label + " ";
  ++face.hot;
  face.label = label;
  return face;
}

ButtonKeyAction ButtonKey(keys::Key key) {
  if (key == keys::kTab) return {keys::FirstCode(key), kFocusNext, false};
  if (key == keys::kEnter) return {keys::FirstCode(key), kFocusNext, true};
  if (keys::IsExtended(key)) {
    uint8_t second = keys::ScanCode(key);
    return {second, second == keys::ScanCode(keys::kShiftTab) ? kFocusPrevious : kFocusHotKey,
            false};
  }
  // Esc has no case of its own: it leaves as 27 with kFocusHotKey, and AfterTurn ends the run on
  // that code.
  return {keys::FirstCode(key), kFocusHotKey, false};
}

bool TitleShown(uint8_t x1, uint8_t x2, std::size_t title_length) {
  // Compared as signed, because x2 - x1 can be negative and would turn into a huge width if
  // unsigned.
  return static_cast<long>(title_length) < x2 - x1;
}

int TitleColumn(uint8_t x1, uint8_t x2, std::size_t title_length) {
  // x1 = 12, x2 = 68 and 8 characters give 12 + 28 - 4 = 36, the column of the leading blank; the
  // title itself starts at 37.
  return x1 + (x2 - x1) / 2 - static_cast<int>(title_length / 2);
}

std::vector<Text> SplitLines(const Text& text) {
  std::vector<Text> lines;
  std::string_view rest = text.view();
  for (std::size_t cr = rest.find('\r'); cr != std::string_view::npos; cr = rest.find('\r')) {
    lines.emplace_back(rest.substr(0, cr));
    rest.remove_prefix(cr + 1);
  }
  lines.emplace_back(rest);
  return lines;
}

uint8_t CentredColumn(std::size_t length) {
  return static_cast<uint8_t>(41 - std::min<std::size_t>(37, length / 2));
}

// ---- Window

WindowRecord::WindowRecord(uint8_t x1_, uint8_t y1_, uint8_t x2_, uint8_t y2_, const Text& title_)
    : x1(x1_), y1(y1_), x2(x2_), y2(y2_), title(Caption(title_)) {}

void WindowRecord::Draw(ControlNode&, bool) {
  AttrScope attr(DialogColours.frame);
  // Must come before DrawFrame, or the frame would be saved in place of the screen under it.
  SaveArea(x1, y1, Byte(x2 + 2), Byte(y2 + 1));
  DrawFrame(y1, y2, x1, x2, kFrameStyleDouble, true);
  if (TitleShown(x1, x2, title.size()))
    WriteAt(static_cast<uint16_t>(TitleColumn(x1, x2, title.size())), y1, " " + title + " ", true);
}

// ---- Button

ButtonRecord::ButtonRecord(uint8_t x_, uint8_t y_, const Text& caption_)
    : x(x_), y(y_), caption(Caption(caption_)) {}

void ButtonRecord::DrawLook(bool focused, bool pressed) const {
  const ButtonFace face = LayoutButton(caption, ButtonMinWidth);
  const int length = static_cast<int>(face.label.size());
  const uint8_t shadow = pressed ? DialogColours.pressed_shadow : DialogColours.button_shadow;
  for (int c = x + 1; c <= x + length; ++c) PutCell(c, y + 1, kShadowBelow, shadow);
  // The shadow goes first because a pressed face covers x + 1 to x + length and has to overwrite
  // this cell.
  PutCell(x + length, y, kShadowRight, shadow);

  const int left = pressed ? x + 1 : x;
  {
    AttrScope attr(focused ? DialogColours.button_focus : DialogColours.button);
    WriteAt(static_cast<uint16_t>(left), y, face.label, true);
  }
  if (focused)
    term::MarkFocus(term::FocusLook::kButton, left, y, length, DialogColours.button_focus);
  if (face.hot <= face.label.size()) {
    AttrScope attr(kHotLetterAttr);
    WriteAt(static_cast<uint16_t>(left + static_cast<int>(face.hot) - 1), y,
            face.label.substr(face.hot - 1, 1), true);
  }
  if (pressed) {
    AttrScope attr(DialogColours.frame);
    // The pressed face has moved off column x, so the cell it bared is blanked in the window's
    // colour.
    WriteAt(x, y, " ", true);
  }
}

void ButtonRecord::Draw(ControlNode&, bool focused) {
  DrawLook(focused, false);
}

void ButtonRecord::Run(ControlNode& node) {
  DrawLook(true, false);
  bool pressed = true;
  // The run loop got here by this button's hot key, so no key is read and Enter is reported to end
  // the run. A key that matches no button cannot press this one, since MoveFocus turns that move
  // into kFocusStay.
  if (FocusMove == kFocusHotKey) {
    LastKey = keys::FirstCode(keys::kEnter);
  } else {
    FocusMove = kFocusNext;
    const ButtonKeyAction action = ButtonKey(GetWholeKey());
    LastKey = action.last_key;
    FocusMove = action.focus_move;
    pressed = action.pressed;
  }
  if (pressed) {
    DrawLook(true, true);
    platform::Delay(kPressedMs);
  }
  DrawLook(false, false);
  // Tabbing away stores the code too; the next button to finish its turn overwrites it, so the
  // value counts only once the run is over.
  DialogResult = node.result_code;
}

// ---- Static text and label

TextRecord::TextRecord(uint8_t x_, uint8_t y_, const Text& text_) : x(x_), y(y_), text(text_) {}

void TextRecord::Draw(ControlNode&, bool) {
  // The colour is read at drawing time, so a caller's change to DialogColours must last through
  // the run, as ErrorBox's does.
  AttrScope attr(DialogColours.text);
  WriteAt(x, y, text, true);
}

LabelRecord::LabelRecord(uint8_t x_, uint8_t y_, const Text& text_)
    : x(x_), y(y_), text(Caption(text_)) {}

void LabelRecord::Draw(ControlNode&, bool) {
  // A fixed attribute: changes to DialogColours do not reach labels.
  AttrScope attr(kLabelAttr);
  WriteAt(x, y, text, true);
}
