// What the keys do to a list of the file dialog, apart from how the list is drawn: the
// position of the highlight and of the window of rows over the entries, and the keys that end
// a list's turn with the focus.
#pragma once

#include <cstdint>

#include "platform/keycodes.h"

// A list of `count` entries shown `height` + 1 rows at a time, entries `top` to top + height;
// `selected` is the highlighted entry. Positions are 1-based; an empty list can reach 0.
struct ListState {
  int32_t count = 0;
  int32_t top = 1;
  int32_t selected = 1;
  int32_t height = 0;
  bool operator==(const ListState&) const = default;
};

// The state after one key. The movement keys (Up, Down, Home, End, PgUp, PgDn) move the
// highlight and then the rows just far enough to show it; every other key changes nothing.
ListState Apply(ListState state, keys::Key key);

// True for the keys Apply acts on.
bool IsMovementKey(keys::Key key);

// The keys that end a list's turn; kNone for the others, which the list reads past.
enum class ListTurnEnd : uint8_t { kNone, kTab, kShiftTab, kEsc, kEnter };
ListTurnEnd EndOfTurn(keys::Key key);
