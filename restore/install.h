// The second half of the restore run: the data versions compared, the application checked
// not to be running, leftovers of earlier restores removed, the archive unpacked into packed
// files, each packed file expanded over the installed one, the restore tool replaced by the
// backup's copy when that one is newer, and every packed file removed.
#pragma once

#include "restore/run_state.h"

// Takes the archive `run` holds open after its descriptor block and closes it. Returns when
// the data are installed, or ends the tool with an exit code.
void InstallBackup(RestoreRunState& run);
