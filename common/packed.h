// Packed-file naming, ExpandPackedFile and the ROZBAL and EXPAND commands of both tools.
#pragma once

#include "screen/text.h"

// Which tool is running: the restore tool knows ".DA_" and carries only the time stamp over.
enum class Tool { kBackup, kRestore };

// The file name with its last character replaced by "_".
Text PackedName(const Text& name);
// The plain name for a packed name by the tool's restore table; empty when not in it.
Text PlainName(const Text& packed_name, Tool tool);

void ExpandPackedFile(const Text& packed_name, const Text& output_name, Tool tool);
// The commands; they read their arguments with platform::ParamStr.
void RozbalCommand(Tool tool);
void ExpandCommand();
