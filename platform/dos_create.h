// Making files (dos_create.cpp): a created file is a file of its own under its name, never
// written through a link; a replacement is written under a temporary name in the same
// directory and takes its name only when complete. Not for use outside platform/.
#pragma once

#include <cstdint>

#include "platform/dos_handles.h"
#include "platform/dos_internal.h"

namespace dos::internal {

// CreateResolved's answer (no DOS code) when a name missing by the listing alone is there
// after all: nothing has been done, and the caller looks the name up in full and tries again.
constexpr uint16_t kNameTaken = 0xFFFF;

// One try of Create or CreateHeld on a resolved path whose last component is a name: refused
// for a directory or a read-only file (5), a file another open holds (150) or a full handle
// table (4); otherwise the name becomes a new, empty file of its own, held with `hold`, open
// as `fd` for reading and writing, and `slot` is the free entry of the handle table for it. A
// DOS code, or kNameTaken for a path resolved with Need::kNewName.
uint16_t CreateResolved(const Resolved& r, bool hold, int& slot, int& fd);

// True when the name of a path the lookup found missing is there all the same: an entry the
// lookup does not show (a link out of the drive, a dangling one), which is not the programs'
// to replace, as Create refuses it. A lookup that has just found no entry of that name at all
// in this very directory (`same_dir`: `dir` is the one it looked in) has answered already.
bool HoldsUnseenEntry(int dir, const Resolved& r, bool same_dir = false);

// Makes the temporary file of a replacement of the resolved path, after the rules of Create
// have been applied to the path: `f` gets the held temporary file and its directory, ready for
// a handle. A DOS code.
uint16_t StartReplacement(const Resolved& r, OpenFile& f);

// Writes a replacement out and renames it over its final name, then closes it; on failure it
// is removed. The entry is empty afterwards either way. A DOS code.
uint16_t PutInPlace(OpenFile& f);

// A replacement's data is sent to the disk in steps of this much while it is written, so that
// the flush of its commit waits for the last step only, not for the whole file: the disk
// works while the rest is being made.
constexpr uint32_t kWriteBehind = 1 << 20;

// One such step for a replacement that has kWriteBehind bytes not yet sent.
void WriteBehind(OpenFile& f);

// Counts the bytes just written to the file of an entry, and sends a replacement's on its way
// to the disk once they come to kWriteBehind.
inline void NoteWritten(OpenFile& f, uint32_t done) {
  if (f.dir >= 0 && (f.unsent += done) >= kWriteBehind) WriteBehind(f);
}

// Forgets which directories have been swept of a killed run's temporary files.
void ForgetSweptDirs();

}  // namespace dos::internal
