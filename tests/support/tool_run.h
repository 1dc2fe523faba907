// Running TAVRO.EXE and OBNOV.EXE the way the host application runs them, and reading back
// the screens they leave in the DOS_SCREEN file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// One snapshot of the screen: the header ("key wait N" or "exit CODE"), the rows as UTF-8
// text and the attribute bytes of every cell.
struct Screen {
  std::string header;
  std::vector<std::string> rows;                 // UTF-8, one per screen row
  std::vector<std::vector<uint8_t>> attributes;  // [row][column], 0-based

  // The row (1-based) as a string of code points converted back to UTF-8 text.
  const std::string& Row(int row) const { return rows.at(row - 1); }
  uint8_t Attr(int column, int row) const { return attributes.at(row - 1).at(column - 1); }
  // True when `text` appears in the given 1-based row.
  bool RowContains(int row, const std::string& text) const;
  // True when `text` appears anywhere on the screen.
  bool Contains(const std::string& text) const;
};

struct RunResult {
  int exit_code = -1;           // -1 when it did not exit normally
  std::string out;              // standard output
  std::string err;              // standard error
  std::vector<Screen> screens;  // from DOS_SCREEN, in order
  const Screen& Last() const { return screens.back(); }
};

struct RunOptions {
  std::filesystem::path cwd;               // the data directory
  std::map<std::string, std::string> env;  // added to a clean environment
  bool host = true;                        // sets DMLADDR like the host application
  std::optional<std::string> keys;         // DOS_KEYS when set (empty: no key at all)
  int timeout_seconds = 60;                // killed after this
};

// Runs `program` with `args` (no shell). DOS_SCREEN goes to a file in a temporary place,
// DOS_DELAY=0 and DOS_CLOCK are set unless `env` sets them; DOS_DRIVES defaults to C=/ with
// the data directory as current directory.
RunResult RunTool(const std::string& program, const std::vector<std::string>& args,
                  const RunOptions& options);

// Starts `program` as RunTool does, without waiting for it and without DOS_SCREEN: for runs
// that are ended from outside. Standard output and error go to the file `log`. Returns the
// child's process id; the caller waits for it.
pid_t StartTool(const std::string& program, const std::vector<std::string>& args,
                const RunOptions& options, const std::filesystem::path& log);

// A run in `cwd` as the host starts it with exactly the keys given (none: a wait for a key
// ends the run with 255).
RunOptions ScriptedRun(const std::filesystem::path& cwd, const std::string& keys = "");

// Parses the DOS_SCREEN format.
std::vector<Screen> ParseScreens(const std::string& file_text);

// A fresh temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// DOS packed date (high 16 bits) and time (low 16 bits), seconds rounded down to even.
uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second);

// Small file helpers for fixtures.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace testing_support
