// The one fixture of the tests that work on files: a drive C over a fresh temporary
// directory, a data directory on it, and the two ways of working there: running a program
// in the data directory as the host does, or using the platform's own DOS services in this
// process, as another program on that drive would.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/dos_drives.h"
#include "tests/support/tool_run.h"

namespace testing_support {

class DataDrive {
 public:
  // `data` is the data directory below the drive's root ("" for the root itself).
  explicit DataDrive(const std::string& data = "") : data_(data.empty() ? c_ : c_ / data) {
    std::filesystem::create_directories(data_);
  }

  // The drive's root and the data directory on the host.
  const std::filesystem::path& root() const { return c_; }
  const std::filesystem::path& data() const { return data_; }
  // A path in the data directory.
  std::filesystem::path operator/(const std::string& rel) const { return data_ / rel; }
  // A scratch place beside the drive, on no drive.
  std::filesystem::path Outside(const std::string& rel) const { return dir_ / rel; }

  // Writes a file of the data directory, making the directories on the way.
  void Put(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories((data_ / rel).parent_path());
    WriteFile(data_ / rel, bytes);
  }
  std::string Get(const std::string& rel) const { return ReadFile(data_ / rel); }

  // The DOS_DRIVES value: C is the root, then `more` (",size=..." for C's options,
  // ";D=..." for other drives).
  std::string Drives(const std::string& more = "") const { return "C=" + c_.string() + more; }

  // Runs `program` in the data directory as the host does, with exactly the keys given.
  RunResult Run(const std::string& program, const std::vector<std::string>& args,
                const std::string& keys = "", const std::string& more_drives = "",
                int timeout_seconds = 60,
                const std::map<std::string, std::string>& more_env = {}) const {
    RunOptions options = ScriptedRun(data_, keys);
    options.env.insert(more_env.begin(), more_env.end());
    options.env["DOS_DRIVES"] = Drives(more_drives);
    options.timeout_seconds = timeout_seconds;
    return RunTool(program, args, options);
  }

  // While the returned guard lives, DOS calls in this process see this drive, the data
  // directory current.
  InProcessDrives InProcess(const std::string& more_drives = "") const {
    return InProcessDrives(Drives(more_drives), data_);
  }

 private:
  TempDir dir_;
  std::filesystem::path c_ = dir_ / "c";
  std::filesystem::path data_;
};

}  // namespace testing_support
