// The dialog engine: modal, framed, nested dialogs on the text screen. Every control of every
// open dialog lives in one list in creation order; a level ties each control to its dialog,
// so a box can open over another dialog and only the newest one runs. A caller opens a level,
// adds controls at fixed screen positions, runs the dialog, reads DialogResult and closes the
// level. Each kind of control is a record type of its own, owned by its node; the list
// controls of the file dialog plug in through the same ControlRecord interface.
#pragma once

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
  uint8_t hot_key = 0;  // buttons only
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
};
extern DialogColourSettings DialogColours;
extern uint8_t ButtonMinWidth;  // button padding; 6

// Appends a node of `kind` with the current DialogLevel at the end of ControlList.
ControlNode& AddControl(ControlKind kind, std::unique_ptr<ControlRecord> record,
                        uint8_t result_code = 0);

// Opens a dialog: raises DialogLevel (not beyond 255) and adds its window; the frame spans
// columns x1 to x2 + 1 and rows y1 to y2; the title is cut to 30 characters.
uint8_t OpenDialog(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const Text& title);
void AddButton(uint8_t x, uint8_t y, const Text& caption, uint8_t result_code);
void AddText(uint8_t x, uint8_t y, const Text& text);
void AddLabel(uint8_t x, uint8_t y, const Text& text);
void DrawDialog(uint8_t level, bool with_window);
void RunDialog(uint8_t level, bool restore_screen);
void CloseDialog(uint8_t level);
