// ExpandPackedFile and the ROZBAL and EXPAND commands of both tools; the names and tables
// they go by are in common/packed_names.h.
#pragma once

#include "common/packed_names.h"
#include "screen/text.h"

// Expands a packed file to the output name and carries its time stamp over, in the backup
// tool its attributes too. An empty output name ends the tool with its message and exit 1.
void ExpandPackedFile(const Text& packed_name, const Text& output_name, Tool tool);
// The commands; they read their arguments with platform::ParamStr.
void RozbalCommand(Tool tool);
void ExpandCommand();
