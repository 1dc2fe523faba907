// Expanding a file by name with the LZSS stream of compress/, with the messages and exit codes
// of a file that cannot be opened. Both tools expand; packing is the backup tool's alone
// (backup/pack_file.h).
#pragma once

#include <cstdint>

#include "screen/text.h"

// Expands a packed stream. Ends the tool with exit code 2 when a file cannot be opened. The
// output takes its name only once it is complete: on a failed read or write the code comes
// back and whatever stood under the output name is untouched.
uint16_t UnpackFile(const Text& input, const Text& output);
