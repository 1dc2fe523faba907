// Every way a run ends, the key script as the program sees it, and the
// DOS_SCREEN snapshots, through a small program built on the platform layer
// alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/tool_run.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::RunTool;
using testing_support::TempDir;

// Without `keys` DOS_KEYS stays unset.
RunResult Probe(const std::vector<std::string>& args, std::optional<std::string> keys = {},
                std::map<std::string, std::string> env = {}, std::filesystem::path cwd = {}) {
  RunOptions options;
  options.cwd = std::move(cwd);
  options.keys = std::move(keys);
  options.env = std::move(env);
  options.timeout_seconds = 20;
  return RunTool(PROBE_EXE, args, options);
}

std::vector<std::string> Headers(const RunResult& r) {
  std::vector<std::string> h;
  for (const auto& s : r.screens) h.push_back(s.header);
  return h;
}

struct EndCase {
  const char* name;
  std::vector<std::string> args;
  const char* keys;  // nullptr: DOS_KEYS unset
  int exit_code;
  std::string err_has;
  std::vector<std::string> headers;  // DOS_SCREEN snapshot headers
  std::map<std::string, std::string> env = {};
};
// A failure names the case, not a dump of its bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class Endings : public ::testing::TestWithParam<EndCase> {};

TEST_P(Endings, ExitCodeMessageAndSnapshots) {
  const EndCase& c = GetParam();
  RunResult r = Probe(c.args, c.keys ? std::optional<std::string>(c.keys) : std::nullopt, c.env);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  if (c.err_has.empty())
    EXPECT_EQ(r.err, "");
  else
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  EXPECT_EQ(Headers(r), c.headers);
}

INSTANTIATE_TEST_SUITE_P(
    Runtime, Endings,
    ::testing::Values(
        EndCase{"halt_from_nested_call", {"halt", "7"}, nullptr, 7, "", {"exit 7"}},
        EndCase{"halt_zero", {"halt", "0"}, nullptr, 0, "", {"exit 0"}},
        EndCase{"script_used_up",
                {"keys", "2"},
                "a",
                255,
                "no keyboard input left",
                {"key wait 1", "key wait 2", "exit 255"}},
        EndCase{"empty_script",
                {"keys", "1"},
                "",
                255,
                "no keyboard input left",
                {"key wait 1", "exit 255"}},
        EndCase{"no_script_no_terminal",
                {"keys", "1"},
                nullptr,
                255,
                "no keyboard input left",
                {"key wait 1", "exit 255"}},
        EndCase{"only_events_left",
                {"keys", "2"},
                "a<swap A>",
                255,
                "no keyboard input left",
                {"key wait 1", "key wait 2", "exit 255"},
                {{"DOS_DRIVES", "C=/;A=no-medium,removable"}}},  // an empty drive A to swap
        EndCase{"unknown_key_name", {"keys", "1"}, "<Foo>", 255, "unknown key <Foo>", {"exit 255"}},
        EndCase{"heap_failure", {"oom"}, nullptr, 203, "Runtime error 203", {"exit 203"}},
        EndCase{"checked_step_fails",
                {"runerror"},
                nullptr,
                2,
                "Runtime error 2: file not found: DATA.000",
                {"exit 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Runtime, RunErrorNoticeIsOnTheConsoleToo) {
  RunResult r = Probe({"runerror"});
  ASSERT_FALSE(r.screens.empty());
  EXPECT_TRUE(r.Last().RowContains(1, "Runtime error 2: file not found: DATA.000"));
  EXPECT_EQ(r.out, "Runtime error 2: file not found: DATA.000\n");
}

TEST(Runtime, ScriptedKeysAreTypedAtEachWait) {
  // Each key arrives only when the program waits (never "ready" before), except
  // the second code of an extended key, which is ready at once as on a real
  // keyboard.
  RunResult r = Probe({"keys", "6"}, "a<Up>\xc5\x99<F10><<");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "97\n0\n72 ready\n169\n0\n68 ready\n");
  EXPECT_EQ(Headers(r), (std::vector<std::string>{"key wait 1", "key wait 2", "key wait 3",
                                                  "key wait 4", "exit 0"}));
  // Each snapshot shows the screen as it was when the wait began.
  EXPECT_TRUE(r.screens[1].RowContains(1, "97"));
  EXPECT_FALSE(r.screens[1].Contains("72"));
}

TEST(Runtime, MediumEventsOfTheScriptActAtTheirWait) {
  // Drive A holds "one", then "two" after <swap A>, nothing after <eject A>,
  // and "one" again after the next swap (the list starts over); each event acts
  // at the wait where the script reaches it, before that wait's key.
  TempDir dir;
  std::filesystem::create_directories(dir / "one");
  std::filesystem::create_directories(dir / "two");
  testing_support::WriteFile(dir / "one" / "FIRST.TXT", "1");
  testing_support::WriteFile(dir / "two" / "SECOND.TXT", "22");
  std::string drives = "C=" + dir.path().string() + ";A=" + (dir / "one").string() + "|" +
                       (dir / "two").string() + ",removable,size=4096,cluster=1024";
  RunResult r =
      Probe({"media", "4"}, "a<swap A>b<eject A>c<swap a>d", {{"DOS_DRIVES", drives}}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "97 free 3072 FIRST.TXT\n"
            "98 free 3072 SECOND.TXT\n"
            "99 free -1\n"
            "100 free 3072 FIRST.TXT\n");
}

TEST(Runtime, SnapshotFormat) {
  TempDir dir;
  RunResult r = Probe({"screen"}, "x", {{"DOS_SCREEN", (dir / "s.txt").string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string text = ReadFile(dir / "s.txt");
  auto screens = testing_support::ParseScreens(text);
  ASSERT_EQ(screens.size(), 2u);
  const auto& s = screens[0];
  EXPECT_EQ(s.header, "key wait 1");
  ASSERT_EQ(s.rows.size(), 25u);
  ASSERT_EQ(s.attributes.size(), 25u);
  // Kamenicky letters, box drawing, a PC control glyph, the house glyph; a 0
  // byte is a space.
  EXPECT_EQ(s.Row(1).rfind("Ččš§╔═╗☺⌂ ", 0), 0u) << s.Row(1);
  EXPECT_EQ(s.Row(2).substr(0, 3), "A B");
  for (int row = 1; row <= 25; ++row) {
    // Exactly 80 glyphs per row (counted as UTF-8 code points) and 80
    // attributes.
    std::size_t code_points = 0;
    for (unsigned char ch : s.Row(row)) code_points += (ch & 0xC0) != 0x80;
    EXPECT_EQ(code_points, 80u) << row;
    EXPECT_EQ(s.attributes[row - 1].size(), 80u) << row;
  }
  EXPECT_EQ(s.Attr(1, 1), 0x1E);
  EXPECT_EQ(s.Attr(9, 1), 0x1E);
  EXPECT_EQ(s.Attr(10, 1), 0x07);
  EXPECT_EQ(s.Attr(2, 2), 0x4F);
  EXPECT_TRUE(s.RowContains(25, "END!!"));
  EXPECT_EQ(s.Attr(75, 25), 0xBF);
  // Attribute rows are lower-case hex: the line of row 25 ends "bfbfbfbfbf07".
  EXPECT_NE(text.find("bfbfbfbfbf07\n"), std::string::npos);
  EXPECT_EQ(text.find("BF"), std::string::npos);
  EXPECT_EQ(text.rfind("--- exit 0\n", 0),
            std::string::npos);  // the wait comes first
  EXPECT_NE(text.find("--- exit 0\n"), std::string::npos);
}

TEST(Runtime, LogOfAScriptRun) {
  RunResult r = Probe({"log"});
  EXPECT_EQ(r.exit_code, 3);
  // Completed lines, status texts in UTF-8, and at the end the unfinished line.
  EXPECT_EQ(r.out, "first\nstatus \xc5\x98\nunfinished\n");
}

TEST(Runtime, ReturnFromMainStillEndsTheLog) {
  RunResult r = Probe({"return"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "returned\n");
}

TEST(Runtime, ManyDotsMakeWholeLines) {
  RunResult r = Probe({"dots", "200"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Packing:\n" + std::string(64, '.') + "\n" + std::string(64, '.') + "\n" +
                       std::string(64, '.') + "\n" + std::string(8, '.') + "done\n");
}

TEST(Runtime, Settings) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exit_code;
    std::string out_or_err;
  } cases[] = {
      {{"clock"}, {{"DOS_CLOCK", "1998-03-05T14:07:09"}}, 0, "1998-03-05 4 14:07:09\n"},
      {{"clock"}, {{"DOS_CLOCK", "2024-02-29T23:59:59"}}, 0, "2024-02-29 4 23:59:59\n"},
      {{"clock"}, {{"DOS_CLOCK", "2023-02-29T10:00:00"}}, 255, "DOS_CLOCK"},
      {{"clock"}, {{"DOS_CLOCK", "1998-03-05 14:07:09"}}, 255, "DOS_CLOCK"},
      // A factor of 0 skips even a wait of 1000 seconds.
      {{"delay", "1000000"}, {{"DOS_DELAY", "0"}}, 0, ""},
      {{"delay", "10"}, {{"DOS_DELAY", "0.5"}}, 0, ""},
      {{"delay", "10"}, {{"DOS_DELAY", "fast"}}, 255, "DOS_DELAY"},
      {{"delay", "10"}, {{"DOS_DELAY", "-1"}}, 255, "DOS_DELAY"},
      {{"args", "ZALOHA", "a b", ""}, {}, 0, "[args]\n[ZALOHA]\n[a b]\n[]\n"},
      // The first write is cut to half its bytes, as on a full disk.
      {{"write", "F.TXT"}, {{"DOS_FAULT", "write:1"}}, 0, "101 4\n"},
      {{"write", "F.TXT"}, {{"DOS_FAULT", "write:2"}}, 0, "0 8\n"},
      {{"write", "F.TXT"}, {{"DOS_FAULT", "open:1"}}, 0, "5 0\n"},
      {{"write", "F.TXT"}, {{"DOS_FAULT", "write:1@C"}}, 0, "101 4\n"},
      {{"write", "F.TXT"}, {{"DOS_FAULT", "write:1@D"}}, 0, "0 8\n"},  // another drive's
      {{"write", "F.TXT"}, {{"DOS_FAULT", "write"}}, 255, "DOS_FAULT"},
      {{"write", "F.TXT"}, {{"DOS_FAULT", "write:0"}}, 255, "DOS_FAULT"},
      {{"write", "F.TXT"}, {{"DOS_FAULT", "write:1x"}}, 255, "DOS_FAULT"},
      {{"write", "F.TXT"}, {{"DOS_FAULT", "write:1@c"}}, 255, "DOS_FAULT"},
      {{"write", "F.TXT"}, {{"DOS_FAULT", "short:1"}}, 255, "DOS_FAULT"},
      {{"args", "x"}, {{"DOS_TERMINAL", "on"}, {"DOS_HEAP_FREE", "0"}}, 0, "[args]\n[x]\n"},
      // A bad value of any setting: one line naming it, and the program does
      // nothing.
      {{"write", "F.TXT"},
       {{"DOS_DRIVES", "C=.,size=abc"}},
       255,
       "DOS_DRIVES: \"size=abc\" in entry \"C=.,size=abc\": not a whole "
       "number\n"},
      {{"write", "F.TXT"},
       {{"DOS_DRIVES", "C"}},
       255,
       "DOS_DRIVES: entry \"C\": not LETTER=DIRECTORY\n"},
      {{"write", "F.TXT"},
       {{"DOS_DRIVES", "C=missing"}},
       255,
       "DOS_DRIVES: \"missing\" in entry \"C=missing\": no such directory\n"},
      {{"write", "F.TXT"},
       {{"DOS_DRIVES", "C=.;c=."}},
       255,
       "DOS_DRIVES: entry \"c=.\": drive C is given twice\n"},
      {{"write", "F.TXT"},
       {{"DOS_DRIVES", "C=."}, {"DOS_KEYS", "<swap Q>"}},
       255,
       "DOS_KEYS: \"<swap Q>\": there is no drive Q\n"},
      {{"write", "F.TXT"},
       {{"DOS_SCREEN", "missing/s.txt"}},
       255,
       "DOS_SCREEN: \"missing/s.txt\": cannot be created: "},
      {{"write", "F.TXT"},
       {{"DOS_DELAY", "0x10"}},
       255,
       "DOS_DELAY: \"0x10\": not a decimal number\n"},
      {{"write", "F.TXT"},
       {{"DOS_CLOCK", "2001-2-3T4:5:6"}},
       255,
       "DOS_CLOCK: \"2001-2-3T4:5:6\": not YYYY-MM-DDTHH:MM:SS\n"},
      {{"write", "F.TXT"},
       {{"DOS_TERMINAL", "yes"}},
       255,
       "DOS_TERMINAL: \"yes\": not off, 0, on or 1\n"},
      {{"write", "F.TXT"},
       {{"DOS_HEAP_FREE", "abc"}},
       255,
       "DOS_HEAP_FREE: \"abc\": not a whole number\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    RunResult r = Probe(c.args, {}, c.env, dir.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << " " << r.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(r.out, c.out_or_err) << c.args[0];
    } else {
      EXPECT_NE(r.err.find(c.out_or_err), std::string::npos) << r.err;
      // The message is the run's only output, and no file was touched.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(std::filesystem::exists(dir / "F.TXT")) << r.err;
    }
  }
}

// Standard output that is no terminal gets the log in blocks. Whatever follows the lines (a
// notice on standard error, a child program's output, the end of the run by a signal) comes
// after them, and a run that waits or works on without a word has them out meanwhile.
TEST(Runtime, TheLogIsOutBeforeWhatFollowsIt) {
  struct Case {
    const char* how;
    std::string log;  // standard output and error, in one file
    int signal;       // that ended the run (SIGKILL: sent once the lines are out)
  } cases[] = {
      {"error",
       "one\ntwo\nRuntime error 2: file not found: X\nRuntime error 2: file not found: X\n", 0},
      {"nokeys", "one\ntwo\nno keyboard input left\n", 0},
      {"child", "one\ntwo\nchild\nthree\n", 0},
      {"signal", "one\ntwo\n", SIGTERM},
      {"crash", "one\ntwo\n", SIGSEGV},
      {"delay", "one\ntwo\n", SIGKILL},
      {"work", "one\ntwo\nthree\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    RunOptions options = testing_support::ScriptedRun(dir.path());
    options.env["DOS_DELAY"] = "1";
    const std::filesystem::path log = dir / "OUT.LOG";
    const pid_t pid = testing_support::StartTool(PROBE_EXE, {"order", c.how}, options, log);
    ASSERT_GT(pid, 0);
    const std::string_view how = c.how;
    if (how == "delay" || how == "work") {
      for (int i = 0; i < 4000 && ReadFile(log) != "one\ntwo\n"; ++i) usleep(5000);
      EXPECT_EQ(ReadFile(log), "one\ntwo\n");
      if (how == "delay") kill(pid, SIGKILL);
      if (how == "work") testing_support::WriteFile(dir / "GO.TMP", "");
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadFile(log), c.log);
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status)) << status;
    }
  }
}

// However a run ends short of the commit, the file it was replacing keeps its
// contents and no temporary file is left; only the commit puts the new contents
// in place.
TEST(Runtime, UncommittedReplacementsAreRemovedOnEveryEnding) {
  struct Case {
    const char* how;
    std::string contents;
  } cases[] = {{"commit", "new"}, {"halt", "old"},  {"return", "old"},
               {"signal", "old"}, {"crash", "old"}, {"wait", "old"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    testing_support::WriteFile(dir / "DATA.000", "old");
    if (std::string_view(c.how) == "wait") {
      // Ended from outside while it waits: SIGTERM, once the replacement is
      // written.
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        setenv("DOS_TERMINAL", "off", 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execl(PROBE_EXE, PROBE_EXE, "replace", "DATA.000", "wait", static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 2000 && !std::filesystem::exists(dir / "STARTED.TMP"); ++i) usleep(5000);
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      Probe({"replace", "DATA.000", c.how}, {}, {}, dir.path());
    }
    EXPECT_EQ(ReadFile(dir / "DATA.000"), c.contents);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().rfind(".tavro-tmp-", 0), std::string::npos)
          << e.path();
  }
}

}  // namespace
