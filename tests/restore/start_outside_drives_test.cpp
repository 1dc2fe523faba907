// Both tools started in a directory that no drive of DOS_DRIVES holds: the run ends at its
// start with one line naming the directory and the map, and neither the directory it was
// started in nor the drive's root is touched; the options a person gives at a shell, which
// take host paths, still work there.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/restore/restore_support.h"

namespace {

using namespace restore_test;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunTool;
using testing_support::TempDir;
using testing_support::WriteFile;

// Every entry below `root`: a short file with its bytes, a longer one by its size and a
// hash of them, a directory by its name alone.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (!e.is_regular_file()) {
      tree[rel] = "<dir>";
      continue;
    }
    const std::string bytes = ReadFile(e.path());
    tree[rel] = bytes.size() <= 40 ? bytes
                                   : std::to_string(bytes.size()) + " bytes, hash " +
                                         std::to_string(std::hash<std::string>()(bytes));
  }
  return tree;
}

struct Start {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::string keys;
};
void PrintTo(const Start& c, std::ostream* os) {
  *os << c.name;
}

class OutsideEveryDrive : public ::testing::TestWithParam<Start> {
 protected:
  OutsideEveryDrive() {
    // The drive's root and the directory the run is started in each hold a backup and the
    // file it restores.
    const std::string archive =
        Archive(Descriptor("1.02"), {Packed("NOTE.TX_", "from the backup")});
    for (const fs::path& dir : {elsewhere_, here_}) {
      fs::create_directories(dir);
      WriteFile(dir / "TAVRO1.ZAL", archive);
      WriteFile(dir / "NOTE.TXT", "precious " + dir.filename().string());
    }
  }
  RunOptions Options(const std::string& keys) const {
    RunOptions options = testing_support::ScriptedRun(here_, keys);
    options.env["DOS_DRIVES"] = "C=" + elsewhere_.string();
    return options;
  }

  TempDir dir_;
  fs::path elsewhere_ = dir_ / "elsewhere";
  fs::path here_ = dir_ / "OBNOVA4";
};

TEST_P(OutsideEveryDrive, EndsAtTheStartAndTouchesNothing) {
  const Start& c = GetParam();
  const auto before_here = Tree(here_), before_elsewhere = Tree(elsewhere_);
  const RunResult r = RunTool(c.program, c.args, Options(c.keys));
  EXPECT_EQ(r.exit_code, 255) << r.err;
  EXPECT_EQ(r.err, "DOS_DRIVES: the working directory \"" + fs::canonical(here_).string() +
                       "\" lies on no drive of \"C=" + elsewhere_.string() + "\"\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Tree(here_), before_here);
  EXPECT_EQ(Tree(elsewhere_), before_elsewhere);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, OutsideEveryDrive,
    ::testing::Values(Start{"restore_run", OBNOV_EXE, {"OBNOV"}, kConfirm + kPickFirst},
                      // Own backup: the data files copied into ARCHIV, nothing more.
                      Start{"backup_run", TAVRO_EXE, {"ZALOHA", "1.02", "7", "A", "A", "N"}, ""},
                      Start{"restore_expand", OBNOV_EXE, {"ROZBAL", "*.??_"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutsideEveryDrive, TheShellOptionsStillWork) {
  const std::string archive = (here_ / "TAVRO1.ZAL").string();
  for (const char* program : {TAVRO_EXE, OBNOV_EXE}) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--list", archive}, {"--test", archive}}) {
      SCOPED_TRACE(std::string(program) + " " + args[0]);
      const RunResult r = RunTool(program, args, Options(""));
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out, "");
    }
  }
  // --list names the member of the archive it was given.
  const RunResult listed = RunTool(OBNOV_EXE, {"--list", archive}, Options(""));
  EXPECT_NE(listed.out.find("NOTE.TX_"), std::string::npos) << listed.out;
}

}  // namespace
