/*
 * Builds the names and descriptor block of a backup archive and takes its entries apart again. The
 * descriptor text is assembled first, then packed behind a length byte; reading unpacks it and
 * looks up values either by split pairs or by plain search. Walk pulls records through ReadEntry
 * and hands their data to the handler block by block, while other readers may call ReadEntry
 * themselves. Nothing is kept between calls, so the position in the source alone decides what is
 * read next.
 */
#include "common/archive_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/dos.h"
#include "screen/texthelp.h"

namespace archive {

Text FileName(const Text& number) {
  return "tavro" + number + ".ZAL";
}

Text WithBackslash(const Text& directory) {
  // An empty directory stays empty: PartName then gives "A:tavro12.001", in the drive's current
  // directory, where an added backslash would mean its root.
  if (directory.empty() || directory[directory.size() - 1] == '\\') return directory;
  return directory + "\\";
}

Text PartName(char drive, const Text& directory, const Text& number, int index, bool whole) {
  Text name = Text(std::string(1, drive)) + ":" + WithBackslash(directory) + "tavro" + number;
  return whole ? name + ".ZAL" : name + "." + NumText(index, 3);
}

Text DescriptorText(const Text& data_version, const Text& number, const Text& type) {
  return "PROGRAM=TAVRO.RDB;VERZEDAT=" + data_version + ";CISLO=" + number + ";TYPEZAL=" + type;
}

void FillDescriptor(Block& block, const Text& text) {
  // Block is passed by reference to the array, so sizeof is the whole 256 bytes. A text of at most
  // 255 characters fits behind its length byte.
  std::memset(block, 0, sizeof block);
  block[0] = static_cast<uint8_t>(text.size());
  std::memcpy(block + 1, text.data(), text.size());
}

Text DescriptorOf(const Block& block) {
  return Text(std::string_view(reinterpret_cast<const char*>(block + 1), block[0]));
}

Text WithSizeKey(const Text& text, int64_t bytes_after_descriptor) {
  return text + ";SIZE=" + Text(std::to_string(bytes_after_descriptor));
}

std::optional<Text> ValueByKey(const Text& text, std::string_view key) {
  const std::string_view all = text.view();
  // With "<=" a text ending in ";" gets one last, empty pair; after the last pair start is size +
  // 1 and the loop stops.
  for (std::size_t start = 0; start <= all.size();) {
    const std::size_t end = std::min(all.find(';', start), all.size());
    const std::string_view pair = all.substr(start, end - start);
    if (pair.size() > key.size() && pair.substr(0, key.size()) == key && pair[key.size()] == '=')
      return Text(pair.substr(key.size() + 1));
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<Text> ValueBySearch(const Text& text, std::string_view key) {
  const std::size_t at = text.view().find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t from = at + key.size();
  const std::size_t end = std::min(text.view().find(';', from), text.size());
  return text.substr(from, end - from);
}

Text VersionBySearch(const Text& text) {
  // "PROGRAM=TAVRO.RDB;VERZEDAT=1.2;CISLO=7" gives "VERZEDAT=1.2" and then "1.2". Without the key
  // the cut falls in the first pair and leaves "AVRO.RDB".
  std::size_t from = text.view().find("VERZEDAT");
  if (from == std::string_view::npos) from = 0;
  const std::size_t end = std::min(text.view().find(';', from), text.size());
  return text.substr(from, end - from).substr(9);
}

std::optional<int64_t> SizeNumber(std::string_view value, std::string_view blanks) {
  std::size_t i = 0;
  while (i < value.size() && blanks.find(value[i]) != std::string_view::npos) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  if (i == value.size()) return std::nullopt;
  // The magnitude, held at the limit of its sign: 2^63 for a negative number, 2^63 - 1 else.
  const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX};
  uint64_t magnitude = 0;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // The test comes before the multiplication, so nothing wraps. At 922337203685477580 a next
    // digit 7 still gives 2^63 - 1 exactly, while 8 is held there. Later digits leave it at the
    // limit but are still checked.
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  // 2^63 has no positive int64_t form to negate, so the lowest value is returned directly.
  return magnitude == limit ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

std::optional<int32_t> SizeBySearch(const Text& text) {
  const std::optional<Text> value = ValueBySearch(text, "SIZE=");
  if (!value) return std::nullopt;
  const std::optional<int64_t> number = SizeNumber(value->view());
  // A key that is present but unusable gives 0, not "none": "SIZE=3000000000" is past 32 bits and
  // reads as 0.
  if (!number || *number < INT32_MIN || *number > INT32_MAX) return 0;
  return static_cast<int32_t>(*number);
}

std::optional<int64_t> SizeByKey(const Text& text) {
  const std::optional<Text> value = ValueByKey(text, "SIZE");
  if (!value || value->empty()) return std::nullopt;
  const std::string_view c_string = value->view().substr(0, value->view().find('\0'));
  if (c_string.empty()) return 0;
  const std::optional<int64_t> number = SizeNumber(c_string, " \t\n\v\f\r");
  if (!number || *number < 0) return std::nullopt;
  return number;
}

namespace {

// True when the record's name field holds a bare file name that can be created here: a length
// of 1 to 12 and a name the DOS layer accepts (dos::IsFileName: no drive, no directory part,
// no wildcard, no control byte, and no code-page letters, which host names cannot hold).
// `name` receives the name when it is valid.
bool BareDosName(const uint8_t* record, Text& name) {
  const int length = record[kNameField];
  // The name bytes start at 31, so 12 of them end exactly with the 43-byte record; a larger length
  // would read past it.
  if (length < 1 || length > kMaxName) return false;
  const std::string_view text(reinterpret_cast<const char*>(record + kNameField + 1),
                              static_cast<std::size_t>(length));
  if (!dos::IsFileName(text)) return false;
  name = Text(text);
  return true;
}

}  // namespace

std::string ShownName(const Entry& entry) {
  // The length is capped instead of refused, because this name is also shown for entries whose
  // name_ok is false: a length byte of 200 shows 12 bytes.
  const int length = std::min<int>(entry.record.bytes[kNameField], kMaxName);
  const std::string_view name(reinterpret_cast<const char*>(entry.record.bytes + kNameField + 1),
                              static_cast<std::size_t>(length));
  return Printable(name, Shown::kCodePage);
}

Next ReadEntry(lzss::Source in, Entry& entry) {
  const uint32_t got = lzss::ReadFull(in, entry.record.bytes, kRecordSize);
  // Only a source that ends exactly between records is a proper end; 1 to 42 bytes are a cut
  // record, and name_ok and size are then not set.
  if (got == 0) return Next::kEnd;
  if (got < kRecordSize) return Next::kTruncated;
  entry.name_ok = BareDosName(entry.record.bytes, entry.name);
  const int32_t size = entry.record.size();
  entry.size = size < 0 ? 0 : static_cast<uint32_t>(size);
  return Next::kEntry;
}

// Each whole record gets one begin and one end, even with no data or a bad name. With a 65536-byte
// buffer, an entry of 100000 bytes comes as 65536 and 34464. buffer_size must be above 0, or left
// would not shrink.
Result Walk(lzss::Source in, uint8_t* buffer, uint32_t buffer_size, const Handler& handler) {
  for (;;) {
    Entry entry;
    const Next next = ReadEntry(in, entry);
    if (next == Next::kEnd) return Result::kDone;
    if (next == Next::kTruncated) return Result::kTruncated;
    handler.begin(handler.context, entry);
    uint32_t left = entry.size;
    while (left > 0) {
      const uint32_t want = left < buffer_size ? left : buffer_size;
      const uint32_t n = lzss::ReadFull(in, buffer, want);
      // Data under a bad name is still read, only not passed on, so that the source stands at the
      // next record afterwards.
      if (n > 0 && entry.name_ok) handler.data(handler.context, entry, buffer, n);
      left -= n;
      // The bytes that did arrive have already gone to the handler; end with false tells it that
      // the entry is incomplete.
      if (n < want) {
        handler.end(handler.context, entry, false);
        return Result::kTruncated;
      }
    }
    handler.end(handler.context, entry, true);
  }
}

}  // namespace archive
