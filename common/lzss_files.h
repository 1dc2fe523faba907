// Packing and expanding files by name with the LZSS stream of compress/ (4096-byte window,
// matches of 3 to 18 bytes, binary-tree match search): the progress dots and statistics, the
// messages and exit codes of a file that cannot be opened; and the plain block copy with time
// stamp.
#pragma once

#include <cstdint>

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
// Copies a file in blocks of at most buffer_size bytes and gives the destination the source's
// time stamp; every failure is a checked step. Returns the time stamp the copy carries.
uint32_t CopyFileWithTime(const Text& source, const Text& destination, uint8_t* buffer,
                          uint32_t buffer_size);
// CopyFileWithTime for a file that is to be packed: a file shorter than the buffer is only
// read into it, and `kept` is its size; a longer one is copied, and `kept` is kNotKept.
// Returns the source's time stamp, or the one its copy carries.
inline constexpr uint32_t kNotKept = 0xFFFFFFFF;
uint32_t StageFile(const Text& source, const Text& destination, uint8_t* buffer,
                   uint32_t buffer_size, uint32_t* kept);
