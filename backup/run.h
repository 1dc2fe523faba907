// One backup run: its state, its pure rules (which files it takes, which names can become
// archive members, which backup numbers make an archive name), and the ending of a run that
// failed, which the run and its archive stage both take.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/checksum_file.h"
#include "common/exit_codes.h"
#include "common/file_choice.h"
#include "platform/dos.h"
#include "screen/text.h"

// The packed names one run made, so that its archive takes those and nothing else: ARCHIV
// may hold packed files of a run that was cut off (or put there by hand), and joining them
// would bring back a file deleted since, or half of one. Twelve bytes a packed file, sorted
// once when first asked.
class PackedNames {
 public:
  void Add(const Text& name);
  bool Contains(const Text& name);
  std::size_t size() const { return names_.size(); }

 private:
  using Key = std::array<char, 12>;  // a DOS name, zero-padded
  static Key KeyOf(const Text& name);
  std::vector<Key> names_;
  bool sorted_ = true;
};

// State of one backup run, set from the arguments in ZalohaCommand and handed to each step
// of the run and of its archive stage.
struct BackupRun {
  Text data_version;        // argument 2, VERZEDAT
  Text number;              // argument 3, CISLO and the archive name
  Text type;                // argument 4, TYPEZAL
  bool all_files = false;   // argument 4 is "A"
  bool own_backup = false;  // argument 5 is "A"
  bool media = false;       // argument 6 is "A"
  char drive = 'A';         // argument 7, first character
  Text target;              // argument 8
  int64_t plain_total = 0;
  int64_t packed_total = 0;
  dos::Handle semaphore = dos::kNoHandle;  // BUSY.!!!, held while the run owns it
  PackedNames packed;                      // the members this run packed into ARCHIV
  // The plain size and hash of each member this run packed, by its upper-case packed name,
  // for the checksum file.
  std::map<std::string, checksum::Member> plain_sums;
  Text last_packed;     // the packed name the file choice took last
  Text last_packed_by;  // ... and the data file that took it
};

// The run's pure rules, shared with the tests.
// The file choice's rule (IsBackedUp, PackNameProblem) is common/file_choice.h, shared with
// --diff.

// Whether an entry whose member has `member_size` bytes (as its search record shows them: a
// file over 2 GiB shows 2,147,483,647) still fits behind an archive of `archive_size` bytes.
// The record's size field and the SIZE key are 32-bit signed numbers.
bool EntryFits(int64_t archive_size, int32_t member_size);

// Releases the semaphore when this run holds it.
void ReleaseSemaphore(BackupRun& run);
// Ends a run whose archive or part could not be made: a console line with the error, a
// status message, the semaphore released, back to the data directory, then the exit code
// (54 unless another is given).
[[noreturn]] void FailWrite(BackupRun& run, uint16_t code, const Text& message,
                            int exit_code = exits::kWriteFailed);
// Whether a backup number makes an archive name of its own: "tavro" + number + ".ZAL" must
// be a DOS name as it stands, since a longer one would be cut to 8.3 and two numbers would
// share one archive (12345678 and 1239 both give TAVRO123.ZAL).
bool NumberFitsName(const Text& number);
