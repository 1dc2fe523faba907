// Reading the containers that EXPAND splits: a bare sequence of 43-byte directory entry
// records, each followed by as many bytes as its size field says. No files here: the caller
// gets each entry through a handler, so the same reader serves the command, the tests and
// the fuzz target.
#pragma once

#include <cstdint>

#include "compress/lzss_core.h"
#include "platform/dos.h"
#include "screen/text.h"

namespace container {

inline constexpr uint32_t kRecordSize = sizeof(dos::SearchRec);
inline constexpr int kNameField = 30;  // length byte, then up to 12 name bytes
inline constexpr int kMaxName = 12;

struct Entry {
  dos::SearchRec record;  // as the directory search that made the archive filled it in
  Text name;              // the name, when name_ok
  bool name_ok;           // false: the entry's bytes are skipped, nothing is created
  uint32_t size;          // data bytes that follow (a negative size field counts as 0)
};

struct Handler {
  void* context;
  // A whole record was read; its data follows.
  void (*begin)(void* context, const Entry& entry);
  // The next piece of the entry's data (only for entries whose name is valid).
  void (*data)(void* context, const Entry& entry, const uint8_t* bytes, uint32_t count);
  // The entry ends: complete is false when the container ended inside its data.
  void (*end)(void* context, const Entry& entry, bool complete);
};

enum class Result {
  kDone,       // the container ended after a whole entry (or was empty)
  kTruncated,  // it ended inside a record or inside an entry's data
};

// Reads every entry from `in`, moving data through `buffer` in blocks of at most
// `buffer_size` bytes. Reads only what the source gives; never waits for more.
Result Walk(lzss::Source in, uint8_t* buffer, uint32_t buffer_size, const Handler& handler);

}  // namespace container
