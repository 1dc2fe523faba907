// The layer's search, which keeps listings between calls, against the plain search that reads
// the directory on every call (dos_search_reference.h): random runs of searches that go on
// by turns, with creates, deletes, renames, replacements, attribute changes and directories
// made and removed between their steps, through the layer and behind its back, and every
// record compared byte for byte.
#include "tests/platform/dos_search_reference.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/dos_fixture.h"

namespace dos_test {
namespace {

// Directories of the runs (DOS paths; "" is the root) and the names made in them.
const char* const kDirs[] = {"", "SUB", "SUB\\DEEP", "OTHER"};
const char* const kNames[] = {"A.TXT",    "AB.TXT",   "AXX.TXT", "B.DAT",   "C.DAT",   "DATA.000",
                              "DATA.001", "DATA.00_", "DATA.0_", "DATA",    "X.T00",   "README",
                              "F1.DAT",   "F2.DAT",   "F3.00_",  "ZZ.ZZZ",  "NEWDIR",  "TAVRO7.ZAL",
                              "BUSY.!!!", "~A.$$$",   "M01.DAT", "M02.TXT", "M03.00_", "M04.DAT",
                              "M05.TXT",  "M06.000",  "M07.DAT", "M08.TXT", "M09.00_", "M10.DAT",
                              "M11.TXT",  "M12.000",  "N1",      "N2.D",    "N3.DA",   "N4.DAT"};
// Host names the layer cannot make itself: twins in other cases, names DOS cannot show.
const char* const kHostNames[] = {"a.txt",           "Data.000",     "readme",       "b.DAT",
                                  "toolongname.txt", ".hidden",      "two.dots.txt", "space name",
                                  "ext.long",        "\xc3\xa1.txt", "f1.dat",       "NewDir"};
const char* const kMasks[] = {"*.*", "*.*", "*.*", "M*.*", "*.DAT", "*", "*.TXT", "*.??_", "DATA.*",
                              "DATA.00?", "?.TXT", "A*B.TXT", "AB?.TXT", "*.DAT", "F?.*",
                              "README.*", "X.T0?", "NEWDIR", "*.ZAL", "DATA", "????????.???",
                              "B*.*", "*.0_", "tavro*.zal",
                              // No mask at all: nothing after the directory, no name before the
                              // dot, two dots, a character no name holds.
                              "", ".TXT", "A..B", "A\"B.TXT"};
const uint8_t kAttrMasks[] = {0,
                              dos::kHidden,
                              dos::kSystem,
                              dos::kDirectory,
                              dos::kAnyFile,
                              dos::kAnyEntry,
                              0xFF,
                              dos::kDirectory | dos::kHidden};
// Bytes a record's mask may be spoilt with.
const char kMaskBytes[] = "?? ABCDFTXZ0_.a*\xff";

class SearchRun {
 public:
  SearchRun(const fs::path& root, const fs::path& outside, uint32_t seed)
      : root_(root), outside_(outside), random_(seed) {}

  // One random step; a failure names the seed and the step.
  void Step() {
    const int what = Pick(200);
    if (what < 16) return StartSearch();
    if (what < 96) return GoOn();
    if (what < 116) return CreateFile();
    if (what < 130) return DeleteFile();
    if (what < 142) return RenameFile();
    if (what < 152) return Replace();
    if (what < 160) return RenameReplacing();
    if (what < 170) return ChangeAttributes();
    if (what < 175) return Directory();
    if (what < 181) return SpoilRecord();
    if (what < 197) return ChangeOnHost();
    if (what < 198) return StartOver();
    if (what < 199) return ChangeCurrentDirectory();
    GrowFile();
  }

  std::string context;  // what the last step did, for the failure messages
  // How many steps found an entry: a run must go deep into its searches to prove anything.
  int found_first = 0;
  int found_next = 0;

 private:
  struct Search {
    dos::SearchRec mine{};
    dos::SearchRec theirs{};
    bool active = false;
    int dir = -1;  // index into kDirs; -1 for other masks
  };

  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  template <class T, size_t N>
  const T& Any(const T (&table)[N]) {
    return table[Pick(static_cast<int>(N))];
  }
  // A name in a directory of the runs, relative while the root is the current directory and
  // from the root while SUB is.
  std::string In(int dir, const std::string& name) const {
    const std::string from_root =
        std::string(kDirs[dir]).empty() ? name : std::string(kDirs[dir]) + "\\" + name;
    return in_sub_ ? "\\" + from_root : from_root;
  }
  fs::path Host(int dir) const {
    std::string d = kDirs[dir];
    for (char& c : d)
      if (c == '\\') c = '/';
    return d.empty() ? root_ : root_ / d;
  }
  std::string Bytes() { return std::string(static_cast<size_t>(Pick(3000)), 'x'); }

  void Compare(uint16_t mine, uint16_t theirs, Search& s) {
    ASSERT_EQ(mine, theirs) << context;
    ASSERT_EQ(std::memcmp(s.mine.bytes, s.theirs.bytes, sizeof s.mine.bytes), 0)
        << context << ": the records differ after " << s.mine.name() << " / " << s.theirs.name();
  }

  void StartSearch() {
    Search& s = searches_[Pick(3)];
    s.dir = Pick(5);
    std::string mask = Any(kMasks);
    if (s.dir == 4) {
      // A directory that is missing or a file, or a link to a directory; the root and the
      // directories of the runs named from it, from the current directory's parent and on
      // the drive; a drive without its medium and a letter that is no drive.
      const char* odd[] = {"NODIR\\", "A.TXT\\", "LDIR\\",      "ODIR\\",  "SUB/", "C:",   "\\",
                           "\\SUB\\", "..\\",    "C:\\OTHER\\", "C:SUB\\", "A:",   "A:\\", "Q:"};
      mask = std::string(Any(odd)) + mask;
      s.dir = -1;
    } else {
      mask = In(s.dir, mask);
    }
    const uint8_t attr = Any(kAttrMasks);
    context = "FindFirst " + mask + " " + std::to_string(attr);
    const uint16_t mine = dos::FindFirst(mask, attr, s.mine);
    const uint16_t theirs = reference::FindFirst(mask, attr, s.theirs);
    Compare(mine, theirs, s);
    s.active = mine == dos::kOk;
    if (s.active) ++found_first;
  }

  void GoOn() {
    Search& s = searches_[Pick(3)];
    if (!s.active) return StartSearch();
    context = "FindNext after " + s.mine.name();
    const uint16_t mine = dos::FindNext(s.mine);
    const uint16_t theirs = reference::FindNext(s.theirs);
    Compare(mine, theirs, s);
    s.active = mine == dos::kOk;
    if (s.active) ++found_next;
  }

  // A record whose name or mask is not what the search wrote goes on the same way.
  void SpoilRecord() {
    Search& s = searches_[Pick(3)];
    if (!s.active) return;
    if (Pick(2) == 0) {
      const std::string name = Pick(4) == 0 ? "." : Any(kNames);
      std::memset(s.mine.bytes + 30, 0, 13);
      s.mine.bytes[30] = static_cast<uint8_t>(name.size());
      std::memcpy(s.mine.bytes + 31, name.data(), name.size());
    } else {
      for (int i = 1; i <= 11; ++i)
        if (Pick(3) == 0) s.mine.bytes[i] = static_cast<uint8_t>(Any(kMaskBytes));
    }
    std::memcpy(s.theirs.bytes, s.mine.bytes, sizeof s.mine.bytes);
    context = "spoilt record";
    GoOn();
  }

  void CreateFile() {
    const std::string path = In(Pick(4), Any(kNames));
    context = "Create " + path;
    dos::Handle h = dos::kNoHandle;
    if (dos::Create(path, h) != dos::kOk) return;
    const std::string bytes = Bytes();
    dos::WriteAll(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (Pick(4) == 0) dos::SetFileTime(h, 0x5A3B6C21u + static_cast<uint32_t>(Pick(1000)));
    dos::Close(h);
  }

  void GrowFile() {
    const std::string path = In(Pick(4), Any(kNames));
    context = "write " + path;
    dos::Handle h = dos::kNoHandle;
    if (dos::Open(path, dos::kOpenReadWrite, h) != dos::kOk) return;
    uint32_t at = 0;
    dos::Seek(h, 0, dos::kFromEnd, at);
    const std::string bytes = Bytes();
    dos::WriteAll(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    dos::Close(h);
  }

  void DeleteFile() {
    const std::string path = In(Pick(4), Any(kNames));
    context = "Delete " + path;
    dos::SetAttributes(path, 0);
    dos::Delete(path);
  }

  void RenameFile() {
    const std::string from = In(Pick(4), Any(kNames)), to = In(Pick(4), Any(kNames));
    context = "Rename " + from + " " + to;
    dos::Rename(from, to);
  }

  void RenameReplacing() {
    const std::string from = In(Pick(4), Any(kNames)), to = In(Pick(4), Any(kNames));
    context = "RenameReplacing " + from + " " + to;
    dos::SetAttributes(to, 0);
    dos::RenameReplacing(from, to);
  }

  void Replace() {
    const std::string path = In(Pick(4), Any(kNames));
    context = "CreateReplacement " + path;
    dos::Handle h = dos::kNoHandle;
    if (dos::CreateReplacement(path, h) != dos::kOk) return;
    const std::string bytes = Bytes();
    dos::WriteAll(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (Pick(3) == 0)
      dos::Close(h);  // thrown away
    else
      dos::CommitReplacement(h);
  }

  void ChangeAttributes() {
    const std::string path = In(Pick(4), Any(kNames));
    const uint8_t bits[] = {
        0, dos::kHidden, dos::kSystem, dos::kReadOnly, dos::kArchive, dos::kHidden | dos::kSystem};
    context = "SetAttributes " + path;
    dos::SetAttributes(path, Any(bits));
  }

  void Directory() {
    const int dir = Pick(4);
    const std::string path = In(dir, Pick(2) ? "NEWDIR" : "TAVRO7.ZAL");
    context = "directory " + path;
    if (Pick(2) == 0) {
      dos::MakeDir(path);
    } else if (Pick(2) == 0) {
      dos::RemoveDir(path);
    } else {
      // A directory of the runs moves away and comes back.
      const std::string moved = "\\OTHER\\MOVED";
      if (dos::Rename("\\SUB\\DEEP", moved) == dos::kOk) dos::Rename(moved, "\\SUB\\DEEP");
    }
  }

  // A change by another program: a twin in another case, a name DOS cannot show, a link, a
  // file gone. Once the directory's stamp has moved on, a search that goes on sees it; a new
  // search sees it at once. Half the changes come at once after the layer's last call, when
  // the stamp may not tell; the running searches of that directory are not compared then.
  void ChangeOnHost() {
    const int dir = Pick(4);
    const bool wait = Pick(2) == 0;
    if (wait) WaitUntilStampMoves(Host(dir));
    std::error_code ec;
    const fs::path where = Host(dir);
    switch (Pick(6)) {
      case 0:
      case 1: {
        const fs::path p = where / (Pick(2) ? std::string(Any(kHostNames)) : Any(kNames));
        context = "host writes " + p.string();
        if (p.filename() == "NewDir" || p.filename() == "NEWDIR")
          fs::create_directory(p, ec);
        else
          testing_support::WriteFile(p, Bytes());
        break;
      }
      case 2: {
        const fs::path p = where / (Pick(2) ? std::string(Any(kHostNames)) : Any(kNames));
        context = "host removes " + p.string();
        fs::remove(p, ec);
        break;
      }
      case 3: {
        const fs::path from = where / Any(kNames), to = where / Any(kHostNames);
        context = "host renames " + from.string() + " " + to.string();
        fs::rename(from, to, ec);
        break;
      }
      case 4: {
        const fs::path p = where / (Pick(2) ? "LINK.TXT" : "link.dat");
        const char* targets[] = {"A.TXT", "NEWDIR", "nowhere"};
        context = "host links " + p.string();
        fs::remove(p, ec);
        if (Pick(3) == 0)
          fs::create_symlink(outside_ / "outside.txt", p, ec);
        else
          fs::create_symlink(Any(targets), p, ec);
        break;
      }
      default: {
        const fs::path p = where / Any(kNames);
        context = "host truncates " + p.string();
        if (fs::is_regular_file(p, ec)) fs::resize_file(p, static_cast<uintmax_t>(Pick(100)), ec);
        break;
      }
    }
    if (!wait)
      for (Search& s : searches_)
        if (s.dir == dir) s.active = false;
  }

  // Until the clock has passed the directory's stamp by more than a tick, so that the next
  // change of it stamps it anew.
  static void WaitUntilStampMoves(const fs::path& dir) {
    timespec tick{};
    clock_getres(CLOCK_REALTIME_COARSE, &tick);
    const int64_t step = static_cast<int64_t>(tick.tv_sec) * 1000000000 + tick.tv_nsec;
    for (int i = 0; i < 1000; ++i) {
      struct stat st;
      if (stat(dir.c_str(), &st) != 0) return;
      timespec now{};
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
      auto nanos = [](const timespec& t) {
        return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
      };
      if (nanos(now) > std::max(nanos(st.st_mtim), nanos(st.st_ctim)) + step) return;
      usleep(1000);
    }
  }

  // The root or SUB is the current directory by turns: a search with a relative name, one
  // that names the root or the parent then means another directory than the current one.
  void ChangeCurrentDirectory() {
    in_sub_ = !in_sub_;
    context = in_sub_ ? "ChangeDir SUB" : "ChangeDir \\";
    ASSERT_EQ(dos::ChangeDir(in_sub_ ? "\\SUB" : "\\"), dos::kOk) << context;
  }

  void StartOver() {
    context = "InitDrives";
    ASSERT_EQ(dos::InitDrives(), "");
    reference::ResetSearches();
    for (Search& s : searches_) s.active = false;
  }

  fs::path root_;
  fs::path outside_;
  std::mt19937 random_;
  std::array<Search, 3> searches_;
  bool in_sub_ = false;
};

class SearchReferenceTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    // Drive A, removable, holds no medium.
    UseDrives(drive_.Drives(";A=" + (tmp_ / "no-medium").string() + ",removable"), C());
    reference::ResetSearches();
    for (const char* d : {"SUB/DEEP", "OTHER"}) fs::create_directories(C(d));
    for (const char* d : {"", "SUB/", "SUB/DEEP/", "OTHER/"})
      for (const char* n : kNames)
        if (std::string(n) != "NEWDIR" && std::string(n) != "TAVRO7.ZAL")
          Put(C(d + std::string(n)), n);
    for (const char* n : {"A.TXT", "DATA.000", "README", "toolongname.txt", ".hidden", "Twin.dat",
                          "TWIN.DAT", "SUB/A.TXT", "SUB/b.dat", "SUB/DEEP/X.T00", "OTHER/F1.DAT"})
      Put(C(n), n);
    Put(tmp_ / "outside.txt", "out");
    fs::create_symlink("A.TXT", C("LINK.TXT"));
    fs::create_symlink(tmp_ / "outside.txt", C("OUT.TXT"));
    fs::create_symlink("nowhere", C("DANGLE.TXT"));
    fs::create_symlink("SUB", C("LDIR"));
    fs::create_symlink("/etc", C("ODIR"));
    ASSERT_EQ(dos::SetAttributes("README", dos::kHidden), 0);
  }
};

TEST_F(SearchReferenceTest, RandomRunsGiveTheRecordsOfTheSearchThatReadsEveryTime) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SearchRun run(C(), tmp_, seed);
    for (int step = 0; step < 2000 && !HasFatalFailure(); ++step) {
      run.Step();
      if (HasFatalFailure()) ADD_FAILURE() << "seed " << seed << ", step " << step;
    }
    if (HasFatalFailure()) return;
    EXPECT_GT(run.found_first, 200) << "seed " << seed;
    EXPECT_GT(run.found_next, 200) << "seed " << seed;
  }
}

// Slots past 255 take the record's second byte of the slot number.
TEST_F(SearchReferenceTest, SlotsPastTheFirstByte) {
  for (int i = 0; i < 300; ++i) {
    char dir[16];
    std::snprintf(dir, sizeof dir, "D%03d", i);
    fs::create_directory(C(dir));
    const std::string mask = std::string(dir) + "\\*.*";
    dos::SearchRec mine{}, theirs{};
    ASSERT_EQ(dos::FindFirst(mask, dos::kAnyEntry, mine),
              reference::FindFirst(mask, dos::kAnyEntry, theirs))
        << mask;
    ASSERT_EQ(std::memcmp(mine.bytes, theirs.bytes, sizeof mine.bytes), 0) << mask;
  }
}

// The programs' own loops over large directories: what each does with the entry found before
// it asks for the next one, every record compared with the plain search's.
struct Loop {
  const char* what;
  const char* mask;
  uint8_t attributes;
  const char* extension;  // of the files the directory is filled with
  void (*act)(const std::string& found);
};

void Write(const std::string& path, size_t size) {
  dos::Handle h = dos::kNoHandle;
  ASSERT_EQ(dos::Create(path, h), 0) << path;
  const std::string bytes(size, 'x');
  ASSERT_EQ(dos::WriteAll(h, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  ASSERT_EQ(dos::Close(h), 0);
}

// "NAME.00_" as "NAME.000".
std::string Plain(const std::string& packed) {
  return packed.substr(0, packed.size() - 1) + "0";
}

const Loop kLoops[] = {
    {"ROZBAL: a plain file written for each packed one", "*.??_", dos::kAnyEntry, "00_",
     [](const std::string& found) {
       dos::Handle h = dos::kNoHandle;
       ASSERT_EQ(dos::CreateReplacement(Plain(found), h), 0);
       ASSERT_EQ(dos::WriteAll(h, "plain", 5), 0);
       ASSERT_EQ(dos::CommitReplacement(h), 0);
     }},
    {"restore: expanded, then the packed file removed", "*.??_", dos::kAnyEntry, "00_",
     [](const std::string& found) {
       dos::Handle h = dos::kNoHandle;
       ASSERT_EQ(dos::CreateReplacement(Plain(found), h), 0);
       ASSERT_EQ(dos::CommitReplacement(h), 0);
       ASSERT_EQ(dos::SetAttributes(found, 0), 0);
       ASSERT_EQ(dos::Delete(found), 0);
     }},
    {"DELME: each file found deleted", "*.DAT", dos::kAnyEntry, "DAT",
     [](const std::string& found) { ASSERT_EQ(dos::Delete(found), 0); }},
    {"a file written behind the one found, and the one found grown", "*.*", dos::kAnyFile, "DAT",
     [](const std::string& found) {
       if (found[0] == 'F') Write("G" + found.substr(1), 7);
       Write(found, 3000);
     }},
    {"backup: another search of the siblings, a copy made and removed elsewhere", "*.*",
     dos::kAnyFile, "000",
     [](const std::string& found) {
       dos::SearchRec mine{}, theirs{};
       const std::string siblings = found.substr(0, found.size() - 1) + "?";
       ASSERT_EQ(dos::FindFirst(siblings, dos::kAnyFile, mine),
                 reference::FindFirst(siblings, dos::kAnyFile, theirs));
       ASSERT_EQ(std::memcmp(mine.bytes, theirs.bytes, sizeof mine.bytes), 0) << siblings;
       Write("ARCHIV\\" + found, 1024);
       Write("ARCHIV\\" + found.substr(0, found.size() - 1) + "_", 150);
       ASSERT_EQ(dos::Delete("ARCHIV\\" + found), 0);
     }},
};

TEST_F(SearchReferenceTest, TheProgramsLoopsOverManyFilesGiveTheSameRecords) {
  ASSERT_EQ(dos::MakeDir("LOOP"), 0);
  ASSERT_EQ(dos::ChangeDir("LOOP"), 0);
  ASSERT_EQ(dos::MakeDir("ARCHIV"), 0);
  for (const Loop& loop : kLoops) {
    SCOPED_TRACE(loop.what);
    for (int i = 0; i < 400; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%04d.%s", i, loop.extension);
      Put(C("LOOP") / name, std::string(static_cast<size_t>(i % 50), 'd'));
    }
    dos::SearchRec mine{}, theirs{};
    uint16_t rc = dos::FindFirst(loop.mask, loop.attributes, mine);
    ASSERT_EQ(rc, reference::FindFirst(loop.mask, loop.attributes, theirs));
    int found = 0;
    while (rc == dos::kOk) {
      ASSERT_EQ(std::memcmp(mine.bytes, theirs.bytes, sizeof mine.bytes), 0)
          << "after " << found << " entries: " << mine.name() << " / " << theirs.name();
      if (!(mine.attributes() & dos::kDirectory)) {
        loop.act(mine.name());
        if (HasFatalFailure()) return;
      }
      ++found;
      rc = dos::FindNext(mine);
      ASSERT_EQ(rc, reference::FindNext(theirs));
    }
    EXPECT_GE(found, 400);
    for (const auto& e : fs::directory_iterator(C("LOOP")))
      if (e.path().filename() != "ARCHIV") fs::remove(e.path());
  }
}

}  // namespace
}  // namespace dos_test
