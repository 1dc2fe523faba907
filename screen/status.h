// The status-row message: text on row 25 with the blinking "F10!" mark, waiting for a key.
// Both tools use it.
#pragma once

#include "screen/text.h"

void ShowStatusMessage(const Text& text);
