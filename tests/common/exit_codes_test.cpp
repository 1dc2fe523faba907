// README's table of exit codes is the table the programs take their numbers from.
#include "common/exit_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/tool_run.h"

namespace {

// Renders the exit code table as Markdown and compares it with the block between two marker
// comments in the README, so a change to either alone fails.
std::string Rendered() {
  std::string out = "| code | command | when |\n| --- | --- | --- |\n";
  for (const exits::Row& row : exits::kTable) {
    // A negative code stands for "other"; a row whose last differs from its code prints as a
    // range.
    std::string code = row.code < 0 ? "other"
                       : row.last == row.code
                           ? std::to_string(row.code)
                           : std::to_string(row.code) + "-" + std::to_string(row.last);
    out += "| " + code + " | " + row.who + " | " + row.when + " |\n";
  }
  return out;
}

TEST(ExitCodes, ReadmeShowsTheTable) {
  const std::string readme = testing_support::ReadFile(std::string(SOURCE_ROOT) + "/README.md");
  const std::string begin = "<!-- exit codes: the table of common/exit_codes.h -->\n";
  const std::string end = "<!-- end of exit codes -->";
  const std::size_t from = readme.find(begin), to = readme.find(end);
  // Both markers must exist before the slice below, whose length is computed from their positions.
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), Rendered())
      << "README's table should read:\n"
      << Rendered();
}

}  // namespace
