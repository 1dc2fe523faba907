// The backup run as a whole: its screen, the semaphore between runs, and a run whose archive
// cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/backup/zaloha_support.h"

namespace {

using namespace zaloha_test;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::Screen;
using testing_support::WriteFile;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 1-based screen column where `text` starts in a row (rows are UTF-8), 0 when absent.
int ColumnOf(const std::string& row, const std::string& text) {
  std::size_t at = row.find(text);
  if (at == std::string::npos) return 0;
  int column = 1;
  for (std::size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++column;
  return column;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(ZalohaRun, ScreenOfAMediaRun) {
  Drive drive;
  drive.Put("DATA.000", std::string(3000, 'x'), DosStamp(1997, 6, 15, 10, 20, 30));
  const std::string medium = (drive.root / "M1").string();
  fs::create_directories(drive.root / "M1" / "ZALOHY");
  RunResult r = Zaloha(drive, {"1.02", "7", "D", "N", "A", "A", "ZALOHY"}, "<Enter>",
                       ";A=" + medium + ",removable,size=1457664");
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  ASSERT_EQ(r.screens.size(), 2u);
  const Screen& s = r.screens[0];  // waiting for the first medium

  const std::string top = "╔" + Repeat("═", 78) + "╗";
  const std::string bottom = "╚" + Repeat("═", 78) + "╝";
  for (int row : {1, 4, 21}) EXPECT_EQ(ColumnOf(s.Row(row), "╔"), 1) << row;
  EXPECT_EQ(s.Row(1), top);
  EXPECT_EQ(s.Row(3), bottom);
  EXPECT_EQ(s.Row(20), bottom);
  EXPECT_EQ(s.Row(24), bottom);
  for (int row : {2, 5, 12, 19, 22, 23}) {
    EXPECT_EQ(ColumnOf(s.Row(row), "║"), 1) << row;
    EXPECT_EQ(s.Row(row).substr(s.Row(row).size() - 3), "║") << row;
  }
  EXPECT_EQ(ColumnOf(s.Row(2), "Zalohovani dat z programu TAVRO"), 3);
  EXPECT_EQ(ColumnOf(s.Row(2), "čtvrtek 05.března 1998 14:07."), 40) << s.Row(2);
  EXPECT_EQ(ColumnOf(s.Row(4), "═ Status ═"), 34);
  EXPECT_EQ(ColumnOf(s.Row(21), "═ nastaveni zalohovani ═"), 29);
  EXPECT_EQ(ColumnOf(s.Row(22), "zalohuje program TAVRO.EXE na"), 3);
  EXPECT_EQ(ColumnOf(s.Row(23), "A:ZALOHY "), 3);

  // The console window has scrolled: its last lines end the archive stage, and the cache
  // flush has left the bottom line empty.
  EXPECT_EQ(ColumnOf(s.Row(17), "Vysledny komprimacni pomer je "), 2) << s.Row(17);
  EXPECT_EQ(ColumnOf(s.Row(18), "Zaverecna faze - rozkopirovani na media"), 2) << s.Row(18);
  EXPECT_EQ(s.Row(19), "║" + std::string(78, ' ') + "║");
  // The argument lines went by at the top of the window.
  for (const char* line :
       {"1:ZALOHA", "2:1.02", "7:A", "8:ZALOHY", "Uvodni priprava",
        "Kontroluji existenci adresare ARCHIV", "chyba 3", "Zkousim vytvorit adresar ARCHIV",
        "Vytvarim semafor", "Kopiruji DATA.000", "zhustuji DATA.000"})
    EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line;

  EXPECT_EQ(ColumnOf(s.Row(25), "F10! Vlozte prosim prvni medium"), 1) << s.Row(25);
  EXPECT_EQ(s.Attr(1, 25), 0xBF);
  EXPECT_EQ(s.Attr(6, 25), 0x3F);
  EXPECT_EQ(s.Attr(1, 1), 0x07);

  // The ending puts the screen back as the run found it.
  EXPECT_EQ(r.Last().header, "exit 0");
  EXPECT_EQ(r.Last().Row(1), std::string(80, ' '));
  EXPECT_NE(r.out.find("Hotovo\n"), std::string::npos);
}

// Another process holding the semaphore (as a run on another computer holds it through the
// shared directory) keeps the run out; a semaphore file nobody holds is no obstacle.
TEST(ZalohaRun, SemaphoreHeldElsewhereOrLeftBehind) {
  Drive drive;
  drive.Put("DATA.000", "data", DosStamp(1997, 6, 15, 10, 20, 30));
  fs::create_directory(drive.archiv);
  WriteFile(drive.archiv / "BUSY.!!!", "");
  WriteFile(drive.archiv / "OTHER.00_", "the other run's file");

  int fd = open((drive.archiv / "BUSY.!!!").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  RunResult held = Zaloha(drive, {"1.02", "7", "D", "A", "N", "C", "\\ZALOHY\\"}, "<Enter>");
  EXPECT_EQ(held.exit_code, 0) << held.err;
  ASSERT_EQ(held.screens.size(), 2u);
  EXPECT_TRUE(
      held.screens[0].RowContains(25, "Nelze zalohovat, zalohuje jiny pocitac nebo jina chyba"));
  EXPECT_EQ(ColumnOf(held.screens[0].Row(23), "Zalohuje uzivatel ve vlastni rezii"), 3);
  EXPECT_FALSE(held.screens[0].RowContains(22, "zalohuje program"));
  EXPECT_NE(held.out.find("chyba 150\n"), std::string::npos) << held.out;
  EXPECT_NE(held.out.find("Hotovo\n"), std::string::npos);
  // Nothing of the other run was touched.
  EXPECT_EQ(FileNames(drive.archiv), (std::vector<std::string>{"BUSY.!!!", "OTHER.00_"}));
  EXPECT_EQ(ReadFile(drive.archiv / "OTHER.00_"), "the other run's file");
  close(fd);

  // Left behind by a run that ended: taken and released as usual. The other run's packed
  // file is no member of this backup and stays where it is.
  RunResult after = Zaloha(drive, {"1.02", "7", "D", "N", "N", "C", "\\ZALOHY\\"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(FileNames(drive.archiv), std::vector<std::string>{"OTHER.00_"});
  EXPECT_EQ(ReadFile(drive.archiv / "OTHER.00_"), "the other run's file");
  Archive archive = ParseArchive(ReadFile(drive.target / "TAVRO7.ZAL"));
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.entries.size(), 1u);
  EXPECT_EQ(archive.entries[0].name(), "DATA.00_");
}

// A run cut off while it packed leaves BUSY.!!!, a staged copy and packed files in ARCHIV.
// The next run uses ARCHIV as it is and removes nothing of it, but its archive holds only
// what it packed itself: a packed file whose data file is gone since, one of a file this
// kind of backup does not take, and one put there by hand stay out, with a line each; a
// cut-off packed file of a file this run packs again is replaced by the whole one.
TEST(ZalohaRun, LeftoversInArchivStayOutOfTheArchive) {
  Drive drive;
  drive.Put("DATA.000", "data", DosStamp(1997, 6, 15, 10, 20, 30));
  drive.Put("NOTES.TXT", "notes", DosStamp(1997, 6, 15, 10, 20, 32));
  fs::create_directory(drive.archiv);
  WriteFile(drive.archiv / "BUSY.!!!", "");
  WriteFile(drive.archiv / "DATA.000", "dat");    // the staged copy, cut off
  WriteFile(drive.archiv / "DATA.00_", "\x07d");  // its packed file, cut off
  const std::vector<std::pair<std::string, std::string>> leftovers = {
      {"GONE.00_", LiteralPack("gone")},    // its data file was deleted since
      {"NOTES.TX_", LiteralPack("notes")},  // an all-files backup's; this one takes tables
      {"ZZ.T0_", "not even packed"},
  };
  for (const auto& [name, bytes] : leftovers) WriteFile(drive.archiv / name, bytes);

  RunResult r = Zaloha(drive, kToDirectory);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  Archive archive = ParseArchive(ReadFile(drive.target / "TAVRO7.ZAL"));
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.entries.size(), 1u);
  EXPECT_EQ(archive.entries[0].name(), "DATA.00_");
  EXPECT_EQ(archive.entries[0].bytes, LiteralPack("data"));

  // Nothing of the earlier run was removed or changed but the packed file this run made anew
  // under the same name (which went into the archive as they always do). A data file this
  // small is packed from memory, so the earlier run's cut-off copy of it is left as it was.
  EXPECT_EQ(FileNames(drive.archiv),
            (std::vector<std::string>{"DATA.000", "GONE.00_", "NOTES.TX_", "ZZ.T0_"}));
  EXPECT_EQ(ReadFile(drive.archiv / "DATA.000"), "dat");
  for (const auto& [name, bytes] : leftovers) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(drive.archiv / name), bytes);
    const std::string line = "Vynechavam soubor " + name + " - neni z teto zalohy\n";
    const std::size_t at = r.out.find(line);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << "once only";
  }
  EXPECT_EQ(r.out.find("Vynechavam soubor DATA"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Hotovo\n"), std::string::npos);
}

bool HeldByAnother(const fs::path& file) {
  int fd = open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

// True once a run has gone on past taking the semaphore: a file of its own besides BUSY.!!!
// stands in ARCHIV (a staged copy or a packed file; the temporary names of replacements
// start with a dot).
bool PastTheSemaphore(const fs::path& archiv) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(archiv, ec)) {
    const std::string name = e.path().filename().string();
    if (name != "BUSY.!!!" && name[0] != '.') return true;
  }
  return false;
}

// Waits until a run holds the semaphore of `archiv`. A run that is past it without holding it
// (or that has ended, `ended`) will never hold it: the answer is false at once, not after a
// deadline.
bool WaitUntilTheSemaphoreIsHeld(const fs::path& archiv, const std::function<bool()>& ended) {
  const fs::path busy = archiv / "BUSY.!!!";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (HeldByAnother(busy)) return true;
    if (PastTheSemaphore(archiv) || ended()) return HeldByAnother(busy);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Two real runs on one data directory: the second, started while the first packs, reports
// and ends with 0; the first completes its archive.
TEST(ZalohaRun, TwoRunsAtOnce) {
  Drive drive;
  drive.Put("VELKA.000", RandomBytes(3 << 20, 11), DosStamp(1997, 6, 15, 10, 20, 30));
  RunResult first;
  std::atomic<bool> first_ended = false;
  std::thread run([&] {
    first = Zaloha(drive, {"1.02", "7", "D", "N", "N", "C", "\\ZALOHY\\"});
    first_ended = true;
  });
  const bool held = WaitUntilTheSemaphoreIsHeld(drive.archiv, [&] { return first_ended.load(); });
  if (!held) {
    run.join();
    FAIL() << "the first run went on without holding the semaphore";
  }
  RunResult second = Zaloha(drive, {"1.02", "8", "D", "N", "N", "C", "\\ZALOHY\\"}, "<Enter>");
  run.join();

  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.out.find("chyba 150\n"), std::string::npos) << second.out;
  EXPECT_FALSE(fs::exists(drive.target / "TAVRO8.ZAL"));
  EXPECT_EQ(first.exit_code, 0) << first.err;
  Archive archive = ParseArchive(ReadFile(drive.target / "TAVRO7.ZAL"));
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.entries.size(), 1u);
  EXPECT_EQ(archive.entries[0].name(), "VELKA.00_");
  EXPECT_EQ(FileNames(drive.archiv), std::vector<std::string>{});
}

// A run killed while it packs leaves BUSY.!!! (and its half-done files) behind; the next run
// takes the semaphore and makes a complete archive.
TEST(ZalohaRun, SemaphoreOfAKilledRunDoesNotBlock) {
  Drive drive;
  const std::string data = RandomBytes(3 << 20, 12);
  drive.Put("VELKA.000", data, DosStamp(1997, 6, 15, 10, 20, 30));
  testing_support::RunOptions options = testing_support::ScriptedRun(drive.data, "");
  options.env = {{"DOS_TERMINAL", "off"}, {"DOS_DRIVES", drive.Drives()}};
  pid_t pid = testing_support::StartTool(TAVRO_EXE,
                                         {"ZALOHA", "1.02", "7", "D", "N", "N", "C", "\\ZALOHY\\"},
                                         options, drive.root / "run.log");
  ASSERT_GT(pid, 0);
  const bool held = WaitUntilTheSemaphoreIsHeld(drive.archiv, [&] {
    siginfo_t end{};  // looked at, not collected: it is collected below
    return waitid(P_PID, static_cast<id_t>(pid), &end, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           end.si_pid == pid;
  });
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(held) << "the run went on without holding the semaphore";
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists(drive.archiv / "BUSY.!!!"));
  EXPECT_FALSE(fs::exists(drive.target / "TAVRO7.ZAL"));

  RunResult next = Zaloha(drive, {"1.02", "7", "D", "N", "N", "C", "\\ZALOHY\\"});
  EXPECT_EQ(next.exit_code, 0) << next.err << next.out;
  EXPECT_EQ(next.out.find("chyba"), std::string::npos) << next.out;
  Archive archive = ParseArchive(ReadFile(drive.target / "TAVRO7.ZAL"));
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.entries.size(), 1u);
  EXPECT_EQ(archive.entries[0].name(), "VELKA.00_");
  EXPECT_GT(archive.entries[0].size(), 3 << 20);  // random bytes do not shrink
  EXPECT_EQ(FileNames(drive.archiv), std::vector<std::string>{});
}

// ARCHIV's drive fills up while the archive is written: the run says so and ends with 54,
// leaves no archive that could pass for a backup, and the data directory as it was.
TEST(ZalohaRun, ArchiveThatCannotBeWritten) {
  Drive drive;
  const std::string data = RandomBytes(4000, 5);
  drive.Put("DATA.000", data, DosStamp(1997, 6, 15, 10, 20, 30));
  // Room for the data, its staged copy and its packed file, not for the archive as well.
  RunResult r = Zaloha(drive, {"1.02", "7", "D", "N", "N", "C", "\\ZALOHY\\"}, "<Enter>",
                       ",size=13312,cluster=512");
  EXPECT_EQ(r.exit_code, 54) << r.err << r.out;
  ASSERT_FALSE(r.screens.empty());
  EXPECT_TRUE(
      r.screens[0].RowContains(25, "Zaloha se nepodarila - archiv nelze vytvorit nebo zapsat"))
      << r.screens[0].Row(25);
  EXPECT_NE(r.out.find("chyba 101\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Hotovo"), std::string::npos);
  EXPECT_FALSE(fs::exists(drive.archiv / "TAVRO7.ZAL"));
  EXPECT_FALSE(fs::exists(drive.archiv / "BUSY.!!!"));
  EXPECT_EQ(FileNames(drive.target), std::vector<std::string>{});
  EXPECT_EQ(FileNames(drive.data), std::vector<std::string>{"DATA.000"});
  EXPECT_EQ(ReadFile(drive.data / "DATA.000"), data);
}

}  // namespace

// While a data file is packed, the run reads the next one. Whatever that read meets, the run
// goes on as if it had read the file only then: every open or read of a data file that fails
// ends the run with its code after the line of that file, and the files before it are packed
// whole by then; a run that meets no fault packs every file.
TEST(ZalohaRun, DataFileReadAheadFailsWhereItWouldHave) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"A.000", "abcd"}, {"B.000", "efghij"}, {"C.000", "klmn"}, {"D.000", "op"}};
  struct Case {
    const char* fault;
    int exit_code;
  } cases[] = {{"open", 5}, {"read", 100}};
  for (const Case& c : cases) {
    int data_faults = 0;
    bool met_no_fault = false;
    for (int n = 1; n <= 40 && !met_no_fault; ++n) {
      SCOPED_TRACE(std::string(c.fault) + ":" + std::to_string(n));
      Drive drive;
      for (const auto& [name, bytes] : files)
        drive.Put(name, bytes, DosStamp(1997, 6, 15, 10, 0, 0));
      const RunResult r = Zaloha(drive, kToDirectory, "", "",
                                 {{"DOS_FAULT", std::string(c.fault) + ":" + std::to_string(n)}});
      met_no_fault = r.err.find("DOS_FAULT: struck") == std::string::npos;
      if (met_no_fault) {
        ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
        for (const auto& [name, bytes] : files)
          EXPECT_NE(r.out.find("Kopiruji " + name), std::string::npos) << name;
        break;
      }
      // Only the faults that strike a data file are of interest here.
      std::size_t failed = files.size();
      for (std::size_t i = 0; i < files.size(); ++i)
        if (r.err.find(": ..\\" + files[i].first + "\n") != std::string::npos) failed = i;
      if (failed == files.size()) continue;
      ++data_faults;
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err << r.out;
      const std::string line = "Kopiruji " + files[failed].first;
      ASSERT_NE(r.out.find(line), std::string::npos) << r.out;
      EXPECT_EQ(r.out.rfind("Kopiruji "), r.out.find(line)) << "the last file begun\n" << r.out;
      for (std::size_t i = 0; i < failed; ++i) {
        const std::string packed = files[i].first.substr(0, 4) + "_";
        EXPECT_EQ(ReadFile(drive.archiv / packed), LiteralPack(files[i].second)) << packed;
      }
    }
    EXPECT_TRUE(met_no_fault);
    // Each data file is opened once and read at least once.
    EXPECT_GE(data_faults, static_cast<int>(files.size())) << c.fault;
  }
}

// A data file that is a link to the packed file of the data file before it (left in ARCHIV by
// an earlier run) is read once that packed file is written, as the run takes files in turn:
// its member holds the packed bytes, not what stood there before or a file half made.
TEST(ZalohaRun, DataFileLinkedToAPackedFileIsReadAfterIt) {
  Drive drive;
  drive.Put("A.000", "abcdef", DosStamp(1997, 6, 15, 10, 0, 0));
  fs::create_directory(drive.archiv);
  WriteFile(drive.archiv / "A.00_", "left by an earlier run");
  fs::create_symlink("ARCHIV/A.00_", drive.data / "B.000");
  const RunResult r = Zaloha(drive, kToDirectory);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  const Archive archive = ParseArchive(ReadFile(drive.target / "TAVRO7.ZAL"));
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.entries.size(), 2u);
  EXPECT_EQ(archive.entries[0].name(), "A.00_");
  EXPECT_EQ(archive.entries[0].bytes, LiteralPack("abcdef"));
  EXPECT_EQ(archive.entries[1].name(), "B.00_");
  EXPECT_EQ(archive.entries[1].bytes, LiteralPack(LiteralPack("abcdef")));
}
