// What the keys do to a list's state, from tables of {state, keys, state after}.
#include "dialogs/list_state.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

// Lets gtest print the fields of a state when a comparison fails. It stands outside the unnamed
// namespace so that argument-dependent lookup finds it for ListState.
std::ostream& operator<<(std::ostream& os, const ListState& s) {
  return os << "{count " << s.count << ", top " << s.top << ", selected " << s.selected
            << ", height " << s.height << "}";
}

namespace {

using keys::Key;

struct Case {
  const char* what;
  ListState start;
  std::vector<Key> keys;
  ListState after;
};

// The file dialog's lists show 8 rows: height 7.
constexpr int32_t kH = 7;

// Entries count from 1. `top` is the entry on the first row and the last row shows entry top +
// height, so S(20, 13, 20) has rows for 13 to 20.
ListState S(int32_t count, int32_t top, int32_t selected, int32_t height = kH) {
  return {count, top, selected, height};
}

// Each key works on the state the previous one left; only the state after the last key is
// compared.
void RunCases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    ListState s = c.start;
    for (Key k : c.keys) s = Apply(s, k);
    EXPECT_EQ(s, c.after) << c.what;
  }
}

TEST(ListStateTest, UpAndDownStopAtTheEnds) {
  RunCases({
      {"Up on the first entry", S(5, 1, 1), {keys::kUp}, S(5, 1, 1)},
      {"Up", S(5, 1, 3), {keys::kUp}, S(5, 1, 2)},
      {"Down", S(5, 1, 3), {keys::kDown}, S(5, 1, 4)},
      {"Down on the last entry", S(5, 1, 5), {keys::kDown, keys::kDown}, S(5, 1, 5)},
      {"Down over the whole list and back",
       S(3, 1, 1),
       {keys::kDown, keys::kDown, keys::kDown, keys::kUp, keys::kUp, keys::kUp},
       S(3, 1, 1)},
  });
}

// `top` moves only when `selected` leaves the range top to top + 7. PgDn from entry 3 goes to 10,
// beyond the rows for 1 to 8, so top becomes 10 - 7 = 3; PgDn from 1 goes to 8, which is still
// shown, and top stays 1.
TEST(ListStateTest, RowsScrollJustFarEnoughToShowTheHighlight) {
  RunCases({
      {"Down on the last row shown scrolls by one", S(20, 1, 8), {keys::kDown}, S(20, 2, 9)},
      {"Down inside the rows shown does not scroll", S(20, 1, 7), {keys::kDown}, S(20, 1, 8)},
      {"Up on the first row shown scrolls back by one", S(20, 5, 5), {keys::kUp}, S(20, 4, 4)},
      {"PgDn moves by 7 and scrolls to show the highlight",
       S(20, 1, 3),
       {keys::kPgDn},
       S(20, 3, 10)},
      {"PgDn within the rows shown", S(20, 1, 1), {keys::kPgDn}, S(20, 1, 8)},
      {"PgDn stops at the last entry", S(20, 10, 17), {keys::kPgDn}, S(20, 13, 20)},
      {"PgUp moves by 7", S(20, 13, 20), {keys::kPgUp}, S(20, 13, 13)},
      {"PgUp scrolls back to show it", S(20, 13, 15), {keys::kPgUp}, S(20, 8, 8)},
      {"PgUp from the seventh lands on the first", S(10, 1, 7), {keys::kPgUp}, S(10, 1, 1)},
      {"PgUp from the eighth lands on the first", S(10, 1, 8), {keys::kPgUp}, S(10, 1, 1)},
      {"End shows the last rows", S(20, 1, 1), {keys::kEnd}, S(20, 13, 20)},
      {"Home shows the first rows", S(20, 13, 20), {keys::kHome}, S(20, 1, 1)},
      {"End in a list that fits", S(6, 1, 2), {keys::kEnd}, S(6, 1, 6)},
  });
}

// Here `selected` starts outside the rows for 1 to 8. Down cannot go past 10 but still scrolls, to
// 10 - 7 = 3. Up goes to 9 with top 2, while PgUp lands on 3, which is shown already, so top stays
// 1.
TEST(ListStateTest, AHighlightBelowTheRowsShownIsReachedByTheFirstMovementKey) {
  // The current drive, the tenth letter, highlighted with the first eight letters shown.
  RunCases({
      {"a letter leaves it off-screen", S(10, 1, 10), {'x'}, S(10, 1, 10)},
      {"Down", S(10, 1, 10), {keys::kDown}, S(10, 3, 10)},
      {"Up", S(10, 1, 10), {keys::kUp}, S(10, 2, 9)},
      {"Home", S(10, 1, 10), {keys::kHome}, S(10, 1, 1)},
      {"PgUp", S(10, 1, 10), {keys::kPgUp}, S(10, 1, 3)},
  });
}

// End and PgDn are held to the count, 0, and top follows selected down to 0. PgUp is held to 1
// from below, so after End it gives selected 1, with top still 0 because entry 1 lies within 0 to
// 7.
TEST(ListStateTest, AnEmptyListGoesTo0WithEndAndPgDn) {
  RunCases({
      {"Down and Up change nothing", S(0, 1, 1), {keys::kDown, keys::kUp}, S(0, 1, 1)},
      {"End", S(0, 1, 1), {keys::kEnd}, S(0, 0, 0)},
      {"PgDn", S(0, 1, 1), {keys::kPgDn}, S(0, 0, 0)},
      {"PgUp", S(0, 1, 1), {keys::kPgUp}, S(0, 1, 1)},
      {"End then Up stays at 0", S(0, 1, 1), {keys::kEnd, keys::kUp, keys::kDown}, S(0, 0, 0)},
      {"End then PgUp", S(0, 1, 1), {keys::kEnd, keys::kPgUp}, S(0, 0, 1)},
  });
}

TEST(ListStateTest, OtherKeysChangeNothing) {
  // Entry 9 of 20 is away from both ends, so a key that moved the highlight would change the state
  // and be caught.
  const ListState start = S(20, 4, 9);
  for (Key k : {Key{'a'}, Key{'O'}, Key{' '}, keys::kTab, keys::kShiftTab, keys::kEsc, keys::kEnter,
                keys::kLeft, keys::kRight, keys::kF1, keys::kIns, keys::kDel, keys::kCtrlO,
                keys::kAltO, Key{0x8D}}) {
    EXPECT_EQ(Apply(start, k), start) << k;
    EXPECT_FALSE(IsMovementKey(k)) << k;
  }
  for (Key k : {keys::kUp, keys::kDown, keys::kHome, keys::kEnd, keys::kPgUp, keys::kPgDn})
    EXPECT_TRUE(IsMovementKey(k)) << k;
}

// The extended codes 9 and 13 share their numbers with Tab and Enter but are other keys and end
// nothing.
TEST(ListStateTest, TheKeysThatEndATurn) {
  struct {
    Key key;
    ListTurnEnd end;
  } cases[] = {
      {keys::kTab, ListTurnEnd::kTab},
      {keys::kCtrlI, ListTurnEnd::kTab},
      {keys::kShiftTab, ListTurnEnd::kShiftTab},
      {keys::kEsc, ListTurnEnd::kEsc},
      {keys::kEnter, ListTurnEnd::kEnter},
      {keys::kCtrlM, ListTurnEnd::kEnter},
      // Ctrl+O is the code 15 alone, not the extended 15 of Shift-Tab.
      {keys::kCtrlO, ListTurnEnd::kNone},
      {Key{'O'}, ListTurnEnd::kNone},
      {Key{'c'}, ListTurnEnd::kNone},
      {keys::kDown, ListTurnEnd::kNone},
      {keys::kF10, ListTurnEnd::kNone},
      {keys::Extended(9), ListTurnEnd::kNone},
      {keys::Extended(13), ListTurnEnd::kNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(EndOfTurn(c.key)), static_cast<int>(c.end)) << c.key;
}

}  // namespace
