// Packing files by name with the LZSS stream of compress/ (4096-byte window, matches of 3 to
// 18 bytes, binary-tree match search), with the progress dots and statistics on the console
// and the messages and exit codes of a file that cannot be opened; and the packing of a small
// file's bytes on a second processor while the backup run goes on with its file work.
#pragma once

#include <cstdint>

#include "common/checksum_file.h"
#include "platform/dos.h"
#include "screen/text.h"

// What a packing came to: its code, and its counts as the archive and the totals take them.
struct PackResult {
  // 0, or the DOS code of a read or write that failed (a full disk gives kDiskWriteError);
  // the cut-off output is then removed.
  uint16_t code = dos::kOk;
  int64_t packed_size = 0;  // bytes written to the output
  int64_t input_size = 0;   // bytes the packer read
  // The hash of the bytes the packer read, taken as it read them (the checksum file's plain
  // hash of the member), so that no file is read a second time for it.
  checksum::Hash plain_hash{};
};

// Packs the input file into the output file, writing progress dots and statistics on the
// console. Ends the tool with exit code 2 when a file cannot be opened. With a time stamp the
// output gets it (a failure to set it is no failure of the packing).
PackResult PackFile(const Text& input, const Text& output, const uint32_t* stamp = nullptr);
// Packs `size` bytes of memory into the output file as PackFile packs a file of them.
PackResult PackBuffer(const uint8_t* data, uint32_t size, const Text& output,
                      const uint32_t* stamp = nullptr);

// The bytes the next packing will be called with, when they are known early.
struct NextBytes {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

// What the caller does while PackBufferBeside packs its bytes.
class Meanwhile {
 public:
  // Called once per PackBufferBeside. `output` is the packed file's handle, created and not
  // yet written to, while the bytes are packed on the second processor; kNoHandle when the
  // packing is over already. Nothing may be written to the console here. Returns the bytes the
  // next PackBufferBeside will be called with, if they are known: their packing then starts
  // as soon as this one is done, and the next call takes it when it comes with the same bytes.
  virtual NextBytes WhilePacking(dos::Handle output) = 0;

 protected:
  ~Meanwhile() = default;
};

// PackBuffer for at most kWorkBufferSize bytes that calls `meanwhile` once on the way. Where
// the process has a second processor, the bytes are packed there into memory while
// `meanwhile` runs, after the output is created and before anything is written to it or the
// console. Otherwise it is PackBuffer, and `meanwhile` runs after it. The console, the output
// and the result are those of PackBuffer. Neither the bytes of a call nor those named for the
// next may change until the call that packs them returns.
PackResult PackBufferBeside(const uint8_t* data, uint32_t size, const Text& output,
                            const uint32_t* stamp, Meanwhile& meanwhile);
