// The temporary directory of the restore tool: where the file dialog keeps its list files.
#pragma once

#include <optional>
#include <string>

#include "screen/text.h"

// Set once at program start by InitTempDir; always ends with "\".
extern Text TempDir;

// TEMP, else TMP, else "C:\" (see docs/settings.md for what a value may be). `temp` and `tmp`
// are the variables' values, nullopt when unset. Host paths are looked up in the drives in
// force.
Text ChooseTempDir(const std::optional<std::string>& temp, const std::optional<std::string>& tmp);

// Sets TempDir from the environment; the restore tool calls it once as it starts.
void InitTempDir();
