// From host paths to DOS paths: the drive a host directory lies on, and its DOS path there.
// The programs name files only by DOS paths; a host path reaches them from outside (an
// environment variable the host sets), and is turned into the path the DOS services take.
#include <filesystem>
#include <iterator>
#include <system_error>

#include "platform/dos.h"
#include "platform/settings.h"

namespace dos {

namespace {

namespace fs = std::filesystem;

// Absolute, links on the way followed as far as the path exists, and without "." and "..".
fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return (ec ? p : c).lexically_normal();
}

// The part of `path` below `root` ("" for the root itself), or nullopt when it is not inside.
std::optional<fs::path> Below(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last element of a root written with a final "/"
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  fs::path rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

}  // namespace

std::optional<std::string> DosPathOfHostDir(std::string_view host) {
  const fs::path dir = Canonical(fs::path(host));
  std::optional<std::string> best;
  std::size_t best_depth = 0;
  for (const settings::DriveSetting& d : settings::Current().drives) {
    // A removable drive's directory is a medium that may be taken out: no host path stands
    // for a place on it for good.
    if (d.removable || d.media.empty()) continue;
    const fs::path root = Canonical(fs::path(d.media.front()));
    std::optional<fs::path> rest = Below(dir, root);
    if (!rest) continue;
    std::size_t depth = static_cast<std::size_t>(std::distance(root.begin(), root.end()));
    if (best && depth <= best_depth) continue;
    std::string dos_path = std::string(1, d.letter) + ":\\";
    bool first = true;
    for (const fs::path& part : *rest) {
      if (!first) dos_path += '\\';
      dos_path += part.string();
      first = false;
    }
    best = dos_path;
    best_depth = depth;
  }
  if (!best) return std::nullopt;
  uint8_t attributes = 0;
  if (best->size() > 3 && (GetAttributes(*best, attributes) != kOk || !(attributes & kDirectory)))
    return std::nullopt;
  return best;
}

}  // namespace dos
