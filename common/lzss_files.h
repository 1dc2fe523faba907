// Packing and expanding files by name with the LZSS stream of compress/ (4096-byte window,
// matches of 3 to 18 bytes, binary-tree match search): the progress dots and statistics, the
// messages and exit codes of a file that cannot be opened; and the plain block copy with time
// stamp.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "screen/text.h"

// Packs the input file into the output file, writing progress dots and statistics on the
// console. Ends the tool with exit code 2 when a file cannot be opened. Returns 0, or the DOS
// code of a read or write that failed (a full disk gives kDiskWriteError); the cut-off
// output is then removed. With a time stamp the output gets it (a failure to set it is no
// failure of the packing).
uint16_t PackFile(const Text& input, const Text& output, const uint32_t* stamp = nullptr);
// Expands a packed stream. Ends the tool with exit code 2 when a file cannot be opened. The
// output takes its name only once it is complete: on a failed read or write the code comes
// back and whatever stood under the output name is untouched.
uint16_t UnpackFile(const Text& input, const Text& output);
// Output byte count of the most recent PackFile (0 after an UnpackFile), as the archive
// records it, and the whole counts of that packing.
int32_t LastPackedSize();
int64_t LastPackedSize64();
int64_t LastInputSize();
// Packs `size` bytes of memory into the output file as PackFile packs a file of them.
uint16_t PackBuffer(const uint8_t* data, uint32_t size, const Text& output,
                    const uint32_t* stamp = nullptr);
// PackBuffer for at most kWorkBufferSize bytes that calls `meanwhile` once on the way. Where
// the process has a second processor, the bytes are packed there into memory while
// `meanwhile` runs, after the output is created and before anything is written to it or the
// console; `meanwhile` gets the output's handle. Otherwise it is PackBuffer, and `meanwhile`
// runs after it, with kNoHandle. The console, the output and the code are those of
// PackBuffer. `meanwhile` may name the bytes the next packing will be called with: their
// packing then starts as soon as this one is done, and the next call takes it when it comes
// with the same bytes. Neither the bytes of a call nor those named may change until the call
// that packs them returns.
struct NextBytes {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};
using Meanwhile = NextBytes (*)(void* context, dos::Handle output);
uint16_t PackBufferBeside(const uint8_t* data, uint32_t size, const Text& output,
                          const uint32_t* stamp, Meanwhile meanwhile, void* context);
// Copies a file in blocks of at most buffer_size bytes and gives the destination the source's
// time stamp; every failure is a checked step. Returns the time stamp the copy carries.
uint32_t CopyFileWithTime(const Text& source, const Text& destination, uint8_t* buffer,
                          uint32_t buffer_size);
// CopyFileWithTime for a file that is to be packed: a file shorter than the buffer is only
// read into it, and `kept` is its size; a longer one is copied, and `kept` is kNotKept.
// Returns the source's time stamp, or the one its copy carries.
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
// With `begun` (from BeginStage over the same source and buffer size), its steps stand for
// the open and the first read, and the bytes are in begun->buffer instead of `buffer`.
uint32_t StageFile(const Text& source, const Text& destination, uint8_t* buffer,
                   uint32_t buffer_size, uint32_t* kept, const StageStart* begun = nullptr);
