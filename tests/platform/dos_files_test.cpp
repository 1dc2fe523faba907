// Files through the DOS services: names, creation, reading and writing, error codes, held
// files across processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "tests/platform/dos_fixture.h"

namespace dos_test {
namespace {

// Holds `file` as another program does: open for writing and locked whole with `command`;
// the descriptor, or -1 when either step fails.
int HoldFromOutside(const fs::path& file, int command = F_OFD_SETLK) {
  int fd = open(file.c_str(), O_RDWR);
  if (fd < 0) return -1;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, command, &fl) == 0) return fd;
  close(fd);
  return -1;
}

TEST_F(DosTest, CreateGivesUpperCaseHostNamesAndReadsBackAnyCase) {
  dos::Handle h;
  ASSERT_EQ(dos::Create("data.txt", h), 0);
  uint32_t done = 0;
  ASSERT_EQ(dos::Write(h, "hello", 5, done), 0);
  EXPECT_EQ(done, 5u);
  ASSERT_EQ(dos::Close(h), 0);
  ASSERT_EQ(dos::MakeDir("sub"), 0);
  ASSERT_EQ(dos::Create("sub\\tavro7.zal", h), 0);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_TRUE(fs::is_regular_file(C("DATA.TXT")));
  EXPECT_TRUE(fs::is_regular_file(C("SUB/TAVRO7.ZAL")));
  EXPECT_FALSE(fs::exists(C("data.txt")));
  EXPECT_EQ(Slurp("Data.Txt"), "hello");
  EXPECT_EQ(Slurp("C:/DATA.TXT"), "hello");
}

TEST_F(DosTest, LookupsAreCaseInsensitivePerComponent) {
  Put(C("Mixed/Inner/file.Txt"), "mixed");
  EXPECT_EQ(Slurp("MIXED\\INNER\\FILE.TXT"), "mixed");
  EXPECT_EQ(Slurp("mixed/inner/FILE.txt"), "mixed");
  // Create over an existing file of another case writes that file, not a second one.
  dos::Handle h;
  ASSERT_EQ(dos::Create("MIXED\\INNER\\FILE.TXT", h), 0);
  uint32_t done;
  ASSERT_EQ(dos::Write(h, "new", 3, done), 0);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_EQ(testing_support::ReadFile(C("Mixed/Inner/file.Txt")), "new");
  EXPECT_FALSE(fs::exists(C("Mixed/Inner/FILE.TXT")));
}

TEST_F(DosTest, CaseTwinsResolveToTheByteWiseSmallestHostName) {
  Put(C("readme.txt"), "lower");
  Put(C("ReadMe.txt"), "mixed");
  EXPECT_EQ(Slurp("README.TXT"), "mixed");  // "ReadMe.txt" < "readme.txt"
  Put(C("README.TXT"), "upper");
  EXPECT_EQ(Slurp("readme.txt"), "upper");
}

TEST_F(DosTest, LongNamesAreCutTo83AsDosDoes) {
  dos::Handle h;
  ASSERT_EQ(dos::Create("verylongname.text", h), 0);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_TRUE(fs::exists(C("VERYLONG.TEX")));
  EXPECT_EQ(dos::Open("VERYLONGNAME.TEXT", dos::kOpenRead, h), 0);
  EXPECT_EQ(dos::Close(h), 0);
}

TEST_F(DosTest, ReadStopsShortAtTheEndAndSeekReportsPositions) {
  Put(C("TEN.BIN"), "0123456789");
  dos::Handle h;
  ASSERT_EQ(dos::Open("TEN.BIN", dos::kOpenReadWrite, h), 0);
  uint32_t pos = 0, done = 0, size = 0;
  char buf[32];
  ASSERT_EQ(dos::Seek(h, 6, dos::kFromStart, pos), 0);
  EXPECT_EQ(pos, 6u);
  ASSERT_EQ(dos::Read(h, buf, sizeof buf, done), 0);
  EXPECT_EQ(std::string(buf, done), "6789");
  ASSERT_EQ(dos::Read(h, buf, sizeof buf, done), 0);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(dos::Seek(h, -3, dos::kFromEnd, pos), 0);
  EXPECT_EQ(pos, 7u);
  ASSERT_EQ(dos::Seek(h, -1, dos::kFromCurrent, pos), 0);
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(dos::Seek(h, -20, dos::kFromCurrent, pos), dos::kSeekError);
  // A write of no bytes ends the file at the file pointer.
  ASSERT_EQ(dos::Seek(h, 4, dos::kFromStart, pos), 0);
  ASSERT_EQ(dos::Write(h, buf, 0, done), 0);
  ASSERT_EQ(dos::FileSize(h, size), 0);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_EQ(testing_support::ReadFile(C("TEN.BIN")), "0123");
}

// ReadToEnd tells the end of a file read from its start by the file's size, with the stamp
// GetFileTime gives; a read that fills the count, an empty file and a read after a seek come
// back unstamped, for the caller's own GetFileTime. The position is where the bytes end.
TEST_F(DosTest, ReadToEndTellsTheEndOfAFileReadFromItsStartWithItsStamp) {
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t seek;  // before the read, from the start (0: none)
    uint32_t count;
    std::string read;
    bool stamped;
  } cases[] = {
      {"shorter than the count", "0123456789", 0, 32, "0123456789", true},
      {"as long as the count", "0123456789", 0, 10, "0123456789", false},
      {"longer than the count", "0123456789", 0, 4, "0123", false},
      {"empty", "", 0, 32, "", false},
      {"after a seek", "0123456789", 6, 32, "6789", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(C("TEN.BIN"), c.bytes);
    // An old stamp, so that a stamp of the moment cannot pass for it.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {946728000, 0}};  // 2000-01-01 12:00
    ASSERT_EQ(utimensat(AT_FDCWD, C("TEN.BIN").c_str(), times, 0), 0);
    dos::Handle h;
    ASSERT_EQ(dos::Open("TEN.BIN", dos::kOpenRead, h), 0);
    uint32_t pos = 0, done = 0, stamp = 0, expected = 0;
    if (c.seek != 0) {
      ASSERT_EQ(dos::Seek(h, static_cast<int32_t>(c.seek), dos::kFromStart, pos), 0);
    }
    char buf[32];
    bool stamped = !c.stamped;
    ASSERT_EQ(dos::ReadToEnd(h, buf, c.count, done, stamp, stamped), 0);
    EXPECT_EQ(std::string(buf, done), c.read);
    EXPECT_EQ(stamped, c.stamped);
    ASSERT_EQ(dos::GetFileTime(h, expected), 0);
    if (c.stamped) {
      EXPECT_EQ(stamp, expected);
    }
    ASSERT_EQ(dos::Seek(h, 0, dos::kFromCurrent, pos), 0);
    EXPECT_EQ(pos, c.seek + done);
    ASSERT_EQ(dos::Close(h), 0);
  }
}

// Each error code a DOS program would see, with the situation that gives it.
TEST_F(DosTest, ErrorCodesMatchDos) {
  Put(C("DIR/FILE.TXT"), "x");
  Put(C("RO.TXT"), "r");
  Put(C("OTHER.TXT"), "o");
  fs::permissions(C("RO.TXT"), fs::perms::owner_write, fs::perm_options::remove);
  fs::create_directories(tmp_ / "d");
  UseDrives("C=" + C().string() + ";D=" + (tmp_ / "d").string(), C());
  dos::Handle h;
  struct Case {
    const char* what;
    uint16_t got;
    uint16_t want;
  };
  std::vector<Case> cases = {
      {"open missing file", dos::Open("NONE.TXT", dos::kOpenRead, h), dos::kFileNotFound},
      {"open in missing dir", dos::Open("NODIR\\X.TXT", dos::kOpenRead, h), dos::kPathNotFound},
      {"file used as dir", dos::Open("OTHER.TXT\\X", dos::kOpenRead, h), dos::kPathNotFound},
      {"create in missing dir", dos::Create("NODIR\\X.TXT", h), dos::kPathNotFound},
      {"open directory", dos::Open("DIR", dos::kOpenRead, h), dos::kAccessDenied},
      {"create over directory", dos::Create("DIR", h), dos::kAccessDenied},
      {"read-only for writing", dos::Open("RO.TXT", dos::kOpenWrite, h), dos::kAccessDenied},
      {"read-only read/write", dos::Open("RO.TXT", dos::kOpenReadWrite, h), dos::kAccessDenied},
      {"create over read-only", dos::Create("ro.txt", h), dos::kAccessDenied},
      {"delete read-only", dos::Delete("RO.TXT"), dos::kAccessDenied},
      {"delete directory", dos::Delete("DIR"), dos::kAccessDenied},
      {"delete missing", dos::Delete("NONE.TXT"), dos::kFileNotFound},
      {"rename onto existing", dos::Rename("OTHER.TXT", "DIR\\FILE.TXT"), dos::kAccessDenied},
      {"rename missing", dos::Rename("NONE.TXT", "NEW.TXT"), dos::kFileNotFound},
      {"rename into missing dir", dos::Rename("OTHER.TXT", "NODIR\\N.TXT"), dos::kPathNotFound},
      {"rename across drives", dos::Rename("OTHER.TXT", "D:\\OTHER.TXT"), dos::kNotSameDevice},
      {"no such drive", dos::Open("Q:\\X.TXT", dos::kOpenRead, h), dos::kInvalidDrive},
      {"bad open mode", dos::Open("OTHER.TXT", static_cast<dos::OpenMode>(7), h),
       dos::kInvalidAccess},
      {"make existing dir", dos::MakeDir("dir"), dos::kAccessDenied},
      {"remove non-empty dir", dos::RemoveDir("DIR"), dos::kAccessDenied},
      {"remove missing dir", dos::RemoveDir("NODIR"), dos::kPathNotFound},
      {"change to a file", dos::ChangeDir("OTHER.TXT"), dos::kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Nothing above changed the files.
  EXPECT_EQ(testing_support::ReadFile(C("DIR/FILE.TXT")), "x");
  EXPECT_EQ(testing_support::ReadFile(C("OTHER.TXT")), "o");
  EXPECT_EQ(testing_support::ReadFile(C("RO.TXT")), "r");
}

TEST_F(DosTest, HandleErrors) {
  Put(C("A.TXT"), "abc");
  uint32_t done, pos;
  char buf[4];
  EXPECT_EQ(dos::Read(42, buf, 1, done), dos::kInvalidHandle);
  EXPECT_EQ(dos::Write(-1, buf, 1, done), dos::kInvalidHandle);
  EXPECT_EQ(dos::Seek(0, 0, dos::kFromStart, pos), dos::kInvalidHandle);
  EXPECT_EQ(dos::Close(5), dos::kInvalidHandle);
  dos::Handle h;
  ASSERT_EQ(dos::Open("A.TXT", dos::kOpenRead, h), 0);
  EXPECT_EQ(dos::Write(h, "x", 1, done), dos::kAccessDenied);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_EQ(dos::Close(h), dos::kInvalidHandle);
  EXPECT_EQ(dos::Read(h, buf, 1, done), dos::kInvalidHandle);

  std::vector<dos::Handle> open;
  uint16_t rc = 0;
  while ((rc = dos::Open("A.TXT", dos::kOpenRead, h)) == 0 && open.size() < 1000) open.push_back(h);
  EXPECT_EQ(rc, dos::kTooManyOpenFiles);
  EXPECT_GE(open.size(), 15u);  // at least what DOS's default FILES=20 gives a program
  ASSERT_EQ(dos::Close(open.back()), 0);
  EXPECT_EQ(dos::Open("A.TXT", dos::kOpenRead, h), 0);  // a closed handle is free again
}

TEST_F(DosTest, RenameMovesWithinADriveAndKeepsTheNewNameUpperCase) {
  Put(C("OLD.TXT"), "moved");
  fs::create_directories(C("SUB"));
  ASSERT_EQ(dos::Rename("old.txt", "sub\\new.txt"), 0);
  EXPECT_FALSE(fs::exists(C("OLD.TXT")));
  EXPECT_EQ(testing_support::ReadFile(C("SUB/NEW.TXT")), "moved");
}

// The replace-by-rename: the new name stands for the old file or the new one at every moment,
// and a refused replacement leaves both files as they were.
TEST_F(DosTest, RenameReplacingPutsAFileInPlaceOfAnotherInOneStep) {
  fs::create_directories(tmp_ / "d");
  UseDrives("C=" + C().string() + ";D=" + (tmp_ / "d").string(), C());
  struct Case {
    const char* what;
    std::string target;  // "": no file there; "<dir>", "<ro>" + bytes, "<held>" + bytes
    std::string to;      // the DOS name the file is renamed over
    uint16_t code;
  } cases[] = {
      {"over a file", "running", "PROG.EXE", dos::kOk},
      {"no file there yet", "", "PROG.EXE", dos::kOk},
      {"over a read-only file", "<ro>running", "PROG.EXE", dos::kAccessDenied},
      {"over a directory", "<dir>", "PROG.EXE", dos::kAccessDenied},
      {"over a held file", "<held>running", "PROG.EXE", dos::kSharingViolation},
      {"onto another drive", "", "D:\\PROG.EXE", dos::kNotSameDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(C("PROG.EXE"));
    Put(C("PROG.OLD"), "newer");
    std::string bytes = c.target;
    bool held = false;
    if (bytes == "<dir>") {
      fs::create_directories(C("PROG.EXE"));
    } else if (!bytes.empty()) {
      const bool read_only = bytes.rfind("<ro>", 0) == 0;
      held = bytes.rfind("<held>", 0) == 0;
      bytes = bytes.substr(read_only ? 4 : held ? 6 : 0);
      Put(C("PROG.EXE"), bytes);
      if (read_only)
        fs::permissions(C("PROG.EXE"), fs::perms::owner_write, fs::perm_options::remove);
    }
    int holder = -1;
    if (held) {
      holder = HoldFromOutside(C("PROG.EXE"));
      ASSERT_GE(holder, 0);
    }
    EXPECT_EQ(dos::RenameReplacing("prog.old", c.to), c.code);
    if (holder >= 0) close(holder);
    if (c.code == dos::kOk) {
      EXPECT_EQ(testing_support::ReadFile(C("PROG.EXE")), "newer");
      EXPECT_FALSE(fs::exists(C("PROG.OLD")));
      continue;
    }
    EXPECT_EQ(testing_support::ReadFile(C("PROG.OLD")), "newer");
    if (!bytes.empty() && bytes != "<dir>") {
      EXPECT_EQ(testing_support::ReadFile(C("PROG.EXE")), bytes);
    }
    if (fs::exists(C("PROG.EXE")))
      fs::permissions(C("PROG.EXE"), fs::perms::owner_write, fs::perm_options::add);
  }
}

// A link at the new name is replaced; what it points to keeps its contents.
TEST_F(DosTest, RenameReplacingReplacesALinkNotItsTarget) {
  Put(C("TARGET.EXE"), "elsewhere");
  fs::create_symlink(C("TARGET.EXE"), C("PROG.EXE"));
  Put(C("PROG.OLD"), "newer");
  ASSERT_EQ(dos::RenameReplacing("PROG.OLD", "PROG.EXE"), dos::kOk);
  EXPECT_FALSE(fs::is_symlink(C("PROG.EXE")));
  EXPECT_EQ(testing_support::ReadFile(C("PROG.EXE")), "newer");
  EXPECT_EQ(testing_support::ReadFile(C("TARGET.EXE")), "elsewhere");
}

TEST_F(DosTest, DeleteRemovesTheFileItFindsCaseInsensitively) {
  Put(C("lower.tmp"), "x");
  EXPECT_EQ(dos::Delete("LOWER.TMP"), 0);
  EXPECT_FALSE(fs::exists(C("lower.tmp")));
}

// A child process that holds a file until it is killed or told to end.
class Holder {
 public:
  Holder(const std::string& dos_path) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go_[1]);
      dos::Handle h;
      char rc = static_cast<char>(dos::CreateHeld(dos_path, h));
      if (write(ready[1], &rc, 1) != 1) _exit(2);
      char c;
      while (read(go_[0], &c, 1) < 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(go_[0]);
    char rc = 1;
    if (read(ready[0], &rc, 1) == 1) held_ = rc == 0;
    close(ready[0]);
  }
  ~Holder() { Kill(); }
  // Lets the holder end by itself (its files closed as the process exits).
  void End() {
    if (pid_ <= 0) return;
    close(go_[1]);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool held() const { return held_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(go_[1]);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_[2] = {-1, -1};
  bool held_ = false;
};

TEST_F(DosTest, FileHeldByAnotherProcessIsRefusedUntilTheHolderDies) {
  fs::create_directories(C("ARCHIV"));
  for (bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "holder killed" : "holder ended");
    Holder holder("ARCHIV\\BUSY.!!!");
    ASSERT_TRUE(holder.held());
    dos::Handle h;
    EXPECT_EQ(dos::CreateHeld("archiv\\busy.!!!", h), dos::kSharingViolation);
    EXPECT_EQ(dos::Create("ARCHIV\\BUSY.!!!", h), dos::kSharingViolation);
    EXPECT_EQ(dos::Open("ARCHIV\\BUSY.!!!", dos::kOpenRead, h), dos::kSharingViolation);
    EXPECT_EQ(dos::Delete("ARCHIV\\BUSY.!!!"), dos::kSharingViolation);
    if (killed)
      holder.Kill();
    else
      holder.End();
    // The file stays behind, closed; it is no obstacle.
    EXPECT_TRUE(fs::exists(C("ARCHIV/BUSY.!!!")));
    ASSERT_EQ(dos::CreateHeld("ARCHIV\\BUSY.!!!", h), 0);
    ASSERT_EQ(dos::Close(h), 0);
    EXPECT_EQ(dos::Delete("ARCHIV\\BUSY.!!!"), 0);
  }
}

TEST_F(DosTest, HeldFileRefusesOtherOpensOfTheSameProcessUntilClosed) {
  dos::Handle held, other;
  ASSERT_EQ(dos::CreateHeld("BUSY.!!!", held), 0);
  uint32_t done;
  ASSERT_EQ(dos::Write(held, "keep", 4, done), 0);
  EXPECT_EQ(dos::Open("BUSY.!!!", dos::kOpenRead, other), dos::kSharingViolation);
  EXPECT_EQ(dos::Create("BUSY.!!!", other), dos::kSharingViolation);
  EXPECT_EQ(testing_support::ReadFile(C("BUSY.!!!")), "keep");  // the failed create kept it
  ASSERT_EQ(dos::Close(held), 0);
  EXPECT_EQ(Slurp("BUSY.!!!"), "keep");
  // The holder itself may delete what it holds.
  ASSERT_EQ(dos::CreateHeld("BUSY.!!!", held), 0);
  EXPECT_EQ(dos::Delete("BUSY.!!!"), 0);
  EXPECT_FALSE(fs::exists(C("BUSY.!!!")));
  EXPECT_EQ(dos::Close(held), 0);
}

TEST_F(DosTest, HostLockMarksAFileAsHeld) {
  // How the host application marks its data file as in use: a write lock over the whole
  // file, either kind.
  Put(C("TAVRO.RDB"), "db");
  for (int command : {F_OFD_SETLK, F_SETLK}) {
    int fd = HoldFromOutside(C("TAVRO.RDB"), command);
    ASSERT_GE(fd, 0);
    dos::Handle h;
    EXPECT_EQ(dos::Open("tavro.rdb", dos::kOpenRead, h), dos::kSharingViolation) << command;
    close(fd);
    EXPECT_EQ(Slurp("tavro.rdb"), "db");
  }
}

TEST_F(DosTest, AFileOpenHereIsRemovedOnlyWhileNoOtherHoldsIt) {
  // The backup removes each packed file while it still has it open for reading.
  Put(C("ARCHIV/A.DA_"), "packed");
  dos::Handle in;
  ASSERT_EQ(dos::Open("ARCHIV\\A.DA_", dos::kOpenRead, in), 0);
  int fd = HoldFromOutside(C("ARCHIV/A.DA_"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(dos::Delete("ARCHIV\\A.DA_"), dos::kSharingViolation);
  close(fd);
  EXPECT_EQ(dos::Delete("ARCHIV\\A.DA_"), 0);
  EXPECT_FALSE(fs::exists(C("ARCHIV/A.DA_")));
  char buf[16];
  uint32_t done = 0;
  EXPECT_EQ(dos::Read(in, buf, sizeof buf, done), 0);
  EXPECT_EQ(std::string(buf, done), "packed");
  EXPECT_EQ(dos::Close(in), 0);
}

TEST_F(DosTest, AFileOpenedAgainAfterItsCloseIsReadAsItIsNow) {
  // The restore opens each file several times in a row; every open reads from the start what
  // the name stands for at that moment, and asks afresh whether another holds it.
  Put(C("F.TXT"), "first");
  dos::Handle h;
  char buf[16];
  uint32_t done = 0;
  ASSERT_EQ(dos::Open("F.TXT", dos::kOpenRead, h), 0);
  ASSERT_EQ(dos::Read(h, buf, 3, done), 0);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_EQ(Slurp("F.TXT"), "first");
  testing_support::WriteFile(C("F.TXT"), "rewritten");  // the same file, new contents
  EXPECT_EQ(Slurp("F.TXT"), "rewritten");
  Put(C("NEW.TMP"), "replaced");
  fs::rename(C("NEW.TMP"), C("F.TXT"));  // another file under the name
  EXPECT_EQ(Slurp("F.TXT"), "replaced");
  int fd = HoldFromOutside(C("F.TXT"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(dos::Open("F.TXT", dos::kOpenRead, h), dos::kSharingViolation);
  EXPECT_EQ(dos::Delete("F.TXT"), dos::kSharingViolation);
  close(fd);
  EXPECT_EQ(dos::Delete("F.TXT"), 0);
  EXPECT_FALSE(fs::exists(C("F.TXT")));
  EXPECT_EQ(dos::Open("F.TXT", dos::kOpenRead, h), dos::kFileNotFound);
}

}  // namespace
}  // namespace dos_test
