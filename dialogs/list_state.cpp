// The list keys as a pure function of the list's state.
#include "dialogs/list_state.h"

bool IsMovementKey(keys::Key key) {
  switch (key) {
    case keys::kUp:
    case keys::kDown:
    case keys::kHome:
    case keys::kEnd:
    case keys::kPgUp:
    case keys::kPgDn:
      return true;
    default:
      return false;
  }
}

ListState Apply(ListState s, keys::Key key) {
  switch (key) {
    case keys::kUp:
      if (s.selected > 1) --s.selected;
      break;
    case keys::kDown:
      if (s.selected < s.count) ++s.selected;
      break;
    case keys::kHome:
      s.selected = 1;
      break;
    case keys::kEnd:
      // An empty list goes to 0, and its rows with it.
      s.selected = s.count;
      break;
    case keys::kPgUp:
      s.selected -= s.height;
      if (s.selected < 1) s.selected = 1;
      break;
    case keys::kPgDn:
      s.selected += s.height;
      if (s.selected > s.count) s.selected = s.count;
      break;
    default:
      return s;
  }
  // The rows follow the highlight just far enough to show it.
  if (s.top + s.height < s.selected) s.top = s.selected - s.height;
  if (s.selected < s.top) s.top = s.selected;
  return s;
}

ListTurnEnd EndOfTurn(keys::Key key) {
  switch (key) {
    case keys::kTab:
      return ListTurnEnd::kTab;
    case keys::kShiftTab:
      return ListTurnEnd::kShiftTab;
    case keys::kEsc:
      return ListTurnEnd::kEsc;
    case keys::kEnter:
      return ListTurnEnd::kEnter;
    default:
      return ListTurnEnd::kNone;
  }
}
