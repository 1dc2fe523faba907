#include "compress/container.h"

#include <cstring>

namespace container {
namespace {

// Characters DOS accepts in a file name besides letters, digits and code page bytes.
bool NameChar(uint8_t c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// Reads until `count` bytes or the end of the source; returns how many were read.
uint32_t ReadFull(lzss::Source in, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const uint32_t got = in.read(in.context, buffer + done, count - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// True when the record's name field holds a bare DOS file name: a length of 1 to 12, a base
// of 1 to 8 characters and an optional extension of 1 to 3 after one dot, only characters
// DOS allows in names (so no drive, no directory part, no wildcard, no control byte).
// `name` receives the name when it is valid.
bool BareDosName(const uint8_t* record, Text& name) {
  const int length = record[kNameField];
  if (length < 1 || length > kMaxName) return false;
  const uint8_t* n = record + kNameField + 1;
  int base = 0;
  int ext = -1;  // -1: no dot yet
  for (int i = 0; i < length; ++i) {
    if (n[i] == '.') {
      if (ext >= 0 || base == 0) return false;
      ext = 0;
    } else if (!NameChar(n[i])) {
      return false;
    } else if (ext >= 0) {
      if (++ext > 3) return false;
    } else if (++base > 8) {
      return false;
    }
  }
  if (ext == 0) return false;
  name = Text(std::string_view(reinterpret_cast<const char*>(n), static_cast<std::size_t>(length)));
  return true;
}

}  // namespace

Result Walk(lzss::Source in, uint8_t* buffer, uint32_t buffer_size, const Handler& handler) {
  for (;;) {
    Entry entry;
    const uint32_t got = ReadFull(in, entry.record.bytes, kRecordSize);
    if (got == 0) return Result::kDone;
    if (got < kRecordSize) return Result::kTruncated;
    entry.name_ok = BareDosName(entry.record.bytes, entry.name);
    const int32_t size = entry.record.size();
    entry.size = size < 0 ? 0 : static_cast<uint32_t>(size);
    handler.begin(handler.context, entry);
    uint32_t left = entry.size;
    while (left > 0) {
      const uint32_t want = left < buffer_size ? left : buffer_size;
      const uint32_t n = ReadFull(in, buffer, want);
      if (n > 0 && entry.name_ok) handler.data(handler.context, entry, buffer, n);
      left -= n;
      if (n < want) {
        handler.end(handler.context, entry, false);
        return Result::kTruncated;
      }
    }
    handler.end(handler.context, entry, true);
  }
}

}  // namespace container
