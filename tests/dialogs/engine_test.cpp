// The dialog engine: where the focus goes, what ends a run, the keys that press buttons, the
// levels of nested dialogs, and a run that has nothing to give the focus to.
#include "dialogs/engine.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/boxes.h"
#include "tests/dialogs/dialog_fixture.h"

namespace dialog_tests {
namespace {

// A control of a kind of its own, as the file dialog's lists plug in: its turn is whatever
// the test makes it.
class Probe : public ControlRecord {
 public:
  // With no argument the turn does nothing, which suits nodes that only fill a list and are never
  // run. A callable that is passed in talks to the run loop through the globals: it sets LastKey
  // to say how its turn ended.
  explicit Probe(std::function<void()> run = [] {}) : run_(std::move(run)) {}
  void Draw(ControlNode&, bool) override {}
  void Run(ControlNode&) override { run_(); }

 private:
  std::function<void()> run_;
};

// Builds a list entry directly instead of through AddControl, so a test can mix levels and
// disabled controls in a list of its own and leave the global ControlList alone.
ControlNode Node(uint8_t level, ControlKind kind, uint8_t hot_key = 0, uint8_t enabled = 1) {
  ControlNode node;
  node.level = level;
  node.kind = kind;
  node.hot_key = hot_key;
  node.enabled = enabled;
  node.record = std::make_unique<Probe>();
  return node;
}

// ---- The decisions of the run loop

TEST(FocusRules, HotKeysFoldOnlyAToZ) {
  // Both sides are folded, so a lower-case hot key matches an upper-case key too. '[' (0x5B) and
  // '{' (0x7B) differ by 0x20 just as 'A' and 'a' do; the pair fails if folding merely masks that
  // bit instead of checking the letter range.
  struct Case {
    uint8_t hot_key, key;
    bool matches;
  } cases[] = {
      {'A', 'A', true},    {'A', 'a', true},    {'a', 'A', true}, {'N', 'a', false},
      {'1', '1', true},    {'[', '{', false},   {0, 0, false},  // 0 is no hot key
      {0x9E, 0x9E, true},  {0x9E, 0xA9, false},                 // Ř and ř
      {0x87, 0x80, false},                                      // č and Č
  };
  for (const Case& c : cases)
    EXPECT_EQ(HotKeyMatches(c.hot_key, c.key), c.matches) << +c.hot_key << " " << +c.key;
}

// The expected targets are positions in the list, so inserting or moving a node means renumbering
// the from and to columns. Windows, texts and labels never take the focus; buttons and lists do.
TEST(FocusRules, MoveFocusWithinTheLevelWrappingRoundTheList) {
  std::list<ControlNode> list;
  list.push_back(Node(1, ControlKind::kWindow));          // 0
  list.push_back(Node(1, ControlKind::kButton, 'A'));     // 1
  list.push_back(Node(1, ControlKind::kText));            // 2
  list.push_back(Node(1, ControlKind::kDirList));         // 3: a list has no hot key
  list.push_back(Node(1, ControlKind::kButton, 'B'));     // 4
  list.push_back(Node(1, ControlKind::kButton, 'C', 0));  // 5: disabled
  list.push_back(Node(2, ControlKind::kWindow));          // 6: a dialog over the first
  list.push_back(Node(2, ControlKind::kButton, 'A'));     // 7
  list.push_back(Node(2, ControlKind::kLabel));           // 8
  // Positions are turned into iterators once; std::list keeps them valid, and MoveFocus takes and
  // returns iterators rather than indexes.
  std::vector<std::list<ControlNode>::iterator> at;
  for (auto it = list.begin(); it != list.end(); ++it) at.push_back(it);

  // Going back from 1 on level 1 shows the whole search: 0 is a window, the list wraps to 8, 7 and
  // 6, which belong to level 2, 5 is disabled, and 4 takes the focus. A hot key that finds no
  // button leaves the node alone and turns the move into kFocusStay, so the caller can tell a
  // press from a miss.
  struct Case {
    uint8_t level;
    int from;
    uint8_t move, key;
    int to;
    uint8_t move_after;
  } cases[] = {
      {1, 0, kFocusNext, 0, 1, kFocusNext},  // from the window to the first control
      {1, 1, kFocusNext, 0, 3, kFocusNext},
      {1, 3, kFocusNext, 0, 4, kFocusNext},
      {1, 4, kFocusNext, 0, 1, kFocusNext},          // past the disabled one and level 2, wrapping
      {1, 1, kFocusPrevious, 0, 4, kFocusPrevious},  // back from the start, wrapping
      {1, 4, kFocusPrevious, 0, 3, kFocusPrevious},
      {1, 4, kFocusHotKey, 'a', 1, kFocusHotKey},
      {1, 1, kFocusHotKey, 'B', 4, kFocusHotKey},
      {1, 1, kFocusHotKey, 'c', 1, kFocusStay},  // a disabled button cannot be pressed
      {1, 4, kFocusHotKey, 'x', 4, kFocusStay},
      {1, 4, kFocusHotKey, 0, 4, kFocusStay},
      {1, 3, kFocusStay, 'A', 3, kFocusStay},
      {2, 6, kFocusNext, 0, 7, kFocusNext},
      {2, 7, kFocusNext, 0, 7, kFocusNext},  // one control keeps the focus
      {2, 7, kFocusPrevious, 0, 7, kFocusPrevious},
      {2, 7, kFocusHotKey, 'A', 7, kFocusHotKey},  // its own level's A, not level 1's
  };
  for (const Case& c : cases) {
    FocusStep step = MoveFocus(list, at[c.from], c.level, c.move, c.key);
    int to = static_cast<int>(std::distance(list.begin(), step.node));
    EXPECT_EQ(to, c.to) << "level " << +c.level << " from " << c.from << " move " << +c.move;
    EXPECT_EQ(step.focus_move, c.move_after) << "level " << +c.level << " from " << c.from;
  }
}

// Key 0 means no key ended the turn, and the earlier move stands. 9 and 15 replace it with next
// and previous; 13 and 27 leave the run with the move untouched. Everything else, 79 included, is
// treated as a possible hot key.
TEST(FocusRules, KeyThatEndsATurn) {
  struct Case {
    uint8_t last_key, move_before;
    bool leave;
    uint8_t move_after;
  } cases[] = {
      {0, kFocusStay, false, kFocusStay},     {0, kFocusNext, false, kFocusNext},
      {9, kFocusHotKey, false, kFocusNext},   {15, kFocusHotKey, false, kFocusPrevious},
      {13, kFocusNext, true, kFocusNext},     {27, kFocusHotKey, true, kFocusHotKey},
      {'A', kFocusNext, false, kFocusHotKey}, {79, kFocusNext, false, kFocusHotKey},
  };
  for (const Case& c : cases) {
    TurnEnd end = AfterTurn(c.last_key, c.move_before);
    EXPECT_EQ(end.leave, c.leave) << +c.last_key;
    EXPECT_EQ(end.focus_move, c.move_after) << +c.last_key;
  }
}

// ---- Runs

using EngineRun = DialogTest;

// Each case runs a whole dialog and then checks that nothing is left of it: the screen, the saved
// areas and the control list are as they were before the dialog opened.
TEST_F(EngineRun, KeysPressTheirButtons) {
  struct Case {
    const char* keys;
    int waits;
    uint8_t result;
  } cases[] = {
      {"<Enter>", 1, 1},  // the first button has the focus
      {"z", 1, 1},        // hot keys in either case
      {"Ř", 1, 2},        // accented letters only as they are
      {"ř", 1, 3},
      {"č<Enter>", 2, 1},  // no button's: nothing happens
      {"j", 1, 4},         // two buttons with one hot key: the first added
      {"J", 1, 4},
      {"<Tab><Tab><Enter>", 3, 3},  // the text and the label take no focus
      {"<S-Tab><Enter>", 2, 5},     // back from the first to the last
      {"<Tab><Tab><Tab><Tab><Tab><Enter>", 6, 1},
      {"<C-o><C-o><C-m>", 3, 4},
      {"<Tab><Esc>", 2, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ResetDialogEngine();
    // The pattern must be down before the snapshot is taken, since the comparison at the end
    // relies on neighbouring cells being different.
    FillPattern();
    const std::string before = Snapshot();
    uint8_t level = OpenDialog(20, 5, 60, 20, "Tla\x87\xA1tka");
    AddButton(22, 8, "~Zp\x88t", 1);
    AddText(22, 10, "text");
    AddButton(32, 8, Kam("Řekni"), 2);
    AddButton(42, 8, Kam("~řada"), 3);
    AddLabel(22, 11, "label");
    AddButton(22, 14, "~Jo", 4);
    AddButton(32, 14, "~jinak", 5);
    // Setting the script also restarts the wait count, so it has to come before the run and once
    // for each case.
    Keys(c.keys);
    RunDialog(level, true);
    CloseDialog(level);
    EXPECT_EQ(DialogResult, c.result);
    EXPECT_EQ(kbd::WaitCount(), c.waits);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(SavedAreas, nullptr);
    EXPECT_TRUE(ControlList.empty());
    // Called for its side effect: it removes the screens file, so that this case's screens are not
    // carried into the next.
    Waits();
  }
}

TEST_F(EngineRun, OneButtonKeepsTheFocusUnderTabAndShiftTab) {
  uint8_t level = OpenDialog(20, 5, 60, 12, "");
  AddButton(35, 8, "~Ok", 9);
  Keys("<Tab><S-Tab><C-i><C-o><Enter>");
  RunDialog(level, true);
  CloseDialog(level);
  EXPECT_EQ(DialogResult, 9);
  std::vector<Cells> waits = Waits();
  ASSERT_EQ(waits.size(), 5u);
  for (const Cells& wait : waits) EXPECT_EQ(wait.Attr(35, 8), 0x2F);
}

TEST_F(EngineRun, ADisabledButtonIsPassedAndItsHotKeyPressesNothing) {
  struct Case {
    const char* keys;
    int waits;
    uint8_t result;
  } cases[] = {{"<Tab><Enter>", 2, 3}, {"<S-Tab><S-Tab><Enter>", 3, 1}, {"b<Enter>", 2, 1}};
  // With button 2 disabled, Tab goes from 1 straight to 3. Shift+Tab wraps from 1 to 3 and a
  // second one returns to 1. The b is consumed without effect, so Enter still presses button 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ResetDialogEngine();
    uint8_t level = OpenDialog(20, 5, 60, 12, "");
    AddButton(22, 8, "~Ano", 1);
    AddButton(32, 8, "~Bez", 2);
    // The newest control is the last in the list, so this has to stand before the next AddButton.
    ControlList.back().enabled = 0;
    AddButton(42, 8, "~Ne", 3);
    Keys(c.keys);
    RunDialog(level, true);
    CloseDialog(level);
    EXPECT_EQ(DialogResult, c.result);
    EXPECT_EQ(kbd::WaitCount(), c.waits);
    Waits();
  }
}

TEST_F(EngineRun, ABoxOverADialogClosesBackToTheDialog) {
  FillPattern();
  const std::string before = Snapshot();
  bool probed = false;
  uint8_t level = OpenDialog(5, 3, 70, 20, "Soubory");
  // The probe is added before the button, so it has the first turn and opens the box from inside
  // the dialog's own run. It reads no key itself: the script's b answers the box, and Enter is
  // left for the button.
  AddControl(ControlKind::kFileList, std::make_unique<Probe>([&] {
               const std::string dialog = Snapshot();
               ErrorBox("Chyba disku");
               EXPECT_EQ(DialogResult, 13);
               EXPECT_EQ(Snapshot(), dialog) << "the dialog as it was under the box";
               EXPECT_EQ(DialogLevel, 1);
               // The window counts as a control, so three are the window, the probe and the
               // button; the box has taken its own away.
               EXPECT_EQ(ControlList.size(), 3u);
               for (const ControlNode& node : ControlList) EXPECT_EQ(node.level, 1);
               probed = true;
               // Ends the turn as Tab would, which hands the focus on to the button.
               LastKey = 9;
             }));
  AddButton(30, 17, "~D\xA0l", 7);
  Keys("b<Enter>");
  RunDialog(level, true);
  CloseDialog(level);

  EXPECT_TRUE(probed);
  EXPECT_EQ(DialogResult, 7);
  std::vector<Cells> waits = Waits();
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0].Char(30, 8), 0xC9) << "the box";
  EXPECT_EQ(waits[0].Char(5, 3), 0xC9) << "the dialog around it";
  EXPECT_EQ(waits[1].Chars(30, 8, 3), "   ") << "the dialog alone again";
  EXPECT_EQ(waits[1].Attr(30, 8), 0x1F);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(SavedAreas, nullptr);
  EXPECT_TRUE(ControlList.empty());
}

// The probe runs twice around one key wait. Its first turn spoils the label, asks for a redraw and
// passes the focus to the button; the button's Tab wraps back to the probe, whose second turn
// checks the result and ends the run with 13.
TEST_F(EngineRun, ARedrawRequestRedrawsTheControlsWithoutSavingAgain) {
  int turns = 0;
  uint8_t level = OpenDialog(5, 3, 70, 20, "");
  AddLabel(10, 5, "Soubor:");
  AddControl(ControlKind::kDriveList, std::make_unique<Probe>([&] {
               if (++turns == 1) {
                 WriteAt(10, 5, "#######", true);
                 RedrawRequested = true;
                 LastKey = 9;
                 return;
               }
               EXPECT_EQ(Chars(10, 5, 7), "Soubor:");
               EXPECT_FALSE(RedrawRequested);
               ASSERT_NE(SavedAreas, nullptr);
               EXPECT_EQ(SavedAreas->link, nullptr) << "one saved area, the window's";
               LastKey = 13;
             }));
  AddButton(30, 17, "~Ok", 1);
  Keys("<Tab>");
  RunDialog(level, true);
  CloseDialog(level);
  EXPECT_EQ(turns, 2);
  // The probe never sets DialogResult, so the value the button left when Tab moved off it survives
  // the end of the run.
  EXPECT_EQ(DialogResult, 1) << "the last button that gave up the focus";
  std::vector<Cells> waits = Waits();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].Chars(10, 5, 7), "Soubor:");
}

// ---- Levels

using EngineLevels = DialogTest;

// The level may be above the open dialogs or 0, with or without a dialog open. Nothing is drawn,
// saved or waited for in any of these cases.
TEST_F(EngineLevels, RunOnALevelWithoutControlsReturnsAtOnceWith0) {
  struct Case {
    int open;
    uint8_t run;
  } cases[] = {{0, 1}, {0, 0}, {1, 2}, {1, 0}, {2, 3}};
  for (const Case& c : cases) {
    ResetDialogEngine();
    for (int i = 0; i < c.open; ++i) {
      OpenDialog(10, 5, 30, 10, "");
      AddButton(12, 7, "Ok", 1);
    }
    const std::string before = Snapshot();
    // A value the run could not leave by accident, so that the 0 is known to have been written.
    DialogResult = 99;
    RunDialog(c.run, true);
    EXPECT_EQ(DialogResult, 0) << c.open << " " << +c.run;
    EXPECT_EQ(kbd::WaitCount(), 0);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(SavedAreas, nullptr);
  }
}

TEST_F(EngineLevels, OnlyTheNewestDialogCloses) {
  OpenDialog(10, 5, 30, 10, "");
  AddButton(12, 7, "Ok", 1);
  OpenDialog(12, 6, 32, 11, "");
  AddButton(14, 8, "Ok", 1);
  // Level 1 is open but covered, 3 was never opened and 0 is no dialog; each call must leave both
  // windows and both buttons in place.
  for (uint8_t level : {1, 3, 0}) {
    CloseDialog(level);
    EXPECT_EQ(DialogLevel, 2) << +level;
    EXPECT_EQ(ControlList.size(), 4u) << +level;
  }
  CloseDialog(2);
  EXPECT_EQ(DialogLevel, 1);
  ASSERT_EQ(ControlList.size(), 2u);
  EXPECT_EQ(ControlList.back().level, 1);
  CloseDialog(1);
  EXPECT_EQ(DialogLevel, 0);
  EXPECT_TRUE(ControlList.empty());
  // Closing with nothing open must not count the level down from 0, which in a uint8_t would wrap
  // to 255.
  CloseDialog(0);
  EXPECT_EQ(DialogLevel, 0);
}

// Levels are held in a uint8_t, so the count stops at 255 instead of wrapping to 0. The last two
// windows then share a level and are run and closed as one dialog.
TEST_F(EngineLevels, The256thOpenStaysAt255AndJoinsThatDialog) {
  for (int i = 1; i <= 255; ++i) ASSERT_EQ(OpenDialog(1, 1, 10, 5, ""), i);
  EXPECT_EQ(OpenDialog(20, 10, 40, 15, ""), 255);
  EXPECT_EQ(DialogLevel, 255);
  ASSERT_EQ(ControlList.size(), 256u);
  EXPECT_EQ(ControlList.back().level, 255);

  // A run of that level draws both windows, and puts back the screen under both.
  AddButton(25, 12, "Ok", 1);
  const std::string before = Snapshot();
  Keys("<Enter>");
  RunDialog(255, true);
  EXPECT_EQ(Waits().at(0).Char(20, 10), 0xC9);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(SavedAreas, nullptr);

  CloseDialog(255);
  EXPECT_EQ(DialogLevel, 254);
  // Before the close there were 256 windows and a button; the two windows and the button of level
  // 255 go together, leaving one window for each lower level.
  EXPECT_EQ(ControlList.size(), 254u) << "both windows of level 255 gone";
  // Only the newest dialog closes, so the levels have to be taken from the top down.
  for (int level = 254; level >= 1; --level) CloseDialog(static_cast<uint8_t>(level));
  EXPECT_EQ(DialogLevel, 0);
  EXPECT_TRUE(ControlList.empty());
}

// ---- A run that has nothing to give the focus to

using EngineLimits = DialogTest;

// Two ways to have nothing to focus: only controls of kinds that never take it, and a button that
// would but is disabled. Both end the program with exit code 204 rather than looping in search of
// a control.
TEST_F(EngineLimits, RunWithoutAControlThatTakesTheFocusEndsWithARunTimeError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::function<void()> dialogs[] = {
      [] {
        OpenDialog(10, 5, 30, 10, "Nic");
        AddText(12, 7, "text");
        AddLabel(12, 8, "label");
      },
      [] {
        OpenDialog(10, 5, 30, 10, "Nic");
        AddButton(12, 7, "Ok", 1);
        ControlList.back().enabled = 0;
      },
  };
  for (const auto& make : dialogs) {
    // The run ends only the death test's child process, while the dialog was opened in this one
    // too. Without the reset the second dialog would open as level 2, and the run of level 1 would
    // find the first again.
    ResetDialogEngine();
    make();
    EXPECT_EXIT(RunDialog(1, true), testing::ExitedWithCode(204),
                "Runtime error 204: .*dialog 1 has no control to take the focus");
  }
}

}  // namespace
}  // namespace dialog_tests
