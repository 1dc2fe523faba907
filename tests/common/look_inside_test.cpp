// Looking inside a backup without restoring it, end to end: --extract and --diff of real
// backups made by TAVRO.EXE (to a directory, and over three media), run as a person at a
// shell runs them, each also with --json, whose every line is read back as JSON and whose
// summary carries the exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/exit_codes.h"
#include "tests/backup/zaloha_support.h"
#include "tests/support/json_check.h"

namespace {

using namespace zaloha_test;
using testing_support::Json;
using testing_support::JsonLines;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

const uint32_t kKlientStamp = DosStamp(1997, 6, 15, 10, 20, 32);

// The data files a backup of the data tables takes, by name.
std::map<std::string, std::string> DataFiles() {
  return {{"DATA.000", LetterNoise(14000, 1)},
          {"KLIENT.000", "klient jedna"},
          {"CENIK.T00", LetterNoise(3000, 2)}};
}

// A backup of DataFiles(): to a directory (archive and checksum file), and over three media
// of 8,192 bytes (the parts and the checksum file of the last medium).
struct Backups {
  std::string archive, sums;
  std::vector<std::string> parts;
  std::string media_sums;
  std::vector<Entry> entries;
};

const Backups& Ours() {
  static const Backups b = [] {
    Drive drive;
    for (const auto& [name, bytes] : DataFiles())
      drive.Put(name, bytes, name == "KLIENT.000" ? kKlientStamp : DosStamp(1997, 6, 15, 9, 0, 0));
    SetDosAttributes(drive.data / "KLIENT.000", 0x21);
    Backups made;
    RunResult r = Zaloha(drive, kToDirectory);
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    made.archive = ReadFile(drive.target / "TAVRO7.ZAL");
    made.sums = ReadFile(drive.target / "TAVRO7.SUM");
    made.entries = ParseArchive(made.archive).entries;
    std::string list;
    for (const char* m : {"M1", "M2", "M3"}) {
      list += (list.empty() ? "" : "|") + (drive.root / m).string();
      fs::create_directory(drive.root / m);
    }
    r = Zaloha(drive, {"1.02", "7", "D", "N", "A", "A", ""},
               "<Enter><swap A><Enter><swap A><Enter>",
               ";A=" + list + ",removable,size=8192,cluster=512");
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    for (int i = 1; i <= 3; ++i)
      made.parts.push_back(
          ReadFile(drive.root / ("M" + std::to_string(i)) / ("TAVRO7.00" + std::to_string(i))));
    made.media_sums = ReadFile(drive.root / "M3" / "TAVRO7.SUM");
    return made;
  }();
  return b;
}

enum class Layout { kDirectory, kDirectoryWithoutSums, kSpread };
const Layout kLayouts[] = {Layout::kDirectory, Layout::kDirectoryWithoutSums, Layout::kSpread};
const char* LayoutName(Layout layout) {
  return layout == Layout::kDirectory ? "directory"
         : layout == Layout::kSpread  ? "spread"
                                      : "directory without checksum file";
}

// Writes the backup into `dir` as `layout` has it, `archive` standing for the whole archive
// of a directory backup; the names to give after the option.
std::vector<std::string> PutBackup(const fs::path& dir, Layout layout,
                                   const std::string& archive = Ours().archive) {
  const Backups& b = Ours();
  if (layout == Layout::kSpread) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < b.parts.size(); ++i) {
      const std::string medium = "d" + std::to_string(i + 1);
      fs::create_directory(dir / medium);
      names.push_back(medium + "/TAVRO7.00" + std::to_string(i + 1));
      WriteFile(dir / names.back(), b.parts[i]);
    }
    WriteFile(dir / "d3" / "TAVRO7.SUM", b.media_sums);
    names.push_back("d3/TAVRO7.SUM");
    return names;
  }
  fs::create_directory(dir / "backup");
  WriteFile(dir / "backup" / "TAVRO7.ZAL", archive);
  if (layout == Layout::kDirectory) WriteFile(dir / "backup" / "TAVRO7.SUM", b.sums);
  return {"backup/TAVRO7.ZAL"};
}

RunResult AtShell(const fs::path& dir, const std::vector<std::string>& args) {
  testing_support::RunOptions o = testing_support::ScriptedRun(dir);
  o.host = false;
  return testing_support::RunTool(TAVRO_EXE, args, o);
}

// The --json output of a run: every line an object, the members' lines with a state, the
// last a summary of `command` whose code is the run's exit code. The member lines by name.
std::map<std::string, Json> CheckJson(const RunResult& r, const std::string& command) {
  const std::vector<Json> lines = JsonLines(r.out);
  std::map<std::string, Json> by_name;
  if (lines.empty()) {
    ADD_FAILURE() << "no JSON lines: " << r.err;
    return by_name;
  }
  const Json& summary = lines.back();
  EXPECT_EQ(summary["summary"].text, command) << r.out;
  EXPECT_EQ(summary["code"].kind, Json::Kind::kNumber) << r.out;
  EXPECT_EQ(summary["code"].number, r.exit_code) << r.out;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["state"].kind, Json::Kind::kString) << r.out;
    EXPECT_FALSE(lines[i].Has("summary")) << "one summary, at the end: " << r.out;
    by_name[lines[i]["name"].text] = lines[i];
  }
  return by_name;
}

// The names of the entries of a directory, sorted.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The backup with one byte in the middle of DATA.00_'s packed bytes changed.
std::string WithDataMemberSpoilt() {
  std::string bytes = Ours().archive;
  std::size_t at = 256;
  for (const Entry& e : Ours().entries) {
    if (e.name() == "DATA.00_") {
      at += 43 + e.bytes.size() / 2;
      break;
    }
    at += 43 + e.bytes.size();
  }
  bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
  return bytes;
}

TEST(LookInside, Extract) {
  const std::map<std::string, std::string> data = DataFiles();
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after --extract ARCHIVE... --to out
    // What is in out/ before: a file of the name, or "->victim" for a link to ../victim.
    std::map<std::string, std::string> before;
    int code;
    std::map<std::string, std::string> after;   // every regular file of out/ and its bytes
    std::map<std::string, std::string> states;  // of the JSON member lines, by name
    bool spoilt = false;                        // DATA.00_ changed (directory layouts only)
  } cases[] = {
      {"all", {}, {}, 0, data, {{"DATA.000", "extracted"}, {"KLIENT.000", "extracted"}}},
      {"two names, in any case",
       {"klient.000", "Data.00_"},
       {},
       0,
       {{"KLIENT.000", data.at("KLIENT.000")}, {"DATA.000", data.at("DATA.000")}},
       {{"KLIENT.000", "extracted"}}},
      {"a name not in the archive",
       {"KLIENT.000", "NIC.000"},
       {},
       exits::kNameNotInArchive,
       {{"KLIENT.000", data.at("KLIENT.000")}},
       {}},
      {"a file there is left alone",
       {},
       {{"KLIENT.000", "old"}},
       exits::kFilesLeftAlone,
       {{"KLIENT.000", "old"},
        {"DATA.000", data.at("DATA.000")},
        {"CENIK.T00", data.at("CENIK.T00")}},
       {{"KLIENT.000", "left alone"}, {"DATA.000", "extracted"}}},
      {"--replace replaces it",
       {"--replace"},
       {{"KLIENT.000", "old"}},
       0,
       data,
       {{"KLIENT.000", "extracted"}}},
      {"a planted link is left alone",
       {"KLIENT.000"},
       {{"KLIENT.000", "->victim"}},
       exits::kFilesLeftAlone,
       {},
       {{"KLIENT.000", "left alone"}}},
      {"--replace replaces the link, not what it points at",
       {"KLIENT.000", "--replace"},
       {{"KLIENT.000", "->victim"}},
       0,
       {{"KLIENT.000", data.at("KLIENT.000")}},
       {}},
      {"a damaged member is not written",
       {},
       {},
       exits::kArchiveDamaged,
       {{"KLIENT.000", data.at("KLIENT.000")}, {"CENIK.T00", data.at("CENIK.T00")}},
       {{"DATA.000", "damaged"}, {"KLIENT.000", "extracted"}},
       true},
  };
  for (const Case& c : cases) {
    for (const Layout layout : kLayouts) {
      // Without the checksum file a spoilt member may still expand to an end: what it gives
      // is then not known to be wrong.
      if (c.spoilt && layout != Layout::kDirectory) continue;
      for (const bool json : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + LayoutName(layout) + (json ? ", json" : ""));
        TempDir dir;
        std::vector<std::string> args{"--extract"};
        for (const std::string& n :
             PutBackup(dir.path(), layout, c.spoilt ? WithDataMemberSpoilt() : Ours().archive))
          args.push_back(n);
        args.insert(args.end(), {"--to", "out"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (json) args.push_back("--json");
        fs::create_directory(dir / "out");
        WriteFile(dir / "victim", "victim");
        for (const auto& [name, bytes] : c.before) {
          if (bytes == "->victim")
            fs::create_symlink("../victim", dir / "out" / name);
          else
            WriteFile(dir / "out" / name, bytes);
        }
        const RunResult r = AtShell(dir.path(), args);
        EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
        EXPECT_EQ(ReadFile(dir / "victim"), "victim") << "nothing written through a link";
        std::map<std::string, std::string> after;
        for (const std::string& name : Entries(dir / "out")) {
          EXPECT_NE(name[0], '.') << "a file written aside was left: " << name;
          if (fs::is_symlink(dir / "out" / name)) continue;
          after[name] = ReadFile(dir / "out" / name);
        }
        EXPECT_EQ(after, c.after);
        if (after.count("KLIENT.000") && c.before.empty()) {
          const fs::path klient = dir / "out" / "KLIENT.000";
          EXPECT_EQ(StampOf(klient), kKlientStamp);
          struct stat st;
          ASSERT_EQ(stat(klient.c_str(), &st), 0);
          const Entry& record =
              *std::find_if(Ours().entries.begin(), Ours().entries.end(),
                            [](const Entry& e) { return e.name() == "KLIENT.00_"; });
          EXPECT_EQ((st.st_mode & S_IWUSR) == 0, (record.attributes() & 1) != 0)
              << "read-only as the record says";
        }
        if (!json) continue;
        const std::map<std::string, Json> lines = CheckJson(r, "extract");
        for (const auto& [name, state] : c.states) {
          ASSERT_TRUE(lines.count(name)) << name << "\n" << r.out;
          EXPECT_EQ(lines.at(name)["state"].text, state) << r.out;
        }
      }
    }
  }
}

TEST(LookInside, DirectoriesThatAreRefused) {
  TempDir dir;
  const std::vector<std::string> names = PutBackup(dir.path(), Layout::kDirectory);
  fs::create_directory(dir / "real");
  fs::create_directory_symlink("real", dir / "link");
  WriteFile(dir / "file", "a file");
  for (const char* to : {"link", "file"}) {
    SCOPED_TRACE(to);
    const RunResult r = AtShell(dir.path(), {"--extract", names[0], "--to", to, "--json"});
    EXPECT_EQ(r.exit_code, exits::kCannotOpen) << r.out << r.err;
    EXPECT_NE(r.err.find("not a directory"), std::string::npos) << r.err;
    CheckJson(r, "extract");
  }
  EXPECT_TRUE(Entries(dir / "real").empty());
  // Without --to, or without a data directory to compare with.
  RunResult r = AtShell(dir.path(), {"--extract", names[0], "--json"});
  EXPECT_EQ(r.exit_code, exits::kUsage) << r.err;
  CheckJson(r, "extract");
  r = AtShell(dir.path(), {"--diff", names[0], "--json"});
  EXPECT_EQ(r.exit_code, exits::kDiffUsage) << r.err;
  CheckJson(r, "diff");
}

TEST(LookInside, Diff) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;  // a file's new bytes; "-" removes it
    int code;
    std::map<std::string, std::string> states;  // by name, every line but those of "same"
  } cases[] = {
      {"no change", {}, 0, {}},
      {"one file changed, same size",
       {{"DATA.000", LetterNoise(13999, 1) + "!"}},
       exits::kDiffers,
       {{"DATA.000", "changed"}}},
      {"one file changed in size",
       {{"KLIENT.000", "klient dva a tri"}},
       exits::kDiffers,
       {{"KLIENT.000", "changed"}}},
      {"one removed", {{"CENIK.T00", "-"}}, exits::kDiffers, {{"CENIK.T00", "only in the backup"}}},
      {"one added",
       {{"NOVY.000", "novy"}},
       exits::kDiffers,
       {{"NOVY.000", "only in the data directory"}}},
  };
  for (const Case& c : cases) {
    for (const Layout layout : kLayouts) {
      for (const bool json : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + LayoutName(layout) + (json ? ", json" : ""));
        TempDir dir;
        std::vector<std::string> args{"--diff"};
        for (const std::string& n : PutBackup(dir.path(), layout)) args.push_back(n);
        // The data directory: the files backed up, and files a backup of the data tables
        // does not take (a text file, a journal file, a directory).
        fs::create_directory(dir / "data");
        std::map<std::string, std::string> files = DataFiles();
        files["NOTES.TXT"] = "notes";
        files["J_DATA.000"] = "journal";
        for (const auto& [name, bytes] : c.changes) files[name] = bytes;
        for (const auto& [name, bytes] : files)
          if (bytes != "-") WriteFile(dir / "data" / name, bytes);
        fs::create_directory(dir / "data" / "ARCHIV");
        args.push_back("data");
        if (json) args.push_back("--json");
        const auto before = Entries(dir.path());
        const RunResult r = AtShell(dir.path(), args);
        EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
        EXPECT_EQ(Entries(dir.path()), before) << "nothing written";
        if (!json) {
          for (const auto& [name, state] : c.states)
            EXPECT_NE(r.out.find(state), std::string::npos) << state << "\n" << r.out;
          EXPECT_EQ(r.out.find("NOTES.TXT"), std::string::npos) << r.out;
          EXPECT_EQ(r.out.find("J_DATA.000"), std::string::npos) << r.out;
          continue;
        }
        const std::map<std::string, Json> lines = CheckJson(r, "diff");
        for (const auto& [name, line] : lines) {
          const auto expected = c.states.find(name);
          EXPECT_EQ(line["state"].text, expected == c.states.end() ? "same" : expected->second)
              << name << "\n"
              << r.out;
        }
        EXPECT_EQ(lines.size(), 3u + (c.changes.count("NOVY.000") ? 1 : 0)) << r.out;
      }
    }
  }
}

// --list and --test answer in JSON lines as well, and a name with any bytes comes back as
// those bytes.
TEST(LookInside, ListAndTestInJson) {
  for (const Layout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    TempDir dir;
    const std::vector<std::string> names = PutBackup(dir.path(), layout);
    for (const char* option : {"--list", "--test"}) {
      std::vector<std::string> args{option, "--json"};
      args.insert(args.end(), names.begin(), names.end());
      const RunResult r = AtShell(dir.path(), args);
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      const std::map<std::string, Json> lines = CheckJson(r, option + 2);
      EXPECT_EQ(lines.size(), 3u) << r.out;
      for (const auto& [name, line] : lines) EXPECT_EQ(line["state"].text, "sound") << r.out;
      if (std::string(option) == "--list") {
        EXPECT_EQ(lines.at("KLIENT.000")["plain"].number,
                  static_cast<double>(DataFiles().at("KLIENT.000").size()));
      }
    }
  }
}

}  // namespace
