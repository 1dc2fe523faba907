// The list controls: building their lists, drawing the rows on screen, and their turns with
// the focus.
#include "dialogs/lists.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/list_files.h"
#include "drives/drives.h"
#include "platform/dos.h"
#include "platform/terminal.h"
#include "screen/screen.h"
#include "screen/texthelp.h"

namespace {

constexpr std::size_t kMaxMask = 12;
constexpr std::size_t kMaxRest = 200;
constexpr std::size_t kMaxLetters = 30;
// Every attribute bit: a search that sees every entry, of which the directories are taken.
constexpr uint8_t kEveryEntry = 0xFF;

uint8_t RowColour(bool highlighted, bool focused) {
  if (!highlighted) return DialogColours.list;
  return focused ? DialogColours.list_focus : DialogColours.list_select;
}

// A name padded with blanks to the width of a list row's name.
Text Padded(const Text& name) {
  return name + RepeatChar(' ', static_cast<uint8_t>(kMaxMask - std::min(name.size(), kMaxMask)));
}

uint16_t Row(uint8_t y, int32_t i) {
  return static_cast<uint16_t>(y + i);
}

// The key a turn that ended this way leaves in LastKey (Shift-Tab as its second code, the
// one the run loop knows it by); Shift-Tab also turns the focus back.
void EndTurn(ListTurnEnd end) {
  switch (end) {
    case ListTurnEnd::kTab:
      LastKey = keys::FirstCode(keys::kTab);
      break;
    case ListTurnEnd::kShiftTab:
      LastKey = keys::ScanCode(keys::kShiftTab);
      FocusMove = kFocusPrevious;
      break;
    case ListTurnEnd::kEsc:
      LastKey = keys::FirstCode(keys::kEsc);
      break;
    case ListTurnEnd::kEnter:
      LastKey = keys::FirstCode(keys::kEnter);
      break;
    case ListTurnEnd::kNone:
      break;
  }
}

// Reads keys, moving the list and drawing it focused after each movement key, until one
// ends the turn.
template <class Record>
ListTurnEnd ReadKeys(Record& record, ControlNode& node, MaskRecord& state) {
  for (;;) {
    keys::Key key = GetWholeKey();
    if (IsMovementKey(key)) {
      state.SetState(Apply(state.State(), key));
      record.Draw(node, true);
      continue;
    }
    ListTurnEnd end = EndOfTurn(key);
    if (end != ListTurnEnd::kNone) return end;
  }
}

// The entries of a name list from `first` on (a function of the state: the rows from top, or
// the highlighted entry). A list file that cannot be read is given up for the list built
// again in memory, at the same position when it still has the highlighted entry.
template <class Record, class First>
std::vector<std::optional<Text>> Fetch(Record& record, MaskRecord& state, ListFile& file,
                                       First first, int32_t count) {
  std::vector<std::optional<Text>> entries;
  if (file.Read(first(), count, entries)) return entries;
  ListState kept = state.State();
  record.Build(false);
  if (kept.selected >= 1 && kept.selected <= state.count && kept.top >= 1 &&
      kept.top <= kept.selected) {
    state.top = kept.top;
    state.selected = kept.selected;
  }
  file.Read(first(), count, entries);
  return entries;
}

// Draws the h + 1 rows of a name list from its top entry; returns what the highlighted row
// shows (the entry, or 12 blanks).
template <class Record>
Text DrawNameRows(Record& record, MaskRecord& state, ListFile& file, bool focused) {
  if (file.Missing()) record.Build();
  const int32_t rows = state.h + 1;
  std::vector<std::optional<Text>> entries = Fetch(
      record, state, file, [&] { return state.top; }, rows);
  const Text blank = RepeatChar(' ', static_cast<uint8_t>(kMaxMask));
  Text highlighted = blank;
  const uint8_t saved = CurrentAttr;
  for (int32_t i = 0; i < rows; ++i) {
    const std::optional<Text>& entry = entries[static_cast<std::size_t>(i)];
    const bool is_selected = state.top + i == state.selected;
    CurrentAttr = RowColour(is_selected, focused);
    WriteAt(state.x, Row(state.y, i), " " + Padded(entry ? *entry : blank) + " ", true);
    if (is_selected) highlighted = entry ? *entry : blank;
    if (is_selected)
      term::MarkFocus(term::FocusLook::kRow, state.x, Row(state.y, i), 1, CurrentAttr);
  }
  CurrentAttr = saved;
  return highlighted;
}

}  // namespace

void MaskRecord::SetState(const ListState& s) {
  count = s.count;
  top = s.top;
  selected = s.selected;
}

// ---- DriveList

ListState DriveListRecord::State() const {
  return {static_cast<int32_t>(letters.size()), top, selected, h};
}

void DriveListRecord::Draw(ControlNode& /*node*/, bool focused) {
  const uint8_t saved = CurrentAttr;
  CurrentAttr = DialogColours.list;
  for (int32_t i = 0; i <= h; ++i) WriteAt(x, Row(y, i), "    ", true);
  for (int32_t i = 0; i <= h; ++i) {
    const int32_t position = top + i;
    if (position < 1 || position > static_cast<int32_t>(letters.size())) continue;
    CurrentAttr = RowColour(position == selected, focused);
    WriteAt(x, Row(y, i),
            Text(" ") + static_cast<char>(letters[static_cast<std::size_t>(position - 1)]) + "  ",
            true);
    if (position == selected) term::MarkFocus(term::FocusLook::kRow, x, Row(y, i), 1, CurrentAttr);
  }
  CurrentAttr = saved;
}

void DriveListRecord::Run(ControlNode& node) {
  const char current = CurrentDriveLetter();
  Draw(node, true);
  ListTurnEnd end = ListTurnEnd::kNone;
  while (end == ListTurnEnd::kNone) {
    keys::Key key = GetWholeKey();
    if (IsMovementKey(key)) {
      ListState s = Apply(State(), key);
      top = static_cast<uint8_t>(s.top);
      selected = static_cast<uint8_t>(s.selected);
      Draw(node, true);
      continue;
    }
    end = EndOfTurn(key);
  }
  EndTurn(end);
  if (selected >= 1 && selected <= letters.size()) {
    const char chosen = static_cast<char>(letters[selected - 1u]);
    if (chosen != current) {
      // Whatever key ended the turn, the focus goes on to the next control over the lists of
      // the new drive, which the redraw builds.
      LastKey = keys::FirstCode(keys::kTab);
      DeleteListFiles();
      SelectDrive(chosen);
      RedrawRequested = true;
    }
  }
  Draw(node, false);
}

// ---- DirList

void DirListRecord::Build(bool to_file) {
  ListFile& file = DirListFile();
  Text path = Text(std::string(1, CurrentDriveLetter())) + ":\\";
  std::string dir;
  // A drive that cannot be read counts as its root: no "..".
  if (dos::GetCurrentDir(0, dir) == dos::kOk && dos::DiskSize(0) >= 0) path += dir;
  file.Begin(to_file);
  if (path.size() > 3) file.Add("..");
  dos::SearchRec rec;
  for (uint16_t rc = dos::FindFirst("*.*", kEveryEntry, rec); rc == dos::kOk;
       rc = dos::FindNext(rec)) {
    if (!(rec.attributes() & dos::kDirectory)) continue;
    const std::string name = rec.name();
    if (name == "." || name == "..") continue;
    file.Add(name);
  }
  list.count = file.Finish();
  list.top = 1;
  list.selected = 1;
}

void DirListRecord::Draw(ControlNode& /*node*/, bool focused) {
  DrawNameRows(*this, list, DirListFile(), focused);
}

void DirListRecord::Run(ControlNode& node) {
  Draw(node, true);
  ListTurnEnd end = ReadKeys(*this, node, list);
  if (end == ListTurnEnd::kEnter) {
    std::vector<std::optional<Text>> entry = Fetch(
        *this, list, DirListFile(), [&] { return list.selected; }, 1);
    // A directory that cannot be entered leaves the directory as it was.
    if (entry[0]) dos::ChangeDir(entry[0]->view());
    DeleteListFiles();
    // The focus stays here, on the list of the directory entered.
    LastKey = 0;
    FocusMove = kFocusStay;
    RedrawRequested = true;
  } else {
    EndTurn(end);
  }
  Draw(node, false);
}

// ---- FileList

void FileListRecord::Build(bool to_file) {
  ListFile& file = FileListFile();
  file.Begin(to_file);
  // Mask after mask, each name in the order the search gives it: a name two masks find is
  // listed twice, and nothing is sorted.
  for (const MaskRecord* m = &first; m != nullptr; m = m->next.get()) {
    dos::SearchRec rec;
    for (uint16_t rc = dos::FindFirst(m->mask.view(), dos::kAnyFile, rec); rc == dos::kOk;
         rc = dos::FindNext(rec))
      file.Add(rec.name());
  }
  first.count = file.Finish();
  first.top = 1;
  first.selected = 1;
}

void FileListRecord::Draw(ControlNode& /*node*/, bool focused) {
  first.selected_name = DrawNameRows(*this, first, FileListFile(), focused);
}

void FileListRecord::Run(ControlNode& node) {
  Draw(node, true);
  EndTurn(ReadKeys(*this, node, first));
  DialogResult = node.result_code;
  Draw(node, false);
}

// ---- Adding the lists

std::vector<Text> SplitMasks(const Text& masks) {
  std::vector<Text> out;
  Text rest = masks;
  for (;;) {
    const std::size_t cut = rest.view().find(';');
    if (cut == std::string_view::npos) {
      out.push_back(rest.substr(0, kMaxMask));
      break;
    }
    const Text mask = rest.substr(0, cut);
    rest = rest.substr(cut + 1, kMaxRest);
    out.push_back(mask.substr(0, kMaxMask));
    // A list that names one mask twice gives it once.
    if (rest == mask) break;
  }
  return out;
}

void AddDriveList(uint8_t x, uint8_t y, uint8_t h) {
  auto record = std::make_unique<DriveListRecord>();
  record->x = x;
  record->y = y;
  record->h = h;
  record->letters = DriveLetters().substr(0, kMaxLetters);
  // The current drive is highlighted, even below the rows shown: the list moves to it with
  // the first movement key.
  const std::size_t at = record->letters.view().find(CurrentDriveLetter());
  record->top = 1;
  record->selected = at == std::string_view::npos ? 1 : static_cast<uint8_t>(at + 1);
  AddControl(ControlKind::kDriveList, std::move(record));
}

void AddDirList(uint8_t x, uint8_t y, uint8_t h) {
  auto record = std::make_unique<DirListRecord>();
  record->list.x = x;
  record->list.y = y;
  record->list.h = h;
  record->Build();
  AddControl(ControlKind::kDirList, std::move(record));
}

MaskRecord& AddFileList(uint8_t x, uint8_t y, uint8_t h, const Text& masks, uint8_t result_code) {
  auto record = std::make_unique<FileListRecord>();
  MaskRecord* last = nullptr;
  for (const Text& mask : SplitMasks(masks)) {
    MaskRecord* m =
        last == nullptr ? &record->first : (last->next = std::make_unique<MaskRecord>()).get();
    m->x = x;
    m->y = y;
    m->h = h;
    m->mask = mask;
    last = m;
  }
  record->Build();
  MaskRecord& first = record->first;
  AddControl(ControlKind::kFileList, std::move(record), result_code);
  return first;
}
