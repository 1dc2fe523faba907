// The checksum file that stands beside every copy of a backup archive (TAVROn.SUM): what it
// holds, its text, the reading of that text, the hash it uses (XXH3-128, streamed, so that
// any amount of data is hashed in a few hundred bytes of state) and the checks a reader of
// the archive makes against it. The archive itself has no room for a checksum and keeps none,
// so older copies of the tools read it as before; the file beside it is a plain text they
// never open. No files here: the writer builds the text, a reader hands the text in, and the
// checks take sizes and hashes that the caller computed while it read. The text is untrusted:
// every field is checked, and a file that is cut, garbled or not of this form is reported as
// damaged with the line where it stops being one. docs/archive-format.md shows it byte by byte.
#pragma once

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/text.h"

namespace checksum {

// ---- The hash

// A 128-bit XXH3 hash in its canonical byte order (the high half first, big-endian), as the
// file writes it in hex.
struct Hash {
  uint8_t bytes[16] = {};
  friend bool operator==(const Hash&, const Hash&) = default;
};

// The streaming hash: Add as many pieces as come, then Value. Its state is a fixed few
// hundred bytes inside the object, whatever the amount hashed.
class Hasher {
 public:
  Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  void Reset();
  void Add(const void* bytes, std::size_t count);
  // The hash of everything added since the last Reset; adding may go on after it.
  Hash Value() const;
  int64_t count() const { return count_; }

 private:
  XXH3_state_t state_;
  int64_t count_ = 0;
};

// The hash of bytes in memory in one call.
Hash HashOf(const void* bytes, std::size_t count);
// 32 lower-case hex digits.
std::string HexOf(const Hash& hash);

// ---- What the file holds

struct Member {
  std::string name;    // the member's name as its record gives it (the packed name)
  int64_t plain_size;  // bytes of the data file it expands to
  Hash plain;          // the hash of those bytes
};

struct Part {
  std::string name;  // the part's file name on its medium, without drive and directory
  int64_t size;      // its bytes, the first part's descriptor block with its SIZE key included
  Hash hash;         // the hash of those bytes
};

struct Sums {
  std::string descriptor;  // the archive's descriptor text (without the SIZE key of a part)
  int64_t archive_size = 0;
  Hash archive;                 // the hash of the whole archive, as it is in ARCHIV
  std::vector<Member> members;  // in the archive's order
  std::vector<Part> parts;      // in order; none when the archive is not spread over media
};

// "tavro" + number + ".SUM": beside tavroN.ZAL, an 8.3 name that the restore's file masks
// (tavro*.zal, tavro*.001) never show.
Text FileName(const Text& number);
// The same beside a part on a medium: `part_name` with its extension replaced by "SUM".
Text NameBeside(const Text& part_name);

// The most bytes a checksum file may have: about 200,000 members. A longer file is not read.
inline constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

// ---- The text

// The file's whole text.
std::string FileText(const Sums& sums);
// Reads a file's text. Returns the sums when the text is exactly of the form FileText
// writes and its last line's hash is the hash of the lines before it; otherwise nothing, and
// `problem` says where and why ("line 4: ...").
std::optional<Sums> Parse(std::string_view text, std::string& problem);

// ---- The checks of a reader

// The member of this name, or null. Names are compared as they are, in upper case.
const Member* FindMember(const Sums& sums, std::string_view name);

// A part as read, against the part of its place.
enum class PartVerdict {
  kSound,       // its bytes are those of the part of its place
  kOutOfPlace,  // its bytes are those of another part of this backup (`other` says which)
  kDiffers,     // its bytes are no part of this backup: damaged, or from another backup
  kNoSuchPart,  // the backup has fewer parts than its place
};
struct PartCheck {
  PartVerdict verdict;
  std::size_t other = 0;  // with kOutOfPlace: the 0-based place whose bytes it holds
};
// Part `index` (0-based) that holds `size` bytes of hash `hash`.
PartCheck CheckPart(const Sums& sums, std::size_t index, int64_t size, const Hash& hash);
// Whether a part's file name is the one the backup gave the part of its place (names are
// compared in upper case; the caller passes the name without directory).
bool PartNameFits(const Sums& sums, std::size_t index, std::string_view name);
// Whether the joined archive (its descriptor without the SIZE key) is the one the file was
// written for.
bool ArchiveSound(const Sums& sums, int64_t size, const Hash& hash);
// Whether a member's expanded bytes are those the file gives it.
bool MemberSound(const Member& member, int64_t plain_size, const Hash& plain);

// ---- The text of a field, shared with the tests

// A byte string as the file writes a field: printable ASCII but "%" and blanks as they are,
// every other byte as "%" and two upper-case hex digits.
std::string Escaped(std::string_view bytes);

}  // namespace checksum
