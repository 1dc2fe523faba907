// File-exists, delete and run-program services, and the removal of a file whatever its
// attributes that both tools make.
#pragma once

#include <cstdint>

#include "screen/text.h"

extern uint16_t LastIOResult;
// After a RunProgram that returned 0: the child's exit code in the low byte, how it ended in
// the high byte (0 = normal end).
extern uint16_t ChildExitStatus;
// Free heap bytes the run-program rule sees (below 4096 nothing is started). -1 until first
// used, when it takes the DOS_HEAP_FREE setting read at start-up (plenty when unset); tests
// may set it directly.
extern int64_t HeapFreeBytes;

bool FileExists(const Text& name);
void DeleteFile(const Text& name);
// Deletes a file whatever its attributes (read-only, hidden, system), every step checked: it
// is opened for reading, its attributes cleared, closed again and deleted. A step that fails
// ends the tool with its error number; an entry that is no file, a directory for one, ends
// it at the open. DELME and the restore run's removal of packed files go this way.
void ClearAndDelete(const Text& name);
uint16_t RunProgram(const Text& path, const Text& parameters);
