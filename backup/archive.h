// The backup run's shared state and the archive stage: joining the packed files of ARCHIV
// into one archive behind its descriptor, then copying it to a target directory or spreading
// it over removable media. Internal to backup/.
#pragma once

#include <cstdint>

#include "common/exit_codes.h"
#include "platform/dos.h"
#include "screen/text.h"

// State of one backup run, set from the arguments in ZalohaCommand.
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
};
extern BackupRun Run;

// The run's pure rules, shared with the tests.
// Whether the file choice takes a data-directory name: every file but .BAK/.X00/.ZAL ones
// with all files, else the data tables (.000/.T00) that are not journal files (J_).
bool IsBackedUp(const Text& name, bool all_files);
// Whether a staged file can be packed into an archive member: its packed name must differ
// from its own name and be found again by the member search "*.??_", which needs a
// three-character extension.
enum class PackProblem { kNone, kEndsInUnderscore, kShortExtension };
PackProblem PackNameProblem(const Text& name);

// Releases the semaphore when this run holds it.
void ReleaseSemaphore();
// Ends a run whose archive or part could not be made: a console line with the error, a
// status message, the semaphore released, back to the data directory, then the exit code
// (54 unless another is given).
[[noreturn]] void FailWrite(uint16_t code, const Text& message,
                            int exit_code = exits::kWriteFailed);
// Whether a backup number makes an archive name of its own: "tavro" + number + ".ZAL" must
// be a DOS name as it stands, since a longer one would be cut to 8.3 and two numbers would
// share one archive (12345678 and 1239 both give TAVRO123.ZAL).
bool NumberFitsName(const Text& number);

// Reads a written copy back from the medium and compares it with what it was written from:
// the copy's first `length` bytes against `head` (a descriptor block that only the copy
// carries; may be empty) followed by the original from its current position on. The copy is
// flushed and dropped from the cache first, so that the read reaches the medium, not the
// memory that the write went through. Afterwards the original stands just past the bytes
// compared. Returns 0 when they are the same, kInvalidFormat when they differ, or the code of
// a failed flush, seek or read. Both halves of the work buffer are used, so no memory is
// added.
uint16_t VerifyCopy(dos::Handle copy, dos::Handle original, const uint8_t* head, uint32_t head_size,
                    int64_t length);

// Builds the archive in ARCHIV (the current directory) and copies it on; returns to the
// ending of the run or ends the tool with 50, 51, 52 or 54.
void ArchiveStage();
