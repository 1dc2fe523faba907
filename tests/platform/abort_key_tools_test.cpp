// Ctrl+\ typed while a tool works, on a pseudo-terminal as a user types it: the run ends at
// once as SIGINT ends it, whatever it is doing, with the terminal as it was, nothing replaced
// and the backup's semaphore free for the next run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/data_drive.h"
#include "tests/support/pty_run.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DataDrive;
using testing_support::ReadFile;
using testing_support::WriteFile;

// A tool started on a pseudo-terminal as a user's shell starts it, keys from that terminal.
struct ToolOnTerminal : testing_support::PtyRun {
  void Start(const std::string& exe, const std::vector<std::string>& args, const DataDrive& disk) {
    testing_support::PtyOptions options;
    options.cwd = disk.data().string();
    ASSERT_TRUE(Exec(
        exe, args,
        {"PATH=/usr/bin:/bin", "TERM=xterm", "LANG=C.UTF-8", "DOS_DELAY=0", "DMLADDR=1234:5678",
         "DOS_DRIVES=" + disk.Drives(), "ASAN_OPTIONS=detect_leaks=0:color=never"},
        options));
  }

  // Reads what the run draws until `done` says so; false when the run ended first or the
  // time is up.
  template <class Done>
  bool ReadUntilTrue(Done done, int timeout_ms = 20000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < until) {
      if (done()) return true;
      ReadSome(10);
    }
    return false;
  }

  // Types Ctrl+\ and checks the end: by SIGINT, the terminal's modes as before, and the line
  // that says so after the last lines of the log.
  void AbortAndExpectTheInterruptedEnding() {
    ASSERT_TRUE(Type("\x1c"));
    ASSERT_TRUE(Finish(10000)) << "the run went on after Ctrl+\\";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    const std::size_t left = screen.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(screen.find("The run was interrupted.", left), std::string::npos)
        << screen.substr(left);
  }
};

std::string RandomBytes(std::size_t size) {
  std::mt19937_64 random(26);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t word = random();
    std::memcpy(&bytes[i], &word, 8);
  }
  return bytes;
}

TEST(AbortKeyInATool, EndsABackupWhileItPacks) {
  DataDrive disk{"DATA"};
  fs::create_directory(disk.root() / "ZALOHY");
  WriteFile(disk.root() / "ZALOHY" / "TAVRO7.ZAL", "the backup before");
  // Random bytes pack slowly: seconds of packing, no key read meanwhile.
  WriteFile(disk.data() / "VELKA.000", RandomBytes(32 << 20));
  const std::vector<std::string> args = {"ZALOHA", "1.02", "7", "D", "N", "N", "C", "\\ZALOHY\\"};
  ToolOnTerminal run;
  run.Start(TAVRO_EXE, args, disk);
  const fs::path packed = disk.data() / "ARCHIV" / "VELKA.00_";
  ASSERT_TRUE(run.ReadUntilTrue([&] { return fs::exists(packed); })) << "no packing began";
  run.AbortAndExpectTheInterruptedEnding();
  EXPECT_EQ(ReadFile(disk.root() / "ZALOHY" / "TAVRO7.ZAL"), "the backup before");

  // The semaphore went with the process: the next run takes it and makes the backup.
  testing_support::RunOptions again = testing_support::ScriptedRun(disk.data(), "<Enter>");
  again.env["DOS_DRIVES"] = disk.Drives();
  const testing_support::RunResult next = testing_support::RunTool(TAVRO_EXE, args, again);
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_EQ(next.out.find("chyba"), std::string::npos) << next.out;
  EXPECT_GT(fs::file_size(disk.root() / "ZALOHY" / "TAVRO7.ZAL"), std::uintmax_t{32} << 20);
}

// At the restore's first question nothing has been written: the ending says that the
// installed data stand as they were, and they do.
TEST(AbortKeyInATool, EndsARestoreAtItsQuestionAndSaysTheDataAreUnchanged) {
  DataDrive disk{"DATA"};
  WriteFile(disk.data() / "KLIENT.000", "installed");
  ToolOnTerminal run;
  run.Start(OBNOV_EXE, {"OBNOV"}, disk);
  ASSERT_TRUE(run.ReadUntilTrue([&] { return run.screen.find("Opravdu") != std::string::npos; }))
      << "no question came";
  run.AbortAndExpectTheInterruptedEnding();
  const std::size_t left = run.screen.rfind("\x1b[?1049l");
  EXPECT_NE(run.screen.find("The run was interrupted. The installed data are unchanged.", left),
            std::string::npos)
      << run.screen.substr(left);
  EXPECT_EQ(ReadFile(disk.data() / "KLIENT.000"), "installed");
}

}  // namespace
