#include "common/archive_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "common/archive_format.h"
#include "common/checksum_file.h"
#include "common/exit_codes.h"
#include "common/file_choice.h"
#include "common/json_lines.h"
#include "common/packed_names.h"
#include "compress/lzss_core.h"
#include "platform/dos.h"
#include "platform/fd_io.h"
#include "screen/texthelp.h"

namespace archive_check {
namespace {

// What every descriptor of this application's backups begins with.
constexpr const char* kProgramKey = "PROGRAM=TAVRO.RDB";

// The parts of an archive as one stream of bytes after the descriptor block: each part is
// opened when the one before it runs dry, so that only one is open at a time.
struct Parts {
  std::vector<std::string> given;
  bool find_beside = false;  // one first part given: the others lie beside it
  std::size_t index = 0;     // the part being read (0-based)
  int fd = -1;
  int64_t size_key = -1;  // the SIZE key: bytes after the descriptor; -1 when not known
  int64_t delivered = 0;  // bytes after the descriptor given so far
  std::string missing;    // the part that was looked for beside the first and not found
  std::string failed;     // a part that could not be opened or read, and why
  std::size_t opened = 0;
  // Each part's bytes are hashed as they are read, and the archive's after its descriptor
  // block, for the checksum file.
  struct PartRead {
    std::string name;
    int64_t size;
    checksum::Hash hash;
  };
  std::vector<PartRead> done{};
  checksum::Hasher part_hash;
  checksum::Hasher archive_hash;
  bool past_descriptor = false;

  ~Parts() {
    if (fd >= 0) fdio::Close(fd);
  }

  // The name of part `i` (0-based) beside the first: its three digits replaced.
  std::string Beside(std::size_t i) const {
    const std::string& first = given[0];
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03zu", (i + 1) % 1000);
    return first.substr(0, first.size() - 3) + digits;
  }

  // Opens the next part; false when there is none (or it cannot be opened).
  bool OpenNext() {
    if (!failed.empty()) return false;
    std::string path;
    if (index < given.size()) {
      path = given[index];
    } else if (find_beside && (size_key < 0 || delivered < size_key) && index < 999) {
      path = Beside(index);
      if (!fdio::Exists(path.c_str())) {
        missing = path;
        return false;
      }
    } else {
      return false;
    }
    int error = 0;
    fd = fdio::OpenRead(path.c_str(), error);
    if (fd < 0) {
      failed = path + ": " + std::strerror(error);
      return false;
    }
    ++index;
    ++opened;
    return true;
  }

  uint32_t Read(uint8_t* buffer, uint32_t count) {
    for (;;) {
      if (fd < 0 && !OpenNext()) return 0;
      int error = 0;
      const long got = fdio::ReadSome(fd, buffer, count, error);
      if (got < 0) {
        failed = CurrentName() + ": " + std::strerror(error);
        return 0;
      }
      if (got > 0) {
        delivered += got;
        part_hash.Add(buffer, static_cast<std::size_t>(got));
        if (past_descriptor) archive_hash.Add(buffer, static_cast<std::size_t>(got));
        return static_cast<uint32_t>(got);
      }
      fdio::Close(fd);
      fd = -1;
      done.push_back({CurrentName(), part_hash.count(), part_hash.Value()});
      part_hash.Reset();
    }
  }

  std::string CurrentName() const {
    const std::size_t i = index == 0 ? 0 : index - 1;
    return i < given.size() ? given[i] : Beside(i);
  }
};

uint32_t ReadParts(void* context, uint8_t* buffer, uint32_t count) {
  return static_cast<Parts*>(context)->Read(buffer, count);
}

// One member's bytes: exactly the size its record gives, or fewer when the archive ends.
struct MemberBytes {
  lzss::Source in;
  uint32_t left;
  bool short_read = false;
};

uint32_t ReadMember(void* context, uint8_t* buffer, uint32_t count) {
  auto& m = *static_cast<MemberBytes*>(context);
  if (m.left == 0) return 0;
  const uint32_t got = m.in.read(m.in.context, buffer, count < m.left ? count : m.left);
  if (got == 0) m.short_read = true;
  m.left -= got;
  return got;
}

// A member's expanded bytes, counted and hashed, and given to `also` when there is one (the
// file --extract writes, the data file --diff compares with).
struct Plain {
  int64_t size = 0;
  checksum::Hasher hash;
  lzss::Sink also{nullptr, nullptr};
};

void CountBytes(void* context, const uint8_t* bytes, uint32_t count) {
  auto& plain = *static_cast<Plain*>(context);
  plain.size += count;
  plain.hash.Add(bytes, count);
  if (plain.also.write != nullptr) plain.also.write(plain.also.context, bytes, count);
}

// What a terminal can show of a name or key: printable ASCII, anything else "?".
std::string ForTerminal(std::string_view bytes) {
  return Printable(bytes, Shown::kAscii);
}

// The most packed bytes a stream of this format holds for `plain` bytes: each item of a group
// of eight has a flag bit, a literal takes one byte for one byte and a pair two bytes for at
// least three, so the worst is all literals, nine bytes for every eight and one more for a
// last group begun.
int64_t MostPacked(int64_t plain) {
  return plain + (plain + 7) / 8;
}

// The ratio of packed to plain, or "?" where the two cannot belong together: a stream that
// could not be read to its end, or more packed bytes than the format allows for the plain.
std::string Ratio(int64_t packed, int64_t plain, bool readable = true) {
  if (!readable || packed > MostPacked(plain)) return "     ?";
  if (plain <= 0) return "     -";
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f%%",
                static_cast<double>(packed) / static_cast<double>(plain) * 100.0);
  return text;
}

struct Member {
  std::string name;  // printable
  std::string raw;   // the name field's bytes, for JSON
  bool name_ok;      // a DOS file name
  bool packed_name;  // ... that the member search of the restore finds (*.??_)
  uint8_t attributes;
  uint32_t stamp;
  uint32_t packed;   // the size its record gives
  uint32_t present;  // bytes of it the archive holds
  int64_t plain;
  checksum::Hash plain_hash;
  bool cut_short;            // the archive ends inside its bytes
  bool stream_cut;           // its packed stream ends inside a token
  bool expanded;             // its stream was expanded (plain and plain_hash are known)
  std::string against_sums;  // how it differs from the checksum file ("" when it agrees)
  // Whether its plain size is known: a stream expanded to its end.
  bool Readable() const { return expanded && !cut_short && !stream_cut; }
};

std::string Problem(const Member& m) {
  std::string problem;
  auto add = [&](const std::string& what) { problem += (problem.empty() ? "" : "; ") + what; };
  if (!m.name_ok)
    add("the name is not a DOS file name");
  else if (!m.packed_name)
    add("the name is not a packed file name (*.??_)");
  if (m.cut_short)
    add("cut short: " + std::to_string(m.present) + " of " + std::to_string(m.packed) + " bytes");
  else if (m.stream_cut)
    add("the packed stream ends inside a token");
  if (!m.against_sums.empty()) add(m.against_sums);
  return problem;
}

// A data file of the directory --diff compares with: one the backup would take.
struct DataFile {
  std::string host;  // its name in the host directory
  std::string name;  // its DOS name (upper case)
  int64_t size;
  bool met = false;  // a member of the archive stands for it
};

// One run of an option: where it writes, and what it has found so far.
struct Report {
  const Request& request;
  Mode mode;
  const char* option;  // "--list", "--test", ..., for the messages on `err`
  std::FILE* out;
  std::FILE* err;
  std::vector<std::string> faults{};  // of the archive as a whole
  std::string sums_fault{};           // of the checksum file beside it
  std::string not_archive{};          // why the file is no backup archive at all
  std::string trouble{};              // a host file that could not be opened, read or written
  int members = 0;
  int damaged = 0;     // members with a problem
  int unreadable = 0;  // members whose plain size is not known
  int64_t packed_total = 0, plain_total = 0;
  // The checksum file: its path ("" none found), and what it holds when it could be read.
  std::string sums_path{};
  std::optional<checksum::Sums> sums{};
  std::vector<bool> listed{};  // the checksum file's members met in the archive
  // --extract: the directory written into, the names asked for and which were found, and
  // what became of the members.
  int dir = -1;
  std::vector<std::string> wanted{};  // upper case
  std::vector<bool> found{};
  int extracted = 0, left_alone = 0;
  // --diff: the data files the backup would take, by their packed names, and the counts.
  std::map<std::string, DataFile> data{};
  int same = 0, changed = 0, only_backup = 0, only_data = 0;

  ~Report() {
    if (dir >= 0) fdio::Close(dir);
  }
  // The contents are checked against a checksum file that could be read by --test, and by
  // --extract for each member it writes.
  bool Checks() const { return (mode == Mode::kTest || mode == Mode::kExtract) && sums; }
  bool Json() const { return request.json; }
};

// A line of the text report; nothing with --json, where the objects say it all.
[[gnu::format(printf, 2, 3)]] void Say(const Report& report, const char* format, ...) {
  if (report.Json()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(report.out, format, args);
  va_end(args);
}

// The parts of the archive `paths` names: a first part alone (a name ending in .001) has
// the others beside it.
void SetUpParts(Parts& parts, const std::vector<std::string>& paths) {
  parts.given = paths;
  const std::string& first = paths[0];
  if (paths.size() == 1 && first.size() >= 4 && first.compare(first.size() - 4, 4, ".001") == 0)
    parts.find_beside = true;
}

// Reads the 256-byte descriptor block, which is not counted against SIZE; false when the
// archive is shorter, which makes it no backup archive.
bool ReadDescriptorBlock(Parts& parts, archive::Block& block, Report& report) {
  uint32_t got = 0;
  while (got < archive::kDescriptorSize) {
    const uint32_t n = parts.Read(block + got, archive::kDescriptorSize - got);
    if (n == 0) break;
    got += n;
  }
  parts.delivered -= got;
  if (got == archive::kDescriptorSize) return true;
  report.not_archive =
      "shorter than its 256-byte descriptor block (" + std::to_string(got) + " bytes)";
  return false;
}

// The descriptor's pairs, one a line, and the head of the listing's table.
void PrintDescriptor(const Report& report, const Text& descriptor) {
  Say(report, "Descriptor:\n");
  const std::string_view text = descriptor.view();
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t stop = std::min(text.find(';', start), text.size());
    Say(report, "  %s\n", ForTerminal(text.substr(start, stop - start)).c_str());
    start = stop + 1;
  }
  if (report.mode == Mode::kList)
    Say(report, "%10s %10s %6s  %-19s  %-4s  %s\n", "Packed", "Plain", "Ratio", "Date and time",
        "Attr", "Name");
}

// True for a name the restore's member search finds: an extension of three characters, the
// last one "_". Any other member is never expanded, so its bytes are no packed stream to
// judge.
bool IsPackedName(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot != std::string_view::npos && name.size() - dot == 4 && name.back() == '_';
}

// What a member's record says.
Member MemberOf(const archive::Entry& entry) {
  Member m{};
  m.name = ForTerminal(archive::ShownName(entry));
  const int length = std::min<int>(entry.record.bytes[archive::kNameField], archive::kMaxName);
  m.raw.assign(reinterpret_cast<const char*>(entry.record.bytes + archive::kNameField + 1),
               static_cast<std::size_t>(length));
  m.name_ok = entry.name_ok;
  m.packed_name = entry.name_ok && IsPackedName(entry.name.view());
  m.attributes = entry.record.attributes();
  m.stamp = entry.record.time();
  m.packed = entry.size;
  return m;
}

// The rest of a member's bytes read past; the member learns how many the archive holds.
void ReadPast(MemberBytes& bytes, Member& m, const archive::Entry& entry) {
  static uint8_t rest[4096];
  while (bytes.left > 0 && ReadMember(&bytes, rest, sizeof rest) > 0) {
  }
  m.present = entry.size - bytes.left;
  m.cut_short = bytes.left > 0;
}

// Reads a member's bytes from `source` and expands them, counting and hashing what comes
// and giving it to `also` as well when that is set; a member with a bad name is only read
// past.
void ExpandMember(const lzss::Source& source, const archive::Entry& entry, Member& m,
                  lzss::Sink also = {nullptr, nullptr}) {
  MemberBytes bytes{source, entry.size};
  Plain plain;
  plain.also = also;
  bool stream_cut = false;
  if (m.packed_name) {
    lzss::Expand({ReadMember, &bytes}, {CountBytes, &plain}, &stream_cut);
    m.expanded = true;
  }
  // The expander stops at the end of the stream; what it left unread still belongs here.
  ReadPast(bytes, m, entry);
  m.stream_cut = stream_cut;
  m.plain = plain.size;
  m.plain_hash = plain.hash.Value();
}

// A member's bytes read past, not expanded.
void SkipMember(const lzss::Source& source, const archive::Entry& entry, Member& m) {
  MemberBytes bytes{source, entry.size};
  ReadPast(bytes, m, entry);
}

// The plain name a member is restored under: its packed extension looked up in the restore
// run's table; empty for a member the restore would not expand.
std::string PlainNameOf(const Member& m) {
  if (!m.packed_name) return "";
  const Text name(m.raw);
  const ExtensionRow* row = FindExtension(kRestoreRunTable, UpperText(ExtensionOf(name)).view());
  if (row == nullptr) return "";
  const std::string_view base = name.view().substr(0, name.view().rfind('.'));
  return UpperText(Text(base)).str() + std::string(row->plain);
}

// The checksum file's entry for a member: the entry of its place, or else the one of its
// name; null when it has none.
const checksum::Member* SumsEntry(Report& report, const archive::Entry& entry) {
  const checksum::Sums& sums = *report.sums;
  const auto place = static_cast<std::size_t>(report.members - 1);
  const checksum::Member* expected = nullptr;
  if (entry.name_ok) {
    if (place < sums.members.size() && sums.members[place].name == entry.name.view())
      expected = &sums.members[place];
    else
      expected = checksum::FindMember(sums, entry.name.view());
  }
  if (expected != nullptr)
    report.listed[static_cast<std::size_t>(expected - sums.members.data())] = true;
  return expected;
}

// The member against the checksum file.
void CheckAgainstSums(Report& report, const archive::Entry& entry, Member& m) {
  if (!m.packed_name) return;  // its name says all
  const checksum::Member* expected = SumsEntry(report, entry);
  if (expected == nullptr) {
    m.against_sums = "not in the checksum file";
    return;
  }
  if (!checksum::MemberSound(*expected, m.plain, m.plain_hash))
    m.against_sums = "its contents differ from the checksum file (" + std::to_string(m.plain) +
                     " bytes expanded, " + std::to_string(expected->plain_size) + " expected)";
}

// The fields every member object of --json has.
json::Line MemberJson(const Member& m) {
  json::Line line;
  line.Str("member", m.raw);
  const std::string plain = PlainNameOf(m);
  if (plain.empty())
    line.Null("name");
  else
    line.Str("name", plain);
  return line;
}

// ---- --list and --test

// A member's line: a row of the listing's table, or its verdict in the test.
void PrintMember(const Report& report, const Member& m, const std::string& problem) {
  const bool readable = m.Readable();
  if (report.Json()) {
    json::Line line = MemberJson(m);
    if (report.mode == Mode::kList) {
      line.Num("packed", m.packed);
      if (readable)
        line.Num("plain", m.plain);
      else
        line.Null("plain");
      const std::string stamp = StampText(m.stamp);
      if (stamp == kUnreadableStamp)
        line.Null("time");
      else
        line.Str("time", stamp);
      line.Str("attributes", AttributeText(m.attributes));
    }
    line.Str("state", problem.empty() ? "sound" : "damaged");
    if (!problem.empty()) line.Str("problem", problem);
    line.Print(report.out);
    return;
  }
  if (report.mode == Mode::kList) {
    Say(report, "%10u %10s %6s  %-19s  %-4s  %s%s\n", m.packed,
        readable ? std::to_string(m.plain).c_str() : "?",
        Ratio(m.packed, m.plain, readable).c_str(), StampText(m.stamp).c_str(),
        AttributeText(m.attributes).c_str(), m.name.c_str(),
        problem.empty() ? "" : ("  (damaged: " + problem + ")").c_str());
  } else {
    Say(report, "  %-12s  %s\n", m.name.c_str(),
        problem.empty() ? "sound" : ("damaged: " + problem).c_str());
  }
}

void ListOrTest(const lzss::Source& source, const archive::Entry& entry, Member& m,
                Report& report) {
  ExpandMember(source, entry, m);
  if (report.Checks()) CheckAgainstSums(report, entry, m);
  report.packed_total += m.present;
  report.plain_total += m.plain;
  if (!m.Readable()) ++report.unreadable;
  const std::string problem = Problem(m);
  if (!problem.empty()) ++report.damaged;
  PrintMember(report, m, problem);
}

// ---- --extract

// Where the expanded bytes go: the file being written aside, and the first write error.
struct Aside {
  int fd;
  int error = 0;
};

void WriteAside(void* context, const uint8_t* bytes, uint32_t count) {
  auto& aside = *static_cast<Aside*>(context);
  if (aside.error == 0 && !fdio::WriteAll(aside.fd, bytes, count))
    aside.error = errno ? errno : EIO;
}

// Whether a member is among those asked for (all when none were named); marks the name.
bool Wanted(Report& report, const Member& m, const std::string& plain) {
  if (report.wanted.empty()) return true;
  bool wanted = false;
  const std::string member = UpperText(Text(m.raw)).str();
  for (std::size_t i = 0; i < report.wanted.size(); ++i) {
    if (report.wanted[i] == plain || report.wanted[i] == member) {
      report.found[i] = true;
      wanted = true;
    }
  }
  return wanted;
}

// A name for the file written aside: a leading dot, which no member name has, so that it
// meets no file the run writes; O_EXCL sees to the rest.
int CreateAside(int dir, const std::string& plain, std::string& temporary, int& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = "." + plain + "." + std::to_string(attempt) + ".part";
    const int fd = fdio::CreateNew(dir, temporary.c_str(), error);
    if (fd >= 0 || error != EEXIST) return fd;
  }
  return -1;
}

void PrintExtracted(Report& report, const Member& m, const std::string& plain, const char* state,
                    const std::string& why) {
  if (report.Json()) {
    json::Line line = MemberJson(m);
    line.Str("state", state);
    if (!why.empty()) line.Str("problem", why);
    line.Print(report.out);
    return;
  }
  const std::string shown = plain.empty() ? m.name : ForTerminal(plain);
  Say(report, "  %-12s  %s%s%s\n", shown.c_str(), state, why.empty() ? "" : ": ", why.c_str());
}

void Extract(const lzss::Source& source, const archive::Entry& entry, Member& m, Report& report) {
  const std::string plain = PlainNameOf(m);
  if (!Wanted(report, m, plain)) {
    SkipMember(source, entry, m);
    return;
  }
  if (!m.packed_name) {
    SkipMember(source, entry, m);
    ++report.damaged;
    PrintExtracted(report, m, plain, "damaged", Problem(m));
    return;
  }
  // The one name written is the plain name of a packed 8.3 name: no drive, no directory
  // part, no "..", nothing starting with a dot (the files written aside start with one).
  if (!plain.empty() && !dos::IsFileName(plain)) {
    SkipMember(source, entry, m);
    ++report.damaged;
    PrintExtracted(report, m, plain, "damaged", "its plain name is not a DOS file name");
    return;
  }
  if (plain.empty()) {
    SkipMember(source, entry, m);
    ++report.left_alone;
    PrintExtracted(report, m, plain, "left alone",
                   "no plain name for its extension (the restore does not expand it)");
    return;
  }
  if (!report.request.replace && fdio::HasEntry(report.dir, plain.c_str())) {
    SkipMember(source, entry, m);
    ++report.left_alone;
    PrintExtracted(report, m, plain, "left alone", "a file of that name is there (--replace)");
    return;
  }
  std::string temporary;
  int error = 0;
  Aside aside{CreateAside(report.dir, plain, temporary, error)};
  if (aside.fd < 0) {
    SkipMember(source, entry, m);
    report.trouble = plain + ": " + std::strerror(error);
    PrintExtracted(report, m, plain, "not written", std::strerror(error));
    return;
  }
  ExpandMember(source, entry, m, {WriteAside, &aside});
  if (report.sums) CheckAgainstSums(report, entry, m);
  const std::string problem = Problem(m);
  if (problem.empty() && aside.error == 0 &&
      !fdio::SetDosStampAndAttributes(aside.fd, StampText(m.stamp) != kUnreadableStamp, m.stamp,
                                      m.attributes, error))
    aside.error = error;
  if (problem.empty() && aside.error == 0 && !fdio::SyncData(aside.fd, error)) aside.error = error;
  fdio::Close(aside.fd);
  if (!problem.empty() || aside.error != 0) {
    fdio::RemoveInside(report.dir, temporary.c_str());
    if (!problem.empty()) {
      ++report.damaged;
      PrintExtracted(report, m, plain, "damaged", problem);
    } else {
      report.trouble = plain + ": " + std::strerror(aside.error);
      PrintExtracted(report, m, plain, "not written", std::strerror(aside.error));
    }
    return;
  }
  if (!fdio::RenameInside(report.dir, temporary.c_str(), plain.c_str(), report.request.replace,
                          error)) {
    fdio::RemoveInside(report.dir, temporary.c_str());
    if (error == EEXIST) {
      ++report.left_alone;
      PrintExtracted(report, m, plain, "left alone", "a file of that name is there (--replace)");
    } else {
      report.trouble = plain + ": " + std::strerror(error);
      PrintExtracted(report, m, plain, "not written", std::strerror(error));
    }
    return;
  }
  ++report.extracted;
  PrintExtracted(report, m, plain, "extracted", "");
}

// ---- --diff

// The data files of the directory that a backup of the descriptor's type would take, by
// packed name. Of names that share one packed name the backup keeps the first in the order
// its search meets them, the DOS names in byte order, and so does this.
void ReadDataDirectory(Report& report, const Text& descriptor) {
  const std::optional<Text> type = archive::ValueByKey(descriptor, "TYPEZAL");
  const bool all_files = type && IsAllFilesType(type->view());
  std::vector<fdio::FileEntry> files;
  int error = 0;
  if (!fdio::ListFiles(report.request.data_dir.c_str(), files, error)) {
    report.trouble = report.request.data_dir + ": " + std::strerror(error);
    return;
  }
  std::vector<DataFile> chosen;
  for (const fdio::FileEntry& f : files) {
    const Text upper = UpperText(Text(f.name));
    if (f.name.size() > 12 || !dos::IsFileName(upper.view()) || !BecomesMember(upper, all_files))
      continue;
    chosen.push_back({f.name, upper.str(), f.size});
  }
  std::sort(chosen.begin(), chosen.end(),
            [](const DataFile& a, const DataFile& b) { return a.name < b.name; });
  for (DataFile& f : chosen) report.data.emplace(PackedName(Text(f.name)).str(), std::move(f));
}

// A data file's bytes against the expanded bytes of a member, block by block.
struct Comparison {
  int fd;
  bool differs = false;
  int error = 0;
  uint8_t block[32768] = {};
};

void CompareBlock(void* context, const uint8_t* bytes, uint32_t count) {
  auto& c = *static_cast<Comparison*>(context);
  while (count > 0 && !c.differs && c.error == 0) {
    const uint32_t want = std::min<uint32_t>(count, sizeof c.block);
    uint32_t got = 0;
    while (got < want) {
      const long n = fdio::ReadSome(c.fd, c.block + got, want - got, c.error);
      if (n <= 0) break;
      got += static_cast<uint32_t>(n);
    }
    if (got < want || std::memcmp(c.block, bytes, want) != 0) c.differs = true;
    bytes += want;
    count -= want;
  }
}

// Hashes a data file, or compares it with the member as it expands; the verdict in `state`.
bool SameContents(Report& report, const lzss::Source& source, const archive::Entry& entry,
                  Member& m, const DataFile& file, const char*& change) {
  const std::string path = report.request.data_dir + "/" + file.host;
  int error = 0;
  const int fd = fdio::OpenRead(path.c_str(), error);
  if (fd < 0) {
    SkipMember(source, entry, m);
    report.trouble = path + ": " + std::strerror(error);
    return false;
  }
  const checksum::Member* expected = report.sums ? SumsEntry(report, entry) : nullptr;
  bool same = false;
  if (expected != nullptr) {
    SkipMember(source, entry, m);
    m.plain = expected->plain_size;
    checksum::Hasher hash;
    static uint8_t block[32768];
    for (;;) {
      const long n = fdio::ReadSome(fd, block, sizeof block, error);
      if (n < 0) report.trouble = path + ": " + std::strerror(error);
      if (n <= 0) break;
      hash.Add(block, static_cast<std::size_t>(n));
    }
    same = checksum::MemberSound(*expected, hash.count(), hash.Value());
  } else {
    Comparison c{fd};
    ExpandMember(source, entry, m, {CompareBlock, &c});
    uint8_t more;
    if (!c.differs && c.error == 0 && fdio::ReadSome(fd, &more, 1, c.error) > 0) c.differs = true;
    if (c.error != 0) report.trouble = path + ": " + std::strerror(c.error);
    same = !c.differs;
  }
  fdio::Close(fd);
  change = m.plain != file.size ? "size" : "contents";
  return same;
}

void PrintDiff(const Report& report, const std::string& raw, const std::string& name,
               const char* state, std::optional<int64_t> backup, std::optional<int64_t> data,
               const char* change = nullptr) {
  if (report.Json()) {
    json::Line line;
    if (raw.empty())
      line.Null("member");
    else
      line.Str("member", raw);
    line.Str("name", name).Str("state", state);
    if (change != nullptr) line.Str("change", change);
    if (backup)
      line.Num("backup_size", *backup);
    else
      line.Null("backup_size");
    if (data)
      line.Num("data_size", *data);
    else
      line.Null("data_size");
    line.Print(report.out);
    return;
  }
  std::string what = state;
  if (change != nullptr) what += std::string(" (") + change + ")";
  Say(report, "  %-28s %s\n", what.c_str(), ForTerminal(name).c_str());
}

// A member --diff cannot compare: counted and said, as the text or a JSON line.
void DiffDamaged(const Member& m, Report& report) {
  ++report.damaged;
  const std::string problem = Problem(m);
  if (report.Json())
    MemberJson(m).Str("state", "damaged").Str("problem", problem).Print(report.out);
  else
    Say(report, "  %-28s %s: %s\n", "damaged", m.name.c_str(), problem.c_str());
}

void Diff(const lzss::Source& source, const archive::Entry& entry, Member& m, Report& report) {
  if (!m.packed_name) {
    SkipMember(source, entry, m);
    DiffDamaged(m, report);
    return;
  }
  const std::string plain = PlainNameOf(m);
  const std::string shown = plain.empty() ? m.raw : plain;
  const auto file = report.data.find(UpperText(Text(m.raw)).str());
  if (file == report.data.end()) {
    // Its plain size is known without expanding only from the checksum file.
    const checksum::Member* expected = report.sums ? SumsEntry(report, entry) : nullptr;
    SkipMember(source, entry, m);
    ++report.only_backup;
    PrintDiff(report, m.raw, shown, "only in the backup",
              expected ? std::optional<int64_t>(expected->plain_size) : std::nullopt, std::nullopt);
    return;
  }
  file->second.met = true;
  const char* change = nullptr;
  const bool same = SameContents(report, source, entry, m, file->second, change);
  if (m.expanded && !m.Readable()) {
    DiffDamaged(m, report);
    return;
  }
  if (same) {
    ++report.same;
    PrintDiff(report, m.raw, file->second.name, "same", m.plain, file->second.size);
  } else {
    ++report.changed;
    PrintDiff(report, m.raw, file->second.name, "changed", m.plain, file->second.size, change);
  }
}

// The data files no member stands for.
void DiffDataOnly(Report& report) {
  for (const auto& [packed, file] : report.data) {
    if (file.met) continue;
    ++report.only_data;
    PrintDiff(report, "", file.name, "only in the data directory", std::nullopt, file.size);
  }
}

// ---- Every option

// Every member in turn, up to the end of the archive or the place where it is cut off.
void ExamineMembers(const lzss::Source& source, Report& report) {
  for (;;) {
    archive::Entry entry;
    const archive::Next next = archive::ReadEntry(source, entry);
    if (next == archive::Next::kEnd) return;
    if (next == archive::Next::kTruncated) {
      report.faults.push_back("it ends inside the record of member " +
                              std::to_string(report.members + 1));
      return;
    }
    ++report.members;
    Member m = MemberOf(entry);
    switch (report.mode) {
      case Mode::kList:
      case Mode::kTest:
        ListOrTest(source, entry, m, report);
        break;
      case Mode::kExtract:
        Extract(source, entry, m, report);
        break;
      case Mode::kDiff:
        Diff(source, entry, m, report);
        break;
    }
    if (m.cut_short) {
      report.faults.push_back("it ends inside the bytes of member " +
                              std::to_string(report.members));
      return;
    }
  }
}

// The parts hold as many bytes after the descriptor as its SIZE key says, when it has one.
void CheckSizeKey(const Parts& parts, Report& report) {
  if (!parts.failed.empty() || parts.size_key < 0 || parts.delivered == parts.size_key) return;
  if (!parts.missing.empty())
    report.faults.push_back("part " + ForTerminal(parts.missing) + " is missing");
  report.faults.push_back("its parts hold " + std::to_string(parts.delivered) +
                          " bytes after the descriptor, its SIZE key says " +
                          std::to_string(parts.size_key));
}

void PrintTotals(const Report& report, const Parts& parts) {
  if (report.mode != Mode::kList) return;
  Say(report, "%10lld %10lld %6s  %d member%s in %zu part%s\n",
      static_cast<long long>(report.packed_total), static_cast<long long>(report.plain_total),
      Ratio(report.packed_total, report.plain_total, report.unreadable == 0).c_str(),
      report.members, report.members == 1 ? "" : "s", parts.opened, parts.opened == 1 ? "" : "s");
}

std::string Plural(int count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The exit code of what was found.
int CodeOf(const Report& report, bool damage) {
  if (!report.trouble.empty()) return exits::kCannotOpen;
  if (!report.not_archive.empty() || damage) return exits::kArchiveDamaged;
  switch (report.mode) {
    case Mode::kExtract:
      if (std::find(report.found.begin(), report.found.end(), false) != report.found.end())
        return exits::kNameNotInArchive;
      if (report.left_alone > 0) return exits::kFilesLeftAlone;
      return exits::kOk;
    case Mode::kDiff:
      return report.changed + report.only_backup + report.only_data > 0 ? exits::kDiffers
                                                                        : exits::kOk;
    default:
      return exits::kOk;
  }
}

// The text report's last lines.
void SayVerdict(const Report& report, bool damage) {
  const int members = report.members;
  if (!report.not_archive.empty()) {
    Say(report, "Not a backup archive: %s.\n", report.not_archive.c_str());
    return;
  }
  for (const std::string& fault : report.faults) Say(report, "Damaged: %s\n", fault.c_str());
  if (!report.sums_fault.empty()) Say(report, "Damaged: %s\n", report.sums_fault.c_str());
  if (report.mode == Mode::kExtract) {
    Say(report, "%s extracted to %s", Plural(report.extracted, "file").c_str(),
        ForTerminal(report.request.to).c_str());
    if (report.left_alone > 0) Say(report, ", %d left alone", report.left_alone);
    if (report.damaged > 0) Say(report, ", %d damaged and not written", report.damaged);
    Say(report, ".\n");
    for (std::size_t i = 0; i < report.wanted.size(); ++i)
      if (!report.found[i])
        Say(report, "Not in the archive: %s\n", ForTerminal(report.wanted[i]).c_str());
    if (!report.sums)
      Say(report, "No checksum file: each member's packed stream was checked, not its contents.\n");
    return;
  }
  if (report.mode == Mode::kDiff) {
    Say(report, "%s: %d same, %d changed, %d only in the backup, %d only in the data directory.\n",
        Plural(report.same + report.changed + report.only_backup + report.only_data, "file")
            .c_str(),
        report.same, report.changed, report.only_backup, report.only_data);
    Say(report, report.sums ? "Compared by the checksum file's hashes.\n"
                            : "Compared by expanding each member.\n");
    return;
  }
  if (report.faults.empty() && report.damaged == 0 && !report.sums_fault.empty()) {
    Say(report,
        "No damage found in the structure of %s; the checksum file is damaged, so the contents "
        "were not checked.\n",
        Plural(members, "member").c_str());
    return;
  }
  if (!damage) {
    if (report.mode != Mode::kTest) return;
    Say(report, "No damage found in %s.\n", Plural(members, "member").c_str());
    Say(report, "%s",
        report.sums ? "Every member's contents, every part and the archive as a "
                      "whole agree with the checksum file.\n"
                    : "No checksum file: only the structure was checked, not the "
                      "contents.\n");
    return;
  }
  Say(report, "The archive is damaged: %d of %s damaged%s.\n", report.damaged,
      Plural(members, "member").c_str(), report.faults.empty() ? "" : ", and the archive itself");
}

const char* CommandName(Mode mode) {
  switch (mode) {
    case Mode::kList:
      return "list";
    case Mode::kTest:
      return "test";
    case Mode::kExtract:
      return "extract";
    case Mode::kDiff:
      return "diff";
  }
  return "";
}

// The verdict and the exit code: a file that could not be opened, read or written, the
// archive's faults, or how many members are damaged; then what the option found.
int Finish(Report& report, const Parts& parts) {
  if (report.trouble.empty() && !parts.failed.empty()) report.trouble = parts.failed;
  const bool damage = !report.faults.empty() || report.damaged > 0 || !report.sums_fault.empty();
  const int code = CodeOf(report, damage);
  if (!report.trouble.empty())
    std::fprintf(report.err, "%s: %s\n", report.option, ForTerminal(report.trouble).c_str());
  else
    SayVerdict(report, damage);
  if (!report.Json()) return code;
  json::Line summary;
  summary.Str("summary", CommandName(report.mode));
  summary.Str("archive", report.request.paths.empty() ? "" : report.request.paths[0]);
  if (report.sums_path.empty())
    summary.Null("checksum_file");
  else
    summary.Str("checksum_file", report.sums_path);
  summary.Num("members", report.members).Num("damaged", report.damaged);
  std::vector<std::string> faults = report.faults;
  if (!report.not_archive.empty())
    faults.insert(faults.begin(), "not a backup archive: " + report.not_archive);
  if (!report.sums_fault.empty()) faults.push_back(report.sums_fault);
  summary.Strings("faults", faults);
  if (report.mode == Mode::kList)
    summary.Num("packed", report.packed_total).Num("parts", static_cast<int64_t>(parts.opened));
  if (report.mode == Mode::kExtract) {
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < report.wanted.size(); ++i)
      if (!report.found[i]) missing.push_back(report.wanted[i]);
    summary.Num("extracted", report.extracted).Num("left_alone", report.left_alone);
    summary.Strings("not_in_archive", missing);
  }
  if (report.mode == Mode::kDiff)
    summary.Num("same", report.same)
        .Num("changed", report.changed)
        .Num("only_in_backup", report.only_backup)
        .Num("only_in_data", report.only_data);
  if (!report.trouble.empty()) summary.Str("error", report.trouble);
  summary.Num("code", code);
  summary.Print(report.out);
  return code;
}

// The file name of a host path, without its directory.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithSum(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return end == ".SUM";
}

// The checksum file beside `path`: its name with the extension replaced by SUM (in either
// case, or the whole name in upper case as the backup tool makes it), when there is one.
std::string SumsBeside(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < from) dot = path.size();
  const std::string stem = path.substr(0, dot);
  std::string upper = stem;
  for (std::size_t i = from; i < upper.size(); ++i)
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  for (const std::string& candidate : {stem + ".SUM", stem + ".sum", upper + ".SUM"})
    if (fdio::Exists(candidate.c_str())) return candidate;
  return "";
}

// Takes a checksum file named among the paths out of them; else looks beside the last part
// and beside the first. Reads it; a file that cannot be read or is not a whole checksum file
// is a fault of the test.
void FindSums(std::vector<std::string>& paths, Report& report) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (EndsWithSum(paths[i]) && paths.size() > 1) {
      report.sums_path = paths[i];
      paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (report.sums_path.empty()) report.sums_path = SumsBeside(paths.back());
  if (report.sums_path.empty()) report.sums_path = SumsBeside(paths.front());
  if (report.sums_path.empty()) return;
  std::string problem;
  int error = 0;
  const int fd = fdio::OpenRead(report.sums_path.c_str(), error);
  std::string text;
  if (fd < 0) {
    problem = std::strerror(error);
  } else {
    static uint8_t buffer[65536];
    for (;;) {
      const long got = fdio::ReadSome(fd, buffer, sizeof buffer, error);
      if (got < 0) problem = std::strerror(error);
      if (got <= 0) break;
      text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
      if (text.size() > checksum::kMaxFileSize) break;
    }
    fdio::Close(fd);
  }
  if (problem.empty()) report.sums = checksum::Parse(text, problem);
  if (!report.sums) {
    if (report.mode == Mode::kTest || report.mode == Mode::kExtract)
      report.sums_fault = ("the checksum file " + ForTerminal(report.sums_path) + " is damaged (" +
                           ForTerminal(problem) + "): only the structure " + "was checked");
    Say(report, "Checksum file: %s (damaged: %s)\n", ForTerminal(report.sums_path).c_str(),
        ForTerminal(problem).c_str());
    return;
  }
  report.listed.assign(report.sums->members.size(), false);
  Say(report, "Checksum file: %s\n", ForTerminal(report.sums_path).c_str());
}

// The descriptor block the whole archive begins with: the archive's own, or, on a first
// part whose text is the checksum file's with its SIZE key, the checksum file's. False when
// the descriptor is neither the one the checksum file gives nor that one with the key.
bool ArchiveBlock(const Report& report, const archive::Block& block, archive::Block& whole) {
  std::memcpy(whole, block, sizeof whole);
  const Text text = archive::DescriptorOf(block);
  const Text own = Text(report.sums->descriptor);
  if (text == own) return true;
  if (text != archive::WithSizeKey(own, report.sums->archive_size - archive::kDescriptorSize))
    return false;
  archive::FillDescriptor(whole, own);
  return true;
}

// Every part read against the checksum file's parts, and the archive as a whole.
void CheckPartsAndArchive(const Parts& parts, Report& report, bool descriptor_ok) {
  const checksum::Sums& sums = *report.sums;
  const std::size_t faults_before = report.faults.size();
  if (!descriptor_ok)
    report.faults.push_back(
        "its descriptor differs from the checksum file's: the descriptor is damaged, or the "
        "checksum file is of another backup");
  if (!sums.parts.empty() || parts.done.size() > 1) {
    for (std::size_t i = 0; i < parts.done.size(); ++i) {
      const Parts::PartRead& part = parts.done[i];
      const std::string name = ForTerminal(part.name);
      const checksum::PartCheck check = checksum::CheckPart(sums, i, part.size, part.hash);
      const std::string place = "part " + std::to_string(i + 1);
      switch (check.verdict) {
        case checksum::PartVerdict::kSound:
          break;
        case checksum::PartVerdict::kOutOfPlace:
          report.faults.push_back(name + " given as " + place + " is part " +
                                  std::to_string(check.other + 1) + " of the backup (" +
                                  ForTerminal(sums.parts[check.other].name) +
                                  "): the parts are out of order");
          break;
        case checksum::PartVerdict::kDiffers:
          report.faults.push_back(
              name + " differs from " + place + " of the backup (" +
              ForTerminal(sums.parts[i].name) +
              (checksum::PartNameFits(sums, i, BaseName(part.name)) ? "" : ", by name too") +
              "): damaged, or a part of another backup");
          break;
        case checksum::PartVerdict::kNoSuchPart:
          report.faults.push_back(name + " is no part of the backup, which has " +
                                  std::to_string(sums.parts.size()) + " parts");
          break;
      }
    }
    for (std::size_t i = parts.done.size(); i < sums.parts.size(); ++i)
      report.faults.push_back("part " + std::to_string(i + 1) + " (" +
                              ForTerminal(sums.parts[i].name) + ") was not read");
  }
  for (std::size_t i = 0; i < sums.members.size(); ++i)
    if (!report.listed[i])
      report.faults.push_back("member " + ForTerminal(sums.members[i].name) +
                              " of the checksum file is not in the archive");
  const int64_t size = archive::kDescriptorSize + parts.delivered;
  if (!checksum::ArchiveSound(sums, size, parts.archive_hash.Value())) {
    const bool located = report.damaged > 0 || report.faults.size() > faults_before;
    report.faults.push_back("the archive as a whole (" + std::to_string(size) +
                            " bytes) differs from the checksum file's (" +
                            std::to_string(sums.archive_size) + " bytes)" +
                            (located ? "" : ": a record or a packed stream was changed"));
  }
}

// Opens the directory --extract writes into, and takes the names it is to write.
bool SetUpExtract(Report& report) {
  int error = 0;
  report.dir = fdio::OpenDirectory(report.request.to.c_str(), error);
  if (report.dir < 0) {
    report.trouble =
        report.request.to + ": " +
        (error == ELOOP || error == ENOTDIR ? "not a directory (a link is not followed)"
                                            : std::strerror(error));
    return false;
  }
  for (const std::string& name : report.request.names)
    report.wanted.push_back(UpperText(Text(name)).str());
  report.found.assign(report.wanted.size(), false);
  return true;
}

}  // namespace

std::string StampText(uint32_t stamp) {
  const uint32_t time = stamp & 0xFFFF, date = stamp >> 16;
  const uint32_t year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  const uint32_t hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  static constexpr uint32_t kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
    return kUnreadableStamp;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute,
                second);
  return text;
}

std::string AttributeText(uint8_t attributes) {
  std::string text = "----";
  if (attributes & 0x01) text[0] = 'R';
  if (attributes & 0x02) text[1] = 'H';
  if (attributes & 0x04) text[2] = 'S';
  if (attributes & 0x20) text[3] = 'A';
  return text;
}

std::optional<Request> ParseRequest(std::string_view option, const std::vector<std::string>& args,
                                    std::string& problem) {
  Request r;
  if (option == "--list")
    r.mode = Mode::kList;
  else if (option == "--test")
    r.mode = Mode::kTest;
  else if (option == "--extract")
    r.mode = Mode::kExtract;
  else if (option == "--diff")
    r.mode = Mode::kDiff;
  else
    return std::nullopt;
  std::vector<std::string> rest;
  bool to_seen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      r.json = true;
    } else if (a == "--replace" && r.mode == Mode::kExtract) {
      r.replace = true;
    } else if (a == "--to" && r.mode == Mode::kExtract && !to_seen) {
      to_seen = true;
      if (i + 1 < args.size()) r.to = args[++i];
    } else if (to_seen) {
      r.names.push_back(a);
    } else {
      rest.push_back(a);
    }
  }
  if (r.mode == Mode::kDiff && !rest.empty()) {
    r.data_dir = rest.back();
    rest.pop_back();
  }
  r.paths = rest;
  if (r.paths.empty())
    problem = r.mode == Mode::kDiff
                  ? "name the archive (or the parts of a spread backup, in order), then the data "
                    "directory"
                  : "name the archive (or the parts of a spread backup, in order)";
  else if (r.mode == Mode::kExtract && r.to.empty())
    problem = "name the directory to write into: --to DIR";
  return r;
}

int UsageCode(Mode mode) {
  return mode == Mode::kDiff ? exits::kDiffUsage : exits::kUsage;
}

int Run(const Request& request, std::FILE* out, std::FILE* err) {
  Report report{request, request.mode, "", out, err};
  const std::string option = std::string("--") + CommandName(request.mode);
  report.option = option.c_str();
  Parts parts;
  std::vector<std::string> archive_paths = request.paths;
  Say(report, "Archive: %s\n", ForTerminal(archive_paths[0]).c_str());
  for (std::size_t i = 1; i < archive_paths.size(); ++i)
    Say(report, "   part: %s\n", ForTerminal(archive_paths[i]).c_str());
  if (request.mode == Mode::kExtract && !SetUpExtract(report)) return Finish(report, parts);
  FindSums(archive_paths, report);
  if (report.sums_path.empty()) Say(report, "Checksum file: none\n");
  if (request.mode == Mode::kExtract) Say(report, "Into: %s\n", ForTerminal(request.to).c_str());
  if (request.mode == Mode::kDiff)
    Say(report, "Data directory: %s\n", ForTerminal(request.data_dir).c_str());
  SetUpParts(parts, archive_paths);

  archive::Block block{};
  if (!ReadDescriptorBlock(parts, block, report)) return Finish(report, parts);
  parts.past_descriptor = true;
  archive::Block whole{};
  bool descriptor_ok = true;
  if (report.sums) descriptor_ok = ArchiveBlock(report, block, whole);
  // The hashes of a checksum file whose descriptor is not this archive's say nothing of its
  // members: --diff then compares by expanding.
  if (request.mode == Mode::kDiff && !descriptor_ok) {
    Say(report, "The checksum file's descriptor is not the archive's: it is not used.\n");
    report.sums.reset();
    descriptor_ok = true;
  }
  parts.archive_hash.Add(report.sums ? whole : block, archive::kDescriptorSize);
  const Text descriptor = archive::DescriptorOf(block);
  if (!descriptor.view().starts_with(kProgramKey)) {
    report.not_archive = std::string("its descriptor does not begin with ") + kProgramKey;
    return Finish(report, parts);
  }
  if (const std::optional<int64_t> size = archive::SizeByKey(descriptor)) parts.size_key = *size;
  PrintDescriptor(report, descriptor);
  if (request.mode == Mode::kDiff) {
    ReadDataDirectory(report, descriptor);
    if (!report.trouble.empty()) return Finish(report, parts);
  }

  ExamineMembers({ReadParts, &parts}, report);
  // Whatever the members left unread still counts for the parts' hashes.
  static uint8_t rest[4096];
  while (parts.Read(rest, sizeof rest) > 0) {
  }
  CheckSizeKey(parts, report);
  if (request.mode == Mode::kTest && report.sums && parts.failed.empty())
    CheckPartsAndArchive(parts, report, descriptor_ok);
  if (request.mode == Mode::kDiff) DiffDataOnly(report);
  PrintTotals(report, parts);
  return Finish(report, parts);
}

}  // namespace archive_check
