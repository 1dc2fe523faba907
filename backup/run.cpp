/*
 * Gathers a run's packed names for lookup, checks size and number limits, and ends a failed run.
 * Names become fixed upper-case keys, sorted only when a lookup finds them out of order. FailWrite
 * releases the semaphore before leaving ARCHIV, because BUSY.!!! is deleted by relative name.
 */
#include "backup/run.h"

#include <algorithm>

#include "common/archive_format.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "screen/status.h"
#include "screen/texthelp.h"

PackedNames::Key PackedNames::KeyOf(const Text& name) {
  Key key{};
  const Text upper = UpperText(name);
  std::copy_n(upper.data(), std::min(upper.size(), key.size()), key.begin());
  return key;
}

void PackedNames::Add(const Text& name) {
  const Key key = KeyOf(name);
  // A repeated name also clears the flag, which costs only a sort.
  if (sorted_ && !names_.empty() && !(names_.back() < key)) sorted_ = false;
  names_.push_back(key);
}

bool PackedNames::Contains(const Text& name) {
  if (!sorted_) {
    std::sort(names_.begin(), names_.end());
    sorted_ = true;
  }
  return std::binary_search(names_.begin(), names_.end(), KeyOf(name));
}

bool EntryFits(int64_t archive_size, int32_t member_size) {
  return archive_size + static_cast<int64_t>(archive::kRecordSize) + member_size <=
         archive::kMaxSize;
}

void ReleaseSemaphore(BackupRun& run) {
  // The handle marks ownership: without it, another computer's BUSY.!!! stays, and a second call
  // does nothing.
  if (run.semaphore == dos::kNoHandle) return;
  dos::Close(run.semaphore);
  dos::Delete("BUSY.!!!");
  run.semaphore = dos::kNoHandle;
}

bool NumberFitsName(const Text& number) {
  return dos::IsFileName(archive::FileName(number).view());
}

void FailWrite(BackupRun& run, uint16_t code, const Text& message, int exit_code) {
  // Progress dots may have left the cursor mid-line.
  if (con::WhereX() > 1)
    con::WriteLine();
  else
    con::ClearToEol();
  if (code != dos::kOk) con::WriteLine("chyba " + NumText(code, 1));
  ShowStatusMessage(message);
  ReleaseSemaphore(run);
  dos::ChangeDir("..");
  platform::Halt(exit_code);
}
