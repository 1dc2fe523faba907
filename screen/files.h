// File-exists, delete and run-program services.
#pragma once

#include <cstdint>

#include "screen/text.h"

extern uint16_t LastIOResult;

bool FileExists(const Text& name);
void DeleteFile(const Text& name);
uint16_t RunProgram(const Text& path, const Text& parameters);
