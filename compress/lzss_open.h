// What the packer's and the expander's file wrappers share: opening both files by name with
// the messages and exit codes of a failed open, and the file-backed source and sink.
#pragma once

#include <cstdint>

#include "compress/lzss_core.h"
#include "platform/dos.h"
#include "screen/text.h"

namespace lzss_files {

struct Opened {
  dos::Handle input;
  dos::Handle output;
};

// Resets the output count, opens the input read-only and creates the output; ends the tool
// with exit code 2 (after its message) when either cannot be opened. A missing input ends
// the tool before the output is touched.
Opened OpenBoth(const Text& input, const Text& output);
void CloseBoth(const Opened& files);

// Read and write errors while packing or expanding are not reported: a failed read ends
// the input, a failed write is dropped.
uint32_t ReadHandle(void* context, uint8_t* buffer, uint32_t count);
void WriteHandle(void* context, const uint8_t* buffer, uint32_t count);

// Output byte count of the last packing; opening resets it.
extern int32_t last_packed_size;

}  // namespace lzss_files
