/*
 * Runs a program as a child process in a controlled environment and collects what it leaves
 * behind. Spawn builds the environment and starts the child for both RunTool and StartTool.
 * RunTool then drains the two output pipes, reaps the child and parses the screen file, in that
 * order, while its scratch directory still exists. StartTool returns at once and leaves the
 * waiting to its caller. The remaining helpers make temporary directories, read and write whole
 * files and pack DOS timestamps.
 */
#include "tests/support/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

bool Screen::RowContains(int row, const std::string& text) const {
  return Row(row).find(text) != std::string::npos;
}

bool Screen::Contains(const std::string& text) const {
  for (const auto& r : rows)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// A block is a header, n text rows and n rows of hex attributes, so 51 lines give n = (51 - 1) / 2
// = 25.
std::vector<Screen> ParseScreens(const std::string& file_text) {
  std::vector<Screen> screens;
  std::istringstream in(file_text);
  std::string line;
  std::vector<std::string> block;
  auto flush = [&] {
    if (block.empty()) return;
    Screen s;
    s.header = block[0].substr(4);
    std::size_t n = (block.size() - 1) / 2;
    for (std::size_t i = 0; i < n; ++i) s.rows.push_back(block[1 + i]);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& hex = block[1 + n + i];
      std::vector<uint8_t> attrs;
      // Two hex digits make one cell: "1E07" gives 0x1E and 0x07. A single digit left at the end
      // is ignored.
      for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
        attrs.push_back(static_cast<uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
      s.attributes.push_back(std::move(attrs));
    }
    screens.push_back(std::move(s));
    block.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("--- ", 0) == 0) flush();
    block.push_back(line);
  }
  // No header follows the last block, so it has to be stored here.
  flush();
  return screens;
}

TempDir::TempDir() {
  std::random_device rd;
  fs::path base = fs::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    fs::path p = base / ("tavro-test-" + std::to_string(rd()));
    // create_directory returns false when the name already exists, and the loop then tries another
    // number. Other errors throw.
    if (fs::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

namespace {

// Reads both pipes until the child closes them or the deadline passes.
void Drain(int out_fd, int err_fd, std::string& out, std::string& err,
           std::chrono::steady_clock::time_point deadline, pid_t pid) {
  // Both pipes are watched together, because a child blocked on one full pipe would never finish
  // writing to the other.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    // The time left is worked out anew each round, so steady output cannot extend the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left));
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        // poll skips negative descriptors, so a closed pipe is not reported again while the other
        // is still read.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? out : err).append(buf, static_cast<std::size_t>(got));
      }
    }
  }
}

}  // namespace

RunOptions ScriptedRun(const fs::path& cwd, const std::string& keys) {
  RunOptions options;
  options.cwd = cwd;
  // Assigned even when empty: the optional then holds a value, and Spawn sets DOS_KEYS to an empty
  // string instead of omitting it.
  options.keys = keys;
  return options;
}

namespace {

// Starts `program` as the host would, without a terminal (no controlling tty, standard input
// from /dev/null), its output on `out_fd` and `err_fd`; `screen_file` names DOS_SCREEN unless
// it is empty.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const RunOptions& options, const fs::path& home, const fs::path& screen_file,
            int out_fd, int err_fd) {
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"HOME", home.string()},
      {"TZ", "UTC"},
      {"DOS_DELAY", "0"},
      {"DOS_CLOCK", "1998-03-05T14:07:09"},
  };
  if (!screen_file.empty()) env["DOS_SCREEN"] = screen_file.string();
  if (options.host) env["DMLADDR"] = "1234:5678";
  if (options.keys) env["DOS_KEYS"] = *options.keys;
  // Applied last, so the caller's values replace the defaults above.
  for (const auto& [k, v] : options.env) env[k] = v;

  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers refer into env_strings, which must not grow or change from here until execve.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setsid();
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    // Copies made by dup2 do not inherit O_CLOEXEC, so 1 and 2 survive execve while the original
    // descriptors close.
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // execve does not search PATH, and a relative program path is resolved from the new working
    // directory.
    execve(program.c_str(), argv.data(), envp.data());
    // _exit leaves the exit handlers and buffered output copied from the parent untouched.
    _exit(127);
  }
  return pid;
}

}  // namespace

RunResult RunTool(const std::string& program, const std::vector<std::string>& args,
                  const RunOptions& options) {
  TempDir scratch;
  fs::path screen_file = scratch / "screens.txt";
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  pid_t pid = Spawn(program, args, options, scratch.path(), screen_file, out_pipe[1], err_pipe[1]);
  // The parent must give up its write ends, or Drain would never see the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  Drain(out_pipe[0], err_pipe[0], result.out, result.err, deadline, pid);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal, as at the deadline, has no exit status and is reported as -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (fs::exists(screen_file)) result.screens = ParseScreens(ReadFile(screen_file));
  return result;
}

pid_t StartTool(const std::string& program, const std::vector<std::string>& args,
                const RunOptions& options, const fs::path& log) {
  // Output and errors share one descriptor and file position, so neither overwrites the other.
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("log");
  pid_t pid = Spawn(program, args, options, log.parent_path(), {}, out, out);
  close(out);
  return pid;
}

// For 1998-03-05 14:07:09 the date is 18<<9 | 3<<5 | 5 = 0x2465 and the time 14<<11 | 7<<5 | 4 =
// 0x70E4, giving 0x246570E4. The year field counts from 1980.
uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second) {
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

}  // namespace testing_support
