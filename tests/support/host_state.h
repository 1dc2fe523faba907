// What the host keeps of a file, read past the DOS layer: permission bits, the stored DOS
// attributes, the modification time and the bytes. Tests compare it before and after a run to
// see that nothing changed a file, through a link or otherwise.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/tool_run.h"

namespace testing_support {

struct HostState {
  mode_t mode = 0;
  std::string stored;  // the user.DOSATTRIB value
  int64_t mtime_ns = 0;
  std::string bytes;
  bool operator==(const HostState&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const HostState& s) {
  return os << "mode " << std::oct << s.mode << std::dec << ", user.DOSATTRIB \"" << s.stored
            << "\", mtime " << s.mtime_ns << ", \"" << s.bytes << "\"";
}

// The state of what `path` names, a link followed; all empty when nothing is there.
inline HostState HostStateOf(const std::filesystem::path& path) {
  HostState s;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return s;
  s.mode = st.st_mode & 07777;
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  char value[64];
  const ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
  if (n > 0) s.stored.assign(value, static_cast<std::size_t>(n));
  s.bytes = ReadFile(path);
  return s;
}

}  // namespace testing_support
