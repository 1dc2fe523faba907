// Fixtures of the restore run's end-to-end tests: archives made byte by byte (members packed
// with the tools' own packer), UPGRADE.000 files, the key scripts that walk the run's
// dialogues, and a look at what a run left on the screen and in the data directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/data_drive.h"
#include "tests/support/tool_run.h"

namespace restore_test {

namespace fs = std::filesystem;
using testing_support::DosStamp;
using testing_support::RunResult;

// ---- Keys of the run's dialogues
// The first question ("Opravdu chces zacit obnovovat databazi ???") starts on "Ne": "a" is
// the hot key of "Ano".
inline const std::string kConfirm = "a";
// The file dialog puts the focus in its file list; Enter takes the highlighted (first) file.
inline const std::string kPickFirst = "<Enter>";
// An error or information box ends with Enter on its one button.
inline const std::string kDismiss = "<Enter>";

// ---- Archives
struct Member {
  std::string name;   // the name field's bytes, up to 12 (longer ones are cut, length kept)
  std::string bytes;  // what follows the record
  uint8_t attributes = 0x20;
  uint32_t stamp = DosStamp(1997, 6, 15, 10, 20, 30);
  int64_t size_field = -1;  // the record's size field; -1: the size of `bytes`
  int length_field = -1;    // the record's name length; -1: the size of `name`
};
// A member holding `plain` packed, as the backup writes it.
Member Packed(const std::string& name, const std::string& plain, uint8_t attributes = 0x20,
              uint32_t stamp = DosStamp(1997, 6, 15, 10, 20, 30));
std::string Descriptor(const std::string& version, const std::string& type = "A",
                       const std::string& more = "");
// The descriptor block of `text`, then the members.
std::string Archive(const std::string& text, const std::vector<Member>& members);

// UPGRADE.000 with one 59-byte record of a minimum and a recommended version in thousandths
// (1230 is 1.230); `records` other than 1 damages it.
std::string UpgradeFile(uint32_t minimum, uint32_t recommended, int32_t records = 1);

// ---- Runs
// OBNOV.EXE OBNOV (and `more` arguments) in the data directory of `drive`.
RunResult Obnov(const testing_support::DataDrive& drive, const std::string& keys,
                const std::vector<std::string>& more = {}, const std::string& more_drives = "",
                const std::map<std::string, std::string>& more_env = {});
// True when some screen of the run shows `text`.
bool Shown(const RunResult& run, const std::string& text);
// True when standard output (the console log) has `line` as one of its lines.
bool Logged(const RunResult& run, const std::string& line);

// ---- Files
// The files of a host directory (not its subdirectories) with their bytes.
std::vector<std::pair<std::string, std::string>> Files(const fs::path& directory);
// DOS attributes of a host file, as the programs see them (zaloha_support.h sets them and
// reads and sets time stamps).
uint8_t DosAttributes(const fs::path& path);

// Holds a host file the way the host application holds its tables (an open file description
// write lock) while it lives.
class Held {
 public:
  explicit Held(const fs::path& path);
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace restore_test
