// What both tools answer a person at a shell, end to end: --help and --version before the
// host check, the hints after an unknown command word (on a terminal only) and after the
// refusal without DMLADDR, and --list and --test of archives good and damaged.
#include "common/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/archive_check.h"
#include "common/archive_format.h"
#include "common/exit_codes.h"
#include "compress/lzss_core.h"
#include "platform/dos.h"
#include "tests/support/json_check.h"
#include "tests/support/pty_run.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DosStamp;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::RunTool;
using testing_support::TempDir;
using testing_support::WriteFile;

// Both tools are driven through this one shape: `name` is the text they print before their
// messages, `exe` the binary to start, and `tool` picks the command list and the exit code rows a
// test compares with.
struct Program {
  const char* name;
  const char* exe;
  Tool tool;
};
// The order matters: tests take the backup tool as kPrograms[0] and the restore tool as
// kPrograms[1] directly, and BothTools returns the answer of the first.
const Program kPrograms[] = {{"TAVRO.EXE", TAVRO_EXE, Tool::kBackup},
                             {"OBNOV.EXE", OBNOV_EXE, Tool::kRestore}};

// A run as a person starts it from a shell: no DMLADDR.
RunResult AtShell(const Program& p, const std::vector<std::string>& args, const fs::path& cwd) {
  RunOptions o = testing_support::ScriptedRun(cwd);
  o.host = false;
  return RunTool(p.exe, args, o);
}

// Runs `exe` with standard error on a pseudo-terminal (standard output and input elsewhere,
// and no controlling terminal) and returns what came on the terminal; `code` gets the exit
// code.
std::string WithTerminalStderr(const std::string& exe, const std::vector<std::string>& args,
                               const fs::path& cwd, int& code) {
  // Both early returns below leave `code` as the caller set it, so callers start it at -1; the
  // text returned then fails their comparison and shows the cause.
  testing_support::PtyRun run;
  testing_support::PtyOptions options;
  options.controlling = false;
  // With input and output on the null device, what run.screen collects is standard error and
  // nothing else.
  options.input = testing_support::Stream::kNull;
  options.output = testing_support::Stream::kNull;
  options.cwd = cwd.string();
  // DMLADDR is set here so that the run gets past the host check; without it the refusal and its
  // own hint would come instead of the answer to the word.
  if (!run.Exec(exe, args, {"DMLADDR=x", "DOS_DELAY=0", "DOS_KEYS=", "DOS_TERMINAL=off", "TZ=UTC"},
                options))
    return "no pseudo-terminal";
  if (!run.Finish(60000)) return "did not end: " + run.screen;
  // WEXITSTATUS has a meaning only after a normal exit; a run ended by a signal gives -1, which
  // matches no code a caller expects.
  code = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
  // The terminal turns "\n" into "\r\n".
  std::string plain;
  for (char c : run.screen)
    if (c != '\r') plain += c;
  return plain;
}

// The exit code table marks words with backquotes and the help is compared without them: "`A` or
// B" becomes "A or B".
std::string Plain(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '`') out += c;
  return out;
}

// The first words of a text, as a line of the help shows them before it wraps.
std::string FirstWords(std::string_view text, std::size_t count) {
  // Each turn moves `at` to the next blank. For "a b c d e" and 4 words it stops at 1, 3, 5 and 7,
  // and the first 7 characters are "a b c d". A text with fewer blanks ends with npos, and substr
  // then gives all of it.
  std::size_t at = 0;
  for (std::size_t i = 0; i < count && at != std::string_view::npos; ++i)
    at = text.find(' ', at + 1);
  return std::string(text.substr(0, at));
}

// Each tool is asked with and without DMLADDR and must pass the same checks both times. The help
// is then compared in both directions with the tables the program itself uses: what concerns the
// tool must be there, and rows of the other tool must not.
TEST(ShellHelp, AnsweredBeforeTheHostCheckWithEveryWordAndExitCode) {
  TempDir dir;
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    for (bool host : {false, true}) {
      RunOptions o = testing_support::ScriptedRun(dir.path());
      o.host = host;
      const RunResult r = RunTool(p.exe, {"--help"}, o);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(r.screens.empty()) << "no DOS screen at all";
      const std::string& help = r.out;
      // The command list is chosen by Tool but the rows of exits::kTable are marked with
      // exits::Tools, so the tool is translated once here.
      const exits::Tools mine =
          p.tool == Tool::kBackup ? exits::Tools::kBackup : exits::Tools::kRestore;
      // rfind with start 0 can match only at position 0, which makes this a test for a prefix; the
      // file uses the same form elsewhere. A new version number has to be changed here, in the
      // --version check below and in the VERZE arguments.
      EXPECT_EQ(help.rfind(std::string(p.name) + " v0.70", 0), 0u) << help;
      // The blank between word and arguments is added only when there are arguments, so a command
      // without them is looked for without a trailing blank.
      for (const shell::CommandHelp& c : shell::Commands(p.tool))
        EXPECT_NE(help.find(std::string("  ") + c.word + (*c.arguments ? " " : "") + c.arguments),
                  std::string::npos)
            << c.word;
      // Each option's usage, followed by a blank or the end of its line.
      for (const char* option :
           {"--help", "--version", "--list ARCHIVE [PART...]", "--test ARCHIVE [PART...]",
            "--extract ARCHIVE [PART...] --to DIR [NAME...] [--replace]",
            "--diff ARCHIVE [PART...] DATADIR", "--json"}) {
        const std::size_t at = help.find(std::string("\n  ") + option);
        // This must stop the test on a miss, as the next line computes an index from `at`.
        ASSERT_NE(at, std::string::npos) << option;
        // The 3 skips the line break and two blanks in front of the option. Looking at the
        // character after the usage keeps a longer usage that merely starts the same from passing.
        const char after = help[at + 3 + std::strlen(option)];
        EXPECT_TRUE(after == ' ' || after == '\n') << option;
      }
      // ZALOHA's positions in a table of their own, in the backup tool's help only.
      const char* positions[] = {"1  ZALOHA",  "2  VERZEDAT", "3  CISLO", "4  TYP",
                                 "5  VLASTNI", "6  MEDIA",    "7  DISK",  "8  CIL"};
      for (const char* position : positions)
        EXPECT_EQ(help.find(position) != std::string::npos, p.tool == Tool::kBackup) << position;
      // Every line fits a terminal of 80 columns.
      for (std::size_t at = 0; at < help.size();) {
        // A last line without a line break gives npos, which min turns into the size; `at` then
        // becomes size + 1 and the loop ends.
        const std::size_t end = std::min(help.find('\n', at), help.size());
        EXPECT_LE(end - at, 80u) << help.substr(at, end - at);
        at = end + 1;
      }
      // The exit codes: each code of the table's rows that concern this tool once, the
      // other tool's rows not at all.
      const std::size_t from = help.find("\nExit codes:\n\n");
      ASSERT_NE(from, std::string::npos);
      std::vector<std::string> listed;
      std::string flat;  // the list's text with its line breaks and indents as single spaces
      for (std::size_t at = from + 14; at < help.size();) {
        const std::size_t end = help.find('\n', at);
        const std::string line = help.substr(at, end - at);
        at = end + 1;
        // A row has its code at column 2, while a wrapped line has a blank there. "  3-5  text"
        // gives "3-5"; the size test keeps the index valid on empty lines.
        if (line.size() > 2 && line[2] != ' ')
          listed.push_back(line.substr(2, line.find(' ', 2) - 2));
        // Skips the code, if there is one, and the blanks after it. On an empty line both searches
        // give npos and nothing is added.
        const std::size_t text = line.find_first_not_of(' ', line.find(' ', 2));
        if (text != std::string::npos) flat += " " + line.substr(text);
      }
      std::vector<std::string> expected;
      for (const exits::Row& row : exits::kTable) {
        // Builds the code as the help prints it: a negative code is "other", a row from 3 to 3 is
        // "3", and one from 3 to 5 is "3-5".
        const std::string code = row.code < 0 ? "other"
                                 : row.code == row.last
                                     ? std::to_string(row.code)
                                     : std::to_string(row.code) + "-" + std::to_string(row.last);
        const bool concerns = row.tools == exits::Tools::kBoth || row.tools == mine;
        // Several rows may share a code with different meanings, but the help shows the code once,
        // so a repeated one is not added again.
        if (concerns && std::find(expected.begin(), expected.end(), code) == expected.end())
          expected.push_back(code);
        const std::string who = Plain(row.who);
        // A row for "both" is printed without a name in front, others as "who: when". Four words
        // are enough to recognise a row, and they are searched in `flat` because the help may wrap
        // between them.
        const std::string start =
            FirstWords(who == "both" ? Plain(row.when) : who + ": " + Plain(row.when), 4);
        EXPECT_EQ(flat.find(start) != std::string::npos, concerns) << start;
      }
      // Sorting puts equal codes side by side for adjacent_find and takes the order of the rows
      // out of the comparison with `expected`; a wrong order alone does not fail here.
      std::vector<std::string> sorted = listed;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
          << "a code listed twice";
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(sorted, expected);
      // These words belong to the other tool's rows. The search is in the exit code texts alone,
      // not in the whole help.
      for (const char* other :
           p.tool == Tool::kBackup
               ? std::vector<const char*>{"OBNOV", "UPGRADE.000"}
               : std::vector<const char*>{"DMLADDR", "ZALOHA", "cannot be made for another"})
        EXPECT_EQ(flat.find(other), std::string::npos) << other;
    }
    const RunResult v = AtShell(p, {"--version"}, dir.path());
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.out, std::string(p.name) + " v0.70\n");
  }
}

// A packed file of `plain`.
std::string Packed(const std::string& plain) {
  // Empty input packs to no bytes at all, so an empty member is a valid packed file.
  const auto p = lzss::PackBytes(std::vector<uint8_t>(plain.begin(), plain.end()));
  return std::string(p.begin(), p.end());
}

// A word that matches none still ends with 0 and nothing on standard output; only when
// standard error is a terminal does a hint go there.
TEST(ShellHelp, UnknownWordsGetAHintOnATerminalOnly) {
  // Hints are compared as prefixes, so some cases give just their beginning; the count of line
  // breaks then makes sure that nothing follows the one line.
  TempDir dir;
  struct Case {
    const Program& program;
    const char* word;
    const char* hint;
  } cases[] = {
      {kPrograms[0], "zaloha", "TAVRO.EXE: the command word is ZALOHA, in upper case"},
      {kPrograms[0], "Expand", "TAVRO.EXE: the command word is EXPAND, in upper case"},
      {kPrograms[0], "OBNOV", "TAVRO.EXE: \"OBNOV\" is no command word; TAVRO.EXE --help"},
      {kPrograms[0], "-h", "TAVRO.EXE: \"-h\" is no command word"},
      {kPrograms[1], "obnov", "OBNOV.EXE: the command word is OBNOV, in upper case"},
      {kPrograms[1], "ZALOHA", "OBNOV.EXE: \"ZALOHA\" is no command word; OBNOV.EXE --help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program.name) + " " + c.word);
    // Starting at -1 keeps a run that could not be started from looking like exit code 0.
    int code = -1;
    const std::string seen = WithTerminalStderr(c.program.exe, {c.word}, dir.path(), code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen.rfind(c.hint, 0), 0u) << seen;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 1) << seen;

    // The same word with standard error captured by RunTool instead of a terminal: same exit code,
    // no text.
    const RunResult script =
        RunTool(c.program.exe, {c.word}, testing_support::ScriptedRun(dir.path()));
    EXPECT_EQ(script.exit_code, 0);
    EXPECT_EQ(script.err, "") << "no hint for the host";
  }
  // A known word gives none, on a terminal too: neither a command that ends the run itself
  // nor one that returns to the command table when it is done.
  testing_support::WriteFile(dir.path() / "P.TX_", Packed("packed text"));
  // VERZE 0.70 is asked of the backup tool alone, because the restore tool answers a matching
  // version with 50 and the loop expects 0.
  const struct Known {
    const char* exe;
    std::vector<std::string> args;
  } known[] = {
      {TAVRO_EXE, {"VERZE", "0.70"}},
      {TAVRO_EXE, {"ROZBAL", "P.TX_", "P.TXT"}},
      {OBNOV_EXE, {"ROZBAL", "P.TX_", "P.TXT"}},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(std::string(k.exe) + " " + k.args[0]);
    int code = -1;
    EXPECT_EQ(WithTerminalStderr(k.exe, k.args, dir.path(), code), "");
    EXPECT_EQ(code, 0);
  }
  // Silence and code 0 would also fit a word that was ignored; the unpacked file shows that ROZBAL
  // was carried out.
  EXPECT_EQ(testing_support::ReadFile(dir.path() / "P.TXT"), "packed text");
}

TEST(ShellHelp, RefusalWithoutTheHostIsFollowedByAHint) {
  TempDir dir;
  // This hint is expected on captured standard error, so unlike the one for an unknown word it
  // needs no terminal.
  const RunResult r = AtShell(kPrograms[0], {"ZALOHA"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Program lze spoustet z PC VORNu 3.00 a vyssi prikazem EXEC !"),
            std::string::npos);
  EXPECT_EQ(r.err,
            "TAVRO.EXE: the host application sets DMLADDR when it starts the tool; by hand, "
            "set it to any value (DMLADDR=x)\n");
}

// ---- Archives made by hand after docs/archive-format.md

std::string Record(const std::string& name, uint32_t size, uint8_t attributes, uint32_t stamp) {
  // A member's record is 43 bytes: attributes at 21, the stamp at 22 to 25, the size at 26 to 29,
  // the length of the name at 30 and up to 12 characters of name from 31, which ends exactly at
  // 43. Bytes not set stay zero.
  std::string r(43, '\0');
  r[0] = 3;
  r[21] = static_cast<char>(attributes);
  // Numbers are stored with the low byte first: a size of 609 (0x261) becomes 0x61, 0x02, 0, 0.
  for (int i = 0; i < 4; ++i) {
    r[22 + i] = static_cast<char>(stamp >> (8 * i));
    r[26 + i] = static_cast<char>(size >> (8 * i));
  }
  // The length is stored uncut while the copy stops at 12 characters, so names given here should
  // be 12 or shorter for the two to agree.
  r[30] = static_cast<char>(name.size());
  for (std::size_t i = 0; i < name.size() && i < 12; ++i) r[31 + i] = name[i];
  return r;
}
// The size in the record is that of the packed bytes which follow it, not of the plain file. The
// default attribute 0x20 is listed as "---A", and 0x21 as "R--A".
std::string Member(const std::string& name, const std::string& bytes, uint8_t attributes = 0x20,
                   uint32_t stamp = DosStamp(1998, 3, 5, 14, 7, 8)) {
  return Record(name, static_cast<uint32_t>(bytes.size()), attributes, stamp) + bytes;
}
std::string Descriptor(const std::string& text) {
  archive::Block block;
  archive::FillDescriptor(block, Text(text));
  // Returns the whole block by its size, not up to a first zero byte, because members begin right
  // after the full 256 bytes.
  return std::string(reinterpret_cast<const char*>(block), sizeof block);
}
// PROGRAM=TAVRO.RDB has to come first for the file to count as a backup archive. There is no SIZE
// key, as these archives are in one piece; the test of spread backups adds it.
const std::string kText = "PROGRAM=TAVRO.RDB;VERZEDAT=1.02;CISLO=7;TYPEZAL=D";

// 609 plain bytes, a number the list test repeats. The long run packs well below its plain size.
const std::string kKlient = std::string(600, 'k') + "abcabcabc";
// Three different cases for the ratio column: a member that shrinks, an empty one shown as "-",
// and one that grows, as 11 plain bytes without repeats take 11 literals and 2 flag bytes, 13 in
// all or 118.2%.
std::string Members() {
  return Member("KLIENT.00_", Packed(kKlient), 0x21) + Member("PRAZDNA.T0_", "") +
         Member("CENY.00_", Packed("ceny a dane"), 0x20, DosStamp(2001, 12, 31, 23, 59, 58));
}

struct Outcome {
  int code;
  std::string out, err;
};
// Runs the option in both tools, which must answer alike, and gives the answer.
Outcome BothTools(const std::vector<std::string>& args, const fs::path& cwd) {
  // The code -2 means that no tool has run yet: the first answer is kept, and the second tool is
  // compared with it field by field.
  Outcome first{-2, "", ""};
  for (const Program& p : kPrograms) {
    const RunResult r = AtShell(p, args, cwd);
    EXPECT_TRUE(r.screens.empty()) << p.name;
    if (first.code == -2) {
      first = {r.exit_code, r.out, r.err};
    } else {
      EXPECT_EQ(r.exit_code, first.code) << p.name;
      EXPECT_EQ(r.out, first.out) << p.name;
      EXPECT_EQ(r.err, first.err) << p.name;
    }
  }
  return first;
}

// Gives "path size" for every entry, directories with 0, sorted because the iterator promises no
// order. Comparing two such lists shows files added, removed or resized, but not bytes changed at
// the same size.
std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(e.path().lexically_relative(dir).string() + " " +
                    std::to_string(e.is_regular_file() ? e.file_size() : 0));
  std::sort(names.begin(), names.end());
  return names;
}

// The sizes and stamps in the expected rows come from Members(), so a change there has to be
// followed here.
TEST(ShellArchive, ListAndTestAGoodArchive) {
  TempDir dir;
  WriteFile(dir / "TAVRO7.ZAL", Descriptor(kText) + Members());
  const auto before = Files(dir.path());

  const Outcome list = BothTools({"--list", "TAVRO7.ZAL"}, dir.path());
  EXPECT_EQ(list.code, 0) << list.err;
  const std::string klient_packed = std::to_string(Packed(kKlient).size());
  for (const std::string& line :
       {std::string("Archive: TAVRO7.ZAL\n"),
        std::string("Descriptor:\n  PROGRAM=TAVRO.RDB\n"
                    "  VERZEDAT=1.02\n  CISLO=7\n"
                    "  TYPEZAL=D\n"),
        std::string("1998-03-05 14:07:08  R--A  KLIENT.00_\n"),
        std::string("         0          0      -  1998-03-05 14:07:08  ---A  PRAZDNA.T0_\n"),
        std::string("        13         11 118.2%  2001-12-31 23:59:58  ---A  CENY.00_\n"),
        std::string("3 members in 1 part\n")})
    EXPECT_NE(list.out.find(line), std::string::npos) << line << "\n" << list.out;
  // KLIENT: its packed size, 609 plain bytes and the ratio of the two.
  char row[128];
  std::snprintf(row, sizeof row, "%10s %10d %5.1f%%", klient_packed.c_str(), 609,
                static_cast<double>(Packed(kKlient).size()) / 609 * 100);
  EXPECT_NE(list.out.find(row), std::string::npos) << row << "\n" << list.out;
  // Without its first letter the word matches both "Damaged" and "damaged".
  EXPECT_EQ(list.out.find("amaged"), std::string::npos) << list.out;

  const Outcome test = BothTools({"--test", "TAVRO7.ZAL"}, dir.path());
  EXPECT_EQ(test.code, 0) << test.err;
  for (const char* line : {"  KLIENT.00_    sound\n", "  PRAZDNA.T0_   sound\n",
                           "  CENY.00_      sound\n", "No damage found in 3 members.\n"})
    EXPECT_NE(test.out.find(line), std::string::npos) << line << "\n" << test.out;
  EXPECT_EQ(Files(dir.path()), before) << "nothing written";
}

// Damaged archives: each is reported, the rest of what can be read still is, and the exit
// code says so.
TEST(ShellArchive, DamagedArchivesAreReported) {
  // Most cases below put an intact KLIENT after the damage, which shows that reading goes on past
  // a bad member; where the archive is cut, it stands before the cut.
  const std::string good = Descriptor(kText) + Members();
  const std::string klient = Member("KLIENT.00_", Packed(kKlient), 0x21);
  struct Case {
    const char* name;
    // The cuts are chosen by position: 3 bytes off the end leave 10 of CENY's 13 packed bytes, 20
    // bytes are less than a 43-byte record, and 200 less than the 256-byte block. In the last case
    // flag byte 1 announces a literal and then a pair, but one byte of the pair is left.
    std::string bytes;
    // The last entry has a second use: the --list check below takes it as the verdict, so a line
    // with the overall result belongs at the end.
    std::vector<std::string> test_lines;  // in the --test report
    int code;
  } cases[] = {
      {"cut inside the last member's bytes",
       good.substr(0, good.size() - 3),
       {"  KLIENT.00_    sound\n",
        "  CENY.00_      damaged: cut short: ", "Damaged: it ends inside the bytes of member 3\n"},
       exits::kArchiveDamaged},
      {"cut inside a record",
       Descriptor(kText) + klient + Record("X.00_", 5, 0, 0).substr(0, 20),
       {"  KLIENT.00_    sound\n", "Damaged: it ends inside the record of member 2\n"},
       exits::kArchiveDamaged},
      {"shorter than the descriptor block",
       good.substr(0, 200),
       {"Not a backup archive: shorter than its 256-byte descriptor block (200 bytes).\n"},
       exits::kArchiveDamaged},
      {"no backup archive",
       Descriptor("NOTHING=HERE") + klient,
       {"Not a backup archive: its descriptor does not begin with PROGRAM=TAVRO.RDB.\n"},
       exits::kArchiveDamaged},
      {"the program key not first",
       Descriptor("CISLO=7;PROGRAM=TAVRO.RDB") + klient,
       {"Not a backup archive: its descriptor does not begin with PROGRAM=TAVRO.RDB.\n"},
       exits::kArchiveDamaged},
      {"a text file",
       "# TAVRO.EXE and OBNOV.EXE\n\n" + std::string(400, 'x') + "\n",
       {"Not a backup archive: its descriptor does not begin with PROGRAM=TAVRO.RDB.\n"},
       exits::kArchiveDamaged},
      {"an archive or a plain file as a member",
       Descriptor(kText) + Member("TAVRO7.ZAL", good.substr(0, 300)) +
           Member("KLIENT.000", kKlient) + klient,
       {"  TAVRO7.ZAL    damaged: the name is not a packed file name (*.??_)\n",
        "  KLIENT.000    damaged: the name is not a packed file name (*.??_)\n",
        "  KLIENT.00_    sound\n", "The archive is damaged: 2 of 3 members damaged.\n"},
       exits::kArchiveDamaged},
      {"hostile member names",
       Descriptor(kText) + Member("..\\EVIL.00_", Packed("evil")) + Member("C:X.00_", "") +
           Member(std::string("A\x07") + ".00_", "") + Member("*.00_", "") + klient,
       {"  ..\\EVIL.00_   damaged: the name is not a DOS file name\n",
        "  C:X.00_       damaged: the name is not a DOS file name\n",
        "  A?.00_        damaged: the name is not a DOS file name\n",
        "  *.00_         damaged: the name is not a DOS file name\n", "  KLIENT.00_    sound\n",
        "The archive is damaged: 4 of 5 members damaged.\n"},
       exits::kArchiveDamaged},
      {"a stream that ends inside a pair",
       Descriptor(kText) +
           Member("CUT.00_", std::string("\x01"
                                         "a\x05",
                                         3)) +
           klient,
       {"  CUT.00_       damaged: the packed stream ends inside a token\n",
        "  KLIENT.00_    sound\n"},
       exits::kArchiveDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "TAVRO7.ZAL", c.bytes);
    const auto before = Files(dir.path());
    const Outcome test = BothTools({"--test", "TAVRO7.ZAL"}, dir.path());
    EXPECT_EQ(test.code, c.code) << test.out << test.err;
    for (const std::string& line : c.test_lines)
      EXPECT_NE(test.out.find(line), std::string::npos) << line << "\n" << test.out;
    // An archive in which no member could be read must not be summed up with a count out of zero.
    EXPECT_EQ(test.out.find("of 0 members"), std::string::npos) << test.out;
    const Outcome list = BothTools({"--list", "TAVRO7.ZAL"}, dir.path());
    EXPECT_EQ(list.code, c.code) << list.out;
    // A verdict on the whole archive must stand in the list word for word. When the last line is
    // about one member or the place of a cut, the list has to say just that the archive is
    // damaged.
    const std::string& verdict = c.test_lines.back();
    if (verdict.starts_with("Not a backup archive") || verdict.starts_with("The archive is"))
      EXPECT_NE(list.out.find(verdict), std::string::npos) << list.out;
    else
      EXPECT_NE(list.out.find("The archive is damaged"), std::string::npos) << list.out;
    // The same in JSON lines: each parsed back, a name with any bytes included, the
    // summary carrying the code.
    for (const char* option : {"--test", "--list"}) {
      const Outcome json = BothTools({option, "TAVRO7.ZAL", "--json"}, dir.path());
      EXPECT_EQ(json.code, c.code) << json.out;
      const std::vector<testing_support::Json> lines = testing_support::JsonLines(json.out);
      // back() on an empty vector is undefined, so the test stops here if nothing was parsed.
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back()["code"].number, c.code) << json.out;
      // Adding 2 skips the dashes: "--test" is compared as "test".
      EXPECT_EQ(lines.back()["summary"].text, option + 2) << json.out;
    }
    // This has to come before --extract, which may create the directory "out".
    EXPECT_EQ(Files(dir.path()), before) << "nothing written, no hostile name created";
    // --extract writes plain DOS names inside its directory and nothing else anywhere.
    const RunResult extract =
        AtShell(kPrograms[1], {"--extract", "TAVRO7.ZAL", "--to", "out"}, dir.path());
    EXPECT_EQ(extract.exit_code, c.code) << extract.out;
    for (const std::string& file : Files(dir.path())) {
      // Anything outside "out" must have been there before with the same size, so a name such as
      // ..\EVIL.00_ may leave no file beside the archive.
      if (file.rfind("out", 0) != 0) {
        EXPECT_NE(std::find(before.begin(), before.end(), file), before.end()) << file;
        continue;
      }
      // Cuts the size off again: "out/KLIENT.000 609" becomes "out/KLIENT.000". Index 4 is the
      // first character after "out/", so a slash from there on would mean a subdirectory, and a
      // final "_" a file left under its packed name.
      const std::string name = file.substr(0, file.find(' '));
      if (name == "out") continue;
      EXPECT_TRUE(name.find('/', 4) == std::string::npos && dos::IsFileName(name.substr(4)) &&
                  name.back() != '_')
          << file;
    }
    fs::remove_all(dir / "out");
  }
}

// What a damaged member's row cannot know is shown as unknown: the plain size and ratio of a
// stream that does not read to its end, a date or time that cannot be.
TEST(ShellArchive, ListShowsNoImpossibleValues) {
  // Two full groups of a flag byte and 8 literals, then a flag byte with no item after it: 9 + 9 +
  // 1 = 19 bytes, the size the list shows. The zero is added as a character because a literal "\0"
  // would add nothing.
  const std::string cut = std::string("\xFF") + "abcdefgh" + "\xFF" + "ijklmnop" + '\0';
  // The low five bits of a DOS time count seconds by twos, so | 31 makes 62 seconds. 1999 had no
  // 29 February, 2000 did. LONG has to be last, as its record claims 4000 bytes and would take in
  // any member after it.
  const std::string bytes =
      Descriptor(kText) + Member("CUT.00_", cut) +
      Member("SEC.00_", Packed("x"), 0x20, DosStamp(1998, 3, 5, 10, 27, 0) | 31) +
      Member("FEB.00_", Packed("y"), 0x20, DosStamp(1999, 2, 29, 1, 2, 4)) +
      Member("LEAP.00_", Packed("z"), 0x20, DosStamp(2000, 2, 29, 1, 2, 4)) +
      Record("LONG.00_", 4000, 0x20, DosStamp(1998, 3, 5, 14, 7, 8)) + Packed("long");
  TempDir dir;
  WriteFile(dir / "TAVRO7.ZAL", bytes);
  const Outcome list = BothTools({"--list", "TAVRO7.ZAL"}, dir.path());
  EXPECT_EQ(list.code, exits::kArchiveDamaged) << list.out;
  // An impossible stamp alone is no damage: the rows of SEC and FEB end right after the name. The
  // closing row shows "?" as well, since two members have no known plain size.
  for (const std::string& line :
       {std::string("        19          ?      ?  1998-03-05 14:07:08  ---A  CUT.00_  (damaged: "
                    "the packed stream ends inside a token)\n"),
        std::string(archive_check::kUnreadableStamp) + "  ---A  SEC.00_\n",
        std::string(archive_check::kUnreadableStamp) + "  ---A  FEB.00_\n",
        std::string("2000-02-29 01:02:04  ---A  LEAP.00_\n"),
        std::string("      4000          ?      ?  1998-03-05 14:07:08  ---A  LONG.00_  (damaged: "
                    "cut short: "),
        std::string("      ?  5 members in 1 part\n")})
    EXPECT_NE(list.out.find(line), std::string::npos) << line << "\n" << list.out;
}

TEST(ShellArchive, FilesThatCannotBeReadOrNone) {
  TempDir dir;
  // A directory with an archive's name exists but cannot be read as a file; it must give the same
  // code as a missing one.
  fs::create_directory(dir / "DIR.ZAL");
  for (const auto& [args, code] : std::vector<std::pair<std::vector<std::string>, int>>{
           {{"--list"}, exits::kUsage},
           {{"--test"}, exits::kUsage},
           {{"--list", "MISSING.ZAL"}, exits::kCannotOpen},
           {{"--test", "DIR.ZAL"}, exits::kCannotOpen},
       }) {
    SCOPED_TRACE(args.back());
    const Outcome o = BothTools(args, dir.path());
    EXPECT_EQ(o.code, code) << o.out << o.err;
    EXPECT_NE(o.err, "");
  }
}

// A backup spread over three media: the parts as ZALOHA writes them (the SIZE key in the
// first one's descriptor only), read given in order from their media, or from the first
// alone with the others beside it; a missing part is damage.
TEST(ShellArchive, SpreadBackupsAreReadFromTheirParts) {
  const std::string members = Members();
  // SIZE counts the bytes after the descriptor over all parts together, not those of the first
  // part.
  const std::string first = Descriptor(kText + ";SIZE=" + std::to_string(members.size()));
  // The first cut is 57 bytes past KLIENT's 43-byte record, in its packed bytes. The second leaves
  // CENY's 13 packed bytes and the last 7 of its record, so a record itself is split between two
  // parts.
  const std::size_t a = 100, b = members.size() - 20;  // inside KLIENT, inside CENY
  const std::string parts[] = {first + members.substr(0, a), members.substr(a, b - a),
                               members.substr(b)};
  TempDir dir;
  // Every part is written twice: alone in d1, d2 or d3 like a medium of its own, and side by side
  // in the top directory for the run that names the first part only.
  for (int i = 0; i < 3; ++i) {
    fs::create_directories(dir / ("d" + std::to_string(i + 1)));
    WriteFile(dir / ("d" + std::to_string(i + 1)) / ("TAVRO7.00" + std::to_string(i + 1)),
              parts[i]);
    WriteFile(dir / ("TAVRO7.00" + std::to_string(i + 1)), parts[i]);
  }
  for (const std::vector<std::string>& names : std::vector<std::vector<std::string>>{
           {"TAVRO7.001"}, {"d1/TAVRO7.001", "d2/TAVRO7.002", "d3/TAVRO7.003"}}) {
    SCOPED_TRACE(names.size());
    std::vector<std::string> args{"--test"};
    args.insert(args.end(), names.begin(), names.end());
    const Outcome t = BothTools(args, dir.path());
    EXPECT_EQ(t.code, 0) << t.out << t.err;
    EXPECT_NE(t.out.find("No damage found in 3 members.\n"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("  SIZE=" + std::to_string(members.size()) + "\n"), std::string::npos);
    // Only the option is replaced; the part names after it stay for the second run.
    args[0] = "--list";
    const Outcome l = BothTools(args, dir.path());
    EXPECT_EQ(l.code, 0) << l.out;
    EXPECT_NE(l.out.find("3 members in 3 parts\n"), std::string::npos) << l.out;
  }

  // The second part is missing: beside the first, and from the parts given.
  fs::remove(dir / "TAVRO7.002");
  const Outcome beside = BothTools({"--test", "TAVRO7.001"}, dir.path());
  EXPECT_EQ(beside.code, exits::kArchiveDamaged) << beside.out;
  EXPECT_NE(beside.out.find("Damaged: part TAVRO7.002 is missing\n"), std::string::npos)
      << beside.out;
  const Outcome given = BothTools({"--test", "d1/TAVRO7.001", "d3/TAVRO7.003"}, dir.path());
  EXPECT_EQ(given.code, exits::kArchiveDamaged) << given.out;
  EXPECT_NE(given.out.find("damaged"), std::string::npos) << given.out;
  // Here the last part is the one left out. The two given hold a + (b - a) = b bytes, 20 fewer
  // than the SIZE key says, and the message must name both numbers.
  const Outcome alone = BothTools({"--list", "d1/TAVRO7.001", "d2/TAVRO7.002"}, dir.path());
  EXPECT_EQ(alone.code, exits::kArchiveDamaged) << alone.out;
  EXPECT_NE(alone.out.find("Damaged: its parts hold " + std::to_string(b) +
                           " bytes after the descriptor, its SIZE key says " +
                           std::to_string(members.size())),
            std::string::npos)
      << alone.out;
}

}  // namespace
