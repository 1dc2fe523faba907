// A DOS file read as a stream source in which every read is a checked step: a read that fails
// ends the tool with its error number, the file's name in the notice. EXPAND and the restore
// run read their archives through it.
#pragma once

#include <cstdint>

#include "compress/lzss_core.h"
#include "platform/dos.h"
#include "screen/text.h"

struct CheckedReader {
  dos::Handle handle = dos::kNoHandle;
  Text name;  // for the run-time error notice

  // This reader as a source; valid as long as the reader is.
  lzss::Source Source() { return {Read, this}; }

 private:
  static uint32_t Read(void* context, uint8_t* buffer, uint32_t count);
};
