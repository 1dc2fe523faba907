// Fault injection: makes the nth open, read or write of the DOS services fail, so that tests
// can walk a whole command through every failure it may meet.
#include <cstdio>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace dos {
namespace {

Fault g_kind = Fault::kNone;
uint32_t g_left = 0;  // calls of that kind until the one that fails (1: the next)
int g_drive = -1;     // only calls on this drive count (0 = A); -1: every drive
bool g_fired = false;

// Counts a call of `kind` on `drive`; true for the one that fails.
bool Strikes(Fault kind, int drive) {
  if (g_kind != kind || g_left == 0 || (g_drive >= 0 && drive != g_drive)) return false;
  if (--g_left > 0) return false;
  g_fired = true;
  // Tests read this line to tell a run that met its fault from one that never got there.
  std::fprintf(stderr, "DOS_FAULT: struck\n");
  return true;
}

}  // namespace

void SetFault(Fault kind, uint32_t nth, int drive) {
  g_kind = nth == 0 ? Fault::kNone : kind;
  g_left = nth;
  g_drive = drive;
  g_fired = false;
}

bool FaultFired() {
  return g_fired;
}

namespace internal {

uint16_t FaultOnOpen(int drive) {
  if (Strikes(Fault::kOpen, drive)) return kAccessDenied;
  if (Strikes(Fault::kNotReady, drive)) return kDriveNotReady;
  return kOk;
}

bool FaultOnRead(int drive) {
  return Strikes(Fault::kRead, drive);
}

WriteFault FaultOnWrite(int drive) {
  if (Strikes(Fault::kShortWrite, drive)) return WriteFault::kShort;
  if (Strikes(Fault::kCorruptWrite, drive)) return WriteFault::kCorrupt;
  return WriteFault::kNone;
}

}  // namespace internal
}  // namespace dos
