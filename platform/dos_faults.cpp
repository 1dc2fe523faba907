// Fault injection: makes the nth open, read or write of the DOS services fail, so that tests
// can walk a whole command through every failure it may meet.
#include <cstdio>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace dos {
namespace {

Fault g_kind = Fault::kNone;
uint32_t g_left = 0;  // calls of that kind until the one that fails (1: the next)
bool g_fired = false;

// Counts a call of `kind`; true for the one that fails.
bool Strikes(Fault kind) {
  if (g_kind != kind || g_left == 0) return false;
  if (--g_left > 0) return false;
  g_fired = true;
  // Tests read this line to tell a run that met its fault from one that never got there.
  std::fprintf(stderr, "DOS_FAULT: struck\n");
  return true;
}

}  // namespace

void SetFault(Fault kind, uint32_t nth) {
  g_kind = nth == 0 ? Fault::kNone : kind;
  g_left = nth;
  g_fired = false;
}

bool FaultFired() {
  return g_fired;
}

namespace internal {

bool FaultOnOpen() {
  return Strikes(Fault::kOpen);
}

bool FaultOnRead() {
  return Strikes(Fault::kRead);
}

WriteFault FaultOnWrite() {
  if (Strikes(Fault::kShortWrite)) return WriteFault::kShort;
  if (Strikes(Fault::kCorruptWrite)) return WriteFault::kCorrupt;
  return WriteFault::kNone;
}

}  // namespace internal
}  // namespace dos
