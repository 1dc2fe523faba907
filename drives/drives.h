// Drive services and the disk-cache flush.
#pragma once

#include "screen/text.h"

void SelectDrive(char letter);
char CurrentDriveLetter();
Text DriveLetters();
bool IsRemovableDrive(char letter);

void FlushSmartdrvCache();
void FlushQuickCache();
void FlushPcKwikCache();
void FlushPcCache();
void FlushNortonCache();
// The five flushes with their status texts on the current console line, left blank.
void FlushDiskCaches();
