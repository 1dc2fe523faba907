// The bottom-row dialogues both tools use: the status-row message (text on row 25 with the
// blinking "F10!" mark, waiting for a key) and the yes/no question.
#pragma once

#include "screen/text.h"

void ShowStatusMessage(const Text& text);
// The one-row yes/no question on the bottom row: the question and " A/N" with both letters
// highlighted, a bell, then keys until A or Y (yes) or N (no), upper or lower case; every
// other key, an extended key with its second code, is ignored. The row is put back after.
bool AskYesNo(const Text& question);
