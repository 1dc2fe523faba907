// DELME, RENAME, WINKAM and KAMWIN run through TAVRO.EXE on drives over temporary
// directories.
#include "backup/maintenance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/runtime.h"
#include "screen/codepage.h"
#include "screen/screen.h"
#include "tests/support/data_drive.h"
#include "tests/support/dos_drives.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

// Shared base of all three groups of tests. Files are laid out under c_, the tool runs with that
// directory as C and d_ as D, and the tests then compare exit code, directory contents and the
// number of captured screens. Commands therefore have to be judged by what they leave on disk, not
// by any return value.
class MaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(d_); }
  RunResult Tavro(const std::vector<std::string>& args, const std::string& keys = "") {
    return drive_.Run(TAVRO_EXE, args, keys, ";D=" + d_.string());
  }
  void Put(const std::string& rel, const std::string& bytes = "x") { drive_.Put(rel, bytes); }
  // DOS attributes through the platform's own services, as another program would set them.
  void SetDosAttributes(const std::string& dos_name, uint8_t attributes) {
    // Held in a named local so that it lives until the SetAttributes call below has finished.
    auto on_drive = drive_.InProcess();
    EXPECT_EQ(dos::SetAttributes(dos_name, attributes), 0) << dos_name;
  }
  // Lists files and subdirectories of one level only. A set is used because directory_iterator
  // promises no order. A missing directory throws, so callers pass only directories that should
  // still exist.
  std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }

  // Must stay declared before c_ and d_: members are initialised in declaration order and both
  // paths are taken from it.
  testing_support::DataDrive drive_;
  fs::path c_ = drive_.data();
  fs::path d_ = drive_.Outside("d");
};

// ---------------------------------------------------------------------------- DELME

using DelmeTest = MaintenanceTest;

// Read-only, hidden and system files must go as readily as plain ones. "nothing.*" finds no file
// and must not keep the next mask from running, and "a.tmp" must find A.TMP whatever its case.
// OLD/W.BAK stays because no mask names its directory.
TEST_F(DelmeTest, DeletesProtectedFilesAndFollowsEachMaskLeftToRight) {
  for (const char* f : {"RO.BAK", "HID.BAK", "SYS.BAK", "A.TMP", "KEEP.TXT", "TMP/X.BAK",
                        "TMP/Y.BAK", "TMP/Z.TXT", "OLD/W.BAK"})
    Put(f);
  SetDosAttributes("RO.BAK", dos::kReadOnly | dos::kArchive);
  SetDosAttributes("HID.BAK", dos::kHidden);
  SetDosAttributes("SYS.BAK", dos::kSystem | dos::kHidden | dos::kReadOnly);

  auto r = Tavro({"DELME", "*.BAK", "C:\\TMP\\*.BAK", "nothing.*", "a.tmp"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Names(c_), (std::set<std::string>{"KEEP.TXT", "TMP", "OLD"}));
  EXPECT_EQ(Names(c_ / "TMP"), (std::set<std::string>{"Z.TXT"}));
  EXPECT_EQ(Names(c_ / "OLD"), (std::set<std::string>{"W.BAK"}));
  // A message on the status row would add a second screen, the one captured at its key wait.
  EXPECT_EQ(r.screens.size(), 1u) << "no message";
}

// DELME tries to delete whatever a mask finds, directories included, and a directory ends the run.
// In the second case "*.TXT" has already removed A, B and Z when M stops it, so Q.DAT survives
// although "*.DAT" would have matched it.
TEST_F(DelmeTest, AFoundDirectoryEndsTheRunWithTheOpenError) {
  struct Case {
    std::vector<std::string> args;
    std::set<std::string> left;
  } cases[] = {
      // Entries come by name: A and B go, the directory M stops the run before Q and Z.
      {{"DELME", "*.*"}, {"M", "Q.DAT", "Z.TXT"}},
      // Earlier masks are done, later ones never start.
      {{"DELME", "*.TXT", "M", "*.DAT"}, {"M", "Q.DAT"}},
      // In a subdirectory "." comes first: nothing goes.
      {{"DELME", "M\\*.*"}, {"A.TXT", "B.TXT", "M", "Q.DAT", "Z.TXT"}},
  };
  for (const auto& c : cases) {
    // Removes C's own directory as well, so every case starts from the same five files and nothing
    // deleted by the case before is missing.
    fs::remove_all(c_);
    for (const char* f : {"A.TXT", "B.TXT", "Z.TXT", "Q.DAT", "M/INNER.TXT"}) Put(f);
    auto r = Tavro(c.args);
    EXPECT_EQ(r.exit_code, dos::kAccessDenied) << c.args[1];
    EXPECT_EQ(Names(c_), c.left) << c.args[1];
    EXPECT_TRUE(fs::exists(c_ / "M" / "INNER.TXT")) << c.args[1];
    EXPECT_FALSE(r.err.empty()) << "a run-time error notice";
  }
}

// A found name is deleted in the directory the mask searched, whichever separator or drive
// form names it; a file of the same name in the current directory stays.
TEST_F(DelmeTest, FilesAreDeletedWhereTheMaskFoundThem) {
  // All six spellings lead to OLD: relative, drive-relative, from the root, with mixed separators
  // and through "..". W.BAK exists both there and at the top, so a delete that dropped the
  // directory part would take the wrong one and show in the first comparison.
  for (const char* mask : {"OLD/*.BAK", "OLD\\*.BAK", "C:OLD\\*.BAK", "C:\\OLD/*.BAK", "/OLD/*.BAK",
                           "SUB\\..\\OLD\\*.BAK"}) {
    fs::remove_all(c_);
    for (const char* f : {"W.BAK", "OLD/W.BAK", "OLD/V.BAK", "OLD/KEEP.TXT", "SUB/X.TXT"}) Put(f);
    auto r = Tavro({"DELME", mask});
    EXPECT_EQ(r.exit_code, 0) << mask << ": " << r.err;
    EXPECT_EQ(Names(c_), (std::set<std::string>{"W.BAK", "OLD", "SUB"})) << mask;
    EXPECT_EQ(Names(c_ / "OLD"), (std::set<std::string>{"KEEP.TXT"})) << mask;
  }
}

// A mask whose directory does not exist counts as a mask without matches and ends with 0, unlike
// RENAME, which reports 3 for a missing directory.
TEST_F(DelmeTest, MaskWithoutMatchesDeletesNothing) {
  Put("KEEP.TXT");
  auto r = Tavro({"DELME", "*.BAK", "NODIR\\*.*"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Names(c_), (std::set<std::string>{"KEEP.TXT"}));
}

// ---------------------------------------------------------------------------- RENAME

struct Rename {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::set<std::string> c_after, sub_after, d_after;
};
void PrintTo(const Rename& c, std::ostream* os) {
  *os << c.name;
}

class RenameEndings : public MaintenanceTest, public ::testing::WithParamInterface<Rename> {};

TEST_P(RenameEndings, RenamesOrEndsWithTheDosErrorAndNoMessage) {
  const Rename& c = GetParam();
  fs::create_directories(c_ / "SUB");
  Put("A.TXT", "first");
  Put("B.TXT", "second");
  auto r = Tavro(c.args);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(Names(c_), c.c_after);
  EXPECT_EQ(Names(c_ / "SUB"), c.sub_after);
  EXPECT_EQ(Names(d_), c.d_after);
  EXPECT_EQ(r.screens.size(), 1u) << "no status message";
  EXPECT_EQ(r.out, "");
  // A refused rename changed neither file; a file that stays keeps its contents.
  if (fs::exists(c_ / "A.TXT")) {
    EXPECT_EQ(ReadFile(c_ / "A.TXT"), "first");
  }
  EXPECT_EQ(ReadFile(c_ / "B.TXT"), "second");
}

INSTANTIATE_TEST_SUITE_P(
    RenameTest, RenameEndings,
    ::testing::Values(
        Rename{"renamed", {"RENAME", "A.TXT", "NEW.TXT"}, 0, {"NEW.TXT", "B.TXT", "SUB"}, {}, {}},
        Rename{"moved_to_a_directory",
               {"RENAME", "a.txt", "SUB\\MOVED.TXT"},
               0,
               {"B.TXT", "SUB"},
               {"MOVED.TXT"},
               {}},
        Rename{"onto_an_existing_name",
               {"RENAME", "A.TXT", "B.TXT"},
               5,
               {"A.TXT", "B.TXT", "SUB"},
               {},
               {}},
        Rename{"to_another_drive",
               {"RENAME", "A.TXT", "D:\\A.TXT"},
               17,
               {"A.TXT", "B.TXT", "SUB"},
               {},
               {}},
        Rename{"a_missing_file",
               {"RENAME", "MISSING.TXT", "X.TXT"},
               2,
               {"A.TXT", "B.TXT", "SUB"},
               {},
               {}},
        Rename{"a_missing_directory",
               {"RENAME", "NODIR\\A.TXT", "X.TXT"},
               3,
               {"A.TXT", "B.TXT", "SUB"},
               {},
               {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------- WINKAM, KAMWIN

// The 41 letters of the tables in order, as UTF-8, and the same in Kamenicky, written out
// here independently of the tables in the program.
const char kLettersUtf8[] = "áäčďéěíĺľňóöřšťúůüýžÁÄČĎÉĚÍĹĽŇÓÖŘŠŤÚŮÜÝŽ§";
// Holds one byte per letter where the UTF-8 string above holds two. The letters must stay in the
// same order in both, because the conversion test compares them position by position.
const char kLettersKamenicky[] =
    "\xA0\x84\x87\x83\x82\x88\xA1\x8D\x8C\xA4\xA2\x94\xA9\xA8\x9F\xA3\x96\x81\x98\x91"
    "\x8F\x8E\x80\x85\x90\x89\x8B\x8A\x9C\xA5\x95\x99\x9E\x9B\x86\x97\xA6\x9A\x9D\x92\xAD";

// The system's iconv, so the Windows-1250 side is checked by a converter written elsewhere.
std::string Iconv(const std::string& bytes, const std::string& from, const std::string& to) {
  // The bytes go through a file rather than the command line, so the shell never interprets them.
  TempDir t;
  WriteFile(t / "in", bytes);
  std::string cmd = "iconv -f " + from + " -t " + to + " " + (t / "in").string();
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  // Failures come back as text: the caller's comparison then fails and prints the reason.
  if (p == nullptr) return "popen failed";
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A nonzero status, as iconv gives for a character it can't convert, discards whatever output
  // was already read.
  if (pclose(p) != 0) return "iconv failed";
  return out;
}

using ConvertTest = MaintenanceTest;

// Goes from UTF-8 to Windows-1250 by iconv, to Kamenicky by WINKAM and back by KAMWIN. The result
// must equal the Windows bytes exactly, which works because every line is shorter than 255
// characters and ends in CR LF, the line end the tool writes.
TEST_F(ConvertTest, EveryLetterBothWaysAndRoundTrip) {
  // The letter table is also the last line, so its converted form can be checked at the end of the
  // output without spelling out the Kamenicky bytes of the first line.
  std::string utf8 = std::string("Příliš žluťoučký kůň: ") + kLettersUtf8 + "\r\n" +
                     "plain ASCII 0123 ~{}\r\n" + kLettersUtf8 + "\r\n";
  std::string windows = Iconv(utf8, "UTF-8", "CP1250");
  // Checks iconv against itself first; otherwise a letter lost here would look like a mistake of
  // the tool.
  ASSERT_EQ(Iconv(windows, "CP1250", "UTF-8"), utf8);
  Put("WIN.TXT", windows);

  auto r = Tavro({"WINKAM", "WIN.TXT", "KAM.TXT"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string kam = ReadFile(c_ / "KAM.TXT");
  std::string last_line = std::string(kLettersKamenicky) + "\r\n";
  // Guards the subtraction below: with a shorter output the unsigned difference would wrap and
  // substr would throw.
  ASSERT_GE(kam.size(), last_line.size());
  EXPECT_EQ(kam.substr(kam.size() - last_line.size()), last_line);
  EXPECT_NE(kam.find("plain ASCII 0123 ~{}\r\n"), std::string::npos);

  r = Tavro({"KAMWIN", "KAM.TXT", "BACK.TXT"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(c_ / "BACK.TXT"), windows);
  EXPECT_EQ(Iconv(ReadFile(c_ / "BACK.TXT"), "CP1250", "UTF-8"), utf8);
}

// The rules behind the table: CR ends a line and takes one directly following LF with it, any
// other LF is an ordinary character, characters past 255 are dropped up to the line end, and 0x1A
// ends the text. Each line is written with CR LF, even an unfinished last one, but nothing is
// written when the text ends at a line start.
TEST_F(ConvertTest, LineRules) {
  const std::string a255(255, 'a');
  struct Case {
    const char* what;
    // For example "\r\n\r\r\n" holds three CRs and so gives three empty lines. In the text with
    // only LF ends, 200 x, the LF and 54 y make up the 255 characters, and the other 46 y are
    // dropped.
    std::string in, out;
  } cases[] = {
      {"empty file", "", ""},
      {"last line without CR", "one\r\ntwo", "one\r\ntwo\r\n"},
      {"CR alone ends a line", "one\rtwo\r", "one\r\ntwo\r\n"},
      {"empty lines", "\r\n\r\r\n", "\r\n\r\n\r\n"},
      {"only one LF belongs to the line end", "a\r\n\nb\r\n", "a\r\n\nb\r\n"},
      {"LF-only ends are ordinary characters", "ab\ncd\n", "ab\ncd\n\r\n"},
      {"LF-only text longer than a line", std::string(200, 'x') + "\n" + std::string(100, 'y'),
       std::string(200, 'x') + "\n" + std::string(54, 'y') + "\r\n"},
      {"a long line keeps 255 characters", a255 + "bbbb\r\nnext\r\n", a255 + "\r\nnext\r\n"},
      {"exactly 255", a255 + "\r\n", a255 + "\r\n"},
      {"0x1A ends the text",
       "ab\r\ncd\x1A"
       "ef\r\n",
       "ab\r\ncd\r\n"},
      {"0x1A at a line start", "ab\r\n\x1A", "ab\r\n"},
  };
  for (const auto& c : cases) {
    // The texts are plain ASCII, which both conversions leave unchanged, so one expected output
    // serves both commands.
    for (const char* command : {"WINKAM", "KAMWIN"}) {
      // OUT.TXT is not removed between runs, so each run must also replace the longer or shorter
      // output of the one before.
      Put("IN.TXT", c.in);
      auto r = Tavro({command, "IN.TXT", "OUT.TXT"});
      EXPECT_EQ(r.exit_code, 0) << c.what;
      EXPECT_EQ(ReadFile(c_ / "OUT.TXT"), c.out) << command << ": " << c.what;
    }
  }
}

TEST_F(ConvertTest, LongFileThroughFixedBuffers) {
  // Lines cross every buffer boundary; the output has every line back.
  std::string in, out;
  for (int i = 0; i < 3000; ++i) {
    std::string line = std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'k');
    in += line + "\r\n";
    out += line.substr(0, 255) + "\r\n";
  }
  Put("BIG.TXT", in);
  auto r = Tavro({"KAMWIN", "BIG.TXT", "OUT.TXT"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(c_ / "OUT.TXT"), out);
}

// In-process, to see what the tool does on the screen after the command: the conversion
// stays selected, so everything written later is converted as well.
TEST_F(ConvertTest, ConversionStaysSelectedForLaterScreenOutput) {
  Put("IN.TXT", "\xE8\r\n");
  // From here on the test changes the working directory and environment of the whole test process;
  // both are put back at the end.
  fs::path saved = fs::current_path();
  fs::current_path(c_);
  setenv("DOS_DRIVES", ("C=" + c_.string()).c_str(), 1);
  setenv("DOS_TERMINAL", "off", 1);
  struct Case {
    void (*command)();
    const char* word;
    uint8_t source, target;
    std::string written, shown;
  } cases[] = {
      {WinkamCommand, "WINKAM", 5, 2, "\xE8\x9A", "\x87\xA8"},  // Windows c-caron, s-caron
      {KamwinCommand, "KAMWIN", 2, 5, "\x87\xA8", "\xE8\x9A"},
  };
  // The loop uses EXPECT, not ASSERT: a fatal failure would leave the function before the
  // conversion, directory and variables are restored.
  for (const auto& c : cases) {
    // Strings of its own give argv writable characters. The count of 4 passed to Start leaves out
    // the closing null pointer.
    std::string program = "TAVRO.EXE", word = c.word, in = "IN.TXT", out = "OUT.TXT";
    char* argv[] = {program.data(), word.data(), in.data(), out.data(), nullptr};
    platform::Start(4, argv);
    c.command();
    uint8_t source = 0, target = 0;
    GetConversion(source, target);
    EXPECT_EQ(source, c.source) << c.word;
    EXPECT_EQ(target, c.target) << c.word;
    EXPECT_TRUE(ConversionActive) << c.word;
    WriteAt(1, 1, c.written, true);
    const uint8_t* cells = ScreenMemory();
    // A screen cell is two bytes, character then attribute, so columns 1 and 2 have their
    // characters at 0 and 2.
    EXPECT_EQ(cells[0], static_cast<uint8_t>(c.shown[0])) << c.word;
    EXPECT_EQ(cells[2], static_cast<uint8_t>(c.shown[1])) << c.word;
  }
  // The selected conversion is process-wide and would otherwise alter the screen output of later
  // tests.
  SetConversion(0, 0);
  fs::current_path(saved);
  unsetenv("DOS_DRIVES");
  unsetenv("DOS_TERMINAL");
  // Runs the drive set-up again without the variables, so that C no longer points into this test's
  // directory.
  EXPECT_EQ(dos::InitDrives(), "");
}

// Creating the output would truncate the input before it is read: refused, text untouched.
TEST_F(ConvertTest, OutputThatIsTheInputIsRefused) {
  const std::string text = "\x87\xA8 text\r\n";
  // The same file under different spellings: a change of case, ".\", a full path, and ".." against
  // a drive-relative name. Comparing the two arguments as strings would catch only the first pair.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"WINKAM", "A.TXT", "A.TXT"},
                                             {"KAMWIN", "a.txt", ".\\A.TXT"},
                                             {"WINKAM", "A.TXT", "C:\\A.TXT"},
                                             {"KAMWIN", "SUB\\..\\A.TXT", "c:a.txt"}}) {
    fs::remove_all(c_);
    // Creates SUB, which the path "SUB\\..\\A.TXT" passes through.
    Put("SUB/X");
    Put("A.TXT", text);
    auto r = Tavro(args);
    EXPECT_EQ(r.exit_code, dos::kAccessDenied) << args[1] << " " << args[2];
    EXPECT_FALSE(r.err.empty()) << "a run-time error notice";
    EXPECT_EQ(ReadFile(c_ / "A.TXT"), text) << args[1] << " " << args[2];
  }
  // A different file in the same directory is fine.
  auto r = Tavro({"KAMWIN", "A.TXT", "B.TXT"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(c_ / "B.TXT"), "\xE8\x9A text\r\n");
}

struct ConvertError {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
};
void PrintTo(const ConvertError& c, std::ostream* os) {
  *os << c.name;
}

class ConvertErrors : public MaintenanceTest, public ::testing::WithParamInterface<ConvertError> {};

TEST_P(ConvertErrors, FileErrorsEndWithTheirCode) {
  const ConvertError& c = GetParam();
  Put("IN.TXT", "x\r\n");
  Put("RO.TXT", "keep");
  SetDosAttributes("RO.TXT", dos::kReadOnly);
  auto r = Tavro(c.args);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(ReadFile(c_ / "RO.TXT"), "keep");
  EXPECT_FALSE(fs::exists(c_ / "OUT.TXT"));
}

INSTANTIATE_TEST_SUITE_P(
    ConvertTest, ConvertErrors,
    ::testing::Values(
        ConvertError{"missing_input", {"WINKAM", "MISSING.TXT", "OUT.TXT"}, 2},
        ConvertError{"input_in_a_missing_directory", {"KAMWIN", "NODIR\\IN.TXT", "OUT.TXT"}, 3},
        ConvertError{"output_in_a_missing_directory", {"WINKAM", "IN.TXT", "NODIR\\OUT.TXT"}, 3},
        ConvertError{"read_only_output", {"KAMWIN", "IN.TXT", "RO.TXT"}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
