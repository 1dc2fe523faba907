// The list files: records, building, reading the rows of a drawing, and the list held in
// memory when the file is of no use.
#include "dialogs/list_files.h"

#include <algorithm>

#include "dialogs/temp_dir.h"
#include "screen/files.h"

// Keeps a list of names as fixed-size records in a file, or in memory when the file cannot be
// written. The order is Begin, Add for each name, Finish, then Read as often as needed and Discard
// at the end. Names are collected in memory even while the file is written, so a late failure
// loses none; Finish then keeps one of the two. Both forms cut a name at kListNameMax, so Read
// gives the same text from either.
ListRecord EncodeListRecord(const Text& name) {
  ListRecord r{};
  std::size_t n = std::min(name.size(), kListNameMax);
  r[0] = static_cast<uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) r[1 + i] = name[i];
  return r;
}

Text DecodeListRecord(const ListRecord& record) {
  // Keeps a length byte that is too large from reading past the record.
  std::size_t n = std::min<std::size_t>(record[0], kListNameMax);
  return Text(std::string_view(reinterpret_cast<const char*>(record.data() + 1), n));
}

// Built afresh at each call, so TempDir must stay the same from Begin to Discard.
Text ListFile::Path() const {
  return TempDir + std::string_view(name_);
}

void ListFile::Begin(bool to_file) {
  names_.clear();
  built_ = false;
  in_memory_ = false;
  // Starting as failed makes a list without a file take the in-memory path.
  failed_ = true;
  handle_ = dos::kNoHandle;
  if (to_file) failed_ = dos::Create(Path().view(), handle_) != dos::kOk;
}

void ListFile::Add(const Text& name) {
  names_.emplace_back(name.view().substr(0, kListNameMax));
  // After one failure nothing more is written, but the handle stays open for Finish to close.
  if (failed_) return;
  ListRecord r = EncodeListRecord(name);
  if (dos::WriteAll(handle_, r.data(), kListRecordSize) != dos::kOk) failed_ = true;
}

int32_t ListFile::Finish() {
  if (handle_ != dos::kNoHandle) {
    // A failed close also counts, and the names in memory take over.
    if (dos::Close(handle_) != dos::kOk) failed_ = true;
    // A file this list made but could not fill is of no use to anyone.
    if (failed_) dos::Delete(Path().view());
    handle_ = dos::kNoHandle;
  }
  built_ = true;
  in_memory_ = failed_;
  auto count = static_cast<int32_t>(names_.size());
  if (!in_memory_) {
    names_.clear();
    names_.shrink_to_fit();
  }
  return count;
}

bool ListFile::Missing() const {
  if (!built_) return true;
  return !in_memory_ && !FileExists(Path());
}

bool ListFile::Read(int32_t first, int32_t count, std::vector<std::optional<Text>>& entries) const {
  entries.assign(static_cast<std::size_t>(std::max(count, 0)), std::nullopt);
  if (count <= 0) return true;
  // Positions below 1 hold nothing; what is read starts at the first that can.
  int32_t skip = first < 1 ? std::min(count, 1 - first) : 0;
  // With first = -1 and count = 5, skip is 2: entries 0 and 1 stay empty, and records 1 to 3 go to
  // entries 2 to 4.
  int32_t from = first + skip;
  int32_t wanted = count - skip;
  if (wanted <= 0) return true;
  if (in_memory_) {
    for (int32_t i = 0; i < wanted; ++i) {
      auto k = static_cast<std::size_t>(from - 1 + i);
      if (k >= names_.size()) break;
      entries[static_cast<std::size_t>(skip + i)] = Text(names_[k]);
    }
    return true;
  }
  dos::Handle h = dos::kNoHandle;
  if (dos::Open(Path().view(), dos::kOpenRead, h) != dos::kOk) return false;
  uint32_t position = 0;
  // The 64-bit product keeps a large position from overflowing.
  bool ok =
      dos::Seek(h, int64_t{from - 1} * kListRecordSize, dos::kFromStart, position) == dos::kOk;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(wanted) * kListRecordSize);
  uint32_t done = 0;
  // Fewer bytes than asked is no error; the rows past the end stay empty.
  if (ok) ok = dos::Read(h, bytes.data(), static_cast<uint32_t>(bytes.size()), done) == dos::kOk;
  dos::Close(h);
  if (!ok) return false;
  // A part record at the end is no entry.
  uint32_t records = done / kListRecordSize;
  for (uint32_t i = 0; i < records; ++i) {
    ListRecord r;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * kListRecordSize), kListRecordSize,
                r.begin());
    entries[static_cast<std::size_t>(skip) + i] = DecodeListRecord(r);
  }
  return true;
}

// Missing returns true from here until the list is built again.
void ListFile::Discard() {
  DeleteFile(Path());
  names_.clear();
  names_.shrink_to_fit();
  built_ = false;
  in_memory_ = false;
}

ListFile& FileListFile() {
  // Made at the first call and shared by all callers.
  static ListFile file("~file.tmp");
  return file;
}

ListFile& DirListFile() {
  static ListFile file("~adres.tmp");
  return file;
}

void DeleteListFiles() {
  FileListFile().Discard();
  DirListFile().Discard();
}
