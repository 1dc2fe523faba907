// Backups ended from outside at random moments: killed outright (SIGKILL) or asked to end
// (SIGTERM). The archive of that number in the target directory is at every moment either the
// one that stood there or the complete new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/backup/zaloha_support.h"
#include "tests/integrity/integrity_support.h"

namespace {

using namespace zaloha_test;
using Clock = std::chrono::steady_clock;
using testing_support::ReadFile;
using testing_support::WriteFile;

constexpr int kKills = 25;
constexpr int kTerms = 2;

// How a run ended.
struct Ending {
  bool signalled = false;
  int code = -1;  // the exit code, or the signal
};

// TAVRO.EXE ZALOHA to C:\ZALOHY\ as a child of its own, without a terminal or keys, its
// output in `log`.
class BackupProcess {
 public:
  BackupProcess(const Drive& drive, const std::string& version, const fs::path& log) {
    testing_support::RunOptions options = testing_support::ScriptedRun(drive.data, "");
    options.env = {{"DOS_TERMINAL", "off"}, {"DOS_DRIVES", drive.Drives()}};
    started_ = Clock::now();
    pid_ = testing_support::StartTool(
        TAVRO_EXE, {"ZALOHA", version, "7", "A", "N", "N", "C", "\\ZALOHY\\"}, options, log);
  }
  ~BackupProcess() {
    if (!ended_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  bool Started() const { return pid_ > 0; }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

  // The ending once the run has ended, without waiting for it.
  std::optional<Ending> Poll() {
    if (!ended_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
      Record(status);
    }
    return ending_;
  }

  Ending Wait() {
    if (!ended_) {
      int status = 0;
      waitpid(pid_, &status, 0);
      Record(status);
    }
    return ending_;
  }

  // True once the run has begun to write a file aside in `directory`.
  bool WritesAsideIn(const fs::path& directory) const {
    const std::string own = ".tavro-tmp-" + std::to_string(pid_) + "-";
    for (const fs::path& p : integrity::TemporaryFiles(directory))
      if (p.filename().string().rfind(own, 0) == 0) return true;
    return false;
  }

  // Sends `sig` `seconds` after the start, or after the run has begun to write aside in
  // `directory` when one is given, unless the run has ended before.
  Ending EndAfter(double seconds, int sig, const fs::path& directory = {}) {
    double from = 0;
    if (!directory.empty()) {
      while (!WritesAsideIn(directory)) {
        if (Poll()) return ending_;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      from = Seconds();
    }
    while (Seconds() < from + seconds) {
      if (Poll()) return ending_;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!Poll()) kill(pid_, sig);
    return Wait();
  }

 private:
  void Record(int status) {
    ended_ = true;
    ending_.signalled = WIFSIGNALED(status);
    ending_.code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
  }

  pid_t pid_ = -1;
  Clock::time_point started_;
  bool ended_ = false;
  Ending ending_;
};

std::string Describe(const Ending& e) {
  return e.signalled ? "signal " + std::to_string(e.code) : "exit " + std::to_string(e.code);
}

TEST(KillLoop, TargetArchiveIsOldOrNewWheneverTheRunEnds) {
  Drive drive;
  testing_support::TempDir scratch;
  const fs::path log = scratch / "run.log";
  // Enough data that a run lasts long enough to be ended at chosen moments; it barely
  // shrinks, so the copy to the target has megabytes to write.
  std::map<std::string, std::string> members;
  std::vector<std::string> data;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "SOUBOR" + std::to_string(i) + ".000";
    data.push_back(integrity::Noise(768 << 10, 100 + i));
    drive.Put(name, data.back(), DosStamp(1997, 6, 15, 10, 20, 30 + 2 * i));
    members[name.substr(0, name.size() - 1) + "_"] = data.back();
  }
  const fs::path archive = drive.target / "TAVRO7.ZAL";
  auto unchanged_data = [&] {
    for (int i = 0; i < 4; ++i)
      if (ReadFile(drive.data / ("SOUBOR" + std::to_string(i) + ".000")) != data[i]) return false;
    return true;
  };

  // The archive that stands in the target before every run.
  BackupProcess older(drive, "1.01", log);
  ASSERT_TRUE(older.Started());
  ASSERT_EQ(Describe(older.Wait()), "exit 0") << ReadFile(log);
  const std::string old_archive = ReadFile(archive);
  ASSERT_EQ(integrity::MembersProblem(old_archive, members), "");

  // One run measured: how long it takes, and how long the copy to the target is written
  // aside there (from the first to the last look that finds it).
  BackupProcess measured(drive, "1.02", log);
  double copy_starts = -1, copy_ends = -1;
  while (!measured.Poll()) {
    if (measured.WritesAsideIn(drive.target)) {
      copy_ends = measured.Seconds();
      if (copy_starts < 0) copy_starts = copy_ends;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double ends = measured.Seconds();
  ASSERT_EQ(Describe(measured.Wait()), "exit 0") << ReadFile(log);
  const std::string new_archive = ReadFile(archive);
  ASSERT_NE(new_archive, old_archive);
  ASSERT_EQ(integrity::MembersProblem(new_archive, members), "");
  // A copy too quick to be seen, or seen once, still gets a window of a millisecond; the
  // window reaches a little past the copy, so that some kills fall just after it is in place.
  const double copy = 1.5 * std::max(copy_ends - copy_starts, 0.001);

  // Half the kills fall anywhere in the run; the copy to the target is a short part of it, so
  // the other half fall while it goes on, timed from the moment this run's copy appears
  // there (runs do not all take the same time). The last one comes as the copy appears, so
  // that the run after the loop most likely finds what a killed copy leaves.
  std::mt19937 random(20240607);
  std::uniform_real_distribution<double> anywhere(0, ends), in_copy(0, copy);
  int mid_copy = 0;
  for (int i = 0; i < kKills; ++i) {
    WriteFile(archive, old_archive);
    BackupProcess run(drive, "1.02", log);
    ASSERT_TRUE(run.Started());
    const bool last = i == kKills - 1, copying = i % 2 == 1 || last;
    const double at = last ? 0.0 : copying ? in_copy(random) : anywhere(random);
    const Ending ending = run.EndAfter(at, SIGKILL, copying ? drive.target : fs::path());
    SCOPED_TRACE("kill " + std::to_string(i) + " after " + std::to_string(at) + " s" +
                 (copying ? " of the copy, " : ", ") + Describe(ending));
    if (!ending.signalled) {
      ASSERT_EQ(ending.code, 0) << ReadFile(log);
    }
    const std::string left = ReadFile(archive);
    EXPECT_TRUE(left == old_archive || left == new_archive)
        << "TAVRO7.ZAL is neither archive (" << left.size() << " bytes)";
    EXPECT_TRUE(unchanged_data());
    if (run.WritesAsideIn(drive.target)) ++mid_copy;
  }
  std::printf("%d of %d kills fell while the copy to the target was written aside\n", mid_copy,
              kKills);

  // The next run that writes in a directory clears it of what killed runs left there.
  WriteFile(archive, old_archive);
  BackupProcess next(drive, "1.02", log);
  ASSERT_EQ(Describe(next.Wait()), "exit 0") << ReadFile(log);
  EXPECT_TRUE(ReadFile(archive) == new_archive);
  for (const fs::path& p : integrity::TemporaryFiles(drive.root))
    ADD_FAILURE() << "left behind: " << p.lexically_relative(drive.root);

  // A run asked to end throws away what it was writing aside: once as soon as its copy
  // appears in the target, once later in the copy.
  for (int i = 0; i < kTerms; ++i) {
    WriteFile(archive, old_archive);
    BackupProcess run(drive, "1.02", log);
    ASSERT_TRUE(run.Started());
    const double at = i == 0 ? 0.0 : in_copy(random);
    const Ending ending = run.EndAfter(at, SIGTERM, drive.target);
    SCOPED_TRACE("SIGTERM after " + std::to_string(at) + " s of the copy, " + Describe(ending));
    EXPECT_TRUE(ending.signalled ? ending.code == SIGTERM : ending.code == 0) << ReadFile(log);
    const std::string left = ReadFile(archive);
    EXPECT_TRUE(left == old_archive || left == new_archive)
        << "TAVRO7.ZAL is neither archive (" << left.size() << " bytes)";
    for (const fs::path& p : integrity::TemporaryFiles(drive.root))
      ADD_FAILURE() << "left behind: " << p.lexically_relative(drive.root);
  }
}

}  // namespace
