// Fault injection (DOS_FAULT): each command that writes is run once for every open, read or
// write it makes, with that one call failing, until a run no longer meets its fault. Whatever
// the call, a run either succeeds with complete and right results, or fails leaving every
// file it replaces as it was (or, where it got that far, whole and new), the files it only
// reads untouched, no cut-off file under a name that counts, and nothing written aside.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/checksum_file.h"
#include "compress/lzss_core.h"
#include "tests/backup/zaloha_support.h"
#include "tests/integrity/integrity_support.h"

namespace {

using namespace zaloha_test;
using integrity::HostFile;
using integrity::Noise;
using integrity::SameExceptStamps;
using integrity::StampBytes;
using integrity::StateOf;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::WriteFile;

// A command that kept meeting its fault past this many runs is going round in circles.
constexpr int kMaxRuns = 2000;

// A file the command creates or replaces, and what may stand under its name afterwards.
struct Output {
  fs::path path;
  std::optional<std::string> old;                 // before the run; none: absent
  std::function<bool(const std::string&)> right;  // the complete new contents
};

class Scenario {
 public:
  virtual ~Scenario() = default;
  // Once: the results of a run without a fault, checked on their own terms.
  virtual void Learn() = 0;
  // Before every run: the files the command starts from, all of them fresh.
  virtual void Prepare() = 0;
  virtual RunResult Run(const std::string& fault) = 0;
  // Files the command reads and must leave exactly as they were.
  virtual std::vector<fs::path> Inputs() const = 0;
  virtual std::vector<Output> Outputs() const = 0;
  // Whatever else a run must leave right (its work files, the media).
  virtual void CheckRest(bool /*succeeded*/) const {}
  virtual fs::path Root() const = 0;
};

std::string Packed(const std::string& plain) {
  const auto p = lzss::PackBytes(std::vector<uint8_t>(plain.begin(), plain.end()));
  return std::string(p.begin(), p.end());
}

std::string Expanded(const std::string& packed) {
  const auto p = lzss::ExpandBytes(std::vector<uint8_t>(packed.begin(), packed.end()));
  return std::string(p.begin(), p.end());
}

std::string Lines(const std::string& word, std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += word + " " + std::to_string(i * 7919) + "\r\n";
  text.resize(size);
  return text;
}

void WithFault(std::map<std::string, std::string>& env, const std::string& fault) {
  if (!fault.empty()) env["DOS_FAULT"] = fault;
}

// ------------------------------------------------------------------------------ backups

// A data directory of three small files (one read-only, one hidden) backed up whole.
class Backup : public Scenario {
 public:
  fs::path Root() const override { return drive_.root; }
  std::vector<fs::path> Inputs() const override {
    std::vector<fs::path> paths;
    for (const DataFile& f : files_) paths.push_back(drive_.data / f.name);
    return paths;
  }

  // A run that succeeded leaves ARCHIV empty. After one that failed every file there is the
  // run's semaphore, a whole staged copy of a data file, a packed file that expands to its
  // data file, or the whole archive.
  void CheckRest(bool succeeded) const override {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(drive_.archiv, ec)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(succeeded) << "ARCHIV holds " << name << " after a run that succeeded";
      if (name.rfind(".tavro-tmp-", 0) == 0 || name == "BUSY.!!!") continue;
      const std::string bytes = ReadFile(e.path());
      if (name == "TAVRO7.ZAL") {
        EXPECT_TRUE(IsArchive(bytes)) << "ARCHIV holds a damaged archive";
        continue;
      }
      if (name == "TAVRO7.SUM") {
        std::string problem;
        EXPECT_TRUE(checksum::Parse(bytes, problem)) << "ARCHIV holds a damaged checksum file";
        continue;
      }
      bool known = false;
      for (const DataFile& f : files_) {
        if (name == f.name) {
          known = true;
          EXPECT_EQ(bytes, f.bytes) << "cut-off staged copy " << name;
        } else if (name == PackedName(f.name)) {
          known = true;
          EXPECT_EQ(Expanded(bytes), f.bytes) << "cut-off packed file " << name;
        }
      }
      EXPECT_TRUE(known) << "ARCHIV holds " << name;
    }
  }

 protected:
  struct DataFile {
    std::string name, bytes;
    uint8_t attributes;
  };

  static std::string PackedName(const std::string& name) {
    return name.substr(0, name.size() - 1) + "_";
  }

  // The data directory afresh, without ARCHIV.
  void PutData() {
    fs::remove_all(drive_.data);
    fs::create_directory(drive_.data);
    for (const DataFile& f : files_) {
      drive_.Put(f.name, f.bytes, DosStamp(1997, 6, 15, 10, 20, 30));
      SetDosAttributes(drive_.data / f.name, f.attributes);
    }
  }

  std::map<std::string, std::string> PlainByMember() const {
    std::map<std::string, std::string> members;
    for (const DataFile& f : files_) members[PackedName(f.name)] = f.bytes;
    return members;
  }

  // The archive a clean run makes, or one that differs from it in time stamps only: a packed
  // file whose time stamp could not be carried over (an open there that fails is no error)
  // is archived with the time it was written.
  bool IsArchive(const std::string& bytes) const {
    return bytes.size() == archive_.size() && SameExceptStamps(bytes, 0, archive_, archive_stamps_);
  }

  // Sets the archive a clean run makes, after checking its members.
  void SetArchive(const std::string& archive) {
    ASSERT_EQ(integrity::MembersProblem(archive, PlainByMember()), "");
    archive_ = archive;
    archive_stamps_ = StampBytes(archive);
  }

  RunResult RunZaloha(const std::vector<std::string>& args, const std::string& keys,
                      const std::string& media, const std::string& fault) {
    std::map<std::string, std::string> env;
    WithFault(env, fault);
    return Zaloha(drive_, args, keys, media, env);
  }

  Drive drive_;
  const std::vector<DataFile> files_ = {
      {"DATA.000", Noise(3000, 1), 0x20},
      {"CENIK.RDB", Lines("cena", 2500), 0x21},  // read-only
      {"KLIENT.TTT", Noise(700, 2), 0x22},       // hidden
  };
  std::string archive_;  // what a clean run makes
  std::vector<bool> archive_stamps_;
};

// ZALOHA to C:\ZALOHY\, where an older archive of the same number stands.
class BackupToDirectory : public Backup {
 public:
  void Learn() override {
    PutData();
    RunResult older = Zaloha(drive_, {"1.01", "7", "A", "N", "N", "C", "\\ZALOHY\\"});
    ASSERT_EQ(older.exit_code, 0) << older.err << older.out;
    old_ = ReadFile(drive_.target / "TAVRO7.ZAL");
    ASSERT_TRUE(ParseArchive(old_).ok);
    Prepare();
    RunResult r = Run("");
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    const std::string archive = ReadFile(drive_.target / "TAVRO7.ZAL");
    ASSERT_NE(archive, old_);
    SetArchive(archive);
  }
  void Prepare() override {
    PutData();
    fs::remove_all(drive_.target);
    fs::create_directory(drive_.target);
    WriteFile(drive_.target / "TAVRO7.ZAL", old_);
  }
  RunResult Run(const std::string& fault) override {
    // Enough keys for a failure's status message; a clean run waits for none.
    return RunZaloha({"1.02", "7", "A", "N", "N", "C", "\\ZALOHY\\"}, "<Enter><Enter>", "", fault);
  }
  std::vector<Output> Outputs() const override {
    return {{drive_.target / "TAVRO7.ZAL", old_,
             [this](const std::string& bytes) { return IsArchive(bytes); }}};
  }

 private:
  std::string old_;
};

// ZALOHA spread over diskettes in drive A, each too small for the whole archive.
class BackupToMedia : public Backup {
 public:
  void Learn() override {
    Prepare();
    RunResult r = Run("");
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    std::string joined;
    for (const std::string& medium : kMedia) {
      for (const std::string& name : FileNames(drive_.root / medium)) {
        if (name == "TAVRO7.SUM") {
          sums_ = drive_.root / medium / name;
          continue;
        }
        parts_.push_back({medium, name, ReadFile(drive_.root / medium / name), joined.size()});
        joined += parts_.back().bytes;
      }
    }
    ASSERT_GE(parts_.size(), 2u) << "the archive must span media";
    ASSERT_FALSE(sums_.empty()) << "no checksum file on the media";
    // Without the first part's SIZE key the joined parts are the archive.
    const std::string text = joined.substr(1, static_cast<uint8_t>(joined[0]));
    const std::string key = ";SIZE=" + std::to_string(joined.size() - 256);
    ASSERT_TRUE(text.ends_with(key)) << text;
    std::string block = std::string(1, static_cast<char>(text.size() - key.size())) +
                        text.substr(0, text.size() - key.size());
    block.resize(256, '\0');
    SetArchive(block + joined.substr(256));
    joined_ = joined;
  }
  void Prepare() override {
    PutData();
    for (const std::string& medium : kMedia) {
      fs::remove_all(drive_.root / medium);
      fs::create_directory(drive_.root / medium);
    }
  }
  RunResult Run(const std::string& fault) override {
    // A key for each medium asked for, one more for a failure's status message.
    std::string media, keys = "<Enter>";
    for (std::size_t i = 0; i < kMedia.size(); ++i) {
      media += (i == 0 ? "" : "|") + (drive_.root / kMedia[i]).string();
      if (i > 0) keys += "<swap A><Enter>";
    }
    return RunZaloha({"1.02", "7", "A", "N", "A", "A", ""}, keys + "<Enter>",
                     ";A=" + media + ",removable,size=4096,cluster=512", fault);
  }
  std::vector<Output> Outputs() const override {
    std::vector<Output> outputs;
    for (const Part& p : parts_) {
      outputs.push_back({drive_.root / p.medium / p.name, std::nullopt,
                         [this, offset = p.offset, size = p.bytes.size()](const std::string& b) {
                           return b.size() == size &&
                                  SameExceptStamps(b, offset, joined_, archive_stamps_);
                         }});
    }
    // The checksum file follows the last part: whole, when it is there.
    outputs.push_back({sums_, std::nullopt, [](const std::string& b) {
                         std::string problem;
                         return checksum::Parse(b, problem).has_value();
                       }});
    return outputs;
  }
  void CheckRest(bool succeeded) const override {
    Backup::CheckRest(succeeded);
    // Nothing but the parts goes onto the media.
    for (const std::string& medium : kMedia) {
      for (const std::string& name : FileNames(drive_.root / medium)) {
        bool part = false;
        for (const Part& p : parts_) part = part || (p.medium == medium && p.name == name);
        part = part || drive_.root / medium / name == sums_;
        EXPECT_TRUE(part) << medium << " holds " << name;
      }
    }
  }

 private:
  struct Part {
    std::string medium, name, bytes;
    std::size_t offset;  // in the joined parts
  };
  const std::vector<std::string> kMedia = {"M1", "M2", "M3", "M4"};
  std::vector<Part> parts_;
  std::string joined_;  // the parts one after another, the SIZE key in the first
  fs::path sums_;       // the checksum file after the last part
};

// ------------------------------------------------------------------------------ ROZBAL, EXPAND

// A command of a data directory on drive C: files it reads, files it writes over.
class InDataDirectory : public Scenario {
 public:
  struct File {
    std::string name, bytes;
    uint8_t attributes = 0x20;
  };
  struct Written {
    std::string name, old, now;
  };
  InDataDirectory(std::vector<std::string> args, std::vector<File> inputs,
                  std::vector<Written> outputs)
      : args_(std::move(args)), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}

  fs::path Root() const override { return root_.path(); }
  void Learn() override {}
  void Prepare() override {
    fs::remove_all(data_);
    fs::create_directory(data_);
    for (const File& f : inputs_) {
      WriteFile(data_ / f.name, f.bytes);
      SetStamp(data_ / f.name, DosStamp(1998, 3, 5, 9, 41, 20));
      SetDosAttributes(data_ / f.name, f.attributes);
    }
    for (const Written& w : outputs_) WriteFile(data_ / w.name, w.old);
  }
  RunResult Run(const std::string& fault) override {
    testing_support::RunOptions options = testing_support::ScriptedRun(data_, "<Enter><Enter>");
    options.env["DOS_DRIVES"] = "C=" + root_.path().string();
    WithFault(options.env, fault);
    return testing_support::RunTool(TAVRO_EXE, args_, options);
  }
  std::vector<fs::path> Inputs() const override {
    std::vector<fs::path> paths;
    for (const File& f : inputs_) paths.push_back(data_ / f.name);
    return paths;
  }
  std::vector<Output> Outputs() const override {
    std::vector<Output> outputs;
    for (const Written& w : outputs_)
      outputs.push_back(
          {data_ / w.name, w.old, [now = w.now](const std::string& b) { return b == now; }});
    return outputs;
  }

 private:
  testing_support::TempDir root_;
  fs::path data_ = root_ / "DATA";
  std::vector<std::string> args_;
  std::vector<File> inputs_;
  std::vector<Written> outputs_;
};

// One container entry: the directory search record the archive's entries carry, then the bytes.
std::string ContainerEntry(const std::string& name, const std::string& bytes, uint8_t attributes) {
  std::string record(43, '\0');
  record[21] = static_cast<char>(attributes);
  const uint32_t stamp = DosStamp(2001, 2, 3, 4, 5, 6);
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) {
    record[22 + i] = static_cast<char>(stamp >> (8 * i));
    record[26 + i] = static_cast<char>(size >> (8 * i));
  }
  record[30] = static_cast<char>(name.size());
  name.copy(record.data() + 31, name.size());
  return record + bytes;
}

std::unique_ptr<Scenario> RozbalOne() {
  const std::string plain = Lines("radek", 4000);
  return std::make_unique<InDataDirectory>(
      std::vector<std::string>{"ROZBAL", "DATA.00_", "DATA.000"},
      std::vector<InDataDirectory::File>{{"DATA.00_", Packed(plain), 0x21}},
      std::vector<InDataDirectory::Written>{{"DATA.000", "old DATA.000", plain}});
}

// Long enough for the reads and writes to go on a thread of their own while the expander
// decodes, when there are processors for it: a failure meets that thread with blocks still
// being decoded behind it.
std::unique_ptr<Scenario> RozbalLong() {
  const std::string plain = Lines("radek", 1000000) + Noise(1500000, 5);
  return std::make_unique<InDataDirectory>(
      std::vector<std::string>{"ROZBAL", "DATA.00_", "DATA.000"},
      std::vector<InDataDirectory::File>{{"DATA.00_", Packed(plain), 0x21}},
      std::vector<InDataDirectory::Written>{{"DATA.000", "old DATA.000", plain}});
}

std::unique_ptr<Scenario> RozbalMask() {
  const std::string a = Lines("prvni", 3000), b = Noise(2000, 3);
  return std::make_unique<InDataDirectory>(
      std::vector<std::string>{"ROZBAL", "*.??_"},
      std::vector<InDataDirectory::File>{{"A.TT_", Packed(a)}, {"B.RD_", Packed(b), 0x22}},
      std::vector<InDataDirectory::Written>{{"A.TTT", "old A", a}, {"B.RDB", "old B", b}});
}

std::unique_ptr<Scenario> Expand() {
  const std::string one = Lines("jedna", 3000), two = Noise(2500, 4), three = "tri";
  return std::make_unique<InDataDirectory>(
      std::vector<std::string>{"EXPAND", "ENTRIES.CON"},
      std::vector<InDataDirectory::File>{
          {"ENTRIES.CON", ContainerEntry("ONE.TXT", one, 0x21) +
                              ContainerEntry("TWO.DAT", two, 0x22) +
                              ContainerEntry("THREE.000", three, 0x20)}},
      std::vector<InDataDirectory::Written>{
          {"ONE.TXT", "old one", one}, {"TWO.DAT", "old two", two}, {"THREE.000", "old", three}});
}

// ------------------------------------------------------------------------------ the loop

const std::map<std::string, std::function<std::unique_ptr<Scenario>()>> kCommands = {
    {"BackupToDirectory", [] { return std::make_unique<BackupToDirectory>(); }},
    {"BackupToMedia", [] { return std::make_unique<BackupToMedia>(); }},
    {"RozbalOne", RozbalOne},
    {"RozbalLong", RozbalLong},
    {"RozbalMask", RozbalMask},
    {"Expand", Expand},
};

void CheckOutput(const Output& o, bool succeeded) {
  if (!fs::exists(o.path)) {
    EXPECT_FALSE(succeeded) << o.path.filename() << " missing after a run that succeeded";
    EXPECT_FALSE(o.old) << o.path.filename() << " was there before and is gone";
    return;
  }
  const std::string bytes = ReadFile(o.path);
  if (!succeeded && o.old && bytes == *o.old) return;
  EXPECT_TRUE(o.right(bytes)) << o.path.filename() << " is neither as it was nor whole and new ("
                              << bytes.size() << " bytes)";
}

class Anomaly : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(Anomaly, EveryFailingCallLeavesFilesOldOrWholeAndNew) {
  const auto& [command, fault] = GetParam();
  const std::unique_ptr<Scenario> scenario = kCommands.at(command)();
  scenario->Learn();
  ASSERT_FALSE(HasFailure()) << "the run without a fault";

  for (int n = 1;; ++n) {
    ASSERT_LT(n, kMaxRuns) << "the runs keep meeting their fault";
    const std::string setting = fault + ":" + std::to_string(n);
    SCOPED_TRACE(setting);
    scenario->Prepare();
    std::vector<HostFile> inputs;
    for (const fs::path& p : scenario->Inputs()) inputs.push_back(StateOf(p));

    const RunResult r = scenario->Run(setting);
    const bool struck = r.err.find("DOS_FAULT: struck") != std::string::npos;
    const bool succeeded = r.exit_code == 0;
    EXPECT_NE(r.exit_code, -1) << "ended by a signal\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    // A run that never got to its fault is a plain run.
    if (!struck) {
      EXPECT_TRUE(succeeded) << r.exit_code << "\n" << r.err << r.out;
    }

    for (const Output& o : scenario->Outputs()) CheckOutput(o, succeeded);
    std::size_t i = 0;
    for (const fs::path& p : scenario->Inputs())
      EXPECT_TRUE(StateOf(p) == inputs[i++]) << p.filename() << " changed";
    for (const fs::path& p : integrity::TemporaryFiles(scenario->Root()))
      ADD_FAILURE() << "left behind: " << p.lexically_relative(scenario->Root());
    scenario->CheckRest(succeeded);

    if (HasFailure()) {
      ADD_FAILURE() << "exit code " << r.exit_code << "\n" << r.err << r.out;
      break;
    }
    if (!struck) break;
  }
}

std::string CaseName(const ::testing::TestParamInfo<Anomaly::ParamType>& info) {
  return std::get<0>(info.param) + "_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Commands, Anomaly,
                         ::testing::Combine(::testing::Values("BackupToDirectory", "BackupToMedia",
                                                              "RozbalOne", "RozbalLong",
                                                              "RozbalMask", "Expand"),
                                            ::testing::Values("write", "open", "read")),
                         CaseName);

}  // namespace
