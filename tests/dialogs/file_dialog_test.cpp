// The file dialog end to end, in-process on a directory tree of a data drive, driven by
// scripted keys: its layout, what each list shows as the user moves, the ways it ends, what
// it hands back, and what it leaves behind (nothing: the list files are gone and the drive
// and directory are back).
#include "dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drives/drives.h"
#include "platform/dos.h"
#include "tests/dialogs/lists_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Screen;

constexpr uint8_t kList = 0x30, kFocus = 0x70, kSelect = 0x3F;
constexpr const char* kMasks = "tavro*.zal;tavro*.001";

std::string CurrentPlace() {
  std::string d;
  dos::GetCurrentDir(0, d);
  return std::string(1, CurrentDriveLetter()) + ":\\" + d;
}

// `width` cells of a snapshot row from `column` on (the row is UTF-8, one glyph a cell).
std::string At(const Screen& s, int column, int row, int width) {
  const std::string& r = s.Row(row);
  std::size_t at = 0;
  auto next = [&] {
    std::size_t start = at;
    ++at;
    while (at < r.size() && (static_cast<uint8_t>(r[at]) & 0xC0) == 0x80) ++at;
    return r.substr(start, at - start);
  };
  for (int c = 1; c < column; ++c) next();
  std::string out;
  for (int c = 0; c < width; ++c) out += next();
  return out;
}

// What a name list's row shows: a blank, the name padded to 12, a blank.
std::string Shown(const std::string& name) {
  return " " + name + std::string(12 - name.size(), ' ') + " ";
}

// The rows (0-based) of a list whose cells are all in `attr`.
std::vector<int> RowsIn(const Screen& s, int column, int width, uint8_t attr) {
  std::vector<int> rows;
  for (int i = 0; i < 8; ++i) {
    bool all = true;
    for (int c = column; c < column + width; ++c) all = all && s.Attr(c, 10 + i) == attr;
    if (all) rows.push_back(i);
  }
  return rows;
}

// The three lists as a snapshot shows them.
std::string Files(const Screen& s, int i) {
  return At(s, 42, 10 + i, 14);
}
std::string Dirs(const Screen& s, int i) {
  return At(s, 25, 10 + i, 14);
}
std::string Drive(const Screen& s, int i) {
  return At(s, 17, 10 + i, 4);
}

class FileDialogTest : public ListsTest {
 protected:
  struct Picked {
    std::string result;
    int code = -1;
    std::vector<Screen> screens;  // at each key wait
  };

  // Runs the dialog as the restore run does, with the keys of `script` typed at its waits.
  Picked Pick(const std::string& script, const std::string& masks = kMasks) {
    fs::remove(scratch_ / "screens.txt");
    Keys(script);
    Text result = "stale";
    FileDialog(result, masks, "Obnova databaze TAVRO", "Vyberte si soubor dulezity pro obnovu");
    Picked p{result.str(), DialogResult, Screens()};
    // A link planted out of the drive is not the programs' to remove; a file is.
    for (const char* name : {"TMP/~FILE.TMP", "TMP/~ADRES.TMP"})
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(Host(name)))) << name << " is deleted";
    EXPECT_TRUE(ControlList.empty());
    EXPECT_EQ(DialogLevel, 0);
    return p;
  }

  void PutFiles(const std::string& dir, const std::vector<std::string>& names) {
    for (const std::string& n : names) Put(dir.empty() ? n : dir + "/" + n);
  }
};

TEST_F(FileDialogTest, LayoutAndTheFocusStartingInTheFileList) {
  PutFiles("DATA", {"TAVRO1.ZAL"});
  Dir("DATA/ZALOHY");
  std::string before = Snapshot();
  Picked p = Pick("<Esc>");
  ASSERT_EQ(p.screens.size(), 1u);
  const Screen& s = p.screens[0];

  EXPECT_EQ(At(s, 12, 5, 1), "╔");
  EXPECT_EQ(At(s, 69, 5, 1), "╗");
  EXPECT_EQ(At(s, 12, 21, 1), "╚");
  EXPECT_EQ(At(s, 69, 21, 1), "╝");
  EXPECT_TRUE(s.RowContains(5, " Obnova databaze TAVRO "));
  EXPECT_EQ(At(s, 14, 7, 37), "Vyberte si soubor dulezity pro obnovu");
  EXPECT_EQ(At(s, 17, 9, 4), "disk");
  EXPECT_EQ(At(s, 29, 9, 7), "Adresář");
  EXPECT_EQ(At(s, 46, 9, 6), "soubor");
  // The buttons' faces from columns 35 and 46, however wide their padding.
  EXPECT_NE(At(s, 35, 19, 8).find("OK"), std::string::npos);
  EXPECT_NE(At(s, 46, 19, 8).find("Cancel"), std::string::npos);

  // Drive letters in columns 17-20, directories 25-38, files 42-55, rows 10-17.
  EXPECT_EQ(Drive(s, 0), " C  ");
  EXPECT_EQ(s.Attr(17, 10), kSelect);
  EXPECT_EQ(s.Attr(17, 17), kList);
  EXPECT_EQ(Dirs(s, 0), Shown(".."));
  EXPECT_EQ(Dirs(s, 1), Shown("ZALOHY"));
  EXPECT_EQ(Dirs(s, 7), Shown(""));
  EXPECT_EQ(RowsIn(s, 25, 14, kSelect), std::vector<int>{0});
  EXPECT_EQ(Files(s, 0), Shown("TAVRO1.ZAL"));
  EXPECT_EQ(RowsIn(s, 42, 14, kFocus), std::vector<int>{0}) << "the file list has the focus";
  for (int row = 10; row <= 17; ++row) {
    EXPECT_EQ(s.Attr(21, row), 0x1F) << row;
    EXPECT_EQ(s.Attr(24, row), 0x1F) << row;
    EXPECT_EQ(s.Attr(39, row), 0x1F) << row;
    EXPECT_EQ(s.Attr(41, row), 0x1F) << row;
    EXPECT_EQ(s.Attr(56, row), 0x1F) << row;
  }

  EXPECT_EQ(p.code, 27);
  EXPECT_EQ(p.result, "");
  EXPECT_EQ(Snapshot(), before) << "the screen under the dialog is put back";
}

TEST_F(FileDialogTest, EveryMasksNamesInTurnAndTheHighlightedOneAsAFullPath) {
  PutFiles("DATA", {"TAVRO2.ZAL", "TAVRO1.ZAL", "TAVRO1.001", "TAVRO0.001", "OTHER.ZAL"});
  struct Case {
    const char* masks;
    std::vector<std::string> listed;
    const char* keys;
    const char* result;
  } cases[] = {
      {kMasks,
       {"TAVRO1.ZAL", "TAVRO2.ZAL", "TAVRO0.001", "TAVRO1.001"},
       "<Down><Down><Enter>",
       "C:\\DATA\\TAVRO0.001"},
      // A name both masks find is listed twice.
      {"tavro*.zal;tavro1.*",
       {"TAVRO1.ZAL", "TAVRO2.ZAL", "TAVRO1.001", "TAVRO1.ZAL"},
       "<End><Enter>",
       "C:\\DATA\\TAVRO1.ZAL"},
      {"tavro*.001", {"TAVRO0.001", "TAVRO1.001", ""}, "<Enter>", "C:\\DATA\\TAVRO0.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masks);
    Picked p = Pick(c.keys, c.masks);
    ASSERT_FALSE(p.screens.empty());
    for (std::size_t i = 0; i < c.listed.size(); ++i)
      EXPECT_EQ(Files(p.screens[0], static_cast<int>(i)), Shown(c.listed[i])) << i;
    EXPECT_EQ(p.code, 13);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(CurrentPlace(), "C:\\DATA");
  }
}

TEST_F(FileDialogTest, DotDotOnlyBelowARootAndEnterOnItGoesUp) {
  PutFiles("DATA", {"TAVRO1.ZAL"});
  PutFiles("", {"TAVRO5.ZAL", "TAVRO6.001"});
  Dir("DATA/ZALOHY");
  // Into the directory list, Enter on "..", back to the files, pick the second.
  Picked p = Pick("<S-Tab><Enter><Tab><Down><Enter>");
  ASSERT_EQ(p.screens.size(), 5u);
  const Screen& in_dirs = p.screens[1];
  EXPECT_EQ(Dirs(in_dirs, 0), Shown(".."));
  EXPECT_EQ(RowsIn(in_dirs, 25, 14, kFocus), std::vector<int>{0});
  EXPECT_EQ(RowsIn(in_dirs, 42, 14, kSelect), std::vector<int>{0});

  const Screen& at_root = p.screens[2];
  EXPECT_EQ(Dirs(at_root, 0), Shown("DATA")) << "no \"..\" in the root";
  EXPECT_EQ(Dirs(at_root, 1), Shown("TMP"));
  EXPECT_EQ(Dirs(at_root, 2), Shown(""));
  EXPECT_EQ(RowsIn(at_root, 25, 14, kFocus), std::vector<int>{0}) << "the focus stays";
  EXPECT_EQ(Files(at_root, 0), Shown("TAVRO5.ZAL"));
  EXPECT_EQ(Files(at_root, 1), Shown("TAVRO6.001"));

  EXPECT_EQ(p.code, 13);
  EXPECT_EQ(p.result, "C:\\TAVRO6.001");
  EXPECT_EQ(CurrentPlace(), "C:\\DATA") << "the directory is put back";
}

TEST_F(FileDialogTest, EnterOnADirectoryKeepsTheFocusThereAndTheFileListFollows) {
  PutFiles("DATA", {"TAVRO1.ZAL"});
  PutFiles("DATA/ZALOHY", {"TAVRO7.ZAL", "TAVRO8.ZAL"});
  Dir("DATA/ZALOHY/STARE");
  Picked p = Pick("<S-Tab><Down><Enter><Tab><End><Enter>");
  ASSERT_EQ(p.screens.size(), 6u);
  const Screen& entered = p.screens[3];
  EXPECT_EQ(Dirs(entered, 0), Shown(".."));
  EXPECT_EQ(Dirs(entered, 1), Shown("STARE"));
  EXPECT_EQ(RowsIn(entered, 25, 14, kFocus), std::vector<int>{0})
      << "the first entry of the new directory highlighted, the focus kept";
  EXPECT_EQ(Files(entered, 0), Shown("TAVRO7.ZAL"));
  EXPECT_EQ(Files(entered, 1), Shown("TAVRO8.ZAL"));
  EXPECT_EQ(p.result, "C:\\DATA\\ZALOHY\\TAVRO8.ZAL");
  EXPECT_EQ(CurrentPlace(), "C:\\DATA");
}

TEST_F(FileDialogTest, ALongListScrollsUnderTheMovementKeys) {
  std::vector<std::string> names;
  for (int i = 1; i <= 12; ++i)
    names.push_back("TAVRO" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ZAL");
  PutFiles("DATA", names);
  Picked p = Pick("<PgDn><Down><PgDn><PgUp><Home><End><Up><Enter>");
  struct Seen {
    int wait;  // 0-based: the screen before that key
    int first_row_entry;
    int highlighted_row;
  } seen[] = {
      {0, 1, 0},  // at the start
      {1, 1, 7},  // PgDn: entry 8, the last row shown
      {2, 2, 7},  // Down: entry 9, scrolled by one
      {3, 5, 7},  // PgDn: entry 12 (no further), scrolled just enough
      {4, 5, 0},  // PgUp: entry 5, no scroll needed
      {5, 1, 0},  // Home
      {6, 5, 7},  // End
      {7, 5, 6},  // Up: entry 11
  };
  ASSERT_EQ(p.screens.size(), 8u);
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.wait);
    const Screen& screen = p.screens[static_cast<std::size_t>(s.wait)];
    EXPECT_EQ(Files(screen, 0), Shown(names[static_cast<std::size_t>(s.first_row_entry - 1)]));
    EXPECT_EQ(RowsIn(screen, 42, 14, kFocus), std::vector<int>{s.highlighted_row});
  }
  EXPECT_EQ(p.result, "C:\\DATA\\TAVRO11.ZAL");
}

TEST_F(FileDialogTest, ADriveChangeMovesTheFocusOnWhateverKeyEndedTheTurn) {
  fs::path d = Beside("d");
  testing_support::WriteFile(d / "TAVRO8.ZAL", "x");
  fs::create_directories(d / "SUB");
  testing_support::WriteFile(d / "SUB" / "TAVRO9.ZAL", "x");
  PutFiles("DATA", {"TAVRO1.ZAL"});
  struct Case {
    const char* keys;  // to the drive list, D, a key that ends the turn, then on
    const char* result;
    const char* d_after;  // D's current directory afterwards
  } cases[] = {
      {"<S-Tab><S-Tab><Down><Esc><Tab><Enter>", "D:\\TAVRO8.ZAL", "D:\\"},
      {"<S-Tab><S-Tab><Down><S-Tab><Tab><Enter>", "D:\\TAVRO8.ZAL", "D:\\"},
      {"<S-Tab><S-Tab><Down><Enter><Tab><Enter>", "D:\\TAVRO8.ZAL", "D:\\"},
      {"<S-Tab><S-Tab><Down><Tab><Down><Enter><Tab><Enter>", "D:\\SUB\\TAVRO9.ZAL", "D:\\SUB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    UseDrives(";D=" + d.string());
    Picked p = Pick(c.keys);
    ASSERT_GE(p.screens.size(), 5u);
    const Screen& in_drives = p.screens[3];
    EXPECT_EQ(Drive(in_drives, 1), " D  ");
    EXPECT_EQ(in_drives.Attr(17, 11), kFocus);
    const Screen& after = p.screens[4];
    EXPECT_EQ(Dirs(after, 0), Shown("SUB")) << "the lists of D's root";
    EXPECT_EQ(Files(after, 0), Shown("TAVRO8.ZAL"));
    EXPECT_EQ(RowsIn(after, 25, 14, kFocus), std::vector<int>{0})
        << "the focus went on to the directory list";
    EXPECT_EQ(after.Attr(17, 11), kSelect);
    EXPECT_EQ(p.code, 13);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(CurrentPlace(), "C:\\DATA") << "the starting drive and directory are back";
    SelectDrive('D');
    EXPECT_EQ(CurrentPlace(), c.d_after) << "a directory entered on another drive stays";
    SelectDrive('C');
  }
}

TEST_F(FileDialogTest, ACurrentDriveBeyondTheEighthLetterIsHighlightedOffScreen) {
  std::string more;
  for (char l : std::string("ABDEFGHIJ"))
    more += ";" + std::string(1, l) + "=" + Beside(std::string(1, l)).string();
  UseDrives(more);
  SelectDrive('J');
  ASSERT_EQ(dos::ChangeDir("J:\\"), dos::kOk);
  Picked p = Pick("<S-Tab><S-Tab><Down><Esc>");
  ASSERT_EQ(p.screens.size(), 4u);
  const Screen& focused = p.screens[2];
  EXPECT_EQ(Drive(focused, 0), " A  ");
  EXPECT_EQ(Drive(focused, 7), " H  ");
  EXPECT_TRUE(RowsIn(focused, 17, 4, kFocus).empty()) << "J is highlighted below the rows";
  const Screen& moved = p.screens[3];
  EXPECT_EQ(Drive(moved, 0), " C  ");
  EXPECT_EQ(Drive(moved, 7), " J  ");
  EXPECT_EQ(RowsIn(moved, 17, 4, kFocus), std::vector<int>{7});
  EXPECT_EQ(p.code, 27) << "Esc on the drive that was current";
  EXPECT_EQ(CurrentPlace(), "J:\\");
}

TEST_F(FileDialogTest, AnEmptyFileListEndsWith27WhateverTheKeys) {
  PutFiles("DATA", {"OTHER.DAT"});
  for (const char* keys : {"<Enter>", "<End><PgDn><Enter>", "<Down><Up><Home><Enter>",
                           "<Tab><Enter>", "<Tab>o", "<S-Tab><S-Tab><Enter>"}) {
    SCOPED_TRACE(keys);
    Picked p = Pick(keys);
    ASSERT_FALSE(p.screens.empty());
    for (const Screen& s : p.screens)
      for (int i = 0; i < 8; ++i) EXPECT_EQ(Files(s, i), Shown(""));
    EXPECT_EQ(RowsIn(p.screens[0], 42, 14, kFocus), std::vector<int>{0});
    EXPECT_EQ(p.code, 27);
    EXPECT_EQ(p.result, "");
    EXPECT_EQ(CurrentPlace(), "C:\\DATA");
  }
}

TEST_F(FileDialogTest, TheWaysToCancelAndToConfirm) {
  PutFiles("DATA", {"TAVRO1.ZAL", "TAVRO2.ZAL"});
  struct Case {
    const char* keys;
    int code;
    const char* result;
  } cases[] = {
      {"<Esc>", 27, ""},
      {"<Down><Esc>", 27, ""},
      {"<S-Tab><Esc>", 27, ""},
      {"<Tab><Tab><Enter>", 27, ""},  // Enter on "Cancel"
      {"<Tab>c", 27, ""},             // its hot key while a button has the focus
      {"<Tab><Esc>", 27, ""},
      {"<Down><Tab><Enter>", 13, "C:\\DATA\\TAVRO2.ZAL"},  // Enter on "OK"
      {"<Down><Tab>o", 13, "C:\\DATA\\TAVRO2.ZAL"},
      {"<Down><Enter>", 13, "C:\\DATA\\TAVRO2.ZAL"},
      // Letters mean nothing to the lists.
      {"c<Down>o<Enter>", 13, "C:\\DATA\\TAVRO2.ZAL"},
      // Enter in the drive list without a change ends with the code of the file list, the
      // last to give up the focus; Esc there cancels.
      {"<Down><S-Tab><S-Tab><Enter>", 13, "C:\\DATA\\TAVRO2.ZAL"},
      {"<S-Tab><S-Tab><Down><Up><Enter>", 13, "C:\\DATA\\TAVRO1.ZAL"},
      {"<S-Tab><S-Tab><Esc>", 27, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Picked p = Pick(c.keys);
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(CurrentPlace(), "C:\\DATA");
  }
}

TEST_F(FileDialogTest, ListFilesLeftBehindOrPlantedAreReplacedAndWhatTheyPointToIsKept) {
  PutFiles("DATA", {"TAVRO1.ZAL"});
  Put("DATA/PRECIOUS.DAT", "keep me");
  fs::create_symlink(Host("DATA/PRECIOUS.DAT"), Host("TMP/~FILE.TMP"));
  Put("TMP/~ADRES.TMP", std::string(13 * 3, 'Z'));
  Picked p = Pick("<Enter>");
  ASSERT_FALSE(p.screens.empty());
  EXPECT_EQ(Files(p.screens[0], 0), Shown("TAVRO1.ZAL"));
  EXPECT_EQ(Dirs(p.screens[0], 0), Shown(".."));
  EXPECT_EQ(Dirs(p.screens[0], 1), Shown(""));
  EXPECT_EQ(p.result, "C:\\DATA\\TAVRO1.ZAL");
  EXPECT_EQ(testing_support::ReadFile(Host("DATA/PRECIOUS.DAT")), "keep me");
}

TEST_F(FileDialogTest, WithoutAUsableTempDirTheListsAreStillThere) {
  PutFiles("DATA", {"TAVRO1.ZAL", "TAVRO2.ZAL"});
  PutFiles("DATA/ZALOHY", {"TAVRO3.ZAL"});
  fs::path outside = Beside("precious");
  testing_support::WriteFile(outside / "data", "keep me");
  fs::create_symlink(outside / "data", Host("TMP/~FILE.TMP"));  // a link out of the drive
  for (const char* temp : {"Q:\\", "C:\\NOWHERE\\", "C:\\TMP\\"}) {
    SCOPED_TRACE(temp);
    TempDir = temp;
    Picked p = Pick("<S-Tab><Down><Enter><Tab><Enter>");
    ASSERT_EQ(p.screens.size(), 5u);
    EXPECT_EQ(Files(p.screens[0], 1), Shown("TAVRO2.ZAL"));
    EXPECT_EQ(Dirs(p.screens[0], 1), Shown("ZALOHY"));
    EXPECT_EQ(Files(p.screens[3], 0), Shown("TAVRO3.ZAL"));
    EXPECT_EQ(p.result, "C:\\DATA\\ZALOHY\\TAVRO3.ZAL");
    EXPECT_EQ(testing_support::ReadFile(outside / "data"), "keep me");
    fs::remove(scratch_ / "screens.txt");
  }
}

}  // namespace
