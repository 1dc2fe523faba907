// Creating and replacing files never writes through a link, replacements take their name only
// when committed, two paths are the same file by identity, and the fault injection of tests.
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/dos_internal.h"
#include "tests/platform/dos_fixture.h"

namespace dos_test {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Writes `bytes` to a new file of that name: a plain create, or a committed replacement.
uint16_t WriteNew(std::string_view name, const std::string& bytes, bool replacement) {
  dos::Handle h;
  uint16_t rc = replacement ? dos::CreateReplacement(name, h) : dos::Create(name, h);
  if (rc != 0) return rc;
  rc = dos::WriteAll(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (rc != 0) {
    dos::Close(h);
    return rc;
  }
  return replacement ? dos::CommitReplacement(h) : dos::Close(h);
}

bool IsTemporary(const fs::path& p) {
  return p.filename().string().rfind(".tavro-tmp-", 0) == 0;
}

std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (IsTemporary(e.path())) found.push_back(e.path().filename().string());
  return found;
}

TEST_F(DosTest, AReplacementInAKeptDirectoryRefusesAnEntryTheProgramsCannotSee) {
  // The first replacement keeps SUB open; later ones are looked up relative to it.
  fs::create_directories(C("SUB"));
  ASSERT_EQ(WriteNew("SUB\\FIRST.TXT", "first", true), 0);
  const fs::path outside = tmp_ / "outside.txt";
  WriteFile(outside, "old");
  for (const fs::path& target : {outside, fs::path("GONE.TXT")}) {
    SCOPED_TRACE(target.string());
    fs::create_symlink(target, C("SUB/NAME.TXT"));
    EXPECT_EQ(WriteNew("SUB\\NAME.TXT", "new", true), dos::kAccessDenied);
    EXPECT_TRUE(fs::is_symlink(C("SUB/NAME.TXT")));
    fs::remove(C("SUB/NAME.TXT"));
  }
  EXPECT_EQ(ReadFile(outside), "old");
  ASSERT_EQ(WriteNew("SUB\\NAME.TXT", "new", true), 0);
  EXPECT_EQ(ReadFile(C("SUB/NAME.TXT")), "new");
}

TEST_F(DosTest, WritingANameNeverWritesThroughALink) {
  const fs::path outside = tmp_ / "outside.txt";  // not on any drive
  struct Case {
    const char* what;
    void (*make)(const fs::path& c, const fs::path& outside);
    uint16_t rc;
    const char* kept;  // the file that must keep "old"
  } cases[] = {
      {"symbolic link inside the drive",
       [](const fs::path& c, const fs::path&) {
         WriteFile(c / "TARGET.TXT", "old");
         fs::create_symlink("TARGET.TXT", c / "NAME.TXT");
       },
       0, "TARGET.TXT"},
      {"hard link inside the drive",
       [](const fs::path& c, const fs::path&) {
         WriteFile(c / "TARGET.TXT", "old");
         fs::create_hard_link(c / "TARGET.TXT", c / "NAME.TXT");
       },
       0, "TARGET.TXT"},
      {"hard link to a file out of the drive",
       [](const fs::path& c, const fs::path& out) { fs::create_hard_link(out, c / "NAME.TXT"); }, 0,
       nullptr},
      {"symbolic link out of the drive",
       [](const fs::path& c, const fs::path& out) { fs::create_symlink(out, c / "NAME.TXT"); },
       dos::kAccessDenied, nullptr},
      {"dangling symbolic link",
       [](const fs::path& c, const fs::path&) { fs::create_symlink("GONE.TXT", c / "NAME.TXT"); },
       dos::kAccessDenied, nullptr},
  };
  for (bool replacement : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (replacement ? ", replacement" : ", create"));
      fs::remove_all(C());
      fs::create_directories(C());
      WriteFile(outside, "old");
      c.make(C(), outside);
      EXPECT_EQ(WriteNew("NAME.TXT", "new", replacement), c.rc);
      EXPECT_EQ(ReadFile(outside), "old");
      if (c.kept) {
        EXPECT_EQ(ReadFile(C(c.kept)), "old");
      }
      if (c.rc == 0) {
        // The name now holds a file of its own with the new contents.
        EXPECT_FALSE(fs::is_symlink(C("NAME.TXT")));
        EXPECT_EQ(fs::hard_link_count(C("NAME.TXT")), 1u);
        EXPECT_EQ(ReadFile(C("NAME.TXT")), "new");
      } else {
        EXPECT_TRUE(fs::is_symlink(C("NAME.TXT")));
      }
      EXPECT_TRUE(Temporaries(C()).empty());
    }
  }
}

// Until the directory has been still for longer than its stamps can tell changes apart, so
// that a listing read now is taken as it stands by the lookups that follow.
void WaitUntilStill(const fs::path& dir) {
  timespec tick{};
  clock_getres(CLOCK_REALTIME_COARSE, &tick);
  auto nanos = [](const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  const int64_t still = std::max<int64_t>(4 * nanos(tick), 20000000) + 10000000;
  for (int i = 0; i < 1000; ++i) {
    struct stat st;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (stat(dir.c_str(), &st) != 0 ||
        nanos(now) > std::max(nanos(st.st_mtim), nanos(st.st_ctim)) + still)
      return;
    usleep(2000);
  }
}

// A create takes a name that the kept listing of its directory does not hold as new. When
// the name is there all the same (another program's change in the moment of one of the
// layer's own, which leaves the listing's stamp the directory's), it is what it is: the rules
// of an existing name apply as if the listing had held it.
TEST_F(DosTest, ANameTheListingMissedIsCreatedAsWhatItIs) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& d, const fs::path& outside);
    uint16_t rc;
  } cases[] = {
      {"plain file", [](const fs::path& d, const fs::path&) { WriteFile(d / "NAME.TXT", "old"); },
       0},
      {"symbolic link inside the drive",
       [](const fs::path& d, const fs::path&) { fs::create_symlink("OLD.TXT", d / "NAME.TXT"); },
       0},
      {"symbolic link out of the drive",
       [](const fs::path& d, const fs::path& out) { fs::create_symlink(out, d / "NAME.TXT"); },
       dos::kAccessDenied},
      {"read-only file",
       [](const fs::path& d, const fs::path&) {
         WriteFile(d / "NAME.TXT", "old");
         fs::permissions(d / "NAME.TXT", fs::perms::owner_read);
       },
       dos::kAccessDenied},
      {"directory",
       [](const fs::path& d, const fs::path&) { fs::create_directory(d / "NAME.TXT"); },
       dos::kAccessDenied},
  };
  const fs::path outside = tmp_ / "outside.txt";
  const fs::path d = C("D");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(dos::InitDrives(), "");
    fs::remove_all(d);
    Put(d / "OLD.TXT", "old");
    WriteFile(outside, "old");
    WaitUntilStill(d);
    dos::SearchRec rec;
    ASSERT_EQ(dos::FindFirst("D\\*.*", 0, rec), 0);
    {
      const std::string host = d.string();
      dos::internal::DirChange change(host);
      c.make(d, outside);
      change.Done();
    }
    ASSERT_EQ(dos::internal::KeptListingTotals().names, 1u);  // OLD.TXT alone
    EXPECT_EQ(WriteNew("D\\NAME.TXT", "new", false), c.rc);
    EXPECT_EQ(ReadFile(outside), "old");
    EXPECT_EQ(ReadFile(d / "OLD.TXT"), "old");
    if (c.rc == 0) {
      EXPECT_FALSE(fs::is_symlink(d / "NAME.TXT"));
      EXPECT_EQ(ReadFile(d / "NAME.TXT"), "new");
    }
  }
}

// Another program swaps a link to a file out of the drive in and out of the name while the
// run writes it: no write may ever reach that file.
TEST_F(DosTest, ALinkSwappedInDuringWritesIsNeverFollowed) {
  const fs::path outside = tmp_ / "outside.txt";
  WriteFile(outside, "old");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path link = C("link.tmp"), file = C("file.tmp");
    std::error_code ec;
    while (!stop) {
      fs::remove(link, ec);
      fs::create_symlink(outside, link, ec);
      fs::rename(link, C("SWAP.TXT"), ec);
      WriteFile(file, "plain");
      fs::rename(file, C("SWAP.TXT"), ec);
    }
  });
  for (int i = 0; i < 300; ++i) WriteNew("SWAP.TXT", "new", i % 2 == 1);
  stop = true;
  swapper.join();
  EXPECT_EQ(ReadFile(outside), "old");
}

TEST_F(DosTest, AReplacementTakesTheNameOnlyWhenCommitted) {
  Put(C("DATA.000"), "old");
  dos::Handle h;
  ASSERT_EQ(dos::CreateReplacement("data.000", h), 0);
  ASSERT_EQ(dos::WriteAll(h, "new", 3), 0);
  // While it is written, the old file stands and the temporary one is seen by no search.
  EXPECT_EQ(ReadFile(C("DATA.000")), "old");
  ASSERT_EQ(Temporaries(C()).size(), 1u);
  std::vector<std::string> found;
  dos::SearchRec rec;
  for (uint16_t rc = dos::FindFirst("*.*", dos::kAnyEntry, rec); rc == 0; rc = dos::FindNext(rec))
    found.push_back(rec.name());
  EXPECT_EQ(found, std::vector<std::string>{"DATA.000"});
  EXPECT_TRUE(dos::HiddenHostNames(".").empty());
  // Closed without a commit: thrown away.
  EXPECT_EQ(dos::Close(h), 0);
  EXPECT_EQ(ReadFile(C("DATA.000")), "old");
  EXPECT_TRUE(Temporaries(C()).empty());
  // Committed: in place, with a new name when there was none.
  EXPECT_EQ(WriteNew("DATA.000", "new", true), 0);
  EXPECT_EQ(ReadFile(C("DATA.000")), "new");
  EXPECT_EQ(WriteNew("fresh.txt", "fresh", true), 0);
  EXPECT_EQ(ReadFile(C("FRESH.TXT")), "fresh");
  // The rules of a create hold for the final name.
  ASSERT_EQ(dos::SetAttributes("DATA.000", dos::kReadOnly), 0);
  EXPECT_EQ(dos::CreateReplacement("DATA.000", h), dos::kAccessDenied);
  fs::create_directories(C("SUB"));
  EXPECT_EQ(dos::CreateReplacement("SUB", h), dos::kAccessDenied);
  EXPECT_TRUE(Temporaries(C()).empty());
}

// A temporary file whose run was killed is removed by the next replacement in its
// directory; one that a living run holds is left alone.
TEST_F(DosTest, TemporariesOfKilledRunsAreSweptAndThoseOfLivingOnesKept) {
  WriteFile(C(".tavro-tmp-1-1"), "left by a killed run");
  WriteFile(C(".tavro-tmp-2-1"), "being written");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {  // holds its temporary file as a living run does
    int fd = open(C(".tavro-tmp-2-1").c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) _exit(1);
    close(go[1]);
    char c;
    if (write(1, "", 0) < 0 || read(go[0], &c, 1) < 0) _exit(2);
    _exit(0);
  }
  close(go[0]);
  // Wait until the child holds it.
  for (int i = 0; i < 400; ++i) {
    int fd = open(C(".tavro-tmp-2-1").c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    close(fd);
    if (held) break;
    usleep(5000);
  }
  EXPECT_EQ(WriteNew("DATA.000", "new", true), 0);
  EXPECT_EQ(Temporaries(C()), std::vector<std::string>{".tavro-tmp-2-1"});
  close(go[1]);
  waitpid(pid, nullptr, 0);
}

// Two handles are compared by the files they are open on, whatever happened to the names
// since: a name given to another file after a handle's file was looked at does not make that
// handle the other file.
TEST_F(DosTest, SameFileOfHandlesComparesTheOpenFiles) {
  Put(C("A.TXT"), "a");
  Put(C("B.TXT"), "b");
  fs::create_symlink("A.TXT", C("SYM.TXT"));
  dos::Handle a, sym, b;
  ASSERT_EQ(dos::Open("A.TXT", dos::kOpenRead, a), 0);
  ASSERT_EQ(dos::Open("SYM.TXT", dos::kOpenRead, sym), 0);
  ASSERT_EQ(dos::Open("B.TXT", dos::kOpenRead, b), 0);
  EXPECT_TRUE(dos::SameFile(a, sym));
  EXPECT_FALSE(dos::SameFile(a, b));
  uint32_t stamp = 0;
  ASSERT_EQ(dos::GetFileTime(a, stamp), 0);  // the handle's file looked at
  // A.TXT now names what was B.TXT; handle `a` is still on the old A.TXT.
  fs::rename(C("B.TXT"), C("A.TXT"));
  dos::Handle now;
  ASSERT_EQ(dos::Open("A.TXT", dos::kOpenRead, now), 0);
  EXPECT_FALSE(dos::SameFile(a, now));
  EXPECT_TRUE(dos::SameFile(b, now));
  EXPECT_TRUE(dos::SameFile(a, sym));
  for (dos::Handle h : {a, sym, b, now}) EXPECT_EQ(dos::Close(h), 0);
}

TEST_F(DosTest, SameFileComparesFilesNotNames) {
  Put(C("A.TXT"), "a");
  Put(C("B.TXT"), "a");
  fs::create_directories(C("SUB"));
  fs::create_hard_link(C("A.TXT"), C("HARD.TXT"));
  fs::create_symlink("A.TXT", C("SYM.TXT"));
  fs::create_symlink(".", C("LNK"));
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"A.TXT", "a.txt", true},
      {"A.TXT", "SUB\\..\\A.TXT", true},
      {"A.TXT", "C:\\A.TXT", true},
      {"A.TXT", "HARD.TXT", true},
      {"SYM.TXT", "HARD.TXT", true},
      {"A.TXT", "LNK\\A.TXT", true},
      {"A.TXT", "B.TXT", false},
      {"A.TXT", "MISSING.TXT", false},
      {"MISSING.TXT", "MISSING.TXT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(DosTest, FaultsStrikeTheNthCallOfTheirKind) {
  Put(C("IN.TXT"), "abcdefgh");
  fs::create_directories(tmp_ / "d");
  UseDrives("C=" + C().string() + ";D=" + (tmp_ / "d").string(), C());
  dos::Handle h;
  uint32_t done = 0;
  char buf[8];

  dos::SetFault(dos::Fault::kShortWrite, 2);
  ASSERT_EQ(dos::Create("OUT.TXT", h), 0);
  EXPECT_EQ(dos::WriteAll(h, "1234", 4), 0);
  EXPECT_FALSE(dos::FaultFired());
  EXPECT_EQ(dos::Write(h, "5678", 4, done), 0);  // short, as a full disk is
  EXPECT_EQ(done, 2u);
  EXPECT_TRUE(dos::FaultFired());
  EXPECT_EQ(dos::WriteAll(h, "90", 2), 0);  // once only
  dos::Close(h);
  EXPECT_EQ(ReadFile(C("OUT.TXT")), "12345690");

  dos::SetFault(dos::Fault::kCorruptWrite, 1);
  EXPECT_EQ(WriteNew("OUT.TXT", "abcd", false), 0);
  std::string spoilt = ReadFile(C("OUT.TXT"));
  EXPECT_EQ(spoilt.size(), 4u);
  EXPECT_NE(spoilt, "abcd");

  dos::SetFault(dos::Fault::kOpen, 1);
  EXPECT_EQ(dos::Open("IN.TXT", dos::kOpenRead, h), dos::kAccessDenied);
  ASSERT_EQ(dos::Open("IN.TXT", dos::kOpenRead, h), 0);
  dos::SetFault(dos::Fault::kRead, 1);
  EXPECT_EQ(dos::Read(h, buf, sizeof buf, done), dos::kReadPastEnd);
  EXPECT_EQ(dos::Read(h, buf, sizeof buf, done), 0);
  EXPECT_EQ(done, 8u);
  dos::Close(h);

  // Counting only the calls on drive D: the writes on C pass.
  dos::SetFault(dos::Fault::kShortWrite, 1, 3);
  EXPECT_EQ(WriteNew("OUT.TXT", "abcd", false), 0);
  EXPECT_EQ(WriteNew("D:\\OUT.TXT", "abcd", false), dos::kDiskWriteError);
  dos::SetFault(dos::Fault::kNone, 0);
}

}  // namespace
}  // namespace dos_test
