// TempDir from TEMP or TMP. On this platform the variables usually hold host paths (/tmp), so
// a value that begins with "/" is taken for one and turned into the DOS path of the drive it
// lies in; anything else is a DOS path, as it was on DOS.
#include "dialogs/temp_dir.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/dos.h"
#include "platform/settings.h"

Text TempDir = "C:\\";

namespace {

namespace fs = std::filesystem;

// The longest list file name that TempDir is followed by ("~adres.tmp"): a directory whose
// list file names would not fit in a text is of no use.
constexpr std::size_t kListNameRoom = 10;
constexpr std::size_t kMaxTempDir = Text::kMax - kListNameRoom;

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

// The DOS path of a host directory: the drive whose host directory holds it (the deepest one
// when several do; removable drives are left out, a diskette is no place for these files),
// then the host names below that directory. nullopt when no drive holds it or the DOS layer
// cannot reach it as a directory there.
std::optional<std::string> DosPathOfHostDir(std::string_view host) {
  const fs::path dir = Canonical(fs::path(host));
  std::optional<std::string> best;
  std::size_t best_depth = 0;
  for (const settings::DriveSetting& d : settings::Current().drives) {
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
  if (best->size() > 3 &&
      (dos::GetAttributes(*best, attributes) != dos::kOk || !(attributes & dos::kDirectory)))
    return std::nullopt;
  return best;
}

bool AbsoluteDosPath(std::string_view v) {
  return v.size() >= 3 && v[1] == ':' && (v[2] == '\\' || v[2] == '/');
}

// The directory a value names as a DOS path, without the final backslash rule applied;
// nullopt when the value is passed over.
std::optional<std::string> DirOfValue(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::string dir;
  if (value->front() == '/') {
    std::optional<std::string> mapped = DosPathOfHostDir(*value);
    if (!mapped) return std::nullopt;
    dir = *mapped;
  } else if (AbsoluteDosPath(*value)) {
    dir = *value;
  } else {
    // A relative DOS path is made full now: the file dialog changes drive and directory
    // while its list files are in use.
    dir = dos::FullPath(*value);
    if (dir.empty()) dir = *value;
  }
  if (dir.size() + (dir.back() == '\\' ? 0 : 1) > kMaxTempDir) return std::nullopt;
  return dir;
}

}  // namespace

Text ChooseTempDir(const std::optional<std::string>& temp, const std::optional<std::string>& tmp) {
  std::optional<std::string> dir = DirOfValue(temp);
  if (!dir) dir = DirOfValue(tmp);
  if (!dir) dir = "C:\\";
  if (dir->back() != '\\') *dir += '\\';
  return Text(*dir);
}

void InitTempDir() {
  TempDir = ChooseTempDir(dos::GetEnv("TEMP"), dos::GetEnv("TMP"));
}
