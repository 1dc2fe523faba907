// The dialog engine: the list of controls, opening and closing levels, drawing a level and
// the run loop that gives the focus round its controls.
#include "dialogs/engine.h"

#include <algorithm>
#include <string>

#include "common/exit_codes.h"
#include "dialogs/controls.h"
#include "platform/runtime.h"
#include "screen/screen.h"
#include "screen/windows.h"

// Keeps open dialogs as levels in one list and runs one level at a time. Opening and adding only
// append nodes; RunDialog draws them, then repeats three steps: MoveFocus picks a node, its
// record's Run handles the turn, AfterTurn turns the key into the next move or the end. FocusMove
// and LastKey carry the outcome of one step to the next, so their order matters. The caller closes
// the level after reading what it needs from its records.
std::list<ControlNode> ControlList;
uint8_t DialogLevel = 0;
uint8_t DialogResult = 0;
uint8_t FocusMove = kFocusStay;
bool RedrawRequested = false;
DialogColourSettings DialogColours;
uint8_t ButtonMinWidth = 6;

namespace {

constexpr uint8_t kMaxLevel = 255;
constexpr uint8_t kTab = 9;
constexpr uint8_t kBackTab = 15;  // Shift-Tab's second code, and Ctrl+O
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
// The row is raised before use, so the first line lands on row 10.
constexpr int kFirstSplitRow = 9;  // line k of a split text stands on row 9 + k

using NodeIt = std::list<ControlNode>::iterator;

NodeIt FirstOfLevel(uint8_t level) {
  return std::find_if(ControlList.begin(), ControlList.end(),
                      [level](const ControlNode& node) { return node.level == level; });
}

bool Turns(const ControlNode& node, uint8_t level) {
  return node.level == level && CanTakeTurn(node);
}

}  // namespace

// hot_key and enabled stay 0 here; a button added directly gets no turn until its enabled is set,
// as AddButton does.
ControlNode& AddControl(ControlKind kind, std::unique_ptr<ControlRecord> record,
                        uint8_t result_code) {
  ControlNode& node = ControlList.emplace_back();
  node.level = DialogLevel;
  node.kind = kind;
  node.record = std::move(record);
  node.result_code = result_code;
  return node;
}

uint8_t OpenDialog(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const Text& title) {
  if (DialogLevel < kMaxLevel) ++DialogLevel;
  AddControl(ControlKind::kWindow, std::make_unique<WindowRecord>(x1, y1, x2, y2, title));
  return DialogLevel;
}

void AddButton(uint8_t x, uint8_t y, const Text& caption, uint8_t result_code) {
  auto record = std::make_unique<ButtonRecord>(x, y, caption);
  // Read from the stored caption, already cut, so a "~" past the limit does not count; and read
  // before the move below empties `record`.
  const uint8_t hot_key = HotKeyOf(record->caption);
  ControlNode& node = AddControl(ControlKind::kButton, std::move(record), result_code);
  node.hot_key = hot_key;
  node.enabled = 1;
}

void AddText(uint8_t x, uint8_t y, const Text& text) {
  const std::vector<Text> lines = SplitLines(text);
  if (lines.size() == 1) {
    AddControl(ControlKind::kText, std::make_unique<TextRecord>(x, y, text));
    return;
  }
  int row = kFirstSplitRow;
  for (const Text& line : lines)
    AddControl(ControlKind::kText,
               std::make_unique<TextRecord>(CentredColumn(line.size()),
                                            static_cast<uint8_t>(std::min(++row, 255)), line));
}

void AddLabel(uint8_t x, uint8_t y, const Text& text) {
  AddControl(ControlKind::kLabel, std::make_unique<LabelRecord>(x, y, text));
}

// List order is drawing order: OpenDialog adds the window first, so its frame does not cover the
// controls.
void DrawDialog(uint8_t level, bool with_window) {
  for (ControlNode& node : ControlList) {
    if (node.level != level || !node.record) continue;
    // Redraws during a run skip the window, because drawing it would save another area that
    // RunDialog does not count for restoring.
    if (node.kind == ControlKind::kWindow && !with_window) continue;
    node.record->Draw(node, false);
  }
  RedrawRequested = false;
}

void RunDialog(uint8_t level, bool restore_screen) {
  DialogResult = 0;
  const NodeIt first = FirstOfLevel(level);
  if (first == ControlList.end()) return;
  // The focus search below would never end: say so instead of hanging the program.
  if (std::none_of(first, ControlList.end(),
                   [level](const ControlNode& node) { return Turns(node, level); }))
    platform::RunError(exits::kDialogWithoutFocus,
                       "dialog " + std::to_string(level) + " has no control to take the focus");

  DrawDialog(level, true);
  // Each window drawn saved the screen under it.
  const auto saved = std::count_if(first, ControlList.end(), [level](const ControlNode& node) {
    return node.level == level && node.kind == ControlKind::kWindow && node.record;
  });

  // The search starts after the current node, here the window, and so reaches the first control
  // that can take a turn.
  FocusMove = kFocusNext;
  NodeIt current = first;
  for (;;) {
    // Typing "c" on a button leaves LastKey = 99; AfterTurn asks for kFocusHotKey, and the search
    // folds 99 to 67 and finds "Cancel", whose Run then presses it.
    const FocusStep step = MoveFocus(ControlList, current, level, FocusMove, LastKey);
    current = step.node;
    FocusMove = step.focus_move;
    // Cleared only after the search has used it; a turn that sets no key then counts as 0 and
    // keeps its move.
    LastKey = 0;
    // Checked again because MoveFocus may hand back the current node though it can no longer take
    // a turn.
    if (CanTakeTurn(*current)) current->record->Run(*current);
    if (RedrawRequested) DrawDialog(level, false);
    const TurnEnd end = AfterTurn(LastKey, FocusMove);
    if (end.leave) break;
    FocusMove = end.focus_move;
  }

  if (restore_screen)
    for (auto i = saved; i > 0; --i) RestoreArea();
  // Comes after the loop to replace the result code the button stored in its turn.
  if (LastKey == kEsc) DialogResult = kEsc;
}

// Erasing destroys the records too, so a reference such as FileDialog's `files` must be read
// before this.
void CloseDialog(uint8_t level) {
  if (DialogLevel == 0 || level != DialogLevel) return;
  --DialogLevel;
  // Controls are appended to the newest dialog, so everything from its first node on is its.
  ControlList.erase(FirstOfLevel(level), ControlList.end());
}

void ResetDialogEngine() {
  ControlList.clear();
  DialogLevel = 0;
  DialogResult = 0;
  FocusMove = kFocusStay;
  RedrawRequested = false;
  DialogColours = DialogColourSettings();
  ButtonMinWidth = 6;
}

// ---- Decisions of the run loop

bool TakesFocus(ControlKind kind) {
  // Works by exclusion: a kind added to ControlKind takes the focus unless it is listed here.
  return kind != ControlKind::kWindow && kind != ControlKind::kText && kind != ControlKind::kLabel;
}

bool CanTakeTurn(const ControlNode& node) {
  return TakesFocus(node.kind) && node.record &&
         (node.kind != ControlKind::kButton || node.enabled);
}

uint8_t FoldHotKey(uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

bool HotKeyMatches(uint8_t hot_key, uint8_t key) {
  // Without the test for 0, a control with no hot key would match a key of 0.
  return hot_key != 0 && FoldHotKey(hot_key) == FoldHotKey(key);
}

// `current` must be a node of `list`. Walks cross the nodes of other levels, which Turns passes
// over.
FocusStep MoveFocus(std::list<ControlNode>& list, NodeIt current, uint8_t level, uint8_t focus_move,
                    uint8_t key) {
  switch (focus_move) {
    case kFocusNext:
      for (NodeIt it = current;;) {
        if (++it == list.end()) it = list.begin();
        if (Turns(*it, level) || it == current) return {it, focus_move};
      }
    case kFocusPrevious:
      for (NodeIt it = current;;) {
        // Stepping back from end() gives the last node.
        if (it == list.begin()) it = list.end();
        --it;
        if (Turns(*it, level) || it == current) return {it, focus_move};
      }
    case kFocusHotKey: {
      // Searches from the start of the list, not from `current`, so of two equal hot keys the
      // earlier control wins.
      NodeIt it = std::find_if(list.begin(), list.end(), [level, key](const ControlNode& node) {
        return Turns(node, level) && HotKeyMatches(node.hot_key, key);
      });
      if (it == list.end()) return {current, kFocusStay};
      return {it, focus_move};
    }
    default:
      return {current, focus_move};
  }
}

TurnEnd AfterTurn(uint8_t last_key, uint8_t focus_move) {
  switch (last_key) {
    case 0:
      return {false, focus_move};
    case kTab:
      return {false, kFocusNext};
    case kBackTab:
      return {false, kFocusPrevious};
    case kEnter:
    case kEsc:
      return {true, focus_move};
    default:
      return {false, kFocusHotKey};
  }
}
