// The three list controls in-process: what they list, how they draw it, and their turns with
// the focus under scripted keys.
#include "dialogs/lists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/list_files.h"
#include "drives/drives.h"
#include "platform/dos.h"
#include "tests/dialogs/lists_fixture.h"

namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

// Attributes of an ordinary row, of the highlighted row while the list has the focus, and of the
// highlighted row without it.
constexpr uint8_t kList = 0x30, kFocus = 0x70, kSelect = 0x3F;

// The current drive and its current directory, as a full path.
std::string CurrentPlace() {
  std::string d;
  dos::GetCurrentDir(0, d);
  // The directory comes without a drive or leading backslash, so in a root `d` is empty and only
  // the drive, colon and backslash remain.
  return std::string(1, CurrentDriveLetter()) + ":\\" + d;
}

// Node, Rec and Turn work on the control added last. A test that wants an earlier one, such as a
// directory list followed by a file list, has to take its node from ControlList itself.
class ListControlsTest : public ListsTest {
 protected:
  ControlNode& Node() { return ControlList.back(); }
  template <class Record>
  Record& Rec() {
    return static_cast<Record&>(*Node().record);
  }
  // Runs the newest control's turn with the keys of `script`.
  void Turn(const std::string& script) {
    // A wait beyond the script ends the process, so a script has to finish with a key that ends
    // the turn.
    Keys(script);
    // Known starting values: a turn that goes backwards or stays has to change FocusMove, and the
    // LastKey of an earlier turn cannot pass for this one's.
    FocusMove = kFocusNext;
    LastKey = 0;
    Node().record->Run(Node());
  }
  // The 14 columns of row `i` (0-based) of a name list at (42, 10).
  static std::string NameRow(int i, int x = 42) { return Cells(x, 10 + i, 14); }
  static std::string Shown(const std::string& name) {
    // A blank, the name filled up to 12 characters and a blank make the 14 columns. The
    // subtraction is unsigned, so `name` must not be longer than 12.
    return " " + name + std::string(12 - name.size(), ' ') + " ";
  }
  // The attribute of every cell of the row, or 0 when they differ.
  static uint8_t RowAttr(int x, int y, int width) {
    uint8_t a = Attr(x, y);
    for (int c = x; c < x + width; ++c)
      if (Attr(c, y) != a) return 0;
    return a;
  }
};

// An equal rest ends the splitting: "A;B;B" gives A, then B, whose rest "B" repeats it. In "A;A;B"
// the rest after the first A is "A;B", so A is listed twice. "A;" leaves an empty rest, which
// differs from A and becomes a mask. Each mask keeps 12 characters. With 198 B's the rest after A
// is exactly 200 characters long and keeps its C; with 200 B's the C is cut off.
TEST(SplitMasksTest, CutAtEachSemicolonUntilTheRestRepeatsTheMask) {
  struct Case {
    std::string masks;
    V expected;
  } cases[] = {
      {"tavro*.zal;tavro*.001", {"tavro*.zal", "tavro*.001"}},
      {"*.ZAL", {"*.ZAL"}},
      {"*.ZAL;*.ZAL", {"*.ZAL"}},
      {"A;B;B", {"A", "B"}},
      {"A;B;A", {"A", "B", "A"}},
      {"A;A;B", {"A", "A", "B"}},
      {"A;", {"A", ""}},
      {"", {""}},
      {";", {""}},
      {"VERYLONGMASK.ZAL;X", {"VERYLONGMASK", "X"}},
      {"A;" + std::string(198, 'B') + ";C", {"A", "BBBBBBBBBBBB", "C"}},
      // The rest after a mask is kept to 200 characters.
      {"A;" + std::string(200, 'B') + ";C", {"A", "BBBBBBBBBBBB"}},
  };
  for (const Case& c : cases) {
    V got;
    for (const Text& m : SplitMasks(c.masks)) got.push_back(m.str());
    EXPECT_EQ(got, c.expected) << c.masks;
  }
}

TEST_F(ListControlsTest, FileListHasEveryMasksNamesInTurnDuplicatesKept) {
  for (const char* f : {"TAVRO3.ZAL", "TAVRO1.ZAL", "TAVRO2.001", "TAVRO0.001", "OTHER.TXT"})
    Put(std::string("DATA/") + f);
  Put("DATA/TAVROH.ZAL");
  ASSERT_EQ(dos::SetAttributes("TAVROH.ZAL", dos::kHidden), dos::kOk);
  // A directory whose name fits the first mask; it must not appear among the files.
  Dir("DATA/TAVRO9.ZAL");
  MaskRecord& first = AddFileList(42, 10, 7, "tavro*.zal;tavro*.001;TAVRO1.*", 13);

  EXPECT_EQ(FileRecords(), (V{"TAVRO1.ZAL", "TAVRO3.ZAL", "TAVROH.ZAL", "TAVRO0.001", "TAVRO2.001",
                              "TAVRO1.ZAL"}));
  // Three names from the first mask, two from the second and one from the third: TAVRO1.ZAL fits
  // two masks and counts twice.
  EXPECT_EQ(first.count, 6);
  EXPECT_EQ(first.top, 1);
  EXPECT_EQ(first.selected, 1);
  V masks;
  for (const MaskRecord* m = &first; m != nullptr; m = m->next.get()) {
    masks.push_back(m->mask.str());
    EXPECT_EQ(m->x, 42);
    EXPECT_EQ(m->y, 10);
    EXPECT_EQ(m->h, 7);
  }
  EXPECT_EQ(masks, (V{"tavro*.zal", "tavro*.001", "TAVRO1.*"}));
  EXPECT_EQ(Node().kind, ControlKind::kFileList);
  EXPECT_EQ(Node().result_code, 13);
  // The reference AddFileList returns is the control's own record, so what later tests write into
  // top and selected reaches its drawing.
  EXPECT_EQ(&Rec<FileListRecord>().first, &first);
}

TEST_F(ListControlsTest, OneMaskWrittenTwiceListsItsNamesOnce) {
  Put("DATA/A.ZAL");
  MaskRecord& first = AddFileList(42, 10, 7, "*.zal;*.zal", 13);
  EXPECT_EQ(first.next, nullptr);
  EXPECT_EQ(FileRecords(), V{"A.ZAL"});
}

TEST_F(ListControlsTest, DirListHasDotDotBelowARootThenTheSubdirectories) {
  Dir("DATA/B");
  Dir("DATA/A");
  Dir("DATA/HID");
  ASSERT_EQ(dos::SetAttributes("HID", dos::kHidden), dos::kOk);
  Put("DATA/FILE.TXT");
  AddDirList(25, 10, 7);
  EXPECT_EQ(DirRecords(), (V{"..", "A", "B", "HID"}));
  const MaskRecord& list = Rec<DirListRecord>().list;
  EXPECT_EQ(list.count, 4);
  EXPECT_EQ(Node().kind, ControlKind::kDirList);

  ControlList.clear();
  ASSERT_EQ(dos::ChangeDir("\\"), dos::kOk);
  // The records of the first list still stand in the file, and the new list replaces them rather
  // than adding to them.
  AddDirList(25, 10, 7);
  EXPECT_EQ(DirRecords(), (V{"DATA", "TMP"})) << "no \"..\" in a root";
}

TEST_F(ListControlsTest, ADriveThatCannotBeReadGivesEmptyLists) {
  // Beside creates "none" only; "missing" below it stays absent, so the drive can be selected but
  // has nothing to read.
  UseDrives(";A=" + (Beside("none") / "missing").string() + ",removable");
  SelectDrive('A');
  ASSERT_EQ(CurrentDriveLetter(), 'A');
  AddDirList(25, 10, 7);
  EXPECT_EQ(DirRecords(), V{});
  AddFileList(42, 10, 7, "*.*", 13);
  EXPECT_EQ(FileRecords(), V{});
}

TEST_F(ListControlsTest, NameListDrawsItsRowsFromTopAndHighlightsTheSelectedOne) {
  for (int i = 1; i <= 10; ++i) Put("DATA/F" + std::to_string(i) + ".ZAL");
  MaskRecord& first = AddFileList(42, 10, 7, "*.ZAL", 13);
  // Byte order: F1, F10, F2, ..., F9.
  first.top = 3;
  first.selected = 5;
  // With top 3 the rows show entries 3 to 10, F2 to F9. Entry 5 is F4 and falls on row 10 + 5 - 3
  // = 12.
  Node().record->Draw(Node(), false);
  EXPECT_EQ(NameRow(0), Shown("F2.ZAL"));
  EXPECT_EQ(NameRow(7), Shown("F9.ZAL"));
  EXPECT_EQ(RowAttr(42, 10, 14), kList);
  EXPECT_EQ(RowAttr(42, 12, 14), kSelect) << "entry 5 on the third row";
  EXPECT_EQ(first.selected_name.str(), "F4.ZAL");
  // Columns 41 and 56 are the neighbours of the list's 42 to 55 and must keep what was there.
  EXPECT_EQ(Char(41, 12), 'X');
  EXPECT_EQ(Char(56, 12), 'X');

  Node().record->Draw(Node(), true);
  EXPECT_EQ(RowAttr(42, 12, 14), kFocus);
  EXPECT_EQ(RowAttr(42, 11, 14), kList);

  // Past the end: blank rows.
  first.top = 9;
  first.selected = 10;
  Node().record->Draw(Node(), true);
  EXPECT_EQ(NameRow(0), Shown("F8.ZAL"));
  EXPECT_EQ(NameRow(1), Shown("F9.ZAL"));
  EXPECT_EQ(NameRow(2), std::string(14, ' '));
  EXPECT_EQ(NameRow(7), std::string(14, ' '));
  EXPECT_EQ(RowAttr(42, 17, 14), kList);
  EXPECT_EQ(RowAttr(42, 11, 14), kFocus);
  EXPECT_EQ(first.selected_name.str(), "F9.ZAL");
}

TEST_F(ListControlsTest, AnEmptyFileListShowsBlankRowsAndABlankName) {
  MaskRecord& first = AddFileList(42, 10, 7, "*.ZAL", 13);
  EXPECT_EQ(first.count, 0);
  Node().record->Draw(Node(), true);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(NameRow(i), std::string(14, ' ')) << i;
  EXPECT_EQ(RowAttr(42, 10, 14), kFocus);
  EXPECT_EQ(RowAttr(42, 11, 14), kList);
  // A list without entries gives twelve blanks as its name, not an empty text.
  EXPECT_EQ(first.selected_name.str(), std::string(12, ' '));

  // <End> takes top and selected to 0 and the keys after it leave them there. The two are still
  // equal, so the highlight stays on the first row.
  Turn("<End><PgDn><Down><Up>x<Tab>");
  EXPECT_EQ(first.top, 0);
  EXPECT_EQ(first.selected, 0);
  EXPECT_EQ(RowAttr(42, 10, 14), kSelect) << "the first row stays highlighted";
  EXPECT_EQ(first.selected_name.str(), std::string(12, ' '));
}

TEST_F(ListControlsTest, ADrawingRebuildsAListFileThatIsGone) {
  Put("DATA/A.ZAL");
  Put("DATA/B.ZAL");
  MaskRecord& first = AddFileList(42, 10, 7, "*.ZAL", 13);
  first.selected = 2;
  // Without its file the list is built anew from the drive by the next Draw, so C.ZAL, which came
  // after the first build, is picked up.
  DeleteListFiles();
  Put("DATA/C.ZAL");
  Node().record->Draw(Node(), false);
  EXPECT_EQ(FileRecords(), (V{"A.ZAL", "B.ZAL", "C.ZAL"}));
  EXPECT_EQ(first.count, 3);
  EXPECT_EQ(first.selected, 1) << "a rebuilt list starts at its first entry";
  EXPECT_EQ(NameRow(2), Shown("C.ZAL"));
}

TEST_F(ListControlsTest, ListsWithoutUsableListFilesStillShowTheirNames) {
  Put("DATA/A.ZAL");
  Dir("DATA/SUB");
  TempDir = "Q:\\";  // no such drive
  AddDirList(25, 10, 7);
  AddFileList(42, 10, 7, "*.ZAL", 13);
  DrawDialog(DialogLevel, false);
  EXPECT_EQ(NameRow(0, 25), Shown(".."));
  EXPECT_EQ(NameRow(1, 25), Shown("SUB"));
  EXPECT_EQ(NameRow(0), Shown("A.ZAL"));
  EXPECT_EQ(Rec<FileListRecord>().first.selected_name.str(), "A.ZAL");
  EXPECT_FALSE(FileRecords());
  EXPECT_FALSE(DirRecords());
}

TEST_F(ListControlsTest, AListFileThatCannotBeReadIsReplacedByTheListInMemory) {
  for (const char* f : {"A.ZAL", "B.ZAL", "C.ZAL"}) Put(std::string("DATA/") + f);
  MaskRecord& first = AddFileList(42, 10, 7, "*.ZAL", 13);
  first.selected = 3;
  // The file exists this time but the read fails. Draw then builds the list in memory and, unlike
  // the rebuild of a file that is gone, keeps the highlight on entry 3.
  dos::SetFault(dos::Fault::kRead, 1);
  Node().record->Draw(Node(), true);
  dos::SetFault(dos::Fault::kNone, 0);
  EXPECT_EQ(NameRow(0), Shown("A.ZAL"));
  EXPECT_EQ(NameRow(2), Shown("C.ZAL"));
  EXPECT_EQ(first.selected, 3) << "the highlight stays where it was";
  EXPECT_EQ(first.selected_name.str(), "C.ZAL");
  EXPECT_TRUE(FileListFile().InMemory());
}

TEST_F(ListControlsTest, FileListTurnsEndWithTheirKeyAndTheListsCode) {
  for (const char* f : {"A.ZAL", "B.ZAL", "C.ZAL", "D.ZAL"}) Put(std::string("DATA/") + f);
  // Esc and Enter leave FocusMove at next like Tab; only Shift-Tab turns back. <C-o> has the code
  // 15 that Shift-Tab leaves in LastKey and must not end the turn. PgDn stops at entry 4 of 4, so
  // <Up> lands on 3.
  struct Case {
    const char* script;
    uint8_t last_key, focus_move;
    int32_t selected;
    const char* name;
  } cases[] = {
      {"<Tab>", 9, kFocusNext, 1, "A.ZAL"},
      {"<Down><Down>x<Left><C-o><Tab>", 9, kFocusNext, 3, "C.ZAL"},
      {"<End><S-Tab>", 15, kFocusPrevious, 4, "D.ZAL"},
      {"<Down><Esc>", 27, kFocusNext, 2, "B.ZAL"},
      {"<PgDn><Up><Enter>", 13, kFocusNext, 3, "C.ZAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ControlList.clear();
    MaskRecord& first = AddFileList(42, 10, 7, "*.ZAL", 42);
    DialogResult = 0;
    Turn(c.script);
    EXPECT_EQ(LastKey, c.last_key);
    EXPECT_EQ(FocusMove, c.focus_move);
    EXPECT_EQ(DialogResult, 42);
    EXPECT_EQ(first.selected, c.selected);
    EXPECT_EQ(first.selected_name.str(), c.name);
    EXPECT_EQ(RowAttr(42, 10 + c.selected - 1, 14), kSelect) << "drawn without the focus";
  }
}

TEST_F(ListControlsTest, AFocusedListIsRedrawnAfterEachMovementKey) {
  // The leading zero makes byte order equal to number order, F01 to F12.
  for (int i = 1; i <= 12; ++i) Put("DATA/F" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  AddFileList(42, 10, 7, "F*", 13);
  Turn("<PgDn><Down><Tab>");
  // Waits: the first key, after PgDn, after Down.
  auto screens = Screens();
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[0].Attr(42, 10), kFocus);
  EXPECT_EQ(screens[1].Attr(42, 17), kFocus) << "PgDn: entry 8 on the last row";
  // Row gives a string counted from 0, so column 42 starts at 41. Entry 9 on the last row puts top
  // at 9 - 7 = 2, which is F02.
  EXPECT_EQ(screens[2].Row(10).substr(41, 14), Shown("F02"));
  EXPECT_EQ(screens[2].Attr(42, 17), kFocus) << "Down: scrolled by one";
}

TEST_F(ListControlsTest, DriveListDrawsItsLettersAndTheCurrentOne) {
  UseDrives(";D=" + Beside("d").string() + ";E=" + Beside("e").string());
  AddDriveList(17, 10, 7);
  const auto& drives = Rec<DriveListRecord>();
  EXPECT_EQ(drives.letters.str(), "CDE");
  EXPECT_EQ(drives.selected, 1);
  EXPECT_EQ(drives.top, 1);
  EXPECT_EQ(Node().kind, ControlKind::kDriveList);
  Node().record->Draw(Node(), true);
  EXPECT_EQ(Cells(17, 10, 4), " C  ");
  EXPECT_EQ(Cells(17, 12, 4), " E  ");
  EXPECT_EQ(Cells(17, 13, 4), "    ") << "rows without a letter are cleared";
  EXPECT_EQ(Cells(17, 17, 4), "    ");
  EXPECT_EQ(Char(21, 13), 'X');
  EXPECT_EQ(Char(17, 18), 'X');
  EXPECT_EQ(RowAttr(17, 10, 4), kFocus);
  EXPECT_EQ(RowAttr(17, 11, 4), kList);
  EXPECT_EQ(RowAttr(17, 17, 4), kList);
  Node().record->Draw(Node(), false);
  EXPECT_EQ(RowAttr(17, 10, 4), kSelect);
}

TEST_F(ListControlsTest, ACurrentDriveBeyondTheEighthLetterIsHighlightedOffScreen) {
  std::string more;
  for (char l : std::string("ABDEFGHIJ"))
    more += ";" + std::string(1, l) + "=" + Beside(std::string(1, l)).string();
  UseDrives(more);
  SelectDrive('J');
  AddDriveList(17, 10, 7);
  auto& drives = Rec<DriveListRecord>();
  EXPECT_EQ(drives.letters.str(), "ABCDEFGHIJ");
  EXPECT_EQ(drives.selected, 10);
  // A drawing does not scroll to the highlight: top is still 1, so the rows show A to H and entry
  // 10 has none.
  Node().record->Draw(Node(), true);
  EXPECT_EQ(Cells(17, 10, 4), " A  ");
  EXPECT_EQ(Cells(17, 17, 4), " H  ");
  for (int row = 10; row <= 17; ++row) EXPECT_EQ(RowAttr(17, row, 4), kList) << row;

  Turn("<Up><Tab>");
  EXPECT_EQ(drives.selected, 9);
  EXPECT_EQ(drives.top, 2);
  EXPECT_EQ(Screens().back().Row(17).substr(16, 4), " I  ");
  EXPECT_EQ(Screens().back().Attr(17, 17), kFocus);
  EXPECT_EQ(CurrentDriveLetter(), 'I') << "the turn ended on another letter";
}

TEST_F(ListControlsTest, LeavingTheDriveListOnAnotherLetterSelectsItAndGoesOn) {
  fs::path d = Beside("d");
  fs::create_directories(d / "SUB");
  // Leaving on another letter reports 9, the code of Tab, whatever key ended the turn. Only the
  // letter at the end counts: <Down><Up><Esc> is back on C and keeps its 27.
  struct Case {
    const char* script;
    char drive;
    uint8_t last_key;
    bool redraw;
  } cases[] = {
      {"<Down><Esc>", 'D', 9, true},       {"<Down><S-Tab>", 'D', 9, true},
      {"<Down><Enter>", 'D', 9, true},     {"<End><Tab>", 'D', 9, true},
      {"<Down><Up><Esc>", 'C', 27, false}, {"<Enter>", 'C', 13, false},
      {"<Up><Tab>", 'C', 9, false},        {"<S-Tab>", 'C', 15, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    UseDrives(";D=" + d.string());
    // Changes the current directory of D and leaves C as the current drive.
    ASSERT_EQ(dos::ChangeDir("D:\\SUB"), dos::kOk);
    AddDirList(25, 10, 7);
    AddFileList(42, 10, 7, "*.*", 13);
    AddDriveList(17, 10, 7);
    RedrawRequested = false;
    Turn(c.script);
    EXPECT_EQ(CurrentDriveLetter(), c.drive);
    EXPECT_EQ(LastKey, c.last_key);
    EXPECT_EQ(RedrawRequested, c.redraw);
    EXPECT_EQ(FileRecords().has_value(), !c.redraw) << "a drive change throws both lists away";
    EXPECT_EQ(DirRecords().has_value(), !c.redraw);
    if (c.redraw) {
      EXPECT_EQ(CurrentPlace(), "D:\\SUB") << "the drive's own current directory";
      DrawDialog(DialogLevel, false);
      EXPECT_EQ(DirRecords(), V{".."});
    }
    DeleteListFiles();
    ControlList.clear();
  }
}

TEST_F(ListControlsTest, EnterInTheDirListChangesDirectoryAndKeepsTheFocus) {
  Dir("DATA/SUB/DEEP");
  Put("DATA/SUB/IN.ZAL");
  Put("DATA/OUT.ZAL");
  AddDirList(25, 10, 7);
  AddFileList(42, 10, 7, "*.ZAL", 13);
  // The file list was added after it, so the directory list is second from the end and Turn cannot
  // run it.
  ControlNode& dirs = *std::prev(ControlList.end(), 2);
  auto& list = static_cast<DirListRecord&>(*dirs.record).list;
  ASSERT_EQ(DirRecords(), (V{"..", "SUB"}));

  // Each step starts where the one before ended, with the highlight back on entry 1. <Enter> alone
  // takes ".." there; SUB needs <Down> first. The root has no "..", so its entry 2 is TMP.
  struct Step {
    const char* script;
    const char* place;
    V dirs;
    V files;
  } steps[] = {
      {"<Down><Enter>", "C:\\DATA\\SUB", {"..", "DEEP"}, {"IN.ZAL"}},
      {"<Enter>", "C:\\DATA", {"..", "SUB"}, {"OUT.ZAL"}},
      {"<Enter>", "C:\\", {"DATA", "TMP"}, {}},
      {"<Down><Enter>", "C:\\TMP", {".."}, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.script);
    FocusMove = kFocusNext;
    Keys(s.script);
    dirs.record->Run(dirs);
    EXPECT_EQ(LastKey, 0);
    EXPECT_EQ(FocusMove, kFocusStay);
    EXPECT_TRUE(RedrawRequested);
    EXPECT_EQ(CurrentPlace(), s.place);
    EXPECT_EQ(DirRecords(), s.dirs) << "drawn at once for the new directory";
    EXPECT_EQ(list.selected, 1);
    EXPECT_EQ(list.top, 1);
    EXPECT_FALSE(FileRecords()) << "the file list waits for the dialog's redraw";
    // Builds the discarded file list for the new directory and clears the redraw request.
    DrawDialog(DialogLevel, false);
    EXPECT_FALSE(RedrawRequested);
    EXPECT_EQ(FileRecords(), s.files);
  }
}

TEST_F(ListControlsTest, EnterOnAnEmptyDirListChangesNothing) {
  UseDrives(";D=" + Beside("d").string());
  SelectDrive('D');
  AddDirList(25, 10, 7);
  ASSERT_EQ(DirRecords(), V{});
  // There is no entry to enter, yet the turn ends as after a real change: the key is used up and
  // the focus stays.
  Turn("<Down><Enter>");
  EXPECT_EQ(CurrentPlace(), "D:\\");
  EXPECT_EQ(LastKey, 0);
  EXPECT_EQ(FocusMove, kFocusStay);
  EXPECT_EQ(DirRecords(), V{});
}

TEST_F(ListControlsTest, ADirectoryThatCannotBeEnteredLeavesTheDirectoryAsItWas) {
  Dir("DATA/GONE");
  AddDirList(25, 10, 7);
  // Removed after the list was built, so entry 2 still names a directory that is gone when <Enter>
  // tries it.
  fs::remove(Host("DATA/GONE"));
  Turn("<Down><Enter>");
  EXPECT_EQ(CurrentPlace(), "C:\\DATA");
  // The failed attempt still leads to a new list, now without GONE.
  EXPECT_EQ(DirRecords(), V{".."});
  Turn("<S-Tab>");
  EXPECT_EQ(LastKey, 15);
  EXPECT_EQ(FocusMove, kFocusPrevious);
}

}  // namespace
