// The handle table of the file services: which open file each handle is, the two directories
// kept open where the last files were created, and the two descriptors of files last opened
// for reading alone, kept a while after their handles are closed so that an open of the same
// file a moment later takes one of them. What a handle may do with its file is the public
// calls' (dos_files.cpp); how files are made, the creation's (dos_create.cpp).
#include "platform/dos_handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace dos::internal {

OpenFile g_files[kMaxOpenFiles];

int FdOf(int handle) {
  OpenFile* f = FileOf(handle);
  return f ? f->fd : -1;
}

void NoteFileStat(int handle, const struct stat& st) {
  if (OpenFile* f = FileOf(handle)) {
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    f->checked = true;
  }
}

int FreeSlot() {
  for (int i = 0; i < kMaxOpenFiles; ++i)
    if (g_files[i].fd < 0) return i;
  return -1;
}

void Discard(OpenFile& f) {
  if (f.dir >= 0) {
    unlinkat(f.dir, f.temp, 0);
    close(f.dir);
  }
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
  f.dir = -1;
}

void DiscardNoted(OpenFile& f) {
  if (f.dir >= 0) {
    DirChange change(f.dir);
    unlinkat(f.dir, f.temp, 0);
    change.Done();
    close(f.dir);
    f.dir = -1;
  }
  Discard(f);
}

int OpenOn(const struct stat& st) {
  for (const OpenFile& f : g_files) {
    if (f.fd < 0 || f.ino != st.st_ino || f.dev != st.st_dev) continue;
    // A hint is checked on the descriptor; an identity a stat of the descriptor gave is its
    // own for as long as it is open.
    struct stat own;
    if (f.checked || (fstat(f.fd, &own) == 0 && own.st_ino == st.st_ino && own.st_dev == st.st_dev))
      return f.fd;
  }
  return -1;
}

// ---- Kept directories

// The directories the last files were created in, kept open: a backup creates its files one
// after another in one directory (an expansion its replacements), and each would otherwise
// open it and ask the kernel where it is; it then reads and removes them there. No other
// directory can have the device and inode of one while it is open, so a resolution that has
// just found a directory with them, by a path checked inside the drive, found that one, and
// names in it are opened, created and removed relative to it. Two are kept, the one used
// longest ago making room for a new one: the directory of the files and that of the archive.
struct KeptDir {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t used = 0;
};
static KeptDir g_kept_dirs[2];
static uint64_t g_kept_uses = 0;

int OpenParentDir(const Resolved& r) {
  int dir = open(r.host_parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  char proc[32], real[PATH_MAX];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", dir);
  ssize_t n = readlink(proc, real, sizeof real - 1);
  // Where /proc cannot tell, the check of the resolved path stands.
  const bool inside = n > 0 ? InsideDriveCanonical(r.drive, std::string_view(real, size_t(n)))
                            : InsideDrive(r.drive, r.host_parent);
  if (!inside) {
    close(dir);
    errno = ENOTDIR;
    return -1;
  }
  return dir;
}

int KeptDirOf(const struct stat& dir) {
  for (KeptDir& k : g_kept_dirs)
    if (k.fd >= 0 && dir.st_dev == k.dev && dir.st_ino == k.ino) {
      k.used = ++g_kept_uses;
      return k.fd;
    }
  return -1;
}

int KeptParentDir(const Resolved& r) {
  return r.parent_known ? KeptDirOf(r.parent_st) : -1;
}

bool KeepDir(int dir) {
  struct stat st;
  if (fstat(dir, &st) != 0) return false;
  KeptDir* room = &g_kept_dirs[0];
  for (KeptDir& k : g_kept_dirs)
    if (k.used < room->used) room = &k;
  if (room->fd >= 0) close(room->fd);
  *room = KeptDir{dir, st.st_dev, st.st_ino, ++g_kept_uses};
  return true;
}

int OwnParentDir(const Resolved& r, bool& found) {
  const int kept = KeptParentDir(r);
  found = kept >= 0;
  if (kept >= 0) return fcntl(kept, F_DUPFD_CLOEXEC, 0);
  const int dir = OpenParentDir(r);
  if (dir < 0 || !r.parent_known) return dir;
  const int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy >= 0 && !KeepDir(copy)) close(copy);
  return dir;
}

// ---- Descriptors kept after their close

// Descriptors of files last opened for reading alone, kept a while after their handles are
// closed: a file is most often opened again a moment later (the restore opens each packed file
// five times in a row, for its bytes, its stamp and attributes, and to remove it), and an open
// of a name that the resolution has just found to be this very file (device and inode, which
// no other file can have while the descriptor is open) may take it instead of a new one. Such
// a descriptor holds no lock and cannot write, so keeping it open changes nothing for anyone:
// every open still asks whether another holds the file. One of a file that is removed or
// replaced through the layer is closed then, so that its room is given back at once.
struct ClosedFile {
  int fd = -1;
  dev_t dev = 0;  // the file, as the handle's entry had it
  ino_t ino = 0;
  bool checked = false;  // as a stat of the descriptor said (otherwise a hint)
  bool moved = false;
  uint64_t used = 0;
};
static ClosedFile g_closed[2];
static uint64_t g_closed_uses = 0;

static ClosedFile* ClosedOn(const struct stat& st) {
  for (ClosedFile& c : g_closed)
    if (c.fd >= 0 && c.dev == st.st_dev && c.ino == st.st_ino) return &c;
  return nullptr;
}

// The kept descriptor's entry of the file `st` tells of, checked to be one of that file, or
// nullptr.
static ClosedFile* CheckedEntryOn(const struct stat& st) {
  ClosedFile* c = ClosedOn(st);
  if (c == nullptr || c->checked) return c;
  struct stat own;
  if (fstat(c->fd, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino) {
    c->checked = true;
    return c;
  }
  close(c->fd);
  *c = ClosedFile();
  return nullptr;
}

int CheckedClosedOn(const struct stat& st) {
  const ClosedFile* c = CheckedEntryOn(st);
  return c != nullptr ? c->fd : -1;
}

void DropClosed(const struct stat& st) {
  if (ClosedFile* c = ClosedOn(st)) {
    close(c->fd);
    *c = ClosedFile();
  }
}

int TakeClosed(const struct stat& st) {
  ClosedFile* c = CheckedEntryOn(st);
  if (c == nullptr) return -1;
  const int fd = c->fd;
  const bool moved = c->moved;
  *c = ClosedFile();
  if (moved && lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool KeepClosed(const OpenFile& f) {
  if (f.dir >= 0 || f.can_write || f.held || f.removed || f.ino == 0) return false;
  const ClosedFile kept{f.fd, f.dev, f.ino, f.checked, f.moved, ++g_closed_uses};
  ClosedFile* room = &g_closed[0];
  for (ClosedFile& c : g_closed)
    if (c.used < room->used) room = &c;
  if (room->fd >= 0) close(room->fd);
  *room = kept;
  return true;
}

void CloseEverything() {
  for (OpenFile& f : g_files) {
    Discard(f);
    f = OpenFile();
  }
  for (KeptDir& k : g_kept_dirs) {
    if (k.fd >= 0) close(k.fd);
    k = KeptDir();
  }
  g_kept_uses = 0;
  for (ClosedFile& c : g_closed) {
    if (c.fd >= 0) close(c.fd);
    c = ClosedFile();
  }
  g_closed_uses = 0;
}

}  // namespace dos::internal
