// The second half of the restore run: the data versions compared, the application checked
// not to be running, leftovers of earlier restores removed, the archive unpacked into packed
// files, every name to be replaced checked, each packed file expanded to a staged file, and
// all of them put in place of the installed ones together (the restore tool's own among
// them when the backup's copy is newer), then every packed file removed.
#pragma once

#include "restore/run_state.h"

// Takes the archive `run` holds open after its descriptor block and closes it. Returns when
// the data are installed, or ends the tool with an exit code.
void InstallBackup(RestoreRunState& run);
