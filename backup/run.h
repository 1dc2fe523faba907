// One backup run: its state, its pure rules (which files it takes, which names can become
// archive members, which backup numbers make an archive name), and the ending of a run that
// failed, which the run and its archive stage both take.
#pragma once

#include <cstdint>

#include "common/exit_codes.h"
#include "platform/dos.h"
#include "screen/text.h"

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
};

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
