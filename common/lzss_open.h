// What the packer's and the expander's file wrappers share: opening both files by name with
// the messages and exit codes of a failed open, the file-backed source and sink, and the
// closing that keeps the output only when every read and write went through.
#pragma once

#include <cstdint>

#include "compress/lzss_core.h"
#include "platform/dos.h"
#include "screen/text.h"

namespace lzss_files {

// A file the stream is read from or written to, and the first error met on it: once a read
// or write has failed, the file takes nothing more and gives nothing more.
struct File {
  dos::Handle handle = dos::kNoHandle;
  uint16_t error = dos::kOk;
};

// How the output is made: in place (a working file, removed when it fails), or as a
// replacement that takes the output's name only when it is complete.
enum class Output { kInPlace, kReplacement };

struct Opened {
  File input;
  File output;
  Output kind;
  Text output_name;
};

// Opens the input read-only and creates the output; ends the tool
// with exit code 2 (after its message) when either cannot be opened, or when both names
// lead to one file. A missing input ends the tool before the output is touched.
Opened OpenBoth(const Text& input, const Text& output, Output kind);
// The output half of OpenBoth, for a stream that comes from memory: `files` has the kind and
// the output's name, and no input.
void CreateOutput(Opened& files);
// Closes both files. Returns 0 when every read and write went through and the output is
// kept; otherwise the DOS code of the first failure, and no cut-off output is left under
// the output's name.
uint16_t CloseBoth(Opened& files);

// The source and sink over a File; their context is the File.
uint32_t ReadHandle(void* context, uint8_t* buffer, uint32_t count);
void WriteHandle(void* context, const uint8_t* buffer, uint32_t count);

}  // namespace lzss_files
