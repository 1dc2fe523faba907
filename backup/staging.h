// The staging of a data file for the backup run: the plain block copy with time stamp, and the
// copy for a file that is to be packed, which keeps a small file in the buffer instead of
// copying it, and whose first steps may be made ahead of it.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "screen/text.h"

// Copies a file in blocks of at most buffer_size bytes and gives the destination the source's
// time stamp; every failure is a checked step. Returns the time stamp the copy carries.
uint32_t CopyFileWithTime(const Text& source, const Text& destination, uint8_t* buffer,
                          uint32_t buffer_size);

// CopyFileWithTime for a file that is to be packed (StageFile): a file shorter than the buffer
// is only read into it, and `kept` is its size; a longer one is copied, and `kept` is kNotKept.
inline constexpr uint32_t kNotKept = 0xFFFFFFFF;

// The first steps of StageFile with a `kept`, made ahead of it: the open and the first read,
// and when that read is the whole file, its time stamp and the close. Each step's code is
// kept, and the steps stop where StageFile would end the tool, so that StageFile takes them
// over as if it had made them itself. `buffer` holds what was read. With `unless`, a source
// that turns out to be that open file is closed again at once, and `begun` is false.
struct StageStart {
  bool begun = true;
  uint16_t open = dos::kOk;
  uint16_t read = dos::kOk;
  uint16_t time = dos::kOk;
  uint16_t close = dos::kOk;
  dos::Handle handle = dos::kNoHandle;  // still open unless the whole file was read
  uint32_t got = 0;
  uint32_t stamp = 0;
  uint8_t* buffer = nullptr;
  // Every step went through and they read the whole file, which is in `buffer` now.
  bool Whole() const {
    return begun && open == dos::kOk && read == dos::kOk && time == dos::kOk && close == dos::kOk &&
           handle == dos::kNoHandle;
  }
};
StageStart BeginStage(const Text& source, uint8_t* buffer, uint32_t buffer_size,
                      dos::Handle unless = dos::kNoHandle);
// Gives up steps begun ahead, closing what they left open.
void DropStage(StageStart& begun);

// Returns the source's time stamp, or the one its copy carries. With `begun` (from BeginStage
// over the same source and buffer size), its steps stand for the open and the first read, and
// the bytes are in begun->buffer instead of `buffer`.
uint32_t StageFile(const Text& source, const Text& destination, uint8_t* buffer,
                   uint32_t buffer_size, uint32_t* kept, const StageStart* begun = nullptr);
