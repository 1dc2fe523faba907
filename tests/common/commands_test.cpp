// ROZBAL and EXPAND run through TAVRO.EXE and OBNOV.EXE in a temporary data directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "compress/lzss_core.h"
#include "platform/dos.h"
#include "tests/support/data_drive.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DosStamp;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::WriteFile;

struct Program {
  const char* name;
  const char* exe;
  bool backup;
};
const Program kPrograms[] = {{"TAVRO.EXE", TAVRO_EXE, true}, {"OBNOV.EXE", OBNOV_EXE, false}};

std::string Packed(const std::string& plain) {
  const auto p = lzss::PackBytes(std::vector<uint8_t>(plain.begin(), plain.end()));
  return std::string(p.begin(), p.end());
}

// One container entry: the 43-byte record, then the bytes. `size` overrides the size field.
std::string Entry(const std::string& name, const std::string& data, uint8_t attributes,
                  uint32_t stamp, int64_t size = -1) {
  std::string r(43, '\x55');  // search state and the bytes after the name: leftovers
  r[21] = static_cast<char>(attributes);
  const uint32_t s = size < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(size);
  for (int i = 0; i < 4; ++i) {
    r[22 + i] = static_cast<char>(stamp >> (8 * i));
    r[26 + i] = static_cast<char>(s >> (8 * i));
  }
  r[30] = static_cast<char>(name.size());
  for (std::size_t i = 0; i < name.size() && i < 12; ++i) r[31 + i] = name[i];
  return r + data;
}

class CommandsTest : public ::testing::Test {
 protected:
  // An empty data directory for the next case.
  void Reset() {
    fs::remove_all(c_);
    fs::create_directories(c_);
  }

  // `drive_options` are added to drive C's entry (",size=...").
  RunResult Run(const Program& program, const std::vector<std::string>& args,
                const std::string& keys = "<Enter>", const std::string& drive_options = "") {
    return drive_.Run(program.exe, args, keys, drive_options, 30);
  }
  void Put(const std::string& rel, const std::string& bytes) { drive_.Put(rel, bytes); }
  // Runs `fn` with the platform's own DOS services on drive C, as another program would.
  void OnDrive(const std::function<void()>& fn) {
    auto on_drive = drive_.InProcess();
    fn();
  }
  void SetDos(const std::string& name, uint8_t attributes, uint32_t stamp) {
    OnDrive([&] {
      dos::Handle h;
      ASSERT_EQ(dos::Open(name, dos::kOpenRead, h), 0) << name;
      ASSERT_EQ(dos::SetFileTime(h, stamp), 0);
      ASSERT_EQ(dos::Close(h), 0);
      ASSERT_EQ(dos::SetAttributes(name, attributes), 0) << name;
    });
  }
  struct DosInfo {
    uint8_t attributes = 0xFF;
    uint32_t stamp = 0;
  };
  DosInfo Info(const std::string& name) {
    DosInfo info;
    OnDrive([&] {
      EXPECT_EQ(dos::GetAttributes(name, info.attributes), 0) << name;
      dos::Handle h;
      ASSERT_EQ(dos::Open(name, dos::kOpenRead, h), 0) << name;
      EXPECT_EQ(dos::GetFileTime(h, info.stamp), 0);
      EXPECT_EQ(dos::Close(h), 0);
    });
    return info;
  }
  std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  static bool StatusShows(const RunResult& r, const std::string& text) {
    for (const auto& s : r.screens)
      if (s.RowContains(25, "F10! " + text)) return true;
    return false;
  }

  testing_support::DataDrive drive_;
  fs::path c_ = drive_.data();
};

// ------------------------------------------------------------------------------ ROZBAL

TEST_F(CommandsTest, RozbalSingleNameCarriesTimeStampAndInTheBackupToolAttributes) {
  const std::string plain = "radek 1\r\nradek 2\r\nradek 1\r\nradek 2\r\n" + std::string(300, '=');
  const uint32_t stamp = DosStamp(1998, 3, 5, 9, 41, 20);
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    Reset();
    Put("X.TT_", Packed(plain));
    SetDos("X.TT_", dos::kHidden | dos::kArchive, stamp);
    auto r = Run(p, {"ROZBAL", "X.TT_", "X.TTT"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(c_ / "X.TTT"), plain);
    const DosInfo out = Info("X.TTT");
    EXPECT_EQ(out.stamp, stamp);
    // The restore tool leaves the output with the attributes it was created with.
    EXPECT_EQ(out.attributes, p.backup ? dos::kHidden | dos::kArchive : dos::kArchive);
    EXPECT_TRUE(fs::exists(c_ / "X.TT_"));
  }
}

TEST_F(CommandsTest, RozbalMaskExpandsEveryFoundFileByTheTable) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    Reset();
    Put("A.TT_", Packed("first file, first file"));
    Put("B.RD_", Packed(std::string(5000, 'b')));
    Put("C.TXT", "not packed, not found by the mask");
    auto r = Run(p, {"ROZBAL", "*.??_"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(c_ / "A.TTT"), "first file, first file");
    EXPECT_EQ(ReadFile(c_ / "B.RDB"), std::string(5000, 'b'));
    EXPECT_EQ(Names(c_), (std::set<std::string>{"A.TT_", "A.TTT", "B.RD_", "B.RDB", "C.TXT"}));
  }
}

TEST_F(CommandsTest, RozbalMaskStopsAtAnExtensionNotInTheToolsTable) {
  // .DA_ is in the restore tool's table only.
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    Reset();
    Put("D.DA_", Packed("dat file"));
    auto r = Run(p, {"ROZBAL", "D.?A_"});
    if (p.backup) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_NE(r.out.find("S priponou (.DA_) si nevim rady"), std::string::npos) << r.out;
      EXPECT_TRUE(StatusShows(r, "S priponou (.DA_) si nevim rady"));
      EXPECT_FALSE(fs::exists(c_ / "D.DAT"));
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(ReadFile(c_ / "D.DAT"), "dat file");
    }
  }
  // A directory found by the mask is no packed file either.
  Reset();
  fs::create_directories(c_ / "SUB");
  auto r = Run(kPrograms[1], {"ROZBAL", "S*"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(StatusShows(r, "S priponou () si nevim rady"));
}

TEST_F(CommandsTest, RozbalMaskThatFindsNothingDoesNothing) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    Put("KEEP.TXT", "x");
    auto r = Run(p, {"ROZBAL", "*.TT_"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Names(c_), (std::set<std::string>{"KEEP.TXT"}));
  }
}

TEST_F(CommandsTest, RozbalMaskWithADirectoryPartWorksInThatDirectory) {
  Put("SUB/A.TT_", Packed("in the subdirectory"));
  Put("A.TT_", Packed("a namesake in the data directory"));
  auto r = Run(kPrograms[0], {"ROZBAL", "SUB\\*.TT_"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(c_ / "SUB" / "A.TTT"), "in the subdirectory");
  EXPECT_FALSE(fs::exists(c_ / "A.TTT"));
}

TEST_F(CommandsTest, RozbalErrors) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    Reset();
    Put("OUT.TTT", "existing output");
    Put("X.TT_", Packed("abc"));

    // No output name, or no argument at all: the status message and 1.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ROZBAL", "X.TT_"}, std::vector<std::string>{"ROZBAL"}}) {
      auto r = Run(p, args);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_TRUE(StatusShows(r, "potrebuji jmeno vstupniho a vystupniho souboru"));
    }

    // A missing packed file: 2, and the existing output keeps its contents.
    auto r = Run(p, {"ROZBAL", "NONE.TT_", "OUT.TTT"}, "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.Last().Contains("Vstupni soubor nenalezen"));
    EXPECT_EQ(ReadFile(c_ / "OUT.TTT"), "existing output");

    // An output that cannot be created (a directory of that name): 2.
    fs::create_directories(c_ / "DIR.TTT");
    r = Run(p, {"ROZBAL", "X.TT_", "DIR.TTT"}, "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.Last().Contains("Vystupni soubor nelze otevrit"));

    // The packed file named as its own output stays as it is.
    r = Run(p, {"ROZBAL", "X.TT_", "x.tt_"}, "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.Last().Contains("Vystupni soubor nelze otevrit"));
    EXPECT_EQ(ReadFile(c_ / "X.TT_"), Packed("abc"));

    // A read-only output is overwritten.
    SetDos("OUT.TTT", dos::kReadOnly, DosStamp(2000, 1, 1, 0, 0, 0));
    r = Run(p, {"ROZBAL", "X.TT_", "OUT.TTT"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(c_ / "OUT.TTT"), "abc");
  }
}

// ------------------------------------------------------------------------------ EXPAND

TEST_F(CommandsTest, ExpandRecreatesEveryEntryWithItsAttributesAndTimeStamp) {
  const std::string big(70000, 'q');  // more than one block of the work buffer
  const uint32_t t1 = DosStamp(1997, 12, 24, 18, 0, 0), t2 = DosStamp(2003, 6, 1, 7, 8, 10);
  const std::string container = Entry("ONE.TXT", "first", dos::kReadOnly | dos::kArchive, t1) +
                                Entry("BIG.DAT", big, dos::kHidden, t2) +
                                Entry("EMPTY.000", "", dos::kArchive, t1);
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    Reset();
    Put("BOX.CNT", container);
    auto r = Run(p, {"EXPAND", "BOX.CNT"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(c_ / "ONE.TXT"), "first");
    EXPECT_EQ(ReadFile(c_ / "BIG.DAT"), big);
    EXPECT_EQ(ReadFile(c_ / "EMPTY.000"), "");
    EXPECT_EQ(Info("ONE.TXT").attributes, dos::kReadOnly | dos::kArchive);
    EXPECT_EQ(Info("ONE.TXT").stamp, t1);
    EXPECT_EQ(Info("BIG.DAT").attributes, dos::kHidden);
    EXPECT_EQ(Info("BIG.DAT").stamp, t2);
    EXPECT_EQ(Info("EMPTY.000").stamp, t1);
  }
}

TEST_F(CommandsTest, ExpandWithoutANameOrOnAnEmptyContainer) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    Reset();
    auto r = Run(p, {"EXPAND"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(StatusShows(r, "interni chyba - chybi jmeno vstupniho souboru"));

    Put("EMPTY.CNT", "");
    r = Run(p, {"EXPAND", "EMPTY.CNT"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Names(c_), (std::set<std::string>{"EMPTY.CNT"}));

    // A missing container is a failed checked open: its DOS error.
    r = Run(p, {"EXPAND", "NONE.CNT"}, "");
    EXPECT_EQ(r.exit_code, 2);
  }
}

TEST_F(CommandsTest, ExpandCreatesOnlyBareNamesAndSkipsTheBytesOfOthers) {
  const uint32_t t = DosStamp(2001, 2, 3, 4, 5, 6);
  std::string container;
  for (const char* bad : {"..\\EVIL.TXT", "C:EVIL.TXT", "SUB\\EVIL.TXT", "SUB/EVIL.TXT",
                          "\\EVIL.TXT", "EVIL*.TXT", "..", "A.B.C", "TOOLONGNAME.X"})
    container += Entry(bad, "evil bytes", dos::kArchive, t);
  // A length byte over 12 and control bytes in the name.
  std::string long_field = Entry("EVILNAME.TXT", "evil", dos::kArchive, t);
  long_field[30] = 13;
  container += long_field;
  container += Entry(std::string("EV\x01L.TXT"), "evil", dos::kArchive, t);
  container += Entry(std::string("EV\0L.TXT", 8), "evil", dos::kArchive, t);
  // A code-page letter (Kamenicky 0x80 is C with caron): a DOS name, but not one a host name
  // here can hold; creating it would end the run before the entries after it.
  container += Entry(std::string("\x80"
                                 "A.TXT"),
                     "evil", dos::kArchive, t);
  container += Entry("", "evil", dos::kArchive, t);
  // The container itself, which creating would truncate while it is read.
  container += Entry("box.cnt", "evil", dos::kArchive, t);
  container += Entry("GOOD.TXT", "good bytes", dos::kArchive, t);
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    Reset();
    Put("SUB/KEEP", "");
    Put("BOX.CNT", container);
    auto r = Run(p, {"EXPAND", "BOX.CNT"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Names(c_), (std::set<std::string>{"BOX.CNT", "SUB", "GOOD.TXT"}));
    EXPECT_EQ(Names(c_ / "SUB"), (std::set<std::string>{"KEEP"}));
    EXPECT_EQ(Names(drive_.Outside("")), (std::set<std::string>{"c"}));
    EXPECT_EQ(ReadFile(c_ / "GOOD.TXT"), "good bytes");
    EXPECT_EQ(ReadFile(c_ / "BOX.CNT"), container);
    EXPECT_NE(r.out.find("preskocen"), std::string::npos) << r.out;
  }
}

TEST_F(CommandsTest, ExpandStopsOnAContainerThatEndsEarly) {
  const uint32_t t = DosStamp(2001, 2, 3, 4, 5, 6);
  const std::string whole = Entry("FIRST.TXT", "complete", dos::kArchive, t);
  struct Case {
    const char* what;
    std::string container;
  };
  const Case cases[] = {
      {"inside the data", whole + Entry("CUT.TXT", "only part", dos::kArchive, t, 1000000)},
      {"inside a record", whole + Entry("CUT.TXT", "", dos::kArchive, t).substr(0, 20)},
  };
  for (const Program& p : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ", " + c.what);
      Reset();
      Put("BOX.CNT", c.container);
      auto r = Run(p, {"EXPAND", "BOX.CNT"});
      EXPECT_EQ(r.exit_code, 58) << r.err;
      EXPECT_TRUE(StatusShows(r, "Soubor BOX.CNT je neuplny - konci uprostred polozky"));
      EXPECT_EQ(ReadFile(c_ / "FIRST.TXT"), "complete");
      // The cut-off file is not left behind.
      EXPECT_EQ(Names(c_), (std::set<std::string>{"BOX.CNT", "FIRST.TXT"}));
    }
  }
}

// ------------------------------------------------------------------------ safe outputs

// Bytes the packer cannot shrink much, so that packed and plain sizes stay close.
std::string Noise(std::size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// An output is put in place only when it is whole: a disk that fills up, or a container that
// ends inside an entry, leaves the file of that name as it was and no temporary file.
TEST_F(CommandsTest, AnOutputThatCannotBeWholeLeavesTheOldFileAlone) {
  const uint32_t t = DosStamp(2001, 2, 3, 4, 5, 6);
  const std::string plain = Noise(6960);
  struct Case {
    const char* what;
    std::string packed, container;  // the input: X.TT_ or BOX.CNT
    bool full_disk;
    int exit_code;
    std::size_t room = 4096;  // on the full disk, beyond what the files there take
  } cases[] = {
      {"ROZBAL onto a full disk", Packed(plain), "", true, 101},
      // The disk fills up while the decoder runs ahead of the writes, which go on a thread of
      // their own where there are processors for it.
      {"ROZBAL of a long file onto a full disk", Packed(Noise(3000000)), "", true, 101, 2000000},
      {"EXPAND onto a full disk", "", Entry("OUT.TTT", plain, dos::kArchive, t), true, 101},
      {"EXPAND of a container that ends inside the entry", "",
       Entry("OUT.TTT", "cut", dos::kArchive, t, 1000000), false, 58},
  };
  for (const Program& p : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ", " + c.what);
      Reset();
      Put("OUT.TTT", "the old contents");
      const bool rozbal = !c.packed.empty();
      Put(rozbal ? "X.TT_" : "BOX.CNT", rozbal ? c.packed : c.container);
      std::size_t used = 0;
      for (const auto& e : fs::directory_iterator(c_)) used += (e.file_size() + 511) / 512 * 512;
      const std::string size = c.full_disk ? ",size=" + std::to_string(used + c.room) : "";
      auto r = rozbal ? Run(p, {"ROZBAL", "X.TT_", "OUT.TTT"}, "", size)
                      : Run(p, {"EXPAND", "BOX.CNT"}, "<Enter>", size);
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
      EXPECT_EQ(ReadFile(c_ / "OUT.TTT"), "the old contents");
      EXPECT_EQ(Names(c_), (std::set<std::string>{"OUT.TTT", rozbal ? "X.TT_" : "BOX.CNT"}));
    }
  }
}

// Whether the output is the input is a question of files, not names: through a hard link, a
// symbolic link or a directory link, the input is refused as the output (ROZBAL) or skipped
// as an entry (EXPAND), and stays whole.
TEST_F(CommandsTest, TheInputIsNeverItsOwnOutputUnderAnotherName) {
  const uint32_t t = DosStamp(2001, 2, 3, 4, 5, 6);
  const std::string packed = Packed("the data");
  const std::string container = Entry("BOX.CNT", "inner", dos::kArchive, t) +
                                Entry("COPY.CNT", "inner", dos::kArchive, t) +
                                Entry("FINE.TXT", "fine", dos::kArchive, t);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {"ROZBAL to a hard link of the input",
       [&](const fs::path& c) {
         WriteFile(c / "DATA.00_", packed);
         fs::create_hard_link(c / "DATA.00_", c / "DATA.000");
       },
       {"ROZBAL", "DATA.00_", "DATA.000"},
       2},
      {"ROZBAL mask, the output a symbolic link to the input",
       [&](const fs::path& c) {
         WriteFile(c / "DATA.00_", packed);
         fs::create_symlink("DATA.00_", c / "DATA.000");
       },
       {"ROZBAL", "*.??_"},
       2},
      {"EXPAND through a directory link, an entry named like the container",
       [&](const fs::path& c) {
         WriteFile(c / "BOX.CNT", container);
         fs::create_symlink(".", c / "LNK");
         fs::create_hard_link(c / "BOX.CNT", c / "COPY.CNT");
       },
       {"EXPAND", "LNK/BOX.CNT"},
       0},
  };
  for (const Program& p : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ", " + c.what);
      Reset();
      c.make(c_);
      auto r = Run(p, c.args, "");
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
      if (c.args[0] == "ROZBAL") {
        EXPECT_TRUE(r.Last().Contains("Vystupni soubor nelze otevrit"));
        EXPECT_EQ(ReadFile(c_ / "DATA.00_"), packed);
      } else {
        EXPECT_EQ(ReadFile(c_ / "BOX.CNT"), container);
        EXPECT_EQ(ReadFile(c_ / "FINE.TXT"), "fine");
        EXPECT_NE(r.out.find("Soubor \"COPY.CNT\" preskocen"), std::string::npos) << r.out;
      }
    }
  }
}

// A name that is a link gets a file of its own: what the link led to (in the data directory
// or out of it) keeps its contents.
TEST_F(CommandsTest, OutputsNeverWriteThroughALink) {
  const uint32_t t = DosStamp(2001, 2, 3, 4, 5, 6);
  const fs::path outside = drive_.Outside("outside.txt");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> link;
    const fs::path kept;
  } cases[] = {
      {"symbolic link in the data directory",
       [](const fs::path& c) {
         WriteFile(c / "OTHER.TTT", "old");
         fs::create_symlink("OTHER.TTT", c / "OUT.TTT");
       },
       c_ / "OTHER.TTT"},
      {"hard link to a file elsewhere",
       [&](const fs::path& c) { fs::create_hard_link(outside, c / "OUT.TTT"); }, outside},
  };
  for (const Program& p : kPrograms) {
    for (const Case& c : cases) {
      for (bool rozbal : {true, false}) {
        SCOPED_TRACE(std::string(p.name) + ", " + c.what + (rozbal ? ", ROZBAL" : ", EXPAND"));
        Reset();
        WriteFile(outside, "old");
        c.link(c_);
        Put("X.TT_", Packed("new"));
        Put("BOX.CNT", Entry("OUT.TTT", "new", dos::kArchive, t));
        auto r =
            rozbal ? Run(p, {"ROZBAL", "X.TT_", "OUT.TTT"}, "") : Run(p, {"EXPAND", "BOX.CNT"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(ReadFile(c.kept), "old");
        EXPECT_EQ(ReadFile(c_ / "OUT.TTT"), "new");
        EXPECT_FALSE(fs::is_symlink(c_ / "OUT.TTT"));
      }
    }
  }
}

}  // namespace
