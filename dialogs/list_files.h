// The list files of the file dialog: the names of a list in records of 13 bytes, one per
// entry in the order found, without header. A record holds the length of the name (0 to 12)
// and then its 12 characters; bytes after the name have no meaning. Entry k (1-based) starts
// at byte 13 * (k - 1).
//
// The lists of directories and files are written to these files when they are built, and a
// drawing reads only the rows it shows. Both names are fixed, so one file dialog at a time.
//
// TempDir may be a directory that other users share, and a list file may be left behind by a
// run that was killed: a list file is created with dos::Create, which never writes through a
// link (one to a file of the drive is replaced by a file of its own, one that leads out of the
// drive makes the create fail) and truncates a file left there. When a list file cannot be
// created, written or read, that list is held in memory instead, for as long as it would have
// stayed in its file: a dialog with empty lists would be a dead end. Nothing is reported.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "screen/text.h"

inline constexpr uint32_t kListRecordSize = 13;
inline constexpr std::size_t kListNameMax = 12;
using ListRecord = std::array<uint8_t, kListRecordSize>;

// A name as a record: cut to 12 characters, the rest of the record zero.
ListRecord EncodeListRecord(const Text& name);
// The name a record holds; a length above 12 is read as 12.
Text DecodeListRecord(const ListRecord& record);

class ListFile {
 public:
  explicit ListFile(std::string_view name) : name_(name) {}
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;

  // TempDir and the file's name.
  Text Path() const;

  // Building: Begin creates the file (replacing any old one), Add writes one entry, Finish
  // closes it and gives the number of entries. With `to_file` false, or when the file cannot
  // be created or written, the list is held in memory.
  void Begin(bool to_file = true);
  void Add(const Text& name);
  int32_t Finish();

  // True when the list has to be built: never built, thrown away, or its file is gone.
  bool Missing() const;
  bool InMemory() const { return built_ && in_memory_; }

  // The entries `first` to first + count - 1; nullopt for a position that holds none (below 1
  // or past the last record). False when the file cannot be opened or read.
  bool Read(int32_t first, int32_t count, std::vector<std::optional<Text>>& entries) const;

  // Deletes the file and forgets a list held in memory.
  void Discard();

 private:
  std::string name_;
  dos::Handle handle_ = dos::kNoHandle;
  bool failed_ = false;  // while building: the file could not be created or written
  bool built_ = false;
  bool in_memory_ = false;
  std::vector<std::string> names_;  // while building, and afterwards when held in memory
};

// TempDir + "~file.tmp", the names the masks found, and TempDir + "~adres.tmp", the
// directories.
ListFile& FileListFile();
ListFile& DirListFile();
// Both thrown away: the next drawing of each list builds it again.
void DeleteListFiles();
