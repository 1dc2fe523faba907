// Looking inside a backup archive for a person at a shell, without restoring it (--list,
// --test, --extract and --diff of both tools): the descriptor's keys and every member with
// its sizes, time stamp and attributes; every member expanded into nothing and reported as
// sound or damaged; chosen members expanded into a host directory; or every member compared
// with the data directory it was taken from. A backup spread over media is read from its
// parts in order. The archive is read through the archive-format module with the entry
// names checked as EXPAND checks them, in blocks, in the same little memory whatever its
// size; only --extract writes, and only inside the directory it is given.
//
// The files are host paths, not DOS paths: the options are for a person at a shell, who has
// the archive where the shell can see it (a copy, a mounted medium), and they run before the
// DOS layer is set up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archive_check {

enum class Mode { kList, kTest, kExtract, kDiff };

// What the person asked for: the option, the archive and its parts as host paths, and the
// option's own arguments.
struct Request {
  Mode mode = Mode::kList;
  // One whole archive, or the parts of a spread one given in order, or its first part alone
  // (a name ending in .001) with the others found beside it (.002, .003 ... until the SIZE
  // key's bytes are there); a checksum file among them is taken as the archive's.
  std::vector<std::string> paths;
  std::string to;                  // --extract: the host directory written into
  std::vector<std::string> names;  // --extract: the members to write (none: every one)
  bool replace = false;            // --extract: files of DIR may be replaced
  std::string data_dir;            // --diff: the data directory compared with
  bool json = false;               // one JSON object a line instead of the text
};

// The request of `option` (--list, --test, --extract, --diff) with the arguments after it:
// none for another option; `problem` says what is missing when the request cannot run.
//   --list ARCHIVE [PART...]             --test ARCHIVE [PART...]
//   --extract ARCHIVE [PART...] --to DIR [NAME...] [--replace]
//   --diff ARCHIVE [PART...] DATADIR
// --json may stand anywhere after the option.
std::optional<Request> ParseRequest(std::string_view option, const std::vector<std::string>& args,
                                    std::string& problem);
// The exit code of a request that cannot run: 1, and for --diff, whose 1 says that
// something differs, exits::kDiffUsage.
int UsageCode(Mode mode);

// Runs a request (its paths not empty). The report goes to `out`, as text or as JSON lines
// (each member, then a summary carrying the exit code); a file that cannot be opened, read
// or written also to `err`. Nothing is written anywhere but inside --extract's directory.
// Returns the exit code: 0; exits::kArchiveDamaged for damage, or a file that is no backup
// archive; exits::kCannotOpen; --extract: exits::kNameNotInArchive, exits::kFilesLeftAlone;
// --diff: exits::kDiffers.
int Run(const Request& request, std::FILE* out, std::FILE* err);

// The time stamp of a directory entry record (DOS time low, DOS date high) as
// "YYYY-MM-DD HH:MM:SS", or kUnreadableStamp for a date or time that cannot be (a month 0,
// a 30th of February, 62 seconds): question marks in the same columns.
inline constexpr const char* kUnreadableStamp = "\?\?\?\?-\?\?-\?\? \?\?:\?\?:\?\?";
std::string StampText(uint32_t stamp);
// The attribute byte as four letters, R H S A, "-" for each that is not set.
std::string AttributeText(uint8_t attributes);

}  // namespace archive_check
