// The restore run's journal and its staged files: what lets a restore be all or nothing.
//
// The restore run unpacks every member into a staged file beside its target, under a name of
// its own, expands it there, and renames them all over their targets only at the end. Before
// the first rename it writes the journal, which names every rename; a run cut off during the
// renames is finished by the next start of either tool in that directory, and one cut off
// before them is undone (its staged files removed), so the data directory holds either the
// installed data or the backup's, never a mix. docs/restore-transaction.md tells the whole
// story.
//
// The journal is a text of CR LF lines: the head line, one line per rename ("staged target",
// both bare 8.3 names of the directory the journal is in), and the end line with the number
// of renames. The run holds the journal file (a held file) from before it removes the
// leftovers of earlier restores until it is done, so another start in the directory meanwhile
// leaves the restore alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace restore_journal {

// Names that no mask of the tools finds: the backup leaves out every name with ".X00" in it,
// the restore's member search wants an extension ending in "_", the file dialog offers
// "tavro*.zal" and "tavro*.001".
inline constexpr std::string_view kJournalName = "~OBNOVA.X00";
// Staged files: "~OB", five upper-case hexadecimal digits, ".X00".
inline constexpr std::string_view kStagedMask = "~OB?????.X00";
inline constexpr uint32_t kMaxStaged = 0x100000;

// True for a staged file's name exactly as StagedName makes it (upper case).
bool IsStagedName(std::string_view name);

// A bare 8.3 name held in place (at most 12 characters): a run keeps one or two per member.
struct ShortName {
  char text[13] = {};
  ShortName() = default;
  ShortName(std::string_view name) { name.substr(0, 12).copy(text, 12); }  // NOLINT: implicit
  std::string_view view() const { return text; }
  operator std::string_view() const { return text; }  // NOLINT: implicit
  std::string str() const { return text; }
};

struct Rename {
  ShortName staged;
  ShortName target;
};

// The staged name for number `index` (below kMaxStaged).
ShortName StagedName(uint32_t index);

// The journal's bytes for a list of renames.
std::string JournalText(const std::vector<Rename>& renames);

// The renames a journal names; none when it is not a whole journal: cut off (no end line, or
// an end line whose count disagrees), or holding anything but the head line, renames of a
// staged name over a plain upper-case 8.3 name that is neither staged nor the journal, and
// the end line. The same check ReadJournal makes, for a journal in memory.
std::optional<std::vector<Rename>> ParseJournal(std::string_view bytes);

// Called at every start of either tool, before its command: when the current directory
// holds the journal of a restore that no run holds any more, finishes it (a whole journal:
// every rename whose staged file is still there is made) or undoes it (a journal cut off:
// nothing was renamed yet), then removes the restore's staged files and the journal, with a
// console line that says which. A rename that cannot be made ends the tool
// with its message and exit code, the journal kept for the next start.
void FinishInterruptedRestore();

}  // namespace restore_journal
