/*
 * Gathers what a backup run leaves on the host disk and judges archives against a reference.
 * StampBytes marks the bytes of a reference that may differ, and SameExceptStamps takes that mask
 * together with the same reference. MembersProblem goes by content instead, expanding each member.
 */
#include "tests/integrity/integrity_support.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <random>

#include "compress/lzss_core.h"
#include "tests/backup/zaloha_support.h"
#include "tests/support/tool_run.h"

namespace integrity {

std::vector<fs::path> TemporaryFiles(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code ec;
  // An error ends the walk, keeping what was found so far.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->path().filename().string().rfind(".tavro-tmp-", 0) == 0) found.push_back(it->path());
  }
  return found;
}

HostFile StateOf(const fs::path& path) {
  HostFile f;
  f.bytes = testing_support::ReadFile(path);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    f.mode = st.st_mode;
    f.mtime = st.st_mtim.tv_sec;
  }
  char value[64];
  ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
  if (n > 0) f.attributes.assign(value, static_cast<std::size_t>(n));
  return f;
}

std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::vector<bool> StampBytes(const std::string& archive) {
  std::vector<bool> stamps(archive.size(), false);
  const zaloha_test::Archive parsed = zaloha_test::ParseArchive(archive);
  // Records start at 256 and take 43 bytes plus their packed data. With 100 packed bytes in the
  // first, its stamp is at 278 to 281 and the second record begins at 399.
  std::size_t at = 256;
  for (const zaloha_test::Entry& e : parsed.entries) {
    for (std::size_t i = 22; i < 26; ++i) stamps[at + i] = true;
    at += 43 + e.bytes.size();
  }
  return stamps;
}

bool SameExceptStamps(std::string_view bytes, std::size_t offset, const std::string& reference,
                      const std::vector<bool>& stamps) {
  // Subtracting only after the offset test keeps the unsigned difference from wrapping, and unlike
  // offset + size it cannot overflow.
  if (offset > reference.size() || bytes.size() > reference.size() - offset) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != reference[offset + i] && !stamps[offset + i]) return false;
  return true;
}

std::string MembersProblem(const std::string& archive,
                           const std::map<std::string, std::string>& plain_by_member) {
  const zaloha_test::Archive parsed = zaloha_test::ParseArchive(archive);
  if (!parsed.ok) return "the archive does not parse";
  std::map<std::string, std::string> found;
  for (const zaloha_test::Entry& e : parsed.entries) {
    const std::vector<uint8_t> packed(e.bytes.begin(), e.bytes.end());
    const std::vector<uint8_t> plain = lzss::ExpandBytes(packed);
    found[e.name()] = std::string(plain.begin(), plain.end());
  }
  // Equal names overwrite each other in the map, so it ends up smaller than the entry list.
  if (found.size() != parsed.entries.size()) return "a member name appears twice";
  for (const auto& [name, plain] : plain_by_member) {
    auto it = found.find(name);
    if (it == found.end()) return "member " + name + " is missing";
    if (it->second != plain) return "member " + name + " does not expand to its file";
  }
  // Each expected name was found above, so a different count can only mean extra members.
  if (found.size() != plain_by_member.size()) return "the archive has members of no data file";
  return "";
}

}  // namespace integrity
