// Fixtures for the backup run's end-to-end tests: a drive C with a data directory, DOS time
// stamps on host files, and a reader of the archive layout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/data_drive.h"
#include "tests/support/tool_run.h"

namespace zaloha_test {

namespace fs = std::filesystem;

using testing_support::DosStamp;
// Gives a host file the modification time of a DOS stamp (the tools run with TZ=UTC).
void SetStamp(const fs::path& path, uint32_t stamp);
// The DOS stamp of a host file's modification time.
uint32_t StampOf(const fs::path& path);
// DOS attributes of a host file as the platform keeps them.
void SetDosAttributes(const fs::path& path, uint8_t attributes);

struct Entry {
  std::vector<uint8_t> record;  // 43 bytes
  std::string bytes;
  uint8_t attributes() const { return record[21]; }
  uint32_t stamp() const;
  int32_t size() const;
  std::string name() const;
};

struct Archive {
  bool ok = false;         // the layout parsed to the last byte
  std::string descriptor;  // the descriptor text
  std::string block;       // the 256-byte descriptor block
  std::vector<Entry> entries;
};
// Reads the layout; ok is false when it does not end exactly after the last entry.
Archive ParseArchive(const std::string& bytes);

// What is wrong with a checksum file `sums` written for `archive` (the whole archive, as in
// ARCHIV) whose members expand to `plain` (by packed name): "" when it parses, names the
// archive's descriptor, size and hash, and gives every member in the archive's order with
// the size and hash of its plain bytes.
std::string SumsProblem(const std::string& sums, const std::string& archive,
                        const std::map<std::string, std::string>& plain);

// `size` bytes drawn from the 40 byte values from 'a' on, in a random order from `seed`: data
// that packs somewhat, each seed another backup's.
std::string LetterNoise(std::size_t size, unsigned seed);

// Packed form of a text of at most 8 distinct bytes, none a space: one group of literals.
std::string LiteralPack(const std::string& text);

// The data drive with the data directory C:\DATA and the target C:\ZALOHY.
struct Drive {
  testing_support::DataDrive disk{"DATA"};
  fs::path root = disk.root();
  fs::path data = disk.data();
  fs::path target = root / "ZALOHY";
  fs::path archiv = data / "ARCHIV";
  Drive();
  void Put(const std::string& name, const std::string& bytes, uint32_t stamp);
  // DOS_DRIVES value: C is the root, plus `more` (";A=..." and so on).
  std::string Drives(const std::string& more = "") const { return disk.Drives(more); }
};

// The arguments of a backup number 7 of the data tables to C:\ZALOHY.
inline const std::vector<std::string> kToDirectory = {"1.02", "7", "D",         "N",
                                                      "N",    "C", "\\ZALOHY\\"};

// Runs TAVRO.EXE ZALOHA with the arguments in the data directory of `drive`.
testing_support::RunResult Zaloha(const Drive& drive, const std::vector<std::string>& args,
                                  const std::string& keys = "", const std::string& more_drives = "",
                                  std::map<std::string, std::string> env = {});

// Names of the plain files in a host directory, sorted.
std::vector<std::string> FileNames(const fs::path& directory);

}  // namespace zaloha_test
