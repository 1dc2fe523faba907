// The archive stage of the backup run: joining the packed files of ARCHIV into one archive
// behind its descriptor, then copying it to a target directory or spreading it over removable
// media, each copy read back. Internal to backup/.
#pragma once

#include <cstdint>

#include "backup/run.h"
#include "platform/dos.h"
#include "screen/text.h"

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
void ArchiveStage(BackupRun& run);
