#include "compress/container.h"

#include "platform/dos.h"

namespace container {
namespace {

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

// True when the record's name field holds a bare file name that can be created here: a length
// of 1 to 12 and a name the DOS layer accepts (dos::IsFileName: no drive, no directory part,
// no wildcard, no control byte, and no code-page letters, which host names cannot hold).
// `name` receives the name when it is valid.
bool BareDosName(const uint8_t* record, Text& name) {
  const int length = record[kNameField];
  if (length < 1 || length > kMaxName) return false;
  const std::string_view text(reinterpret_cast<const char*>(record + kNameField + 1),
                              static_cast<std::size_t>(length));
  if (!dos::IsFileName(text)) return false;
  name = Text(text);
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
