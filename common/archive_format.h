// The backup archive and the containers EXPAND splits, as bytes: the archive's name and the
// names of its parts on media, the 256-byte descriptor block in front (its text, its keys,
// the SIZE key of a first part), and the entries after it, each a 43-byte directory entry
// record followed by as many bytes as its size field says (a container is the entries
// alone). No files here: the writer builds blocks and names, the reader gets each entry
// through a handler, so the backup run, EXPAND, the restore run, the tests and the fuzz
// target share one description of the format. docs/archive-format.md shows it byte by byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compress/lzss_core.h"
#include "platform/dos.h"
#include "screen/text.h"

namespace archive {

// ---- Names

// "tavro" + number + ".ZAL", the archive in ARCHIV and a whole copy of it.
Text FileName(const Text& number);
// The part on medium `index` (1-based) in `directory` of drive `drive`: "tavro" + number +
// "." + three digits, or + ".ZAL" when `whole` (a first medium that holds the whole archive).
Text PartName(char drive, const Text& directory, const Text& number, int index, bool whole);
// A directory with a backslash added when it is not empty and has none at its end.
Text WithBackslash(const Text& directory);

// ---- The descriptor block

inline constexpr uint32_t kDescriptorSize = 256;
// The most bytes an archive may hold: its sizes are 32-bit signed numbers.
inline constexpr int64_t kMaxSize = 2147483647;
using Block = uint8_t[kDescriptorSize];

// PROGRAM=TAVRO.RDB;VERZEDAT=...;CISLO=...;TYPEZAL=... (cut at 255).
Text DescriptorText(const Text& data_version, const Text& number, const Text& type);
// A block holding `text`: its length byte, the text, zeros after it.
void FillDescriptor(Block& block, const Text& text);
// The text a block holds (as many bytes as its length byte says).
Text DescriptorOf(const Block& block);
// The text of a first part on media: ";SIZE=" and the number of archive bytes after the
// descriptor block appended, the whole cut at 255 characters like every text.
Text WithSizeKey(const Text& text, int64_t bytes_after_descriptor);

// ---- Reading the descriptor text
//
// Two readings stand side by side. The restore run finds a key by plain text search, as the
// application has always read its backups: the first place the key's letters occur, wherever
// that is (inside another key's value too). The listing (--list, --test) splits the text at
// every ";" and takes a pair whose key is the one asked for. On every descriptor the backup
// tool writes the two agree; they differ only on texts made by hand.

// By key: the value of the first pair "KEY=value" (up to the next ";" or the end), when
// there is one. Keys are matched exactly, upper case.
std::optional<Text> ValueByKey(const Text& text, std::string_view key);
// By search: the text after the first occurrence of `key` (given with its "=") up to the
// next ";" or the end; none when `key` does not occur.
std::optional<Text> ValueBySearch(const Text& text, std::string_view key);
// The backup's data version by search, as the restore run compares it: from the first
// occurrence of "VERZEDAT" (the start of the text when there is none) up to the next ";",
// without its first 9 characters ("VERZEDAT=").
Text VersionBySearch(const Text& text);

// ---- The SIZE key's number

// The one reading of a SIZE value as a number: any run of the bytes in `blanks`, one sign
// ("+" or "-") or none, then decimal digits up to the end of the value. Anything else
// (nothing, a sign alone, a byte after the digits) is no number. A number beyond the 64-bit
// limits is held at the limit it passes.
std::optional<int64_t> SizeNumber(std::string_view value, std::string_view blanks = " ");
// The restore run's SIZE, found by search ("SIZE="): none without the key; else the number
// after leading spaces as a 32-bit signed value, and 0 for a value that is no number or does
// not fit in 32 bits.
std::optional<int32_t> SizeBySearch(const Text& text);
// The listing's SIZE, taken by key: the archive bytes after the descriptor block, when the
// key holds a number of 0 or more. Before the number it lets stand any C white space
// (space, tab, line feed, vertical tab, form feed, carriage return), and it reads the value
// as a C string: a zero byte ends it, and a value that begins with one reads as 0.
std::optional<int64_t> SizeByKey(const Text& text);

// ---- Entries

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

// An entry's name field as a message on the DOS screen can show it: its bytes up to 12,
// control bytes as "?" (Printable with Shown::kCodePage).
std::string ShownName(const Entry& entry);

enum class Result {
  kDone,       // the container ended after a whole entry (or was empty)
  kTruncated,  // it ended inside a record or inside an entry's data
};

enum class Next {
  kEntry,      // a whole record was read into the entry; its data follows in the source
  kEnd,        // the container ended after a whole entry (or was empty)
  kTruncated,  // it ended inside a record
};
// Reads the next record from `in` and checks its name as Walk does. For readers that take an
// entry's data themselves (exactly entry.size bytes, which may be cut short).
Next ReadEntry(lzss::Source in, Entry& entry);

// Reads every entry from `in`, moving data through `buffer` in blocks of at most
// `buffer_size` bytes. Reads only what the source gives; never waits for more.
Result Walk(lzss::Source in, uint8_t* buffer, uint32_t buffer_size, const Handler& handler);

}  // namespace archive
