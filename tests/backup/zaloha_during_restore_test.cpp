// A backup started while a restore runs in the same data directory: the restore holds the
// backup's semaphore, so the backup ends as it does when another computer backs up, and
// leaves the restore's directory alone. The restore runs on a pseudo-terminal, where it waits
// for a key at the prompt for the next diskette of a spread backup while the backup runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/backup/zaloha_support.h"
#include "tests/support/pty_run.h"

namespace zaloha_test {
namespace {

using testing_support::ReadFile;
using testing_support::RunResult;

// The first part of a backup spread over diskettes: its SIZE key counts more bytes than it
// holds, so the restore asks for the next diskette.
std::string FirstPart() {
  const std::string text = "PROGRAM=TAVRO.RDB;VERZEDAT=1.02;CISLO=1;TYPEZAL=D;SIZE=5000";
  std::string block(256, '\0');
  block[0] = static_cast<char>(text.size());
  block.replace(1, text.size(), text);
  return block + std::string(100, 'x');
}

// True when another process holds `path` with a write lock over the whole file.
bool HeldElsewhere(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return held;
}

// Waits until the DOS_SCREEN file `screens` holds the snapshot of key wait `n`.
bool WaitsForKey(const fs::path& screens, int n) {
  const std::string header = "--- key wait " + std::to_string(n) + "\n";
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(screens) && ReadFile(screens).find(header) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ZalohaDuringRestore, EndsAsWhenAnotherComputerBacksUp) {
  Drive drive;
  drive.Put("DATA.000", "data", DosStamp(1997, 6, 15, 10, 20, 30));
  drive.disk.Put("TAVRO1.001", FirstPart());
  // Drive C is removable, so the restore asks for the diskette with the next part.
  const std::string drives = drive.Drives(",removable");
  const fs::path screens = drive.disk.Outside("screens.txt");

  testing_support::PtyRun restore;
  testing_support::PtyOptions pty;
  pty.cwd = drive.data.string();
  ASSERT_TRUE(restore.Exec(
      OBNOV_EXE, {"OBNOV"},
      {"PATH=/usr/bin:/bin", "TERM=xterm", "LANG=C.UTF-8", "DOS_DELAY=0", "DOS_DRIVES=" + drives,
       "DOS_SCREEN=" + screens.string(), "ASAN_OPTIONS=detect_leaks=0:color=never"},
      pty));
  // Yes to the first question, the first file of the dialog, then the prompt.
  ASSERT_TRUE(WaitsForKey(screens, 1));
  ASSERT_TRUE(restore.Type("a"));
  ASSERT_TRUE(WaitsForKey(screens, 2));
  ASSERT_TRUE(restore.Type("\r"));
  ASSERT_TRUE(WaitsForKey(screens, 3));
  ASSERT_TRUE(HeldElsewhere(drive.archiv / "BUSY.!!!"));

  const RunResult backup = Zaloha(drive, {"1.02", "7", "D", "A", "N"}, "<Enter>", ",removable");
  EXPECT_EQ(backup.exit_code, 0) << backup.err;
  EXPECT_NE(backup.out.find("chyba 150\n"), std::string::npos) << backup.out;
  ASSERT_FALSE(backup.screens.empty());
  EXPECT_TRUE(
      backup.screens[0].RowContains(25, "Nelze zalohovat, zalohuje jiny pocitac nebo jina chyba"));
  // The backup copied nothing into ARCHIV; the restore still holds its semaphore.
  EXPECT_EQ(FileNames(drive.archiv), std::vector<std::string>{"BUSY.!!!"});
  EXPECT_TRUE(HeldElsewhere(drive.archiv / "BUSY.!!!"));

  // Esc at the prompt ends the restore (53); the hold ends with it, and a backup runs.
  ASSERT_TRUE(restore.Type("\x1b"));
  ASSERT_TRUE(restore.Finish());
  ASSERT_TRUE(WIFEXITED(restore.status));
  EXPECT_EQ(WEXITSTATUS(restore.status), 53);
  const RunResult after = Zaloha(drive, {"1.02", "7", "D", "A", "N"}, "", ",removable");
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(ReadFile(drive.archiv / "DATA.000"), "data");
}

}  // namespace
}  // namespace zaloha_test
