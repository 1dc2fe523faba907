/*
 * Answers a person at a shell and builds the texts for it, from command tables kept here and the
 * shared exit-code table. AnswerOption runs first: it notes whether standard error is a terminal,
 * then either answers an option and returns its exit code or returns nothing so that the run goes
 * on. The help text is appended piece by piece to one string, with Wrapped laying out each
 * described entry. Hints take another path: they are stored during the run and written by an exit
 * handler, so two pieces of file-wide state, the terminal flag and the pending hint, link the
 * early call to the later ones.
 */
#include "common/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/archive_check.h"
#include "common/exit_codes.h"
#include "common/json_lines.h"
#include "common/verze.h"
#include "platform/console.h"
#include "platform/fd_io.h"
#include "screen/texthelp.h"

namespace shell {
namespace {

// The order here is the order in the help text. Words must be in upper case, because
// UnknownWordHint compares them with an upper-cased copy of what was typed.
constexpr CommandHelp kBackupCommands[] = {
    {"ZALOHA", "VERZEDAT CISLO TYP VLASTNI MEDIA [DISK [CIL]]",
     "back the data directory up through ARCHIV (the positions below)"},
    {"ROZBAL", "PACKED OUTPUT | MASK",
     "expand one packed file to OUTPUT, or every packed file MASK finds (*.??_)"},
    {"EXPAND", "CONTAINER", "write the files of a container into the current directory"},
    {"VERZE", "VERSION", "end with 0 when VERSION is this tool's version, else with 1"},
    {"DELME", "MASK...", "delete every file the masks find"},
    {"RENAME", "OLD NEW", "rename a file; the exit code is the DOS error code"},
    {"WINKAM", "INPUT OUTPUT", "convert a text file from Windows-1250 to Kamenicky"},
    {"KAMWIN", "INPUT OUTPUT", "convert a text file from Kamenicky to Windows-1250"},
};

// An entry without arguments needs an empty string, not null: HelpText reads its first character
// to decide whether a space follows the word.
constexpr CommandHelp kRestoreCommands[] = {
    {"OBNOV", "[STRICT]",
     "restore a backup into the current directory: a question, then a file dialog; STRICT "
     "refuses a backup whose minimum data version differs"},
    {"ROZBAL", "PACKED OUTPUT | MASK",
     "expand one packed file to OUTPUT, or every packed file MASK finds (*.??_, *.DA_)"},
    {"EXPAND", "CONTAINER", "write the files of a container into the current directory"},
    {"VERZE", "VERSION",
     "end with 50, 51 or 52: VERSION equals, is smaller than or greater than this tool's"},
    {"UPGRADE.000", "",
     "show which versions the upgrade data UPGRADE.000 of the current directory need (the "
     "word in any case)"},
};

// ZALOHA's arguments by position.
constexpr const char* kZalohaPositions[][2] = {
    {"ZALOHA", "the command word"},
    {"VERZEDAT", "the data version, written into the descriptor"},
    {"CISLO", "the backup number: the archive is tavroCISLO.ZAL (at most three characters)"},
    {"TYP", "TYPEZAL of the descriptor; A: every file, anything else: the data tables"},
    {"VLASTNI", "A: the user backs up himself; the files are only copied into ARCHIV"},
    {"MEDIA", "A: spread the archive over removable media in DISK; else copy it to CIL"},
    {"DISK", "the target drive letter (A when not given)"},
    {"CIL", "the target directory on DISK, e.g. \\ZALOHY\\ (none: its current one)"},
};

const char* ToolName(Tool tool) {
  return tool == Tool::kBackup ? "TAVRO.EXE" : "OBNOV.EXE";
}

// Stays false until AnswerOption has run, and while it is false HintUnknownWord drops its hint.
bool g_stderr_terminal = false;
std::string g_hint;

void WriteHint() {
  if (g_hint.empty()) return;
  con::SendLog();
  std::fputs(g_hint.c_str(), stderr);
  std::fflush(stderr);
}

// Shown at the very end: after the terminal is given back and the log is out, so the hint
// comes last.
void HintAtExit(std::string line) {
  static bool registered = false;
  // A second call replaces the text of the first, so at most one hint is written.
  g_hint = std::move(line) + "\n";
  if (!registered) {
    // Exit handlers run in reverse order of registration, so those registered after this one run
    // before it. g_hint already exists at this point, so the handler also runs before its
    // destructor.
    std::atexit(WriteHint);
    registered = true;
  }
}

// The table's texts without the Markdown code marks.
std::string Plain(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '`') out += c;
  return out;
}

// `text` after `head`, broken into lines of at most 79 columns, continued under `indent`.
void Wrapped(std::string& out, const std::string& head, std::string_view text, std::size_t indent) {
  std::string line = head;
  // A head as long as the indent or longer gets no padding, and the first word would then touch
  // it; callers keep their heads shorter.
  if (line.size() < indent) line.append(indent - line.size(), ' ');
  bool first_word = true;
  std::size_t start = 0;
  // Runs of spaces collapse, since empty words are skipped. With no text at all, the padded head
  // still goes out as a line.
  while (start < text.size()) {
    std::size_t stop = text.find(' ', start);
    if (stop == std::string_view::npos) stop = text.size();
    const std::string_view word = text.substr(start, stop - start);
    start = stop + 1;
    if (word.empty()) continue;
    // The 1 is the space before the word: a line of 70 columns takes a word of 8 (79) but breaks
    // before one of 9. The first word on a line never breaks, so an overlong word stands whole on
    // a line of its own instead of looping or being cut.
    if (!first_word && line.size() + 1 + word.size() > 79) {
      out += line + "\n";
      line = std::string(indent, ' ');
      first_word = true;
    }
    if (!first_word) line += ' ';
    line += word;
    first_word = false;
  }
  out += line + "\n";
}

// An option of the shell's list: its usage, and what it does in a column of its own from
// column 31, under a usage too long to stand beside it.
void Option(std::string& out, const std::string& usage, std::string_view what) {
  const std::string head = "  " + usage;
  // A head of 28 columns still leaves two blanks before the text at indent 30. With its two
  // leading spaces, the --list usage has 26 and stays beside its text, while --diff has 34 and
  // gets its own line.
  if (head.size() >= 29) {
    out += head + "\n";
    Wrapped(out, "", what, 30);
  } else {
    Wrapped(out, head, what, 30);
  }
}

// A negative code stands for the row without a fixed number; a row whose last differs from its
// code is a range, so 3 and 5 would give "3-5".
std::string CodeText(const exits::Row& row) {
  if (row.code < 0) return "other";
  if (row.last == row.code) return std::to_string(row.code);
  return std::to_string(row.code) + "-" + std::to_string(row.last);
}

}  // namespace

std::vector<HelpCode> HelpCodes(Tool tool) {
  const exits::Tools mine = tool == Tool::kBackup ? exits::Tools::kBackup : exits::Tools::kRestore;
  std::vector<const exits::Row*> rows;
  for (const exits::Row& row : exits::kTable)
    if (row.tools == exits::Tools::kBoth || row.tools == mine) rows.push_back(&row);
  // By code, the DOS error codes last; the rows of one code in the table's order.
  std::stable_sort(rows.begin(), rows.end(), [](const exits::Row* a, const exits::Row* b) {
    // As unsigned, a negative code becomes a huge number (-1 turns into 4294967295), which puts
    // the "other" rows after all the real codes.
    const unsigned ka = static_cast<unsigned>(a->code), kb = static_cast<unsigned>(b->code);
    return ka < kb;
  });
  std::vector<HelpCode> codes;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const exits::Row& row = *rows[i];
    std::string who = Plain(row.who);
    std::string when = who == "both" ? Plain(row.when) : who + ": " + Plain(row.when);
    // Sorting has put equal codes side by side, so looking at the previous row is enough. Both
    // ends must match: a single code and a range that starts with it remain separate entries.
    if (i > 0 && rows[i - 1]->code == row.code && rows[i - 1]->last == row.last)
      codes.back().when += "; " + when;
    else
      codes.push_back({CodeText(row), std::move(when)});
  }
  return codes;
}

std::span<const CommandHelp> Commands(Tool tool) {
  if (tool == Tool::kBackup) return kBackupCommands;
  return kRestoreCommands;
}

std::string HelpText(Tool tool) {
  const std::string name = ToolName(tool);
  std::string out = name + " v" + kToolVersion +
                    (tool == Tool::kBackup ? ", the backup tool of TAVRO.RDB\n\n"
                                           : ", the restore tool of TAVRO.RDB\n\n");
  Wrapped(out, "",
          std::string("The host application starts it in its data directory with a command "
                      "word, exactly as shown (upper case)") +
              (tool == Tool::kBackup ? ", and with DMLADDR set:" : ":"),
          0);
  out += "\n";
  out += "  " + name + " WORD ARGUMENTS...\n\n";
  for (const CommandHelp& c : Commands(tool)) {
    const std::string head = std::string("  ") + c.word + (*c.arguments ? " " : "") + c.arguments;
    // "  ROZBAL PACKED OUTPUT | MASK" is exactly 29 columns, so its description goes below at
    // indent 6; "  EXPAND CONTAINER" has 18 and keeps it alongside.
    if (head.size() >= 29) {
      out += head + "\n";
      Wrapped(out, "", c.what, 6);
    } else {
      Wrapped(out, head, c.what, 30);
    }
  }
  if (tool == Tool::kBackup) {
    out += "\nZALOHA's arguments, by position:\n\n";
    // Counting starts at 1 with the command word itself, so VERZEDAT is position 2.
    int position = 1;
    for (const auto& [what, meaning] : kZalohaPositions)
      Wrapped(out, "  " + std::to_string(position++) + "  " + what, meaning, 16);
  }
  out +=
      "\nFor a person at a shell (the host application never passes these; no DMLADDR\n"
      "needed):\n\n";
  Option(out, "--help", "this text");
  Option(out, "--version", "the tool's name and version");
  Option(out, "--list ARCHIVE [PART...]",
         "the descriptor's keys and every member of a backup archive: packed and plain size, "
         "ratio, date and time, attributes, name; then the totals");
  Option(out, "--test ARCHIVE [PART...]",
         "expand every member into nothing and report each as sound or damaged; with the "
         "checksum file TAVROn.SUM beside it, check every member's contents, every part and "
         "the whole archive against it");
  Option(out, "--extract ARCHIVE [PART...] --to DIR [NAME...] [--replace]",
         "expand every member, or the NAMEs (plain or packed names, any case), into the host "
         "directory DIR with their time stamps and attributes; a file that is there is left "
         "alone unless --replace; a member that differs from the checksum file is not written");
  Option(out, "--diff ARCHIVE [PART...] DATADIR",
         "compare every member and every data file the backup would take: same, changed, only "
         "in the backup, only in the data directory; 0 when all are the same, 1 when anything "
         "differs");
  Option(out, "--json",
         "with any of these four: one JSON object a line, each member and then a summary with "
         "the exit code");
  out += "\n";
  Wrapped(out, "",
          "ARCHIVE, PART, DIR and DATADIR are host paths. A backup spread over media is read "
          "from its parts given in order (tavro7.001 tavro7.002 ...), or from its first part "
          "alone when the others lie beside it. Only --extract writes, and only inside DIR.",
          0);
  out += "\nExit codes:\n\n";
  for (const HelpCode& code : HelpCodes(tool)) Wrapped(out, "  " + code.code, code.when, 10);
  return out;
}

std::optional<int> AnswerOption(Tool tool, int argc, char** argv) {
  // Stands before the first return so that the flag is set even when there are no arguments.
  g_stderr_terminal = fdio::IsTerminal(2);
  if (argc < 2) return std::nullopt;
  const std::string_view option = argv[1];
  if (option == "--help") {
    std::fputs(HelpText(tool).c_str(), stdout);
    return exits::kOk;
  }
  if (option == "--version") {
    std::printf("%s v%s\n", ToolName(tool), kToolVersion);
    return exits::kOk;
  }
  // At least two entries are certain here, so argv + 2 is at most the end, and a lone option gives
  // an empty list.
  const std::vector<std::string> args(argv + 2, argv + argc);
  std::string problem;
  // There are three outcomes: no request means the word is none of these options and the run goes
  // on; a request with a problem is a usage error; a request without one is carried out. The
  // request comes back even with a problem, because its mode and json flag shape the error answer.
  if (const std::optional<archive_check::Request> request =
          archive_check::ParseRequest(option, args, problem)) {
    if (!problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[1], problem.c_str());
      const int code = archive_check::UsageCode(request->mode);
      // The JSON line goes to standard output in addition to the message on standard error, so a
      // program reading it still gets a summary with the code. Adding 2 skips the dashes: "--list"
      // is reported as "list".
      if (request->json)
        std::printf("{\"summary\":\"%s\",\"error\":%s,\"code\":%d}\n", argv[1] + 2,
                    json::Quoted(problem).c_str(), code);
      return code;
    }
    const int code = archive_check::Run(*request, stdout, stderr);
    std::fflush(stdout);
    return code;
  }
  return std::nullopt;
}

std::string UnknownWordHint(Tool tool, std::string_view word) {
  const std::string name = ToolName(tool);
  std::string upper(word);
  // Only a to z are folded, independent of the locale; other bytes stay as they are.
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // "zaloha" folds to ZALOHA and gets the upper-case advice, whereas "zaloh" matches nothing and
  // falls through to the general hint.
  for (const CommandHelp& c : Commands(tool))
    if (upper == c.word)
      return name + ": the command word is " + c.word + ", in upper case (" + name +
             " --help lists the words)";
  return name + ": \"" + Printable(word, Shown::kAscii) + "\" is no command word; " + name +
         " --help lists them";
}

void HintUnknownWord(Tool tool, std::string_view word) {
  // With standard error redirected, nothing is stored, so the captured output gains no extra line.
  if (g_stderr_terminal) HintAtExit(UnknownWordHint(tool, word));
}

// Unlike HintUnknownWord, this does not look at the terminal flag, so the hint is also written to
// a redirected standard error.
void HintHostVariable() {
  HintAtExit(
      "TAVRO.EXE: the host application sets DMLADDR when it starts the tool; by hand, set it to "
      "any value (DMLADDR=x)");
}

}  // namespace shell
