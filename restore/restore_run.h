// OBNOV: the restore run. It chooses and checks the backup archive, joins the parts of a
// backup spread over media, compares the data versions, makes sure the application is not
// running, unpacks every member into the current directory (the application's data
// directory), expands them to their plain names, replaces the restore tool itself when the
// backup carries a newer copy, and removes the packed files.
#pragma once

#include "platform/dos.h"
#include "screen/text.h"

// Entered from the dispatch when argument 1 is "OBNOV". Returns when the restore is done or
// the user declined it (the tool then flushes the caches and ends with 0), or ends the tool
// with an exit code.
void RestoreRun();

// ---- Between the two halves of the run (restore_run.cpp hands over to install.cpp)

struct RestoreRunState {
  bool strict = false;     // argument 2 is "STRICT"
  bool data_only = false;  // the descriptor text holds "TYPEZAL=D": data tables only
  Text descriptor;         // the descriptor text
  // The archive being read, positioned after its descriptor block, and its name: the chosen
  // file, or the joined archive in the current directory.
  dos::Handle archive = dos::kNoHandle;
  Text archive_name;
};

// Ends the run with a message: a console line, the error box, then the exit code.
[[noreturn]] void EndRestore(const Text& message, int exit_code);

// The second half: version checks, the in-use check, unpacking, expanding, the tool's own
// replacement and the clean-up. Closes the archive.
void InstallBackup(RestoreRunState& run);
