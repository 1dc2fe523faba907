/*
 * Builds the restore's input as byte strings and reads back what a run left. Packed compresses a
 * payload into a Member and Archive lays members out behind a descriptor block; a test stores that
 * string on its drive before Obnov starts the tool there. Shown and Logged then search the
 * returned run, Files and DosAttributes the host's files.
 */
#include "tests/restore/restore_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "compress/lzss_core.h"

namespace restore_test {

namespace {

// Least significant byte first: 1230 (0x4CE) becomes CE 04 00 00. It overwrites in place, so `out`
// must already reach four bytes past `at`.
void Put32(std::string& out, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

}  // namespace

Member Packed(const std::string& name, const std::string& plain, uint8_t attributes,
              uint32_t stamp) {
  const std::vector<uint8_t> packed =
      lzss::PackBytes(std::vector<uint8_t>(plain.begin(), plain.end()));
  Member m;
  m.name = name;
  m.bytes.assign(packed.begin(), packed.end());
  m.attributes = attributes;
  m.stamp = stamp;
  return m;
}

std::string Descriptor(const std::string& version, const std::string& type,
                       const std::string& more) {
  return "PROGRAM=TAVRO.RDB;VERZEDAT=" + version + ";CISLO=1;TYPEZAL=" + type + more;
}

std::string Archive(const std::string& text, const std::vector<Member>& members) {
  // A length byte, then the text, zero-filled to 256 bytes. More than 255 characters would wrap
  // the length and shift the members.
  std::string out(256, '\0');
  out[0] = static_cast<char>(text.size());
  out.replace(1, text.size(), text);
  for (const Member& m : members) {
    std::string record(43, '\0');
    record[0] = 3;
    record.replace(1, 11, "??????????_");
    record[12] = 0x3F;
    record[21] = static_cast<char>(m.attributes);
    Put32(record, 22, m.stamp);
    Put32(record, 26,
          static_cast<uint32_t>(m.size_field < 0 ? static_cast<int64_t>(m.bytes.size())
                                                 : m.size_field));
    record[30] =
        static_cast<char>(m.length_field < 0 ? static_cast<int>(m.name.size()) : m.length_field);
    // The name ends the 43-byte record. A 13-character name is cut to 12 here while byte 30 still
    // says 13, and the record keeps its size.
    record.replace(31, std::min<std::size_t>(m.name.size(), 12), m.name.substr(0, 12));
    out += record + m.bytes;
  }
  return out;
}

std::string UpgradeFile(uint32_t minimum, uint32_t recommended, int32_t records) {
  std::string out(6, '\0');
  Put32(out, 0, static_cast<uint32_t>(records));
  out[4] = 59;
  // A count of 0 or less still gets one record, so the header contradicts the contents.
  for (int32_t r = 0; r < std::max(records, 1); ++r) {
    std::string record(59, '\0');
    for (int i = 0; i < 3; ++i) {
      // Most significant byte first, unlike the header's count: 1230 is 00 04 CE.
      record[static_cast<std::size_t>(i)] = static_cast<char>(minimum >> (8 * (2 - i)));
      record[static_cast<std::size_t>(3 + i)] = static_cast<char>(recommended >> (8 * (2 - i)));
    }
    out += record;
  }
  return out;
}

RunResult Obnov(const testing_support::DataDrive& drive, const std::string& keys,
                const std::vector<std::string>& more, const std::string& more_drives,
                const std::map<std::string, std::string>& more_env) {
  std::vector<std::string> args = {"OBNOV"};
  args.insert(args.end(), more.begin(), more.end());
  return drive.Run(OBNOV_EXE, args, keys, more_drives, 60, more_env);
}

bool Shown(const RunResult& run, const std::string& text) {
  return std::any_of(run.screens.begin(), run.screens.end(),
                     [&](const auto& s) { return s.Contains(text); });
}

bool Logged(const RunResult& run, const std::string& line) {
  std::istringstream in(run.out);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

std::vector<std::pair<std::string, std::string>> Files(const fs::path& directory) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::directory_iterator(directory))
    if (e.is_regular_file())
      files.emplace_back(e.path().filename().string(), testing_support::ReadFile(e.path()));
  // Directory iteration has no fixed order.
  std::sort(files.begin(), files.end());
  return files;
}

uint8_t DosAttributes(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  const uint8_t read_only = (st.st_mode & S_IWUSR) ? 0 : 1;
  char value[16] = {};
  const ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  // No attribute, or one too short for digits after "0x", counts as archive only. Otherwise the
  // host's write permission overrides bit 0: "0x22" on a file its owner can't write gives 0x23.
  if (n <= 2) return static_cast<uint8_t>(0x20 | read_only);
  return static_cast<uint8_t>((std::strtoul(value + 2, nullptr, 16) & 0xFE) | read_only);
}

Held::Held(const fs::path& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  // With l_start and l_len zero the lock covers the whole file, however it grows.
  fl.l_whence = SEEK_SET;
  if (fd_ < 0 || fcntl(fd_, F_OFD_SETLK, &fl) != 0)
    throw std::runtime_error("hold " + path.string());
}

Held::~Held() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace restore_test
