// File-exists, delete and run-program services.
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
uint16_t RunProgram(const Text& path, const Text& parameters);
