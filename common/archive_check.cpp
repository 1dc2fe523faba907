#include "common/archive_check.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/archive_format.h"
#include "common/checksum_file.h"
#include "common/exit_codes.h"
#include "compress/lzss_core.h"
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

// A member's expanded bytes, counted and hashed.
struct Plain {
  int64_t size = 0;
  checksum::Hasher hash;
};

void CountBytes(void* context, const uint8_t* bytes, uint32_t count) {
  auto& plain = *static_cast<Plain*>(context);
  plain.size += count;
  plain.hash.Add(bytes, count);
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
  std::string against_sums;  // how it differs from the checksum file ("" when it agrees)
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

// One run of --list or --test: where it writes, and what it has found so far.
struct Report {
  Mode mode;
  const char* option;  // "--list" or "--test", for the messages on `err`
  std::FILE* out;
  std::FILE* err;
  std::vector<std::string> faults{};  // of the archive as a whole
  std::string sums_fault{};           // of the checksum file beside it
  std::string not_archive{};          // why the file is no backup archive at all
  int members = 0;
  int damaged = 0;     // members with a problem
  int unreadable = 0;  // members whose plain size is not known
  int64_t packed_total = 0, plain_total = 0;
  // The checksum file: its path ("" none found), and what it holds when it could be read.
  std::string sums_path{};
  std::optional<checksum::Sums> sums{};
  std::vector<bool> listed{};  // the checksum file's members met in the archive
  // The contents are checked only by --test, against a checksum file that could be read.
  bool Checks() const { return mode == Mode::kTest && sums.has_value(); }
};

// The parts of the archive `paths` names: a first part alone (a name ending in .001) has
// the others beside it.
void SetUpParts(Parts& parts, const std::vector<std::string>& paths) {
  parts.given = paths;
  const std::string& first = paths[0];
  if (paths.size() == 1 && first.size() >= 4 && first.compare(first.size() - 4, 4, ".001") == 0)
    parts.find_beside = true;
}

// Reads the 256-byte descriptor block, which is not counted against SIZE; false (and a
// fault) when the archive is shorter.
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
  std::fprintf(report.out, "Descriptor:\n");
  const std::string_view text = descriptor.view();
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t stop = std::min(text.find(';', start), text.size());
    std::fprintf(report.out, "  %s\n", ForTerminal(text.substr(start, stop - start)).c_str());
    start = stop + 1;
  }
  if (report.mode == Mode::kList)
    std::fprintf(report.out, "%10s %10s %6s  %-19s  %-4s  %s\n", "Packed", "Plain", "Ratio",
                 "Date and time", "Attr", "Name");
}

// True for a name the restore's member search finds: an extension of three characters, the
// last one "_". Any other member is never expanded, so its bytes are no packed stream to
// judge.
bool IsPackedName(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot != std::string_view::npos && name.size() - dot == 4 && name.back() == '_';
}

// Reads a member's bytes from `source` and expands them into nothing, counting what comes;
// a member with a bad name is only read past.
Member ExamineMember(const lzss::Source& source, const archive::Entry& entry) {
  Member m{};
  m.name = ForTerminal(archive::ShownName(entry));
  m.name_ok = entry.name_ok;
  m.packed_name = entry.name_ok && IsPackedName(entry.name.view());
  m.attributes = entry.record.attributes();
  m.stamp = entry.record.time();
  m.packed = entry.size;
  MemberBytes bytes{source, entry.size};
  Plain plain;
  bool stream_cut = false;
  if (m.packed_name) lzss::Expand({ReadMember, &bytes}, {CountBytes, &plain}, &stream_cut);
  // The expander stops at the end of the stream; what it left unread still belongs here.
  static uint8_t rest[4096];
  while (bytes.left > 0 && ReadMember(&bytes, rest, sizeof rest) > 0) {
  }
  m.present = entry.size - bytes.left;
  m.cut_short = bytes.left > 0;
  m.stream_cut = stream_cut;
  m.plain = plain.size;
  m.plain_hash = plain.hash.Value();
  return m;
}

// A member's line: a row of the listing's table, or its verdict in the test.
void PrintMember(const Report& report, const Member& m, const std::string& problem) {
  if (report.mode == Mode::kList) {
    const bool readable = m.packed_name && !m.cut_short && !m.stream_cut;
    std::fprintf(report.out, "%10u %10s %6s  %-19s  %-4s  %s%s\n", m.packed,
                 readable ? std::to_string(m.plain).c_str() : "?",
                 Ratio(m.packed, m.plain, readable).c_str(), StampText(m.stamp).c_str(),
                 AttributeText(m.attributes).c_str(), m.name.c_str(),
                 problem.empty() ? "" : ("  (damaged: " + problem + ")").c_str());
  } else {
    std::fprintf(report.out, "  %-12s  %s\n", m.name.c_str(),
                 problem.empty() ? "sound" : ("damaged: " + problem).c_str());
  }
}

// The member against the checksum file: the entry of its place, or else the one of its name.
void CheckAgainstSums(Report& report, const archive::Entry& entry, Member& m) {
  const checksum::Sums& sums = *report.sums;
  const auto place = static_cast<std::size_t>(report.members - 1);
  const checksum::Member* expected = nullptr;
  if (entry.name_ok) {
    if (place < sums.members.size() && sums.members[place].name == entry.name.view())
      expected = &sums.members[place];
    else
      expected = checksum::FindMember(sums, entry.name.view());
  }
  if (expected == nullptr) {
    m.against_sums = "not in the checksum file";
    return;
  }
  report.listed[static_cast<std::size_t>(expected - sums.members.data())] = true;
  if (!checksum::MemberSound(*expected, m.plain, m.plain_hash))
    m.against_sums = "its contents differ from the checksum file (" + std::to_string(m.plain) +
                     " bytes expanded, " + std::to_string(expected->plain_size) + " expected)";
}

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
    Member m = ExamineMember(source, entry);
    if (report.Checks()) CheckAgainstSums(report, entry, m);
    report.packed_total += m.present;
    report.plain_total += m.plain;
    if (!m.packed_name || m.cut_short || m.stream_cut) ++report.unreadable;
    const std::string problem = Problem(m);
    if (!problem.empty()) ++report.damaged;
    PrintMember(report, m, problem);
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
  std::fprintf(
      report.out, "%10lld %10lld %6s  %d member%s in %zu part%s\n",
      static_cast<long long>(report.packed_total), static_cast<long long>(report.plain_total),
      Ratio(report.packed_total, report.plain_total, report.unreadable == 0).c_str(),
      report.members, report.members == 1 ? "" : "s", parts.opened, parts.opened == 1 ? "" : "s");
}

// The verdict and the exit code: a part that could not be read, the archive's faults, or
// how many members are damaged.
int Finish(const Report& report, const Parts& parts) {
  if (!parts.failed.empty()) {
    std::fprintf(report.err, "%s: %s\n", report.option, ForTerminal(parts.failed).c_str());
    return exits::kCannotOpen;
  }
  if (!report.not_archive.empty()) {
    std::fprintf(report.out, "Not a backup archive: %s.\n", report.not_archive.c_str());
    return exits::kArchiveDamaged;
  }
  for (const std::string& fault : report.faults)
    std::fprintf(report.out, "Damaged: %s\n", fault.c_str());
  if (!report.sums_fault.empty())
    std::fprintf(report.out, "Damaged: %s\n", report.sums_fault.c_str());
  const int members = report.members;
  if (report.faults.empty() && report.damaged == 0 && !report.sums_fault.empty()) {
    std::fprintf(report.out,
                 "No damage found in the structure of %d member%s; the checksum file is "
                 "damaged, so the contents were not checked.\n",
                 members, members == 1 ? "" : "s");
    return exits::kArchiveDamaged;
  }
  if (report.faults.empty() && report.damaged == 0) {
    if (report.mode != Mode::kTest) return exits::kOk;
    std::fprintf(report.out, "No damage found in %d member%s.\n", members, members == 1 ? "" : "s");
    std::fputs(report.sums ? "Every member's contents, every part and the archive as a whole "
                             "agree with the checksum file.\n"
                           : "No checksum file: only the structure was checked, not the "
                             "contents.\n",
               report.out);
    return exits::kOk;
  }
  std::fprintf(report.out, "The archive is damaged: %d of %d member%s damaged%s.\n", report.damaged,
               members, members == 1 ? "" : "s",
               report.faults.empty() ? "" : ", and the archive itself");
  return exits::kArchiveDamaged;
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
    if (report.mode == Mode::kTest)
      report.sums_fault = ("the checksum file " + ForTerminal(report.sums_path) + " is damaged (" +
                           ForTerminal(problem) + "): only the structure " + "was checked");
    std::fprintf(report.out, "Checksum file: %s (damaged: %s)\n",
                 ForTerminal(report.sums_path).c_str(), ForTerminal(problem).c_str());
    return;
  }
  report.listed.assign(report.sums->members.size(), false);
  std::fprintf(report.out, "Checksum file: %s\n", ForTerminal(report.sums_path).c_str());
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

int Run(Mode mode, const std::vector<std::string>& paths, std::FILE* out, std::FILE* err) {
  Report report{mode, mode == Mode::kList ? "--list" : "--test", out, err};
  if (paths.empty()) {
    std::fprintf(err, "%s: name the archive (or the parts of a spread backup, in order)\n",
                 report.option);
    return exits::kUsage;
  }
  std::vector<std::string> archive_paths = paths;
  std::fprintf(out, "Archive: %s\n", ForTerminal(paths[0]).c_str());
  for (std::size_t i = 1; i < paths.size(); ++i)
    std::fprintf(out, "   part: %s\n", ForTerminal(paths[i]).c_str());
  FindSums(archive_paths, report);
  if (report.sums_path.empty()) std::fprintf(out, "Checksum file: none\n");
  Parts parts;
  SetUpParts(parts, archive_paths);

  archive::Block block{};
  if (!ReadDescriptorBlock(parts, block, report)) return Finish(report, parts);
  parts.past_descriptor = true;
  archive::Block whole{};
  bool descriptor_ok = true;
  if (report.sums) descriptor_ok = ArchiveBlock(report, block, whole);
  parts.archive_hash.Add(report.sums ? whole : block, archive::kDescriptorSize);
  const Text descriptor = archive::DescriptorOf(block);
  if (!descriptor.view().starts_with(kProgramKey)) {
    report.not_archive = std::string("its descriptor does not begin with ") + kProgramKey;
    return Finish(report, parts);
  }
  if (const std::optional<int64_t> size = archive::SizeByKey(descriptor)) parts.size_key = *size;
  PrintDescriptor(report, descriptor);

  ExamineMembers({ReadParts, &parts}, report);
  // Whatever the members left unread still counts for the parts' hashes.
  static uint8_t rest[4096];
  while (parts.Read(rest, sizeof rest) > 0) {
  }
  CheckSizeKey(parts, report);
  if (report.Checks() && parts.failed.empty()) CheckPartsAndArchive(parts, report, descriptor_ok);
  PrintTotals(report, parts);
  return Finish(report, parts);
}

}  // namespace archive_check
