// A whole restore that fails at any DOS call, or is killed at any moment, and then one start
// of either tool in the data directory: the directory is then byte for byte the installed
// data or the backup's, never a mix, and nothing of the restore is left (no staged file, no
// journal, no packed file, nothing written aside).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/backup/zaloha_support.h"
#include "tests/integrity/integrity_support.h"
#include "tests/restore/restore_support.h"

namespace {

namespace fs = std::filesystem;
using integrity::HostFile;
using integrity::StateOf;
using restore_test::Archive;
using restore_test::Descriptor;
using restore_test::kConfirm;
using restore_test::kPickFirst;
using restore_test::Member;
using restore_test::Packed;
using testing_support::DataDrive;
using testing_support::RunResult;
using Clock = std::chrono::steady_clock;

using DirState = std::map<std::string, HostFile>;

const fs::file_time_type kPrepared = fs::file_time_type::clock::now() - std::chrono::hours(24);

// Every entry of the data directory as the programs see it.
// ARCHIV is left out: the restore makes it, when it is missing, for the semaphore that keeps a
// backup out while it runs; it is the backup's working directory, not installed data.
DirState StateOfDir(const fs::path& directory) {
  DirState state;
  for (const auto& e : fs::directory_iterator(directory))
    if (e.path().filename() != "ARCHIV") state[e.path().filename().string()] = StateOf(e.path());
  return state;
}

std::string Names(const DirState& state) {
  std::string names;
  for (const auto& [name, file] : state) names += " " + name;
  return names;
}

// How far a directory is from the installed data and from the backup's: which files are
// neither, and which are the installed ones among those the backup replaces.
std::string Mix(const DirState& now, const DirState& before, const DirState& after) {
  if (now == before || now == after) return "";
  std::string old_ones, new_ones, others;
  for (const auto& [name, file] : now) {
    const auto b = before.find(name), a = after.find(name);
    const bool is_old = b != before.end() && b->second == file;
    const bool is_new = a != after.end() && a->second == file;
    if (is_old && !is_new) old_ones += " " + name;
    if (is_new && !is_old) new_ones += " " + name;
    if (!is_old && !is_new) others += " " + name;
  }
  return "old:" + old_ones + "; new:" + new_ones + "; neither:" + others +
         "; entries:" + Names(now);
}

// The restore of a backup with files of every kind of attribute over installed ones, a file
// the backup does not hold, one the backup adds, and a newer restore tool.
class RestoreScene {
 public:
  explicit RestoreScene(int files) {
    for (int i = 0; i < files; ++i) {
      const std::string base = "T" + std::to_string(i);
      const char* ext[] = {".000", ".RDB", ".TTT", ".TXT"};
      const char* packed[] = {".00_", ".RD_", ".TT_", ".TX_"};
      const uint8_t attrs[] = {0x20, 0x21, 0x22, 0x20};
      const int k = i % 4;
      const std::string plain = integrity::Noise(1500 + 97 * static_cast<std::size_t>(i), i);
      members_.push_back(Packed(base + packed[k], plain, attrs[k],
                                testing_support::DosStamp(1997, 6, 15, 10, 20, 2 * (i % 30))));
      // The last file is new to the directory.
      if (i + 1 < files) installed_.emplace_back(base + ext[k], "installed " + base);
    }
    installed_.emplace_back("MINE.DAT", "a file of the directory alone");
    // The backup's restore tool, newer than this one: it takes OBNOV.EXE's name in the commit.
    members_.push_back(Packed("OBNOV.EX_", "#!/bin/sh\nexit 51\n"));
    installed_.emplace_back("OBNOV.EXE", "the installed tool");
    archive_ = Archive(Descriptor("1.02"), members_);
  }

  const DataDrive& drive() const { return drive_; }

  void Prepare() const {
    fs::remove_all(drive_.data());
    fs::create_directories(drive_.data());
    for (const auto& [name, bytes] : installed_) drive_.Put(name, bytes);
    drive_.Put("TAVRO1.ZAL", archive_);
    // The same times at every run, so that a file nothing touched reads the same.
    for (const auto& e : fs::directory_iterator(drive_.data()))
      fs::last_write_time(e.path(), kPrepared);
  }

  // Learns the directory before and after a run without a fault.
  void Learn() {
    Prepare();
    before_ = StateOfDir(drive_.data());
    const RunResult r = Restore();
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    after_ = StateOfDir(drive_.data());
    ASSERT_NE(before_, after_);
    // Nothing but the data files, the backup's and the directory's own.
    ASSERT_EQ(after_.size(), members_.size() + 2) << Names(after_);
    ASSERT_NE(after_.at("OBNOV.EXE"), before_.at("OBNOV.EXE"));
  }

  RunResult Restore(const std::map<std::string, std::string>& env = {}) const {
    // Enough Enter keys for the error box or the status message of a failure.
    return restore_test::Obnov(drive_, kConfirm + kPickFirst + "<Enter><Enter><Enter>", {}, "",
                               env);
  }

  // One start of a tool after the run, with a command that writes nothing itself.
  RunResult NextStart(bool backup_tool) const {
    return drive_.Run(backup_tool ? TAVRO_EXE : OBNOV_EXE, {"VERZE", "0.70"});
  }

  // Empty when the data directory is the installed data or the backup's.
  std::string Problem() const {
    std::string problem = Mix(StateOfDir(drive_.data()), before_, after_);
    for (const fs::path& p : integrity::TemporaryFiles(drive_.root()))
      problem += " left behind: " + p.filename().string();
    return problem;
  }

  bool IsBefore() const { return StateOfDir(drive_.data()) == before_; }

 private:
  DataDrive drive_{"DATA"};
  std::vector<Member> members_;
  std::vector<std::pair<std::string, std::string>> installed_;
  std::string archive_;
  DirState before_, after_;
};

constexpr int kMaxRuns = 3000;

class RestoreAnomaly : public ::testing::TestWithParam<std::string> {};

// Every N of the fault's kind, through the whole run: the version check, the file dialog,
// unpacking, the checks, staging, the journal, the commit and the clean-up.
TEST_P(RestoreAnomaly, EveryFailingCallLeavesTheOldDataOrTheBackups) {
  RestoreScene scene(6);
  scene.Learn();
  ASSERT_FALSE(HasFailure());
  int failed_runs = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, kMaxRuns) << "the runs keep meeting their fault";
    const std::string setting = GetParam() + ":" + std::to_string(n);
    SCOPED_TRACE(setting);
    scene.Prepare();
    const RunResult r = scene.Restore({{"DOS_FAULT", setting}});
    const bool struck = r.err.find("DOS_FAULT: struck") != std::string::npos;
    EXPECT_NE(r.exit_code, -1) << "ended by a signal\n" << r.err;
    if (!struck) {
      EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    }
    if (r.exit_code != 0) ++failed_runs;
    // A run that failed leaves what the next start puts right; either tool's start will do.
    const RunResult next = scene.NextStart(n % 2 == 0);
    EXPECT_TRUE(next.exit_code == 0 || next.exit_code == 50) << next.err << next.out;
    const std::string problem = scene.Problem();
    EXPECT_EQ(problem, "") << "exit " << r.exit_code << "\n" << r.err << r.out << next.out;
    if (HasFailure() || !struck) break;
  }
  std::printf("%s: %d runs failed\n", GetParam().c_str(), failed_runs);
}

INSTANTIATE_TEST_SUITE_P(Faults, RestoreAnomaly,
                         ::testing::Values("write", "open", "read", "notready"),
                         [](const auto& info) { return info.param; });

// ---- Killed

struct Ending {
  bool signalled = false;
  int code = -1;
};

Ending Wait(pid_t pid, bool block) {
  int status = 0;
  if (waitpid(pid, &status, block ? 0 : WNOHANG) != pid) return {false, -2};
  return {WIFSIGNALED(status), WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)};
}

pid_t StartRestore(const RestoreScene& scene, const fs::path& log) {
  testing_support::RunOptions options =
      testing_support::ScriptedRun(scene.drive().data(), kConfirm + kPickFirst);
  options.env = {{"DOS_TERMINAL", "off"}, {"DOS_DRIVES", scene.drive().Drives()}};
  return testing_support::StartTool(OBNOV_EXE, {"OBNOV"}, options, log);
}

// True once the journal names its renames: the commit is under way.
bool Committing(const RestoreScene& scene) {
  std::error_code ec;
  return fs::file_size(scene.drive() / "~OBNOVA.X00", ec) > 0 && !ec;
}

// SIGKILL at random moments of a restore of 400 files (seeded), half of them anywhere in the
// run and half once the commit has begun, then one start of either tool.
TEST(RestoreKill, EveryKillLeavesTheOldDataOrTheBackupsAfterTheNextStart) {
  testing_support::TempDir scratch;
  const fs::path log = scratch / "run.log";
  RestoreScene scene(400);
  scene.Learn();
  ASSERT_FALSE(HasFailure());

  // One run measured.
  scene.Prepare();
  const auto started = Clock::now();
  pid_t pid = StartRestore(scene, log);
  ASSERT_GT(pid, 0);
  double commit_at = -1;
  Ending ending;
  while ((ending = Wait(pid, false)).code == -2) {
    if (commit_at < 0 && Committing(scene))
      commit_at = std::chrono::duration<double>(Clock::now() - started).count();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const double whole = std::chrono::duration<double>(Clock::now() - started).count();
  ASSERT_EQ(ending.code, 0) << testing_support::ReadFile(log);
  const double commit = std::max(whole - std::max(commit_at, 0.0), 0.002);

  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> anywhere(0, whole), in_commit(0, commit);
  constexpr int kKills = 24;
  int killed = 0, mid_commit = 0, undone = 0;
  for (int i = 0; i < kKills; ++i) {
    scene.Prepare();
    const bool aim_commit = i % 2 == 1;
    const double at = aim_commit ? in_commit(random) : anywhere(random);
    pid = StartRestore(scene, log);
    ASSERT_GT(pid, 0);
    auto from = Clock::now();
    while (aim_commit && !Committing(scene) && Wait(pid, false).code == -2) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      from = Clock::now();
    }
    // The run may have ended meanwhile; a kill then finds no process of it to end.
    while (std::chrono::duration<double>(Clock::now() - from).count() < at)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    const bool was_committing = Committing(scene);
    kill(pid, SIGKILL);
    ending = Wait(pid, true);
    SCOPED_TRACE("kill " + std::to_string(i) + " after " + std::to_string(at) + " s" +
                 (aim_commit ? " of the commit" : ""));
    if (!ending.signalled) {
      ASSERT_EQ(ending.code, 0) << testing_support::ReadFile(log);
    } else {
      ++killed;
      if (was_committing) ++mid_commit;
    }
    const RunResult next = scene.NextStart(i % 3 == 0);
    EXPECT_TRUE(next.exit_code == 0 || next.exit_code == 50) << next.err << next.out;
    EXPECT_EQ(scene.Problem(), "") << next.out;
    if (scene.IsBefore()) ++undone;
    if (HasFailure()) break;
  }
  std::printf("%d of %d runs killed, %d during the commit; %d left the installed data\n", killed,
              kKills, mid_commit, undone);
}

}  // namespace
