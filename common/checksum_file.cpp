/*
 * Hashes archive bytes with 128-bit XXH3, writes the results as a line-based text, reads that text
 * back strictly, and compares measured sizes and hashes with it. FileText and Parse must keep the
 * same order of lines: version, descriptor, archive, members, parts, end. Parse works through a
 * Reader that remembers its first fault and turns the steps after it into no-ops. The last line
 * holds the hash of everything before it, so any change of layout has to be made on both sides.
 */
#include "common/checksum_file.h"

#include <cstring>

#include "common/archive_format.h"
#include "screen/texthelp.h"

namespace checksum {

// ---- The hash

Hasher::Hasher() {
  // The XXH3 state must be reset before its first update, so a new Hasher can take Add at once.
  Reset();
}

// State and count restart together, so that count_ stays the number of bytes in the current hash.
void Hasher::Reset() {
  XXH3_128bits_reset(&state_);
  count_ = 0;
}

void Hasher::Add(const void* bytes, std::size_t count) {
  // With no bytes the pointer is not looked at, so it may be null.
  if (count == 0) return;
  XXH3_128bits_update(&state_, bytes, count);
  count_ += static_cast<int64_t>(count);
}

namespace {

// The canonical form is big-endian on every machine, so hashes written on one can be compared on
// another.
Hash Canonical(XXH128_hash_t value) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, value);
  Hash hash;
  std::memcpy(hash.bytes, canonical.digest, sizeof hash.bytes);
  return hash;
}

}  // namespace

// Taking the digest leaves the state as it was: this is the hash of the bytes so far, and Add may
// go on after it.
Hash Hasher::Value() const {
  return Canonical(XXH3_128bits_digest(&state_));
}

// Gives the same hash as a Hasher fed these bytes in pieces of any size.
Hash HashOf(const void* bytes, std::size_t count) {
  return Canonical(XXH3_128bits(bytes, count));
}

// Two digits a byte, high half first, so 0x3A gives "3a". Lower case matters: HashField refuses
// capitals.
std::string HexOf(const Hash& hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : hash.bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// ---- Names

Text FileName(const Text& number) {
  return "tavro" + number + ".SUM";
}

// The parts of one archive share one checksum name: "A:\tavro12.001" and "A:\tavro12.002" both
// give "A:\tavro12.SUM". A dot before the last backslash belongs to a directory, so
// "A:\X.Y\tavro12" just gets ".SUM" added.
Text NameBeside(const Text& part_name) {
  const std::size_t dot = part_name.view().rfind('.');
  const std::size_t slash = part_name.view().rfind('\\');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return part_name + ".SUM";
  return part_name.substr(0, dot) + ".SUM";
}

// ---- The text

namespace {

constexpr std::string_view kVersionLine = "TAVRO-SUM 1 XXH3-128";
constexpr std::string_view kEnd = "\r\n";
constexpr std::size_t kMaxParts = 999;  // three digits of a part's extension

// A blank separates fields, "%" starts an escape and control bytes could end a line, so none of
// them may stand in a field as itself.
bool Plain(uint8_t b) {
  return b > 0x20 && b < 0x7F && b != '%';
}

// Capitals only, the way Escaped writes them; -1 for anything else, lower case included.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void Line(std::string& text, std::string_view line) {
  text += line;
  text += kEnd;
}

std::string Decimal(int64_t value) {
  return std::to_string(value);
}

}  // namespace

std::string Escaped(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    // char may be signed; without the cast a byte above 0x7F could give a negative index into
    // kDigits. "A B%" becomes "A%20B%25".
    const auto b = static_cast<uint8_t>(c);
    if (Plain(b)) {
      text += c;
    } else {
      text += '%';
      text += kDigits[b >> 4];
      text += kDigits[b & 15];
    }
  }
  return text;
}

std::string FileText(const Sums& sums) {
  std::string text;
  Line(text, kVersionLine);
  Line(text, "descriptor " + Escaped(sums.descriptor));
  Line(text, "archive " + Decimal(sums.archive_size) + " " + HexOf(sums.archive));
  // The count goes ahead of its lines, because Parse uses it to know how many to read.
  Line(text, "members " + Decimal(static_cast<int64_t>(sums.members.size())));
  for (const Member& m : sums.members)
    Line(text, "member " + Escaped(m.name) + " " + Decimal(m.plain_size) + " " + HexOf(m.plain));
  Line(text, "parts " + Decimal(static_cast<int64_t>(sums.parts.size())));
  for (const Part& p : sums.parts)
    Line(text, "part " + Escaped(p.name) + " " + Decimal(p.size) + " " + HexOf(p.hash));
  // The last line seals the others: a file cut at a line's end or changed anywhere no longer
  // matches it.
  Line(text, "end " + HexOf(HashOf(text.data(), text.size())));
  return text;
}

namespace {

// The text read line by line, each field checked; the first fault ends the reading.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Empty means no fault so far; failed() rests on this, so a message must not be empty.
  std::string problem;

  bool failed() const { return !problem.empty(); }
  std::size_t position() const { return at_; }
  bool AtEnd() const { return at_ == text_.size(); }

  // The next line split at its blanks into exactly `count` fields, the first of which must
  // be `keyword`.
  bool Next(std::string_view keyword, std::size_t count, std::vector<std::string_view>& fields) {
    if (failed()) return false;
    ++line_;
    if (AtEnd()) return Fail("the file ends before its \"" + std::string(keyword) + "\" line");
    // Only CR LF ends a line; a lone LF stays inside it and spoils the field it stands in.
    const std::size_t stop = text_.find(kEnd, at_);
    if (stop == std::string_view::npos) return Fail("cut short: the line has no end");
    const std::string_view line = text_.substr(at_, stop - at_);
    at_ = stop + kEnd.size();
    fields.clear();
    for (std::size_t start = 0;;) {
      const std::size_t blank = line.find(' ', start);
      // The fields are views into the text and last as long as it does. Two blanks in a row give
      // an empty field, which then fails the count or the field's own check.
      fields.push_back(line.substr(start, blank == std::string_view::npos ? blank : blank - start));
      if (blank == std::string_view::npos) break;
      start = blank + 1;
    }
    if (fields[0] != keyword) {
      std::string expected = "\"";
      expected.append(keyword).append("\" expected");
      return Fail(expected);
    }
    if (fields.size() != count) return Fail("not " + std::to_string(count) + " fields");
    return true;
  }

  // The version line, taken whole.
  bool Version() {
    ++line_;
    // The line end is part of the comparison, so a longer line that merely begins with the version
    // text is refused.
    if (text_.substr(0, kVersionLine.size() + kEnd.size()) !=
        std::string(kVersionLine) + std::string(kEnd))
      return Fail("no checksum file of this version (\"" + std::string(kVersionLine) +
                  "\" expected)");
    at_ = kVersionLine.size() + kEnd.size();
    return true;
  }

  // A decimal number of 0 to `most`, without a sign or leading zeros.
  bool Number(std::string_view field, int64_t least, int64_t most, int64_t& value) {
    if (failed()) return false;
    // 19 digits reach at most 9999999999999999999, which is below 2^64, so n cannot wrap in the
    // loop.
    if (field.empty() || field.size() > 19 || (field.size() > 1 && field[0] == '0'))
      return Fail("a number expected");
    uint64_t n = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return Fail("a number expected");
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    // The upper limit is tested first, unsigned; the casts to int64_t after it are then exact. On
    // a fault value keeps what it had.
    if (n > static_cast<uint64_t>(most) || static_cast<int64_t>(n) < least)
      return Fail("the number " + std::string(field) + " is out of range");
    value = static_cast<int64_t>(n);
    return true;
  }

  bool HashField(std::string_view field, Hash& hash) {
    if (failed()) return false;
    if (field.size() != 32) return Fail("a hash of 32 hex digits expected");
    // Digits 2i and 2i + 1 make byte i, high half first: "3a" is 3 * 16 + 10 = 58.
    for (std::size_t i = 0; i < 16; ++i) {
      int digits[2];
      for (int k = 0; k < 2; ++k) {
        const char c = field[2 * i + static_cast<std::size_t>(k)];
        digits[k] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digits[k] < 0) return Fail("a hash of 32 lower-case hex digits expected");
      }
      hash.bytes[i] = static_cast<uint8_t>(digits[0] * 16 + digits[1]);
    }
    return true;
  }

  // An escaped field of `least` to `most` bytes, in the one form Escaped gives.
  bool Bytes(std::string_view field, std::size_t least, std::size_t most, std::string& bytes) {
    if (failed()) return false;
    bytes.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
      const auto b = static_cast<uint8_t>(field[i]);
      if (b != '%') {
        if (!Plain(b)) return Fail("a byte that must be written as %XX");
        bytes += field[i];
        continue;
      }
      // Both digits must lie inside the field: in "A%4" the "%" is at 1, and 1 + 2 reaches the
      // size of 3, so it is refused.
      if (i + 2 >= field.size()) return Fail("a % without two hex digits");
      const int high = HexDigit(field[i + 1]), low = HexDigit(field[i + 2]);
      if (high < 0 || low < 0) return Fail("a % without two upper-case hex digits");
      const auto decoded = static_cast<uint8_t>(high * 16 + low);
      // "%41" for "A" is refused, so a name has just one spelling; "%20" decodes to 32, which is
      // not plain, and passes.
      if (Plain(decoded)) return Fail("a plain byte written as %XX");
      bytes += static_cast<char>(decoded);
      i += 2;
    }
    // The limits count decoded bytes: a name of 12 may take up to 36 characters in the file.
    if (bytes.size() < least || bytes.size() > most)
      return Fail("a name or text of " + std::to_string(bytes.size()) + " bytes");
    return true;
  }

  bool Fail(const std::string& why) {
    // Later faults are mostly results of the first, so only that one is kept, with the number of
    // the line being read. The false result lets a check end with "return Fail(...)".
    if (problem.empty()) problem = "line " + std::to_string(line_) + ": " + why;
    return false;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 0;
};

}  // namespace

std::optional<Sums> Parse(std::string_view text, std::string& problem) {
  problem.clear();
  if (text.size() > kMaxFileSize) {
    problem = "longer than " + std::to_string(kMaxFileSize) + " bytes";
    return std::nullopt;
  }
  Sums sums;
  Reader in(text);
  std::vector<std::string_view> f;
  in.Version();
  // Fields are touched only after Next returns true, which guarantees their number. What Bytes
  // returns can be ignored, as the Reader keeps the fault.
  if (in.Next("descriptor", 2, f)) in.Bytes(f[1], 0, 255, sums.descriptor);
  if (in.Next("archive", 3, f)) {
    in.Number(f[1], archive::kDescriptorSize, archive::kMaxSize, sums.archive_size);
    in.HashField(f[2], sums.archive);
  }
  int64_t count = 0;
  // Each member takes a line of at least 40 bytes, so no count beyond the file is believed.
  if (in.Next("members", 2, f)) in.Number(f[1], 0, static_cast<int64_t>(text.size() / 40), count);
  for (int64_t i = 0; i < count && !in.failed(); ++i) {
    Member m;
    if (!in.Next("member", 4, f)) break;
    in.Bytes(f[1], 1, archive::kMaxName, m.name);
    in.Number(f[2], 0, INT64_MAX, m.plain_size);
    in.HashField(f[3], m.plain);
    sums.members.push_back(std::move(m));
  }
  // If this fails, count may still hold the number of members; the failed() test in the loop below
  // keeps it from being used for parts.
  if (in.Next("parts", 2, f)) in.Number(f[1], 0, static_cast<int64_t>(kMaxParts), count);
  int64_t total = 0;
  for (int64_t i = 0; i < count && !in.failed(); ++i) {
    Part p;
    if (!in.Next("part", 4, f)) break;
    in.Bytes(f[1], 1, archive::kMaxName, p.name);
    in.Number(f[2], 1, archive::kMaxSize, p.size);
    in.HashField(f[3], p.hash);
    // At most 999 parts of up to 2147483647 bytes each, far inside 64 bits.
    total += p.size;
    sums.parts.push_back(std::move(p));
  }
  // The parts hold the archive's bytes, the SIZE key inside the first one's descriptor block.
  if (!in.failed() && !sums.parts.empty() && total != sums.archive_size)
    in.Fail("the parts' sizes do not add up to the archive's");
  // Taken before the "end" line is read, since the seal covers the bytes up to that line and not
  // the line itself.
  const std::size_t sealed = in.position();
  Hash seal;
  if (in.Next("end", 2, f) && in.HashField(f[1], seal)) {
    if (!in.AtEnd())
      in.Fail("bytes after the last line");
    else if (!(seal == HashOf(text.data(), sealed)))
      in.Fail("the file's own hash does not match its lines: it was changed or cut");
  }
  // The sums are filled as the reading goes on, so after a fault they are dropped whole and the
  // caller gets only the problem.
  if (in.failed()) {
    problem = in.problem;
    return std::nullopt;
  }
  return sums;
}

// ---- The checks

const Member* FindMember(const Sums& sums, std::string_view name) {
  // Names are compared byte for byte and the first match wins. The pointer leads into sums.members
  // and is good only while that list stays unchanged.
  for (const Member& m : sums.members)
    if (m.name == name) return &m;
  return nullptr;
}

PartCheck CheckPart(const Sums& sums, std::size_t index, int64_t size, const Hash& hash) {
  auto same = [&](const Part& p) { return p.size == size && p.hash == hash; };
  // The part's own place is tried first, so two parts with equal bytes are both sound where they
  // belong. Index counts from 0: the bytes of sums.parts[2] found at index 0 give kOutOfPlace with
  // 2, and so does an index past the list.
  if (index < sums.parts.size() && same(sums.parts[index])) return {PartVerdict::kSound};
  for (std::size_t i = 0; i < sums.parts.size(); ++i)
    if (i != index && same(sums.parts[i])) return {PartVerdict::kOutOfPlace, i};
  if (index >= sums.parts.size()) return {PartVerdict::kNoSuchPart};
  return {PartVerdict::kDiffers};
}

bool PartNameFits(const Sums& sums, std::size_t index, std::string_view name) {
  // Only the given name is turned to upper case, so "tavro12.001" fits a recorded "TAVRO12.001",
  // but a name recorded in lower case fits nothing.
  return index < sums.parts.size() && UpperText(Text(name)).view() == sums.parts[index].name;
}

bool ArchiveSound(const Sums& sums, int64_t size, const Hash& hash) {
  return size == sums.archive_size && hash == sums.archive;
}

bool MemberSound(const Member& member, int64_t plain_size, const Hash& plain) {
  return plain_size == member.plain_size && plain == member.plain;
}

}  // namespace checksum
