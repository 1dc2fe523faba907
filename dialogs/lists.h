// The three list controls of the file dialog: the drives, the subdirectories of the current
// directory, and the files that one or more masks find there. Each is a ControlRecord of the
// dialog engine; what a key does to a list is ListState's (dialogs/list_state.h), the names
// of the two longer lists are in their list files (dialogs/list_files.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dialogs/engine.h"
#include "dialogs/list_state.h"
#include "screen/text.h"

// DriveList (kind 4): the letters of the drives, the highlight on the current one.
struct DriveListRecord : ControlRecord {
  uint8_t x = 0, y = 0, h = 0;  // the list shows h + 1 rows from (x, y)
  Text letters;                 // one letter per drive, at most 30
  uint8_t top = 1, selected = 1;

  void Draw(ControlNode& node, bool focused) override;
  // Keys until Tab, Shift-Tab, Esc or Enter; a letter other than the drive that was current
  // is selected then, and the turn goes on to the next control with the lists rebuilt.
  void Run(ControlNode& node) override;
  ListState State() const;
};

// One mask record of a FileList, and the one record of a DirList (no mask, no next). The
// position, the count and the selected name are used in the first record only.
struct MaskRecord {
  uint8_t x = 0, y = 0, h = 0;
  Text mask;           // at most 12 characters
  Text selected_name;  // the name under the highlight as last drawn; 12 blanks when none
  int32_t top = 1, selected = 1, count = 0;
  std::unique_ptr<MaskRecord> next;

  ListState State() const { return {count, top, selected, h}; }
  void SetState(const ListState& s);
};

// DirList (kind 15): ".." below a root, then the subdirectories in the order found.
struct DirListRecord : ControlRecord {
  MaskRecord list;

  void Draw(ControlNode& node, bool focused) override;
  // Keys until Tab, Shift-Tab or Esc; Enter changes into the highlighted directory and keeps
  // the focus.
  void Run(ControlNode& node) override;
  // Builds "~adres.tmp" for the current directory of the current drive.
  void Build(bool to_file = true);
};

// FileList (kind 5): the names each mask finds, mask after mask.
struct FileListRecord : ControlRecord {
  MaskRecord first;  // the chain of mask records

  void Draw(ControlNode& node, bool focused) override;
  // Keys until Tab, Shift-Tab, Esc or Enter; leaving sets DialogResult to the node's code.
  void Run(ControlNode& node) override;
  // Builds "~file.tmp" from the masks in chain order.
  void Build(bool to_file = true);
};

// The masks of a mask list: cut at each ";", the rest after it at most 200 characters; the
// cutting stops when the rest equals the mask just cut, and each mask is cut to 12.
std::vector<Text> SplitMasks(const Text& masks);

// Add to the newest dialog. AddDirList and AddFileList build their list files at once.
void AddDriveList(uint8_t x, uint8_t y, uint8_t h);
void AddDirList(uint8_t x, uint8_t y, uint8_t h);
// The first mask record, through which the caller reads the selected name.
MaskRecord& AddFileList(uint8_t x, uint8_t y, uint8_t h, const Text& masks, uint8_t result_code);
