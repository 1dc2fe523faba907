// A program run on a pseudo-terminal, as on a user's terminal: started in a session of its
// own with the terminal as its controlling terminal (or not), its standard streams on the
// terminal, a pipe or /dev/null, what it sends to the terminal read off the other side and
// keys typed into it. The terminal tests, the idle clock's test, the shell's hints on a
// terminal and the terminal benchmarks all start their runs this way. Nothing here reports
// to a test framework: failures come back as values, for the benchmarks too.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Where one of the run's standard streams goes. kPipe: the pipe this process reads as `out`
// (standard output and error only).
enum class Stream { kTerminal, kNull, kPipe };

struct PtyOptions {
  unsigned short columns = 80, rows = 25;
  // The terminal is the run's controlling terminal; either way the run is a session of its
  // own.
  bool controlling = true;
  // Started as a shell starts a job: a session leader on the terminal runs the program in a
  // process group of its own in the foreground, so that the program can be stopped (a stop
  // signal to an orphaned process group is thrown away). `pid` is then that leader, which
  // ends as the program did, and `program` the program itself.
  bool job_control = false;
  Stream input = Stream::kTerminal;
  Stream output = Stream::kTerminal;
  Stream error = Stream::kTerminal;
  std::string cwd;  // the run's working directory ("" this process's)
  // This process keeps the terminal's own side open too, so that its modes can be read
  // after the run; otherwise the terminal hangs up as soon as the run lets go of it.
  bool keep_terminal = true;
  // What the run sends is kept in `screen`; otherwise only counted in `received`.
  bool keep_screen = true;
};

class PtyRun {
 public:
  using Clock = std::chrono::steady_clock;

  PtyRun() = default;
  // A run that has not been collected is killed, so that a test that fails half-way leaves
  // nothing running.
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Starts `program` with `args` and exactly the environment `env` (NAME=VALUE each). False
  // when no terminal or no process could be had.
  bool Exec(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const PtyOptions& options = {});
  // Starts a copy of this process that runs `child` on the terminal; the copy ends when
  // `child` returns, if `child` has not ended it itself.
  bool Fork(const std::function<void()>& child, const PtyOptions& options = {});

  // Reads what has arrived from the terminal within `timeout_ms`; false when nothing came
  // (or the terminal hung up).
  bool ReadSome(int timeout_ms);
  // Reads until `text` has arrived (after the first `from` bytes of `screen`) or the time is
  // up; false then.
  bool ReadUntil(const std::string& text, int timeout_ms = 5000, std::size_t from = 0);
  // Reads everything that arrives until `until` (or until the terminal hangs up).
  void ReadUntilTime(Clock::time_point until);
  void ReadFor(int ms) { ReadUntilTime(Clock::now() + std::chrono::milliseconds(ms)); }
  // Reads the output pipe while the run goes on, and the terminal beside it, until `out`
  // holds `text`; false when it does not in time.
  bool ReadOutUntil(const std::string& text, int timeout_ms = 10000);
  // Types `bytes` on the terminal's keyboard; false when they could not all be written.
  bool Type(const std::string& bytes);
  // Waits for the run to end, reading the rest of what it sends and of its output pipe;
  // `status` is then its wait status and `usage` (when given) what it used. False when it
  // did not end within `timeout_ms`: it is killed then.
  bool Finish(int timeout_ms = 10000, rusage* usage = nullptr);

  int master = -1;     // this process's side of the terminal
  int slave = -1;      // the run's side, when this process keeps it (PtyOptions::keep_terminal)
  int out_pipe = -1;   // the read end of the output pipe
  pid_t pid = -1;      // the process started
  pid_t program = -1;  // the program itself (the same but with job control)
  termios before{};    // the terminal's modes before the run
  std::string screen;  // every byte the run sent to the terminal (PtyOptions::keep_screen)
  std::size_t received = 0;  // how many bytes it sent
  std::string out;           // what came through the output pipe
  int status = 0;            // the wait status, once Finish has collected the end
  bool ended = false;

 private:
  bool Start(const std::function<void()>& run_in_child, const PtyOptions& options);
  void Take(const char* bytes, std::size_t count);
  bool keep_screen_ = true;
};

}  // namespace testing_support
