// Held files: a file is held by a whole-file write lock of an open file description (an OFD
// lock belongs to the open, not to the process, so another open of this very run is refused
// too). Taking a hold, asking whether another open has one, and whether one of this run's own
// handles does; see docs/dos-files.md, "Held files".
#include "platform/dos_holds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_handles.h"

namespace dos::internal {

bool LockedByOther(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool TryHold(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool TakeHold(int fd) {
  return TryHold(fd) || (errno != EAGAIN && errno != EACCES);
}

bool ExistingHeld(const Resolved& r) {
  if (!r.exists) return false;
  int fd = open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = LockedByOther(fd);
  close(fd);
  return held;
}

bool HeldByThisProcess(const struct stat& st) {
  for (const OpenFile& f : g_files) {
    struct stat own;
    if (f.fd >= 0 && f.held && fstat(f.fd, &own) == 0 && own.st_dev == st.st_dev &&
        own.st_ino == st.st_ino)
      return true;
  }
  return false;
}

}  // namespace dos::internal
