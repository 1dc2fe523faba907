// The restore run's journal: its text, its check, and what the next start of either tool does
// with one that a run left behind.
#include "common/restore_journal.h"

#include <charconv>

#include "common/exit_codes.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace restore_journal {
namespace {

constexpr std::string_view kHead = "ZURNAL OBNOVY 1";
constexpr std::string_view kEnd = "KONEC ";
constexpr std::string_view kLineEnd = "\r\n";
// The longest journal a run can write: every staged name renamed, each line at most
// 12 + 1 + 12 + 2 bytes. Anything longer is no journal of ours, and is not read.
constexpr uint64_t kMaxJournal = 64 + uint64_t{kMaxStaged} * 27;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// A plain name of the current directory a rename may put a staged file in place of.
bool IsTargetName(std::string_view name) {
  if (!dos::IsFileName(name) || IsStagedName(name) || name == kJournalName) return false;
  for (char c : name)
    if (c >= 'a' && c <= 'z') return false;
  return true;
}

// Removes a file whatever its attributes; a DOS code.
uint16_t RemoveFile(std::string_view name) {
  uint16_t rc = dos::Delete(name);
  if (rc == dos::kAccessDenied && dos::SetAttributes(name, 0) == dos::kOk) rc = dos::Delete(name);
  return rc;
}

// Removes every staged file that `mask` finds; false when one stays.
bool RemoveAll(std::string_view mask) {
  bool all = true;
  dos::SearchRec rec{};
  for (uint16_t code = dos::FindFirst(mask, dos::kAnyEntry, rec); code == dos::kOk;
       code = dos::FindNext(rec)) {
    if ((rec.attributes() & (dos::kDirectory | dos::kVolumeLabel)) != 0) continue;
    const std::string name = rec.name();
    if (IsStagedName(name) && RemoveFile(name) != dos::kOk) all = false;
  }
  return all;
}

// The journal's bytes; none when it cannot be read whole or is longer than any journal.
std::optional<std::string> ReadWhole(dos::Handle handle) {
  uint64_t size = 0;
  if (dos::FileSize(handle, size) != dos::kOk || size > kMaxJournal) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  uint32_t done = 0;
  if (dos::Read(handle, bytes.data(), static_cast<uint32_t>(size), done) != dos::kOk ||
      done != size)
    return std::nullopt;
  return bytes;
}

}  // namespace

bool IsStagedName(std::string_view name) {
  if (name.size() != 12 || name.substr(0, 3) != "~OB" || name.substr(8) != ".X00") return false;
  for (char c : name.substr(3, 5))
    if (!IsHexDigit(c)) return false;
  return true;
}

ShortName StagedName(uint32_t index) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  ShortName name(std::string_view("~OB00000.X00"));
  for (int i = 7; i >= 3; --i, index >>= 4) name.text[i] = kDigits[index & 15];
  return name;
}

std::string JournalText(const std::vector<Rename>& renames) {
  std::string text;
  text.reserve(32 + renames.size() * 27);
  text.append(kHead).append(kLineEnd);
  for (const Rename& r : renames)
    text.append(r.staged.view()).append(" ").append(r.target.view()).append(kLineEnd);
  text.append(kEnd).append(std::to_string(renames.size())).append(kLineEnd);
  return text;
}

std::optional<std::vector<Rename>> ParseJournal(std::string_view bytes) {
  std::vector<Rename> renames;
  bool head = false;
  while (!bytes.empty()) {
    const std::size_t stop = bytes.find(kLineEnd);
    if (stop == std::string_view::npos) return std::nullopt;  // cut off inside a line
    const std::string_view line = bytes.substr(0, stop);
    bytes.remove_prefix(stop + kLineEnd.size());
    if (!head) {
      if (line != kHead) return std::nullopt;
      head = true;
      continue;
    }
    if (line.starts_with(kEnd)) {
      const std::string_view number = line.substr(kEnd.size());
      std::size_t count = 0;
      const auto [end, error] =
          std::from_chars(number.data(), number.data() + number.size(), count);
      // The end line is the last, and its count is the number of renames before it.
      if (error != std::errc() || end != number.data() + number.size() || number.empty() ||
          count != renames.size() || !bytes.empty())
        return std::nullopt;
      return renames;
    }
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view staged = line.substr(0, blank), target = line.substr(blank + 1);
    if (!IsStagedName(staged) || !IsTargetName(target)) return std::nullopt;
    renames.push_back({staged, target});
  }
  return std::nullopt;  // no end line
}

void FinishInterruptedRestore() {
  dos::Handle handle = dos::kNoHandle;
  // Most starts find no journal. A journal held by another open is a restore that is going
  // on in this directory now (this may be the older restore tool it asks for its version):
  // nothing of it is touched. One that cannot be opened at all is no journal of ours.
  if (dos::Open(kJournalName, dos::kOpenRead, handle) != dos::kOk) return;
  const std::optional<std::string> bytes = ReadWhole(handle);
  dos::Close(handle);
  const std::optional<std::vector<Rename>> renames =
      bytes ? ParseJournal(*bytes) : std::optional<std::vector<Rename>>();

  // A whole journal was flushed before the first rename: every rename it names is made that
  // has not been made yet (its staged file is still there). Without a whole one no rename
  // was made: the installed files are as they were.
  std::size_t made = 0;
  if (renames) {
    for (const Rename& r : *renames) {
      const uint16_t rc = dos::RenameOver(r.staged, r.target);
      if (rc == dos::kFileNotFound) continue;  // made before the run was cut off
      if (rc != dos::kOk) {
        con::WriteLine("Prerusenou obnovu dat nelze dokoncit - soubor " + r.target.str() +
                       " nelze nahradit (chyba " + std::to_string(rc) + ")");
        platform::Halt(exits::kTargetRefused);
      }
      ++made;
    }
    dos::FlushDirectory("");
  }
  // What the run had unpacked and staged is no use any more. The journal goes last, and only
  // when the staged files have gone, so that a start that cannot remove one leaves the
  // journal for the next one to try again.
  if (RemoveAll(kStagedMask)) RemoveFile(kJournalName);
  dos::FlushBuffers();
  if (renames)
    con::WriteLine("Prerusena obnova dat dokoncena, nahrazeno souboru: " + std::to_string(made));
  else
    con::WriteLine("Nedokoncena obnova dat zrusena, data zustala beze zmeny");
}

}  // namespace restore_journal
