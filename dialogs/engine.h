// The dialog engine: modal, framed, nested dialogs on the text screen. Every control of every
// open dialog lives in one list in creation order; a level ties each control to its dialog,
// so a box can open over another dialog and only the newest one runs. A caller opens a level,
// adds controls at fixed screen positions, runs the dialog, reads DialogResult and closes the
// level. Each kind of control is a record type of its own, owned by its node; the list
// controls of the file dialog plug in through the same ControlRecord interface.
//
// The engine's limits, which its callers keep to:
// - a dialog that is run has at least one control that can take the focus (a button that is
//   enabled, or a list); a run without one would look for the focus for ever, so it ends the
//   program instead, with a run-time error notice and exit code exits::kDialogWithoutFocus;
// - window titles, button captions and labels hold at most 30 characters (longer ones are
//   cut), static texts at most 255;
// - a text split at its carriage returns stands from row 10 down, whatever position it was
//   given: its dialog must be tall enough for that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

#include "screen/text.h"

enum class ControlKind : uint8_t {
  kWindow = 0,
  kButton = 1,
  kText = 2,
  kLabel = 3,
  kDriveList = 4,
  kFileList = 5,
  kDirList = 15,
};

struct ControlNode;

// A kind's own record: how the control is drawn and, for the kinds that take the focus, what
// it does with it.
class ControlRecord {
 public:
  virtual ~ControlRecord() = default;
  // Draws the control; `focused` is the look of the control that has the focus (DrawDialog
  // draws every control without it).
  virtual void Draw(ControlNode& node, bool focused) = 0;
  // The control's turn with the focus: reads keys until one ends the turn, and returns with
  // LastKey (screen library) set to that key; it may set FocusMove, DialogResult and
  // RedrawRequested. Kinds that cannot take the focus never get a turn.
  virtual void Run(ControlNode& /*node*/) {}
};

struct ControlNode {
  uint8_t level = 0;  // the DialogLevel current when the control was added
  ControlKind kind = ControlKind::kWindow;
  uint8_t hot_key = 0;  // buttons only; 0 is no hot key
  std::unique_ptr<ControlRecord> record;
  uint8_t result_code = 0;  // buttons and the file list
  uint8_t enabled = 0;      // a button runs only while this is not 0
};

// All controls of all open dialogs, in creation order. Nodes are owned by the list; a
// reference to a node stays valid until its dialog is closed.
extern std::list<ControlNode> ControlList;

// Engine state, one for the program.
extern uint8_t DialogLevel;   // the level of the newest open dialog; 0 when none is open
extern uint8_t DialogResult;  // the result of the last run
// How the run loop picks the next control: stay, the next focusable one, the previous one,
// the first whose hot key is LastKey.
enum : uint8_t { kFocusStay = 0, kFocusNext = 1, kFocusPrevious = 2, kFocusHotKey = 3 };
extern uint8_t FocusMove;
extern bool RedrawRequested;  // a control asks the run loop to redraw the whole dialog

// Colour settings (attribute bytes) with their defaults.
struct DialogColourSettings {
  uint8_t frame = 0x1F;          // window frame, its inside and title; a pressed button's bare cell
  uint8_t text = 0x1F;           // static text
  uint8_t list = 0x30;           // rows of the list controls
  uint8_t list_focus = 0x70;     // highlighted row of the focused list
  uint8_t list_select = 0x3F;    // highlighted row of a list that has not the focus
  uint8_t button = 0x20;         // button face
  uint8_t button_shadow = 0x10;  // button shadow
  uint8_t pressed_shadow = 0x11;  // button shadow while drawn pressed
  uint8_t button_focus = 0x2F;    // face of the focused button
  bool operator==(const DialogColourSettings&) const = default;
};
extern DialogColourSettings DialogColours;
extern uint8_t ButtonMinWidth;  // button padding; 6

// Appends a node of `kind` with the current DialogLevel at the end of ControlList.
ControlNode& AddControl(ControlKind kind, std::unique_ptr<ControlRecord> record,
                        uint8_t result_code = 0);

// Opens a dialog: raises DialogLevel (not beyond 255: a dialog opened at 255 joins the one
// open there) and adds its window; the frame spans columns x1 to x2 + 1 and rows y1 to y2,
// its shadow one column further and one row below; the title is cut to 30 characters and
// shown only when shorter than x2 - x1. Returns the new level.
uint8_t OpenDialog(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const Text& title);
// A button: the hot key is the character after the first "~" of the caption, or its first
// character when it has none (a caption ending in "~", or an empty one, has no hot key);
// enabled. The caption is cut to 30 characters.
void AddButton(uint8_t x, uint8_t y, const Text& caption, uint8_t result_code);
// A static text in DialogColours.text. A text with carriage returns is split at them instead,
// each line a text of its own, centred on the 80-column screen on rows 10, 11, ...; x and y
// are then not used.
void AddText(uint8_t x, uint8_t y, const Text& text);
// A label in attribute 0x1F, cut to 30 characters.
void AddLabel(uint8_t x, uint8_t y, const Text& text);
// Draws every control of a level, each without the focus look; the windows only when asked
// (drawing a window saves the screen under it and its shadow first). Clears RedrawRequested.
void DrawDialog(uint8_t level, bool with_window);
// Draws the dialog of `level`, gives the focus round its controls until Enter or Esc ends the
// run (a hot key presses its button, which ends it with Enter), and with `restore_screen`
// puts back the screen under its window. DialogResult is then the result code of the last
// control that gave up the focus, or 27 when Esc ended the run, or 0 when the level has no
// controls (nothing is drawn then). Frees nothing: the caller closes the level.
void RunDialog(uint8_t level, bool restore_screen);
// Closes the newest dialog: lowers DialogLevel and erases the nodes of `level`. A level that
// is not the newest, or level 0, changes nothing.
void CloseDialog(uint8_t level);

// For tests: no dialog open, the list empty, the state and the settings at their defaults.
void ResetDialogEngine();

// ---- The decisions of the run loop, as functions of their inputs.

// The kinds that take the focus: all but windows, static texts and labels.
bool TakesFocus(ControlKind kind);
// A node that gets a turn when it has the focus: a kind that takes the focus, and for a
// button only while it is enabled.
bool CanTakeTurn(const ControlNode& node);
// The hot-key rule: a-z are folded to A-Z before comparing; every other byte, the accented
// letters included, stands for itself. A hot key of 0 matches nothing.
uint8_t FoldHotKey(uint8_t key);
bool HotKeyMatches(uint8_t hot_key, uint8_t key);

// Where the focus goes from `current` in a level, by `focus_move`: the next node that can
// take a turn in list order (wrapping from the end to the start), the previous one (walking
// back, wrapping), the first one whose hot key matches `key`, or `current` itself. A walk
// comes back to `current` when no other node can take a turn; a hot key that matches nothing
// keeps `current` and turns the move into kFocusStay.
struct FocusStep {
  std::list<ControlNode>::iterator node;
  uint8_t focus_move;
};
FocusStep MoveFocus(std::list<ControlNode>& list, std::list<ControlNode>::iterator current,
                    uint8_t level, uint8_t focus_move, uint8_t key);

// What the run loop does with the key that ended a control's turn: 0 goes round again with
// the move unchanged (a control that keeps the focus sets kFocusStay), Tab (9) moves to the
// next control, 15 (Shift-Tab's second code, and Ctrl+O) to the previous one, Enter (13) and
// Esc (27) end the run, any other key looks for its hot key.
struct TurnEnd {
  bool leave;
  uint8_t focus_move;
};
TurnEnd AfterTurn(uint8_t last_key, uint8_t focus_move);
