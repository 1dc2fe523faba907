// The screen library's state put back as a run starts with it, part by part.
#include "screen/reset.h"

#include "platform/bios.h"
#include "screen/codepage.h"
#include "screen/files.h"
#include "screen/screen.h"
#include "screen/windows.h"

void ResetScreenLibrary() {
  bios::ResetForTests();
  VideoSegment = bios::kColourSegment;
  CursorNormal = 0x0607;
  CursorBlock = 0x0007;
  CurrentAttr = 7;
  PendingKeys = Text();
  LastKey = 0;
  IdleFlags = 0;
  ClockColumn = ClockRow = 0;
  SetConversion(0, 0);
  while (SavedAreas) RestoreArea();
  LastIOResult = 0;
  ChildExitStatus = 0;
  HeapFreeBytes = -1;
}
