// The LZSS packer and expander (4096-byte window, matches of 3 to 18 bytes, binary-tree match
// search) and the plain block copy with time stamp.
#pragma once

#include <cstdint>

#include "screen/text.h"

// Packs the input file into the output file, writing progress dots and statistics on the
// console. Ends the tool with exit code 2 when a file cannot be opened.
void PackFile(const Text& input, const Text& output);
// Expands a packed stream. Ends the tool with exit code 2 when a file cannot be opened.
void UnpackFile(const Text& input, const Text& output);
// Output byte count of the most recent PackFile (0 after an UnpackFile).
int32_t LastPackedSize();
// Copies a file in blocks of at most buffer_size bytes and gives the destination the source's
// time stamp; every failure is a checked step.
void CopyFileWithTime(const Text& source, const Text& destination, uint8_t* buffer,
                      uint32_t buffer_size);
