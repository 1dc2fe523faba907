// VERZE: the version query, in the backup tool's and the restore tool's variants.
#pragma once

#include "common/packed_names.h"

// The version both tools report.
inline constexpr const char* kToolVersion = "0.70";

// Reads the expected version with platform::ParamStr(2) and ends the tool: the backup tool
// with 0 (same) or 1, the restore tool with 50 (same), 51 (smaller as text) or 52 (greater);
// 1 in both when no version is given.
[[noreturn]] void VerzeCommand(Tool tool);
