// FileExists, DeleteFile, ClearAndDelete and RunProgram over a drive in a temporary directory.
#include "screen/files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/dos.h"
#include "tests/support/data_drive.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

// These tests put files straight into a temporary directory through dir_, then reach the same
// files by DOS-style names through FileExists, DeleteFile and RunProgram. Outcomes are read from
// LastIOResult, ChildExitStatus, the returned code and what is left in the directory. SetUp gives
// each test 65536 bytes of HeapFreeBytes, because RunProgram depends on that shared value and one
// test lowers it. drive_ must stay declared before dir_, which refers into it, and drives_ is
// dropped in TearDown while drive_ still exists.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drives_.emplace(drive_.Drives(), drive_.data());
    HeapFreeBytes = 64 * 1024;
  }
  void TearDown() override { drives_.reset(); }
  // The #! line lets the host run the file as a shell script even though its name ends in .EXE;
  // that needs the execute permission set here.
  void Script(const std::string& name, const std::string& body) {
    WriteFile(dir_ / name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(dir_ / name, fs::perms::owner_all);
  }
  testing_support::DataDrive drive_;
  const std::filesystem::path& dir_ = drive_.data();
  std::optional<testing_support::InProcessDrives> drives_;
};

TEST_F(FilesTest, ExistsAnswersWithTheOpenResult) {
  WriteFile(dir_ / "DATA.TXT", "x");
  fs::create_directory(dir_ / "SUB");
  struct Case {
    const char* name;
    bool exists;
    uint16_t result;
  } cases[] = {
      {"DATA.TXT", true, 0},      {"data.txt", true, 0}, {"MISSING.TXT", false, 2},
      {"NODIR\\X.TXT", false, 3}, {"SUB", false, 5},
  };
  for (const auto& c : cases) {
    // 999 is none of the expected results, so a call that leaves LastIOResult untouched fails the
    // case.
    LastIOResult = 999;
    EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
    EXPECT_EQ(LastIOResult, c.result) << c.name;
  }
  // A read-only file can still be opened for reading.
  dos::SetAttributes("DATA.TXT", dos::kReadOnly);
  EXPECT_TRUE(FileExists("DATA.TXT"));
  EXPECT_EQ(LastIOResult, 0);
}

TEST_F(FilesTest, AFileAnotherProcessHoldsExistsWith150) {
  // Two pipes order the processes: the parent goes on only after the child's byte on ready, and
  // the child keeps the file held until a byte arrives on done.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dos::Handle h;
    char ok = dos::CreateHeld("TAVRO.RDB", h) == 0 ? '1' : '0';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(done[0], &c, 1);
    // _exit keeps the forked copy from running the rest of the test or flushing output buffers
    // inherited from the parent.
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  EXPECT_TRUE(FileExists("TAVRO.RDB"));
  EXPECT_EQ(LastIOResult, 150);
  DeleteFile("TAVRO.RDB");  // refused while held, and nothing is reported
  EXPECT_TRUE(fs::exists(dir_ / "TAVRO.RDB"));
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(pid, &status, 0);
  // Once the holder has ended, the file is free again.
  EXPECT_TRUE(FileExists("TAVRO.RDB"));
  EXPECT_EQ(LastIOResult, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(FilesTest, DeleteOnlyWhatIsThere) {
  WriteFile(dir_ / "OLD.TMP", "x");
  DeleteFile("OLD.TMP");
  EXPECT_FALSE(fs::exists(dir_ / "OLD.TMP"));
  DeleteFile("OLD.TMP");  // missing: nothing happens
  EXPECT_EQ(LastIOResult, 2);
  fs::create_directory(dir_ / "KEEP");
  DeleteFile("KEEP");
  EXPECT_TRUE(fs::exists(dir_ / "KEEP"));
}

// Whatever its attributes, a file goes; an entry that is no file ends the tool at the open,
// and a missing one at the open too, each with its DOS error as the exit code.
TEST_F(FilesTest, ClearAndDeleteRemovesProtectedFilesAndEndsOnWhatIsNoFile) {
  const uint8_t all = dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive;
  for (const int attributes : {0, int{dos::kReadOnly}, dos::kHidden | dos::kSystem, int{all}}) {
    WriteFile(dir_ / "OLD.00_", "x");
    ASSERT_EQ(dos::SetAttributes("OLD.00_", static_cast<uint8_t>(attributes)), 0);
    ClearAndDelete("OLD.00_");
    EXPECT_FALSE(fs::exists(dir_ / "OLD.00_")) << attributes;
  }
  fs::create_directory(dir_ / "SUB.00_");
  EXPECT_EXIT(ClearAndDelete("SUB.00_"), testing::ExitedWithCode(5), "Runtime error 5");
  EXPECT_TRUE(fs::exists(dir_ / "SUB.00_"));
  EXPECT_EXIT(ClearAndDelete("MISSING.00_"), testing::ExitedWithCode(2), "Runtime error 2");
}

TEST_F(FilesTest, RunProgramStartsTheChildAndKeepsItsExitCode) {
  Script("CHILD.EXE", "echo \"$@\" > ARGS.TXT\nexit 51");
  ChildExitStatus = 0;
  EXPECT_EQ(RunProgram("CHILD.EXE", "VERZE 0.70"), 0);
  // The exit code sits in the low byte and the high byte is 0, so exit 51 gives 0x0033.
  EXPECT_EQ(ChildExitStatus & 0xFF, 51);
  EXPECT_EQ(ChildExitStatus >> 8, 0);
  EXPECT_EQ(ReadFile(dir_ / "ARGS.TXT"), "VERZE 0.70\n");

  // A failed start is told by the return value: 2 for a missing file, 3 for a missing directory,
  // the same codes FileExists leaves in LastIOResult.
  EXPECT_EQ(RunProgram("NOTHERE.EXE", ""), 2);
  EXPECT_EQ(RunProgram("NODIR\\CHILD.EXE", ""), 3);
}

// As the restore run asks an older copy of the restore tool for its version.
TEST_F(FilesTest, RunProgramOfTheRestoreToolReadsItsVersionAnswer) {
  fs::copy_file(OBNOV_EXE, dir_ / "OBNOV.OLD");
  struct Case {
    const char* parameters;
    int exit_code;
  } cases[] = {{"VERZE 0.70", 50}, {"VERZE 0.7", 51}, {"VERZE 0.80", 52}, {"VERZE", 1}};
  setenv("DOS_KEYS", "x", 1);  // the missing version waits for a key
  for (const auto& c : cases) {
    // No case expects 0xFFFF, so a status left unset cannot pass for an answer.
    ChildExitStatus = 0xFFFF;
    EXPECT_EQ(RunProgram("OBNOV.OLD", c.parameters), 0) << c.parameters;
    EXPECT_EQ(ChildExitStatus, c.exit_code) << c.parameters;
  }
  unsetenv("DOS_KEYS");
}

TEST_F(FilesTest, TooLittleFreeHeapStartsNothing) {
  Script("CHILD.EXE", "touch RAN.TXT\nexit 0");
  // The limit is tested from both sides: 4095 free bytes give 8 and no RAN.TXT, 4096 let the
  // script run.
  HeapFreeBytes = 4095;
  EXPECT_EQ(RunProgram("CHILD.EXE", ""), 8);
  EXPECT_FALSE(fs::exists(dir_ / "RAN.TXT"));
  HeapFreeBytes = 4096;
  EXPECT_EQ(RunProgram("CHILD.EXE", ""), 0);
  EXPECT_TRUE(fs::exists(dir_ / "RAN.TXT"));
}

}  // namespace
