// TempDir from TEMP or TMP. On this platform the variables usually hold host paths (/tmp), so
// a value that begins with "/" is taken for one and turned into its DOS path on the fixed
// drive it lies in (a diskette is no place for these files); anything else is a DOS path, as
// it was on DOS.
#include "dialogs/temp_dir.h"

#include <string_view>

#include "platform/dos.h"

Text TempDir = "C:\\";

namespace {

// The longest list file name that TempDir is followed by ("~adres.tmp"): a directory whose
// list file names would not fit in a text is of no use.
constexpr std::size_t kListNameRoom = 10;
constexpr std::size_t kMaxTempDir = Text::kMax - kListNameRoom;

bool AbsoluteDosPath(std::string_view v) {
  return v.size() >= 3 && v[1] == ':' && (v[2] == '\\' || v[2] == '/');
}

// The directory a value names as a DOS path, without the final backslash rule applied;
// nullopt when the value is passed over.
std::optional<std::string> DirOfValue(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::string dir;
  if (value->front() == '/') {
    std::optional<std::string> mapped = dos::DosPathOfHostDir(*value);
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
