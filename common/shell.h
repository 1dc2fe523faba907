// What both tools answer a person at a shell, as plain text on standard output and error
// rather than on the DOS screen: --help, --version, --list and --test, taken before anything
// else (the host application never passes them, so nothing it sees changes), and the hints
// after a command word that matches none and after the refusal to run without the host.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/packed_names.h"

namespace shell {

// One command word as --help shows it.
struct CommandHelp {
  const char* word;
  const char* arguments;
  const char* what;
};
// The command words of a tool, in the order --help lists them.
std::span<const CommandHelp> Commands(Tool tool);

// One entry of a tool's exit-code list: a code (or a range, or "other") and what it means,
// the texts of every row of the table that concerns the tool joined.
struct HelpCode {
  std::string code;
  std::string when;
};
// The exit codes of a tool as its --help lists them: each once, by code.
std::vector<HelpCode> HelpCodes(Tool tool);

// The whole --help text of a tool: its command words with their arguments (ZALOHA's
// positions in a table of their own), the options, and the exit codes that concern it, taken
// from the one table of exit codes.
std::string HelpText(Tool tool);

// Called first in main, before the platform is set up. When argument 1 is one of the
// options, answers it and returns the exit code; otherwise notes whether standard error is a
// terminal and returns nothing, and the run goes on as the host started it.
std::optional<int> AnswerOption(Tool tool, int argc, char** argv);

// After a command word that matches none: a one-line hint on standard error at the end of
// the run, when standard error was a terminal at the start. Nothing else of the run changes.
void HintUnknownWord(Tool tool, std::string_view word);
// The hint that follows the refusal to run without DMLADDR, on standard error.
void HintHostVariable();

// The hint for `word`: what it is taken for, or how to see the words.
std::string UnknownWordHint(Tool tool, std::string_view word);

}  // namespace shell
