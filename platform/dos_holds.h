// Held files (dos_holds.cpp): the whole-file lock of an open file description that CreateHeld
// and every replacement take, and the tests of whether another open holds a file. Not for use
// outside platform/.
#pragma once

#include <sys/stat.h>

#include "platform/dos_internal.h"

namespace dos::internal {

// True when another open file description holds a lock on the file open as fd.
bool LockedByOther(int fd);

// Takes the whole-file hold of the file open as fd: true only when it is taken now.
bool TryHold(int fd);
// Takes the whole-file hold of a created file: false when another open holds it. A file
// system without locks still gets its file, unheld.
bool TakeHold(int fd);

// True when the existing file a resolved path names (a link inside the drive: its target) is
// held by another open.
bool ExistingHeld(const Resolved& r);

// True when one of this process's own handles holds the file (Delete may remove it then).
bool HeldByThisProcess(const struct stat& st);

}  // namespace dos::internal
