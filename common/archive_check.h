// Listing and testing a backup archive for a person at a shell (--list and --test of both
// tools): the descriptor's keys and every member with its sizes, time stamp and attributes,
// or every member expanded into nothing and reported as sound or damaged. A backup spread
// over media is read from its parts in order. The archive is read through the archive-format
// module with the entry names checked as EXPAND checks them; nothing is ever written.
//
// The files are host paths, not DOS paths: the options are for a person at a shell, who has
// the archive where the shell can see it (a copy, a mounted medium), and they run before the
// DOS layer is set up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace archive_check {

enum class Mode { kList, kTest };

// Reads the archive named by `paths`: one whole archive, or the parts of a spread one given
// in order, or its first part alone (a name ending in .001) with the others found beside it
// (.002, .003 … until the SIZE key's bytes are there). The report goes to `out`, a file that
// cannot be opened or read to `err`. Returns the exit code: 0, or exits::kArchiveDamaged,
// exits::kCannotOpen or exits::kUsage (no path).
int Run(Mode mode, const std::vector<std::string>& paths, std::FILE* out, std::FILE* err);

// The time stamp of a directory entry record (DOS time low, DOS date high) as
// "YYYY-MM-DD HH:MM:SS", or kUnreadableStamp for a date or time that cannot be (a month 0,
// a 30th of February, 62 seconds): question marks in the same columns.
inline constexpr const char* kUnreadableStamp = "\?\?\?\?-\?\?-\?\? \?\?:\?\?:\?\?";
std::string StampText(uint32_t stamp);
// The attribute byte as four letters, R H S A, "-" for each that is not set.
std::string AttributeText(uint8_t attributes);

}  // namespace archive_check
