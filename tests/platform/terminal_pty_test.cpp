// The terminal as a user's terminal sees it: the probe program runs on a pseudo-terminal,
// keys are typed into it, and on every way out the terminal must be left as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_run.h"
#include "tests/support/tool_run.h"

namespace {

// What the program sends when it gives the terminal back.
const std::string kLeave = "\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
const std::string kEnter = "\x1b[?1049h";

// The probe on a pseudo-terminal of its own, with what these tests ask of every run.
struct PtyRun : testing_support::PtyRun {
  // How a run is started: the defaults are a user's terminal of 80 x 25.
  struct Options {
    bool redirect_stdout = false;  // standard output to a pipe, read as `out`
    std::string cwd;
    std::vector<std::string> env;  // more variables, NAME=VALUE
    unsigned short columns = 80, rows = 25;
    bool controlling = true;   // the pseudo-terminal is the run's controlling terminal
    bool job_control = false;  // as testing_support::PtyOptions::job_control
  };

  // Starts the probe on a fresh pseudo-terminal (80 x 25) as its controlling terminal.
  void Start(const std::vector<std::string>& args, bool redirect_stdout = false,
             const std::string& cwd = "") {
    Options options;
    options.redirect_stdout = redirect_stdout;
    options.cwd = cwd;
    StartWith(args, options);
  }

  void StartWith(const std::vector<std::string>& args, const Options& options) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=xterm", "LANG=C.UTF-8",
                                    "DOS_DELAY=0", "ASAN_OPTIONS=detect_leaks=0:color=never"};
    for (const std::string& e : options.env) {  // a variable given again replaces the default
      const std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(env,
                    [&](const std::string& d) { return d.compare(0, name.size(), name) == 0; });
      env.push_back(e);
    }
    testing_support::PtyOptions pty;
    pty.columns = options.columns;
    pty.rows = options.rows;
    pty.controlling = options.controlling;
    pty.job_control = options.job_control;
    pty.output = options.redirect_stdout ? testing_support::Stream::kPipe
                                         : testing_support::Stream::kTerminal;
    pty.cwd = options.cwd;
    ASSERT_TRUE(Exec(PROBE_EXE, args, env, pty)) << "no pseudo-terminal or no process";
  }

  void Type(const std::string& bytes) { ASSERT_TRUE(testing_support::PtyRun::Type(bytes)); }

  // Waits for the end, collecting the rest of the output.
  void Finish() {
    if (!testing_support::PtyRun::Finish()) ADD_FAILURE() << "the program did not end";
  }

  void ExpectTerminalAsBefore() {
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    // The screen was taken once and given back once, after everything else it drew.
    std::size_t enter = screen.find(kEnter);
    std::size_t leave = screen.rfind(kLeave);
    ASSERT_NE(enter, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_EQ(screen.find(kLeave), leave);
    EXPECT_EQ(screen.find("\x1b", leave + kLeave.size()), std::string::npos)
        << "escape sequences after the terminal was given back";
  }

  // What reached the terminal after it was given back (kept standard error).
  std::string AfterLeave() const {
    std::size_t leave = screen.rfind(kLeave);
    return leave == std::string::npos ? "" : screen.substr(leave + kLeave.size());
  }
};

struct WayOut {
  const char* name;
  std::vector<std::string> args;
  int signal;              // sent from outside once the screen is up; 0: none
  int exit_code;           // when it ends by itself; -1 when a signal ends it
  int end_signal;          // the signal that ends it, checked when exit_code is -1
  std::string stderr_has;  // shown after the screen is given back
};
// A failure names the case, not a dump of its bytes.
void PrintTo(const WayOut& c, std::ostream* os) {
  *os << c.name;
}

class TerminalWaysOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(TerminalWaysOut, PutTheTerminalBack) {
  const WayOut& w = GetParam();
  PtyRun run;
  run.Start(w.args);
  ASSERT_TRUE(run.ReadUntil(kEnter));
  if (w.signal != 0) {
    ASSERT_TRUE(run.ReadUntil("\x1b[?25"));  // the first frame is out: it is waiting
    kill(run.pid, w.signal);
  }
  run.Finish();
  run.ExpectTerminalAsBefore();
  if (w.exit_code >= 0) {
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), w.exit_code);
  } else {
#ifndef __SANITIZE_ADDRESS__  // the sanitizer reports a fault and exits instead
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), w.end_signal);
#endif
  }
  if (!w.stderr_has.empty()) {
    // Standard error waits until the screen is given back, so nothing is lost under it.
    EXPECT_NE(run.AfterLeave().find(w.stderr_has), std::string::npos) << run.AfterLeave();
    EXPECT_EQ(run.AfterLeave().find(w.stderr_has), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalWaysOut,
    ::testing::Values(WayOut{"halt", {"halt", "5"}, 0, 5, 0, ""},
                      WayOut{"return_from_main", {"return"}, 0, 4, 0, ""},
                      WayOut{"run_error", {"runerror"}, 0, 2, 0, "Runtime error 2"},
                      WayOut{"heap_failure", {"oom"}, 0, 203, 0, "Runtime error 203"},
                      WayOut{"sigterm", {"wait"}, SIGTERM, -1, SIGTERM, ""},
                      WayOut{"sighup", {"wait"}, SIGHUP, -1, SIGHUP, ""},
                      WayOut{"sigint", {"wait"}, SIGINT, -1, SIGINT, ""},
                      WayOut{"crash", {"crash"}, 0, -1, SIGSEGV, ""},
                      WayOut{"abort", {"abort"}, 0, -1, SIGABRT, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Terminal, KeysTypedOnTheTerminal) {
  PtyRun run;
  // With standard output redirected the screen still goes to the terminal and the codes
  // also reach the log.
  run.Start({"keys", "8"}, true);
  ASSERT_TRUE(run.ReadUntil("\x1b[?25"));
  run.Type("\x1b[A");  // Up
  run.Type("\x03");    // Ctrl+C: a key, not the end of the run
  run.Type("\x1a");    // Ctrl+Z: a key too, not a stop
  run.Type("\x1b");    // a lone Esc
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  run.Type("\xc5\xbe");  // ž
  run.Type("\x1b[15~");  // F5
  run.Finish();
  run.ExpectTerminalAsBefore();
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  // Keys typed ahead are ready when the program looks, so drop that mark.
  std::string codes;
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    if (run.out.compare(i, 6, " ready") == 0) i += 6;
    if (i < run.out.size()) codes.push_back(run.out[i]);
  }
  EXPECT_EQ(codes, "0\n72\n3\n26\n27\n145\n0\n63\n") << run.out;
  // The second code of an extended key is always ready at once.
  EXPECT_NE(run.out.find("72 ready\n"), std::string::npos);
  // The screen shows the same lines (only changed cells are sent: blanks are skipped).
  EXPECT_NE(run.screen.find("145"), std::string::npos);
  EXPECT_NE(run.screen.find("63"), std::string::npos);
}

TEST(Terminal, ConsoleLinesShownAfterTheScreenIsGivenBack) {
  // The alternate screen vanishes at the end, and the lines the program wrote with it: they
  // come back as the plain log on the terminal, after the screen was given back.
  PtyRun run;
  run.Start({"log"});
  run.Finish();
  run.ExpectTerminalAsBefore();
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 3);
  // The terminal's own line discipline turns each LF into CR LF.
  EXPECT_EQ(run.AfterLeave(), "first\r\nstatus Ř\r\nunfinished\r\n");
}

// A message that reaches the terminal both through standard error and the log, or as a
// console line and a status message, is shown once after the screen is given back; a log
// that goes to a file or pipe keeps every line, as a script has always read it.
struct ShownOnce {
  const char* name;
  std::vector<std::string> args;
  bool redirect_stdout;
  std::string after_leave;  // what the terminal shows once it is given back
  std::string out;          // the redirected standard output
};

class TerminalShownOnce : public ::testing::TestWithParam<ShownOnce> {};

TEST_P(TerminalShownOnce, AfterTheScreenIsGivenBack) {
  const ShownOnce& c = GetParam();
  PtyRun run;
  run.Start(c.args, c.redirect_stdout);
  run.Finish();
  run.ExpectTerminalAsBefore();
  EXPECT_EQ(run.AfterLeave(), c.after_leave);
  EXPECT_EQ(run.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalShownOnce,
    ::testing::Values(
        ShownOnce{
            "run_error", {"runerror"}, false, "Runtime error 2: file not found: DATA.000\r\n", ""},
        ShownOnce{"run_error_log_redirected",
                  {"runerror"},
                  true,
                  "Runtime error 2: file not found: DATA.000\r\n",
                  "Runtime error 2: file not found: DATA.000\n"},
        ShownOnce{"refusal", {"refuse"}, false, "refused\r\n", ""},
        ShownOnce{"refusal_log_redirected", {"refuse"}, true, "", "refused\nrefused\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Terminal, DrawsGlyphsAndColours) {
  PtyRun run;
  run.Start({"screen"});
  ASSERT_TRUE(run.ReadUntil("END!!"));
  // Yellow on blue (0x1E: BIOS blue 1 is ANSI 4), then white on red (0x4F: BIOS red 4 is
  // ANSI 1), blinking white on cyan (0xBF).
  EXPECT_NE(run.screen.find("\x1b[0;93;44mČčš§╔═╗☺⌂"), std::string::npos);
  EXPECT_NE(run.screen.find("\x1b[0;97;41mA B"), std::string::npos);
  EXPECT_NE(run.screen.find("\x1b[0;97;46;5mEND!!"), std::string::npos);
  run.Type("x");
  run.Finish();
  run.ExpectTerminalAsBefore();
}

TEST(Terminal, ScreenCatchesUpDuringFileWorkWithoutOutput) {
  // The program writes a line and then only works on files: the line must reach the
  // terminal while that work goes on, not only when the program next writes or waits.
  testing_support::TempDir dir;
  PtyRun run;
  run.Start({"busy"}, false, dir.path());
  ASSERT_TRUE(run.ReadUntil("FIRST"));
  bool seen = run.ReadUntil("WORKING");
  testing_support::WriteFile(dir / "STOP.TMP", "");
  EXPECT_TRUE(seen) << "the last line was not drawn during the file work";
  run.Finish();
  run.ExpectTerminalAsBefore();
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

TEST(Terminal, SendsOnlyWhatChanged) {
  PtyRun run;
  run.Start({"keys", "3"});
  ASSERT_TRUE(run.ReadUntil("\x1b[?25"));
  run.Type("a");
  ASSERT_TRUE(run.ReadUntil("97"));
  std::size_t mark = run.screen.size();
  run.Type("b");
  ASSERT_TRUE(run.ReadUntil("98"));
  // The second frame carries the new line only, not the whole screen again.
  std::string frame = run.screen.substr(mark);
  EXPECT_EQ(frame.find("97"), std::string::npos) << frame;
  EXPECT_LT(frame.size(), 100u) << frame;
  run.Type("c");
  run.Finish();
  run.ExpectTerminalAsBefore();
}

}  // namespace

namespace {

// Waits until the run has stopped (true) or ended; false when neither happens in time.
// The state letter of /proc/PID/stat: 'T' stopped, 'R' running, 'S' sleeping ...
char ProcessState(pid_t pid) {
  std::string stat = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// Waits until the program has stopped; false when it does not in time.
bool WaitStopped(PtyRun& run) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ProcessState(run.program) == 'T') return true;
    run.ReadSome(20);
  }
  return false;
}

TEST(Terminal, StopFromOutsideStopsAndContinuesRedrawn) {
  PtyRun run;
  PtyRun::Options job;
  job.redirect_stdout = true;
  job.job_control = true;
  run.StartWith({"keys", "1"}, job);
  ASSERT_TRUE(run.ReadUntil("\x1b[?25"));
  ASSERT_EQ(kill(run.program, SIGTSTP), 0);
  // It stops (instead of giving the screen back and taking it again for ever), with the
  // terminal given back first.
  ASSERT_TRUE(WaitStopped(run)) << "the program did not stop";
  ASSERT_TRUE(run.ReadUntil(kLeave));
  termios stopped{};
  ASSERT_EQ(tcgetattr(run.slave, &stopped), 0);
  EXPECT_EQ(stopped.c_lflag, run.before.c_lflag);
  const std::size_t left = run.screen.rfind(kLeave);
  ASSERT_NE(left, std::string::npos);
  EXPECT_EQ(run.screen.find(kEnter, left), std::string::npos) << "the screen was taken back";
  // Continued: the screen is taken again and drawn whole, and the keys work.
  const std::size_t mark = run.screen.size();
  ASSERT_EQ(kill(run.program, SIGCONT), 0);
  ASSERT_TRUE(run.ReadUntil(kEnter, 5000, mark)) << "the screen was not taken back";
  ASSERT_TRUE(run.ReadUntil("\x1b[2J", 5000, run.screen.find(kEnter, mark) + kEnter.size()))
      << "the screen was not drawn again";
  run.Type("q");
  run.Finish();
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, "113\n");
  termios after{};
  ASSERT_EQ(tcgetattr(run.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, run.before.c_lflag);
  EXPECT_EQ(run.screen.find("\x1b", run.screen.rfind(kLeave) + kLeave.size()), std::string::npos);
}

}  // namespace

namespace {

// The bytes of the keys the probe logged, with the "ready" marks of keys typed ahead dropped.
std::string Codes(const std::string& out) {
  std::string codes;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, 6, " ready") == 0) i += 6;
    if (i < out.size()) codes.push_back(out[i]);
  }
  return codes;
}

TEST(Terminal, AnEscapeSequenceSplitOnTheWayIsStillOneKey) {
  // A slow link delivers the Esc of Up and its rest apart: within DOS_ESC_WAIT they are still
  // Up, not Esc, "[" and "A" (an "A" would answer yes at an A/N question). A lone Esc is
  // still Esc once nothing follows within the wait.
  PtyRun run;
  PtyRun::Options options;
  options.redirect_stdout = true;
  options.env = {"DOS_ESC_WAIT=1500"};
  run.StartWith({"keys", "4"}, options);
  ASSERT_TRUE(run.ReadUntil("\x1b[?25"));
  run.Type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run.Type("[A");
  run.Type("\x1b");  // alone
  ASSERT_TRUE(run.ReadOutUntil("\n27")) << run.out;
  run.Type("n");
  run.Finish();
  run.ExpectTerminalAsBefore();
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(Codes(run.out), "0\n72\n27\n110\n") << run.out;
}

}  // namespace

namespace {

TEST(Terminal, WithoutAControllingTerminalTheLogIsShown) {
  // Standard output is a terminal, but the run has no controlling terminal (setsid): no
  // screen can be drawn and no key read, so the log on standard output is what the user
  // sees, the greeting before the end for want of keys.
  PtyRun run;
  PtyRun::Options options;
  options.controlling = false;
  run.StartWith({"greet"}, options);
  run.Finish();
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  EXPECT_EQ(run.screen, "greeting Ř\r\nno keyboard input left\r\n");
}

}  // namespace

namespace {

// Ctrl+\ ends the run as SIGINT does, at a key wait and just as well while the run works
// without reading a key: the terminal put back, the replacement being written removed, the
// file it was to replace untouched, and the last ten lines of the run's log shown with a line
// saying that the run was interrupted and what stands.
struct AbortCase {
  const char* name;
  const char* how;  // the probe's way of going on once its replacement is written
};

void PrintTo(const AbortCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalAbortKey : public ::testing::TestWithParam<AbortCase> {};

TEST_P(TerminalAbortKey, EndsTheRunAsSigintDoes) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "DATA.000", "old");
  PtyRun run;
  run.Start({"replace", "DATA.000", GetParam().how}, false, dir.path());
  ASSERT_TRUE(run.ReadUntil("\x1b[?25"));
  ASSERT_TRUE(run.ReadUntil("\x1b[12;6H12"));  // "line 12" drawn (blanks are skipped)
  run.Type("\x03");  // Ctrl+C: a key (code 3) for the programs, nothing for the run
  run.Type("\x1c");
  run.Finish();
  run.ExpectTerminalAsBefore();
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "exit " << WEXITSTATUS(run.status);
  EXPECT_EQ(WTERMSIG(run.status), SIGINT);
  EXPECT_EQ(testing_support::ReadFile(dir / "DATA.000"), "old");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::erase(names, "SCRATCH.TMP");  // the file work's own
  EXPECT_EQ(names, std::vector<std::string>{"DATA.000"});
  std::string shown;
  for (int i = 3; i <= 12; ++i) shown += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(run.AfterLeave(), shown + "The run was interrupted. DATA.000 stands as it was.\r\n");
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalAbortKey,
                         ::testing::Values(AbortCase{"at_a_key_wait", "key"},
                                           AbortCase{"during_file_work", "work"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  return lines;
}

TEST(Terminal, MediumKeysSwapAndEjectTheRemovableDrive) {
  // Ctrl+F4 puts the next medium of drive A's list in, Ctrl+F3 takes it out; the program
  // sees neither key, only the drive's new state at its next key. A notice on the top row
  // says what happened and goes again, and no screen snapshot ever shows it.
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir / "d1");
  std::filesystem::create_directories(dir / "d2");
  std::filesystem::create_directories(dir / "c");
  testing_support::WriteFile(dir / "d1" / "ONE.TXT", "1");
  testing_support::WriteFile(dir / "d2" / "TWO.TXT", "2");
  PtyRun run;
  PtyRun::Options options;
  options.redirect_stdout = true;
  options.cwd = (dir / "c").string();
  options.env = {"DOS_DRIVES=C=" + (dir / "c").string() + ";A=" + (dir / "d1").string() + "|" +
                     (dir / "d2").string() + ",removable",
                 "DOS_SCREEN=" + (dir / "screen.txt").string()};
  run.StartWith({"media", "4"}, options);
  ASSERT_TRUE(run.ReadUntil("\x1b[?25"));
  run.Type("w");
  ASSERT_TRUE(run.ReadOutUntil("ONE.TXT\n"));
  run.Type("\x1b[1;5S");  // Ctrl+F4 as xterm sends it
  const std::string notice = " A: medium 2 of 2 in ";
  ASSERT_TRUE(run.ReadUntil(notice));
  const std::size_t shown = run.screen.find(notice) + notice.size();
  run.Type("x");
  ASSERT_TRUE(run.ReadOutUntil("TWO.TXT\n"));
  // Gone again: the cells under it are drawn as they stand.
  const std::string redraw = "\x1b[1;" + std::to_string(80 - notice.size() + 1) + "H";
  EXPECT_TRUE(run.ReadUntil(redraw, 10000, shown)) << "the notice stayed";
  run.Type("\x1b[14;5~");  // Ctrl+F4 as a VT220 sends it: back to the first
  run.Type("y");
  ASSERT_TRUE(run.ReadOutUntil("121"));
  run.Type("\x1b[1;5R");  // Ctrl+F3: out
  ASSERT_TRUE(run.ReadUntil(" A: no medium (Ctrl+F4 puts one in) "));
  run.Type("z");
  run.Finish();
  run.ExpectTerminalAsBefore();
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  const std::vector<std::string> lines = LinesOf(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_TRUE(lines[0].starts_with("119 ") && lines[0].ends_with(" ONE.TXT")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("120 ") && lines[1].ends_with(" TWO.TXT")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("121 ") && lines[2].ends_with(" ONE.TXT")) << lines[2];
  EXPECT_EQ(lines[3], "122 free -1");
  const std::string snapshots = testing_support::ReadFile(dir / "screen.txt");
  EXPECT_EQ(snapshots.find("medium"), std::string::npos);
}

}  // namespace

namespace {

TEST(Terminal, ASmallTerminalIsToldTheSizeAndTheScreenComesWhenItIsLarger) {
  // At 60 x 20 the screen would be cut off, the prompt perhaps with it: the terminal says
  // what size is needed and keys are not taken; at 80 x 25 the whole screen comes.
  PtyRun run;
  PtyRun::Options options;
  options.columns = 60;
  options.rows = 20;
  run.StartWith({"screen"}, options);
  ASSERT_TRUE(run.ReadUntil("this one is 60 x 20."));
  EXPECT_NE(run.screen.find("of 80 x 25 or more;"), std::string::npos);
  run.Type("a");  // not taken: the program is still waiting once the screen shows
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(run.screen.find("END!!"), std::string::npos) << "drawn cut off";
  winsize ws{};
  ws.ws_col = 70;
  ws.ws_row = 25;
  ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &ws), 0);
  ASSERT_TRUE(run.ReadUntil("this one is 70 x 25."));
  ws.ws_col = 80;
  ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &ws), 0);
  ASSERT_TRUE(run.ReadUntil("END!!"));
  EXPECT_NE(run.screen.find("\x1b[0;93;44mČčš§╔═╗☺⌂"), std::string::npos);
  EXPECT_EQ(waitpid(run.pid, &run.status, WNOHANG), 0) << "the key typed while small was taken";
  run.Type("x");
  run.Finish();
  run.ExpectTerminalAsBefore();
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

}  // namespace

namespace {

// What the screen looks like for TERM and the locale: xterm sequences and the alternate
// screen whatever the TERM but "dumb", which gets the log and no screen; the glyphs in
// UTF-8, or through a locale's character set that is not UTF-8, plain where it lacks them.
struct TerminalKind {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  bool screen;        // drawn in the alternate screen
  std::string shows;  // somewhere in what reaches the terminal
};

class TerminalKinds : public ::testing::TestWithParam<TerminalKind> {};

TEST_P(TerminalKinds, DrawOrLog) {
  const TerminalKind& k = GetParam();
  PtyRun run;
  PtyRun::Options options;
  options.env = k.env;
  run.StartWith(k.args, options);
  if (k.screen) {
    ASSERT_TRUE(run.ReadUntil("\x1b[?25"));
  } else {
    ASSERT_TRUE(run.ReadUntil(k.shows));
  }
  run.Type("x");
  run.Finish();
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_NE(run.screen.find(k.shows), std::string::npos) << run.screen;
  if (k.screen) {
    run.ExpectTerminalAsBefore();
  } else {
    EXPECT_EQ(run.screen.find("\x1b"), std::string::npos) << "escape sequences on a dumb terminal";
    termios after{};
    ASSERT_EQ(tcgetattr(run.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, run.before.c_lflag);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalKinds,
    ::testing::Values(
        TerminalKind{"xterm_utf8", {"greet"}, {}, true, "greeting Ř"},
        TerminalKind{"linux_console", {"greet"}, {"TERM=linux"}, true, "greeting Ř"},
        TerminalKind{"dumb", {"greet"}, {"TERM=dumb"}, false, "greeting Ř\r\n"},
        // A prompt drawn on the screen is not hidden from a dumb terminal: the screen's
        // text comes as lines when the program waits for a key.
        TerminalKind{
            "dumb_screen_text", {"screen"}, {"TERM=dumb"}, false, "\r\nČčš§╔═╗☺⌂\r\nA B\r\n\r\n"},
        // Nor is the focus: no colours show it, so the text marks it.
        TerminalKind{
            "dumb_focus_marks", {"marks"}, {"TERM=dumb"}, false, "\r\n[Ano]   Ne\r\n>NAME\r\n"},
        TerminalKind{"focus_marks_only_on_a_dumb_terminal",
                     {"marks"},
                     {},
                     true,
                     "\x1b[1;1H\x1b[0;97;42m Ano"},
        TerminalKind{"ascii_locale", {"greet"}, {"LANG=C"}, true, "\x1b[?1049h"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Terminal, ALocaleWithoutUtf8GetsItsOwnCharactersOrPlainOnes) {
  PtyRun run;
  PtyRun::Options options;
  options.env = {"LANG=C"};
  run.StartWith({"screen"}, options);
  ASSERT_TRUE(run.ReadUntil("END!!"));
  // Č č š § ╔ ═ ╗ ☺ ⌂: none of them in ASCII.
  EXPECT_NE(run.screen.find("\x1b[0;93;44mCcsS+=+o^"), std::string::npos) << run.screen;
  run.Type("x");
  run.Finish();
  run.ExpectTerminalAsBefore();
}

}  // namespace
