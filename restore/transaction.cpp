// The restore's files as one transaction; see transaction.h and docs/restore-transaction.md.
#include "restore/transaction.h"

#include <algorithm>
#include <deque>
#include <string>

#include "common/exit_codes.h"
#include "common/lzss_open.h"
#include "common/work_buffer.h"
#include "compress/lzss_core.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "restore/run_state.h"
#include "screen/texthelp.h"

namespace {

using restore_journal::IsStagedName;
using restore_journal::kJournalName;

constexpr uint8_t kPlainAttributes = dos::kArchive;  // what a new file reads as

// Removes every staged file `mask` finds; the first failure's code.
uint16_t RemoveFound(std::string_view mask) {
  uint16_t first = dos::kOk;
  dos::SearchRec rec{};
  for (uint16_t code = dos::FindFirst(mask, dos::kAnyEntry, rec); code == dos::kOk;
       code = dos::FindNext(rec)) {
    if ((rec.attributes() & (dos::kDirectory | dos::kVolumeLabel)) != 0) continue;
    const Text name(rec.name());
    if (!IsStagedName(name.view())) continue;
    const uint16_t rc = RemoveFileOfRestore(name);
    if (first == dos::kOk) first = rc;
  }
  return first;
}

}  // namespace

uint16_t RemoveFileOfRestore(const Text& name) {
  uint16_t rc = dos::Delete(name.view());
  // Read-only, hidden or system must not stop it.
  if (rc == dos::kAccessDenied && dos::SetAttributes(name.view(), 0) == dos::kOk)
    rc = dos::Delete(name.view());
  return rc;
}

RestoreTransaction::RestoreTransaction() {
  const uint16_t rc = dos::CreateHeld(kJournalName, journal_);
  if (rc == dos::kSharingViolation)
    EndRestore("Soubor " + Text(kJournalName) + " pouziva jiny program, data nebyla obnovena",
               exits::kTargetRefused);
  if (rc != dos::kOk) {
    // Nothing of the restore exists yet but perhaps an empty journal.
    dos::Delete(kJournalName);
    EndRestore(
        "Chyba " + NumText(rc, 1) + " u souboru " + Text(kJournalName) + ", data nebyla obnovena",
        exits::kStagingFailed);
  }
  platform::SetInterruptNote(
      "The installed data are unchanged; the next start of either tool here removes the "
      "restore's own files.",
      platform::NoteShown::kAlways);
}

void RestoreTransaction::Abandon() {
  const bool clean = RemoveFound(restore_journal::kStagedMask) == dos::kOk;
  // A journal that stays, unheld once the run has ended, has the next start try again.
  if (clean) dos::Delete(kJournalName);
  dos::Close(journal_);
  journal_ = dos::kNoHandle;
}

void RestoreTransaction::Fail(const Text& message, int exit_code) {
  Abandon();
  EndRestore(message, exit_code);
}

void RestoreTransaction::FailStep(uint16_t code, const Text& what) {
  Abandon();
  platform::RunError(code, what.view());
}

void RestoreTransaction::FailFile(uint16_t code, const Text& name) {
  Fail("Chyba " + NumText(code, 1) + " u souboru " + name + ", data nebyla obnovena",
       exits::kStagingFailed);
}

restore_journal::ShortName RestoreTransaction::Create(dos::Handle& handle, const Text& member) {
  if (next_ >= restore_journal::kMaxStaged) FailFile(dos::kTooManyOpenFiles, member);
  const restore_journal::ShortName staged = restore_journal::StagedName(next_++);
  const uint16_t rc = dos::Create(staged, handle);
  if (rc != dos::kOk) FailFile(rc, member);
  return staged;
}

namespace {

// A packed stream held in memory as the expander's source.
struct Held {
  const std::vector<uint8_t>* bytes;
  std::size_t at = 0;
};

uint32_t ReadHeld(void* context, uint8_t* buffer, uint32_t count) {
  auto& held = *static_cast<Held*>(context);
  const std::size_t n = std::min<std::size_t>(count, held.bytes->size() - held.at);
  std::copy_n(held.bytes->data() + held.at, n, buffer);
  held.at += n;
  return static_cast<uint32_t>(n);
}

// The read-back reads in blocks of this size: few calls for a large file.
constexpr uint32_t kReadBackBlock = 1 << 20;

// Packed streams up to this size are read whole and expanded over themselves, in the file
// that holds them; longer ones into a file of their own.
constexpr uint32_t kInPlace = 1 << 20;

// Counts what the sink passes on.
struct Counted {
  lzss_files::File* file;
  uint64_t bytes = 0;
};

void WriteCounted(void* context, const uint8_t* buffer, uint32_t count) {
  auto& counted = *static_cast<Counted*>(context);
  counted.bytes += count;
  lzss_files::WriteHandle(counted.file, buffer, count);
}

}  // namespace

restore_journal::ShortName RestoreTransaction::Expand(const restore_journal::ShortName& staged,
                                                      uint32_t size, const Text& member,
                                                      uint32_t stamp,
                                                      std::optional<uint8_t> attributes) {
  lzss_files::File in, out;
  uint16_t rc = dos::Open(staged, dos::kOpenReadWrite, in.handle);
  if (rc != dos::kOk) FailFile(rc, member);
  restore_journal::ShortName result = staged;
  bool cut = false;
  if (size <= kInPlace) {
    // One file from first to last: the packed bytes read, the plain ones written over them.
    packed_.resize(size);
    uint32_t got = 0;
    rc = dos::Read(in.handle, packed_.data(), size, got);
    if (rc == dos::kOk && got != size) rc = dos::kReadPastEnd;
    uint32_t position = 0;
    if (rc == dos::kOk) rc = dos::Seek(in.handle, 0, dos::kFromStart, position);
    if (rc == dos::kOk) {
      Held held{&packed_};
      out.handle = in.handle;
      Counted counted{&out};
      lzss::Expand({ReadHeld, &held}, {WriteCounted, &counted}, &cut);
      rc = out.error;
      // Plain bytes fewer than the packed ones: a write of no bytes ends the file there.
      uint32_t none = 0;
      if (rc == dos::kOk && counted.bytes < size) rc = dos::Write(in.handle, nullptr, 0, none);
    }
    if (packed_.capacity() > kWorkBufferSize) std::vector<uint8_t>().swap(packed_);
  } else {
    dos::Close(in.handle);
    rc = dos::Open(staged, dos::kOpenRead, in.handle);
    if (rc != dos::kOk) FailFile(rc, member);
    result = Create(out.handle, member);
    lzss::Expand({lzss_files::ReadHandle, &in}, {lzss_files::WriteHandle, &out}, &cut,
                 lzss::ExpandIo::kAuto);
    rc = in.error != dos::kOk ? in.error : out.error;
  }
  // The one time stamp the file gets; nothing written after it moves it.
  const dos::Handle written = out.handle != dos::kNoHandle ? out.handle : in.handle;
  if (rc == dos::kOk) dos::SetFileTime(written, stamp);
  const uint16_t closed = dos::Close(written);
  if (written != in.handle) dos::Close(in.handle);
  if (rc == dos::kOk) rc = closed;
  if (rc != dos::kOk) FailFile(rc, member);
  if (result.view() != staged.view()) Remove(Text(staged.view()));
  // A stream the packer never writes: the member is damaged, and so is the backup.
  if (cut) Fail("Zaloha je neuplna nebo poskozena, data nebyla obnovena", exits::kBackupTruncated);
  if (attributes && *attributes != kPlainAttributes) dos::SetAttributes(result, *attributes);
  return result;
}

void RestoreTransaction::Plan(const restore_journal::ShortName& staged,
                              const restore_journal::ShortName& target,
                              const checksum::Member* expected) {
  renames_.push_back({staged, target});
  expected_.push_back(expected);
}

void RestoreTransaction::ReadBack() {
  // The files whose reading from the disk has begun, a few ahead of the one being read, so
  // that the disk's reads of many small files overlap instead of waiting one after another.
  constexpr std::size_t kAhead = 8;
  struct Begun {
    std::size_t index;
    dos::Handle file;
  };
  std::deque<Begun> begun;
  std::size_t next = 0;
  auto begin_next = [&] {
    for (; next < renames_.size(); ++next) {
      if (expected_[next] == nullptr) continue;
      dos::Handle file = dos::kNoHandle;
      const uint16_t rc = dos::Open(renames_[next].staged, dos::kOpenRead, file);
      if (rc != dos::kOk) FailFile(rc, Text(renames_[next].target.view()));
      // The pages the expansion wrote are on the disk now: dropped, the read is of the disk.
      dos::RereadFromMedium(file);
      begun.push_back({next++, file});
      return;
    }
  };
  for (std::size_t i = 0; i < kAhead; ++i) begin_next();
  std::vector<uint8_t>& buffer = packed_;
  buffer.resize(kReadBackBlock);
  while (!begun.empty()) {
    const Begun now = begun.front();
    begun.pop_front();
    begin_next();
    const Text target(renames_[now.index].target.view());
    checksum::Hasher hash;
    uint16_t rc = dos::kOk;
    // A read fills its block unless the file ends: a short one is the last.
    for (uint32_t got = kReadBackBlock; got == kReadBackBlock && rc == dos::kOk;) {
      rc = dos::Read(now.file, buffer.data(), kReadBackBlock, got);
      if (rc == dos::kOk) hash.Add(buffer.data(), got);
    }
    const uint16_t closed = dos::Close(now.file);
    if (rc == dos::kOk) rc = closed;
    if (rc != dos::kOk) FailFile(rc, target);
    if (!checksum::MemberSound(*expected_[now.index], hash.count(), hash.Value()))
      Fail("Soubor " + target + " se po zapisu na disk lisi od zalohy, data nebyla obnovena",
           exits::kContentsDiffer);
  }
  std::vector<uint8_t>().swap(buffer);
}

void RestoreTransaction::Remove(const Text& name) {
  const uint16_t rc = RemoveFileOfRestore(name);
  if (rc != dos::kOk) FailFile(rc, name);
}

void RestoreTransaction::Commit() {
  // Every staged file reaches the medium before the journal says that they are to take their
  // names: one flush of the file system for all of them.
  dos::FlushBuffers();
  ReadBack();
  const std::string text = restore_journal::JournalText(renames_);
  uint32_t position = 0;
  uint16_t rc = dos::Seek(journal_, 0, dos::kFromStart, position);
  if (rc == dos::kOk) rc = dos::WriteAll(journal_, text.data(), static_cast<uint32_t>(text.size()));
  if (rc == dos::kOk) rc = dos::Flush(journal_);
  if (rc != dos::kOk) FailFile(rc, Text(kJournalName));

  platform::SetInterruptNote(
      "The restore was being put in place; the next start of either tool here finishes it.",
      platform::NoteShown::kAlways);
  con::WriteLine("Zapis obnovenych souboru...");
  for (const restore_journal::Rename& r : renames_) {
    rc = dos::RenameOver(r.staged, r.target);
    if (rc != dos::kOk) {
      // Past the point of no return: the journal stays and the next start goes on from here.
      dos::Close(journal_);
      EndRestore("Soubor " + Text(r.target.view()) + " nelze nahradit (chyba " + NumText(rc, 1) +
                     "), obnova bude dokoncena pri pristim spusteni",
                 exits::kTargetRefused);
    }
  }
  dos::FlushDirectory("");
  renames_.clear();
  renames_.shrink_to_fit();
  expected_.clear();
  expected_.shrink_to_fit();
}

void RestoreTransaction::Finish() {
  dos::Delete(kJournalName);
  dos::Close(journal_);
  journal_ = dos::kNoHandle;
  platform::SetInterruptNote("The data are the backup's now.", platform::NoteShown::kAlways);
}
