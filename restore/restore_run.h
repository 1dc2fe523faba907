// OBNOV: the restore run. It chooses and checks the backup archive, joins the parts of a
// backup spread over media, compares the data versions, makes sure the application is not
// running, unpacks every member into the current directory (the application's data
// directory), expands them to their plain names, replaces the restore tool itself when the
// backup carries a newer copy, and removes the packed files. The first half is here, the
// second in restore/install.h.
#pragma once

// Entered from the dispatch when argument 1 is "OBNOV". Returns when the restore is done or
// the user declined it (the tool then flushes the caches and ends with 0), or ends the tool
// with an exit code.
void RestoreRun();
