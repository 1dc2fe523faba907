// The restore's files as one transaction; see transaction.h and docs/restore-transaction.md.
#include "restore/transaction.h"

#include <string>

#include "common/exit_codes.h"
#include "common/lzss_open.h"
#include "compress/lzss_core.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "restore/run_state.h"
#include "screen/texthelp.h"

namespace {

using restore_journal::IsStagedName;
using restore_journal::kJournalName;

constexpr const char* kPackedMask = "*.??_";
constexpr uint8_t kPlainAttributes = dos::kArchive;  // what a new file reads as

// Removes every plain file `mask` finds that `wanted` takes; the first failure's code.
uint16_t RemoveFound(std::string_view mask, bool staged_only) {
  uint16_t first = dos::kOk;
  dos::SearchRec rec{};
  for (uint16_t code = dos::FindFirst(mask, dos::kAnyEntry, rec); code == dos::kOk;
       code = dos::FindNext(rec)) {
    if ((rec.attributes() & (dos::kDirectory | dos::kVolumeLabel)) != 0) continue;
    const Text name(rec.name());
    if (staged_only && !IsStagedName(name.view())) continue;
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
}

void RestoreTransaction::Abandon() {
  const bool clean = RemoveFound(restore_journal::kStagedMask, true) == dos::kOk &&
                     RemoveFound(kPackedMask, false) == dos::kOk;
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

std::string RestoreTransaction::Stage(const Text& packed, uint32_t stamp,
                                      std::optional<uint8_t> attributes) {
  if (next_ >= restore_journal::kMaxStaged) FailFile(dos::kTooManyOpenFiles, packed);
  std::string staged = restore_journal::StagedName(next_++);
  lzss_files::File in, out;
  uint16_t rc = dos::Open(packed.view(), dos::kOpenRead, in.handle);
  if (rc != dos::kOk) FailFile(rc, packed);
  rc = dos::Create(staged, out.handle);
  if (rc != dos::kOk) {
    dos::Close(in.handle);
    FailFile(rc, packed);
  }
  bool cut = false;
  lzss::Expand({lzss_files::ReadHandle, &in}, {lzss_files::WriteHandle, &out}, &cut,
               lzss::ExpandIo::kAuto);
  // The one time stamp the file gets; nothing written after it moves it.
  if (in.error == dos::kOk && out.error == dos::kOk) dos::SetFileTime(out.handle, stamp);
  dos::Close(in.handle);
  const uint16_t closed = dos::Close(out.handle);
  rc = in.error != dos::kOk ? in.error : out.error != dos::kOk ? out.error : closed;
  if (rc != dos::kOk) FailFile(rc, packed);
  // A stream the packer never writes: the member is damaged, and so is the backup.
  if (cut) Fail("Zaloha je neuplna nebo poskozena, data nebyla obnovena", exits::kBackupTruncated);
  if (attributes && *attributes != kPlainAttributes) dos::SetAttributes(staged, *attributes);
  return staged;
}

void RestoreTransaction::Plan(std::string staged, std::string target) {
  renames_.push_back({std::move(staged), std::move(target)});
}

void RestoreTransaction::Remove(const Text& name) {
  const uint16_t rc = RemoveFileOfRestore(name);
  if (rc != dos::kOk) FailFile(rc, name);
}

void RestoreTransaction::Commit() {
  // Every staged file reaches the medium before the journal says that they are to take their
  // names: one flush of the file system for all of them.
  dos::FlushBuffers();
  const std::string text = restore_journal::JournalText(renames_);
  uint32_t position = 0;
  uint16_t rc = dos::Seek(journal_, 0, dos::kFromStart, position);
  if (rc == dos::kOk) rc = dos::WriteAll(journal_, text.data(), static_cast<uint32_t>(text.size()));
  if (rc == dos::kOk) rc = dos::Flush(journal_);
  if (rc != dos::kOk) FailFile(rc, Text(kJournalName));

  con::WriteLine("Zapis obnovenych souboru...");
  for (const restore_journal::Rename& r : renames_) {
    rc = dos::RenameOver(r.staged, r.target);
    if (rc != dos::kOk) {
      // Past the point of no return: the journal stays and the next start goes on from here.
      dos::Close(journal_);
      EndRestore("Soubor " + Text(r.target) + " nelze nahradit (chyba " + NumText(rc, 1) +
                     "), obnova bude dokoncena pri pristim spusteni",
                 exits::kTargetRefused);
    }
  }
  dos::FlushDirectory("");
  renames_.clear();
  renames_.shrink_to_fit();
}

void RestoreTransaction::Finish(bool clean) {
  if (clean) dos::Delete(kJournalName);
  dos::Close(journal_);
  journal_ = dos::kNoHandle;
}
