/*
 * Builds the host files a backup run reads, starts the tool on them, and reads back the archives
 * and checksum files it leaves. Put writes a data file and stamps it, Zaloha runs the tool in that
 * data directory, and ParseArchive turns the resulting bytes into entries. SumsProblem builds on
 * ParseArchive to hold a checksum file against both the archive and the plain data. Failures to
 * set a stamp or an attribute throw, while the reading helpers report trouble through their return
 * values.
 */
#include "tests/backup/zaloha_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <stdexcept>

#include "common/archive_format.h"
#include "common/checksum_file.h"

namespace zaloha_test {

using testing_support::RunOptions;
using testing_support::RunResult;

// Unpacks the bit fields, high to low: years since 1980 (7 bits), month (4), day (5), hour (5),
// minute (6) and half seconds (5). For 1997-06-15 10:20:30 the year field 17 becomes tm_year 97,
// month 6 becomes 5, and the stored 15 becomes 30 seconds.
void SetStamp(const fs::path& path, uint32_t stamp) {
  std::tm tm{};
  tm.tm_year = static_cast<int>((stamp >> 25) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((stamp >> 21) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>((stamp >> 16) & 0x1F);
  tm.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>((stamp & 0x1F) * 2);
  timespec times[2];
  // timegm reads the fields as UTC, matching gmtime_r in StampOf, so the host's time zone cannot
  // shift a stamp.
  times[0].tv_sec = times[1].tv_sec = timegm(&tm);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("utimensat " + path.string());
}

// A file that cannot be examined gives 0 instead of an exception.
uint32_t StampOf(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  std::tm tm{};
  gmtime_r(&st.st_mtime, &tm);
  return DosStamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void SetDosAttributes(const fs::path& path, uint8_t attributes) {
  // Read-only is the owner write bit; hidden, system and archive live in user.DOSATTRIB.
  chmod(path.c_str(), (attributes & 0x01) ? 0444 : 0644);
  char value[8];
  // The mask drops the read-only bit, which the mode already holds: 0x23 is stored as "0x22". n
  // leaves out the terminating NUL, so the attribute value has none either.
  int n = std::snprintf(value, sizeof value, "0x%x", attributes & 0x26);
  if (setxattr(path.c_str(), "user.DOSATTRIB", value, static_cast<std::size_t>(n), 0) != 0)
    throw std::runtime_error("setxattr " + path.string());
}

// Little-endian. The top byte is widened to unsigned first, because shifting a promoted int by 24
// could reach the sign bit.
uint32_t Entry::stamp() const {
  return record[22] | (record[23] << 8) | (record[24] << 16) | (uint32_t{record[25]} << 24);
}

int32_t Entry::size() const {
  return static_cast<int32_t>(record[26] | (record[27] << 8) | (record[28] << 16) |
                              (uint32_t{record[29]} << 24));
}

// Byte 30 is the length and the text starts at 31. The cap of 12 keeps a damaged length inside the
// 43-byte record, since 31 + 12 = 43.
std::string Entry::name() const {
  std::size_t n = std::min<std::size_t>(record[30], 12);
  return std::string(reinterpret_cast<const char*>(record.data()) + 31, n);
}

// Through the archive format's own reader: what the tests see of an archive is what EXPAND
// and the restore run see.
Archive ParseArchive(const std::string& bytes) {
  Archive a;
  if (bytes.size() < archive::kDescriptorSize) return a;
  a.block = bytes.substr(0, archive::kDescriptorSize);
  archive::Block block;
  std::memcpy(block, a.block.data(), sizeof block);
  a.descriptor = archive::DescriptorOf(block).str();
  struct Reading {
    Archive& archive;
    bool sizes_ok = true;
  } reading{a};
  // The callbacks capture nothing and reach their state through the context pointer. A negative
  // size only clears the flag here; the verdict falls after the walk.
  auto begin = [](void* context, const archive::Entry& entry) {
    auto& r = *static_cast<Reading*>(context);
    Entry e;
    e.record.assign(entry.record.bytes, entry.record.bytes + archive::kRecordSize);
    if (entry.record.size() < 0) r.sizes_ok = false;
    r.archive.entries.push_back(std::move(e));
  };
  // Content may come in several pieces, each appended to the newest entry, so begin must have run
  // for that entry first.
  auto data = [](void* context, const archive::Entry&, const uint8_t* bytes, uint32_t count) {
    static_cast<Reading*>(context)->archive.entries.back().bytes.append(
        reinterpret_cast<const char*>(bytes), count);
  };
  auto end = [](void*, const archive::Entry&, bool) {};
  const auto* rest = reinterpret_cast<const uint8_t*>(bytes.data()) + archive::kDescriptorSize;
  lzss::MemoryReader in{rest, bytes.size() - archive::kDescriptorSize};
  uint8_t buffer[4096];
  const archive::Result result =
      archive::Walk({lzss::ReadMemory, &in}, buffer, sizeof buffer, {&reading, begin, data, end});
  // Entries gathered before a failure stay in the result, so callers must look at ok first.
  a.ok = result == archive::Result::kDone && reading.sizes_ok;
  return a;
}

std::string SumsProblem(const std::string& text, const std::string& archive,
                        const std::map<std::string, std::string>& plain) {
  std::string problem;
  const std::optional<checksum::Sums> sums = checksum::Parse(text, problem);
  if (!sums) return "it does not parse: " + problem;
  const Archive parsed = ParseArchive(archive);
  if (!parsed.ok) return "the archive does not parse";
  if (sums->descriptor != parsed.descriptor) return "descriptor " + sums->descriptor;
  if (sums->archive_size != static_cast<int64_t>(archive.size())) return "archive size";
  if (!(sums->archive == checksum::HashOf(archive.data(), archive.size()))) return "archive hash";
  // Equal counts make indexing members by the entry's position valid in the loop below.
  if (sums->members.size() != parsed.entries.size()) return "member count";
  for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
    const checksum::Member& m = sums->members[i];
    const std::string name = parsed.entries[i].name();
    if (m.name != name) return "member " + std::to_string(i) + " named " + m.name;
    const auto it = plain.find(name);
    if (it == plain.end()) return "no plain bytes given for " + name;
    if (m.plain_size != static_cast<int64_t>(it->second.size())) return "plain size of " + name;
    if (!(m.plain == checksum::HashOf(it->second.data(), it->second.size())))
      return "plain hash of " + name;
  }
  return "";
}

// The leading byte has one low bit set per literal: "klient" has 6 characters, giving 0x3F, and 8
// characters give 0xFF.
std::string LiteralPack(const std::string& text) {
  return std::string(1, static_cast<char>((1u << text.size()) - 1)) + text;
}

Drive::Drive() {
  fs::create_directory(target);
}

// The stamp comes last, as writing the file would renew its modification time.
void Drive::Put(const std::string& name, const std::string& bytes, uint32_t stamp) {
  testing_support::WriteFile(data / name, bytes);
  SetStamp(data / name, stamp);
}

RunResult Zaloha(const Drive& drive, const std::vector<std::string>& args, const std::string& keys,
                 const std::string& more_drives, std::map<std::string, std::string> env) {
  RunOptions options = testing_support::ScriptedRun(drive.data, keys);
  // emplace keeps an existing key, so a DOS_DRIVES passed in env wins over the drive's own.
  env.emplace("DOS_DRIVES", drive.Drives(more_drives));
  options.env = std::move(env);
  std::vector<std::string> all = {"ZALOHA"};
  all.insert(all.end(), args.begin(), args.end());
  return testing_support::RunTool(TAVRO_EXE, all, options);
}

// A directory that cannot be opened gives an empty list. Sorting is needed because directory
// iteration has no specified order.
std::vector<std::string> FileNames(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(directory, ec))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string LetterNoise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() % 40 + 'a');
  return bytes;
}

}  // namespace zaloha_test
