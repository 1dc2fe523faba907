// What the robustness tests look at after a run that failed, was killed or went through: the
// files written aside, the data files a run only reads, and archives compared with the one a
// clean run makes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace integrity {

namespace fs = std::filesystem;

// Every host file under `root` (at any depth) that a replacement is written into before it
// takes its name: those of a run still going, or left by one that was killed.
std::vector<fs::path> TemporaryFiles(const fs::path& root);

// A host file as the DOS programs see it: bytes, read-only bit, stored attributes, time.
struct HostFile {
  std::string bytes;
  mode_t mode = 0;
  std::string attributes;  // user.DOSATTRIB, empty when absent
  int64_t mtime = 0;
  bool operator==(const HostFile&) const = default;
};
HostFile StateOf(const fs::path& path);

// Poorly compressible bytes: a packed copy is about as large as the file.
std::string Noise(std::size_t size, unsigned seed);

// Per byte of an archive: true for the bytes of an entry record's time stamp.
std::vector<bool> StampBytes(const std::string& archive);

// True when `bytes`, standing at `offset` of an archive, are the bytes of `reference` there,
// the time stamps of its records aside (`stamps` from StampBytes of the reference).
bool SameExceptStamps(std::string_view bytes, std::size_t offset, const std::string& reference,
                      const std::vector<bool>& stamps);

// Empty when the archive parses to its last byte and its members are exactly the keys of
// `plain_by_member`, each expanding to its value; otherwise what is wrong.
std::string MembersProblem(const std::string& archive,
                           const std::map<std::string, std::string>& plain_by_member);

}  // namespace integrity
