// ZALOHA: the backup run, from the arguments to the ending, and the archive stage.
#pragma once

#include "screen/text.h"

// Runs the whole backup; reads its arguments with platform::ParamStr. Returns to the
// dispatcher on the normal ending, or ends the tool with its own exit code.
void ZalohaCommand();
