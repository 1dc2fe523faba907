// Files: the handle table, open/create (with the read-only and held-file rules, never through
// a link), replacements that take a name only when complete, read, write (with the medium's
// capacity), seek, close, delete and rename.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/terminal.h"

namespace dos::internal {

// Handles 0-4 are DOS's standard devices; files get 5 and up, as many as DOS's FILES=40.
constexpr int kFirstHandle = 5;
constexpr int kMaxOpenFiles = 35;

struct OpenFile {
  int fd = -1;
  int drive = 0;
  bool can_read = false;
  bool can_write = false;
  bool held = false;
  // The file its path named when it was opened (0 when not known): a hint, to be checked on
  // the descriptor, of which open file a path names, unless `checked`: a stat of the
  // descriptor itself said so.
  dev_t dev = 0;
  ino_t ino = 0;
  bool checked = false;
  // The file position may have left the start (a read or a seek).
  bool moved = false;
  // Removed through the layer while open.
  bool removed = false;
  // A replacement: the file is written under `temp` in the directory open as `dir` and takes
  // `final_name` only when committed. Plain arrays, so that a signal handler can remove it.
  int dir = -1;
  char temp[64] = {};
  char final_name[NAME_MAX + 1] = {};
  // A replacement's bytes written since its dirty pages were last handed to the disk.
  uint32_t unsent = 0;
  // The file under `final_name` when the replacement was made, while its cached pages are
  // still to be dropped (0 when there is none, or it has other names too), and how far they
  // have been.
  ino_t replaced = 0;
  off_t replaced_dropped = 0;
};

// A replacement's data is sent to the disk in steps of this much while it is written, so that
// the flush of its commit waits for the last step only, not for the whole file: the disk
// works while the rest is being made.
constexpr uint32_t kWriteBehind = 1 << 20;

static OpenFile g_files[kMaxOpenFiles];

static OpenFile* FileOf(Handle h) {
  if (h < kFirstHandle || h >= kFirstHandle + kMaxOpenFiles) return nullptr;
  OpenFile* f = &g_files[h - kFirstHandle];
  return f->fd >= 0 ? f : nullptr;
}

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

static int FreeSlot() {
  for (int i = 0; i < kMaxOpenFiles; ++i)
    if (g_files[i].fd < 0) return i;
  return -1;
}

// Removes the file of an uncommitted replacement and closes everything it holds. Only
// async-signal-safe calls: a fatal signal ends the run through here too.
static void Discard(OpenFile& f) {
  if (f.dir >= 0) {
    unlinkat(f.dir, f.temp, 0);
    close(f.dir);
  }
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
  f.dir = -1;
}

// Discard outside a signal handler: the directory's listing is kept in step.
static void DiscardNoted(OpenFile& f) {
  if (f.dir >= 0) {
    DirChange change(f.dir);
    unlinkat(f.dir, f.temp, 0);
    change.Done();
    close(f.dir);
    f.dir = -1;
  }
  Discard(f);
}

// Directories already cleared of temporary files that killed runs left behind.
static std::vector<std::pair<dev_t, ino_t>> g_swept;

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

// The kept descriptor of the file `st` tells of, checked to be one of that file, or nullptr.
static ClosedFile* CheckedClosedOn(const struct stat& st) {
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

// Closes the kept descriptor of the file `st` tells of, if there is one.
static void DropClosed(const struct stat& st) {
  if (ClosedFile* c = ClosedOn(st)) {
    close(c->fd);
    *c = ClosedFile();
  }
}

// The kept descriptor of the file `st` tells of, at the start of the file and no longer kept,
// or -1.
static int TakeClosed(const struct stat& st) {
  ClosedFile* c = CheckedClosedOn(st);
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

// Keeps the descriptor of a read-only handle being closed, in place of the one used longest
// ago; false when it is not such a one (the caller closes it). Which file it is is checked
// when it is wanted again, if no stat of it has said so yet.
static bool KeepClosed(const OpenFile& f) {
  if (f.dir >= 0 || f.can_write || f.held || f.removed || f.ino == 0) return false;
  const ClosedFile kept{f.fd, f.dev, f.ino, f.checked, f.moved, ++g_closed_uses};
  ClosedFile* room = &g_closed[0];
  for (ClosedFile& c : g_closed)
    if (c.used < room->used) room = &c;
  if (room->fd >= 0) close(room->fd);
  *room = kept;
  return true;
}

void ResetHandles() {
  for (OpenFile& f : g_files) {
    Discard(f);
    f = OpenFile();
  }
  g_swept.clear();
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

void DiscardReplacements() {
  for (OpenFile& f : g_files)
    if (f.fd >= 0 && f.dir >= 0) Discard(f);
}

// True when another open file description holds a lock on the file open as fd.
static bool LockedByOther(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// A descriptor of this process's own that is open on the file `st` tells of, or -1.
static int OpenOn(const struct stat& st) {
  for (const OpenFile& f : g_files) {
    struct stat own;
    if (f.fd >= 0 && f.ino == st.st_ino && f.dev == st.st_dev && fstat(f.fd, &own) == 0 &&
        own.st_ino == st.st_ino && own.st_dev == st.st_dev)
      return f.fd;
  }
  return -1;
}

// True when one of this process's own handles holds the file (Delete may remove it then).
static bool HeldByThisProcess(const struct stat& st) {
  for (const OpenFile& f : g_files) {
    struct stat own;
    if (f.fd >= 0 && f.held && fstat(f.fd, &own) == 0 && own.st_dev == st.st_dev &&
        own.st_ino == st.st_ino)
      return true;
  }
  return false;
}

static bool ReadOnlyFile(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

// Opens the directory a resolved path lives in, so that its last component is created,
// replaced and removed relative to it: a directory on the way swapped for a link after the
// path was resolved cannot move the file out of the drive. -1 with errno set on failure.
static int OpenParentDir(const Resolved& r) {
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

// The kept directory when the resolution found it as the parent of its path, or -1.
static int KeptParentDir(const Resolved& r) {
  return r.parent_known ? KeptDirOf(r.parent_st) : -1;
}

// Keeps a directory opened by OpenParentDir in place of the one used longest ago; false when
// it cannot be told (the caller closes it then).
static bool KeepDir(int dir) {
  struct stat st;
  if (fstat(dir, &st) != 0) return false;
  KeptDir* room = &g_kept_dirs[0];
  for (KeptDir& k : g_kept_dirs)
    if (k.used < room->used) room = &k;
  if (room->fd >= 0) close(room->fd);
  *room = KeptDir{dir, st.st_dev, st.st_ino, ++g_kept_uses};
  return true;
}

// A descriptor of its own of the directory a resolved path lives in, for a replacement: a
// copy of a kept one the resolution has just found, or one opened and checked (which is kept
// too when a later resolution can find it: one that stats the parent on its way, not the
// drive's root). -1 with errno set on failure. `found` tells whether it is a copy of a kept
// one, which the resolution's stat of the parent describes.
static int OwnParentDir(const Resolved& r, bool& found) {
  const int kept = KeptParentDir(r);
  found = kept >= 0;
  if (kept >= 0) return fcntl(kept, F_DUPFD_CLOEXEC, 0);
  const int dir = OpenParentDir(r);
  if (dir < 0 || !r.parent_known) return dir;
  const int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy >= 0 && !KeepDir(copy)) close(copy);
  return dir;
}

// Takes the whole-file hold of a created file: false when another open holds it. A file
// system without locks still gets its file, unheld.
static bool TakeHold(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0 || (errno != EAGAIN && errno != EACCES);
}

// True when the existing file a resolved path names (a link inside the drive: its target) is
// held by another open.
static bool ExistingHeld(const Resolved& r) {
  if (!r.exists) return false;
  int fd = open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = LockedByOther(fd);
  close(fd);
  return held;
}

// Opens `name` in `dir` for writing as a file of its own, truncated, never through a link: an
// existing plain file is truncated in place; a name that is a symbolic link (inside the drive,
// where the lookup showed it as its target) or one of several hard links to a file gets a
// new file, and the link's target and the other names keep the old contents. `visible` tells
// whether the lookup showed the name; an entry it did not show (a link out of the drive, a
// dangling one) is refused with kAccessDenied. Returns a DOS code; `fd` is open on success.
// With `new_only` (a name missing by the listing alone) a name that is there after all gives
// kNameTaken, and nothing is done: the caller looks it up in full.
constexpr uint16_t kNameTaken = 0xFFFF;  // no DOS code
static uint16_t OpenForCreate(int dir, const char* name, bool visible, bool hold, bool new_only,
                              int& fd) {
  fd = -1;
  // Each pass ends in success, a refusal, or a name removed or found meanwhile; a name that
  // keeps changing under the run is refused after a few passes.
  for (int pass = 0; pass < 4; ++pass) {
    // A name the lookup did not find is most often new: it is made at once, and what stands
    // there after all is looked at as below.
    int f = -1;
    if (pass == 0 && !visible) {
      f = openat(dir, name, O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
      if (f < 0 && errno != EEXIST) return FromErrno(errno, kAccessDenied);
      if (f < 0 && new_only) return kNameTaken;
    }
    bool created = f >= 0;
    if (!created) {
      f = openat(dir, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (f < 0 && errno == ENOENT) {
        f = openat(dir, name, O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (f < 0 && errno == EEXIST) continue;
        if (f < 0) return FromErrno(errno, kAccessDenied);
        created = true;
      }
    }
    if (created) {
      if (hold && !TakeHold(f)) {
        close(f);
        return kSharingViolation;
      }
      fd = f;
      return kOk;
    }
    if (f < 0 && (errno == ELOOP || errno == EMLINK)) {
      if (!visible) return kAccessDenied;
      if (unlinkat(dir, name, 0) != 0 && errno != ENOENT) return FromErrno(errno, kAccessDenied);
      continue;
    }
    if (f < 0) return FromErrno(errno, kAccessDenied);
    struct stat st;
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || ReadOnlyFile(st)) {
      close(f);
      return kAccessDenied;
    }
    // No truncation before the hold is known: a held file must not lose its contents to a
    // creation that then fails.
    bool refused = hold ? !TakeHold(f) : LockedByOther(f);
    if (refused) {
      close(f);
      return kSharingViolation;
    }
    if (st.st_nlink > 1) {
      close(f);
      if (unlinkat(dir, name, 0) != 0 && errno != ENOENT) return FromErrno(errno, kAccessDenied);
      continue;
    }
    if (ftruncate(f, 0) != 0) {
      int e = errno;
      close(f);
      return FromErrno(e, kAccessDenied);
    }
    // A created file starts as a plain archive file, whatever an earlier one of that name was.
    fremovexattr(f, "user.DOSATTRIB");
    fd = f;
    return kOk;
  }
  return kAccessDenied;
}

// One try of CreateFile on a resolved path.
static uint16_t CreateResolved(const Resolved& r, bool hold, int& slot, int& fd) {
  if (r.exists && (S_ISDIR(r.st.st_mode) || ReadOnlyFile(r.st))) return kAccessDenied;
  if (!hold && ExistingHeld(r)) return kSharingViolation;
  slot = FreeSlot();
  if (slot < 0) return kTooManyOpenFiles;
  int dir = KeptParentDir(r);
  const bool kept = dir >= 0;
  bool owned = false;
  if (!kept) {
    dir = OpenParentDir(r);
    if (dir < 0) return FromErrno(errno, kPathNotFound);
    // Kept when a later resolution can find it (one of the drive's root is never found).
    owned = !r.parent_known || !KeepDir(dir);
  }
  // A directory kept from before is the one the resolution has just looked at.
  DirChange change(dir, kept ? &r.parent_st : nullptr);
  const uint16_t rc = OpenForCreate(dir, r.name.c_str(), r.exists, hold, r.unconfirmed, fd);
  // The name is a file of its own now; after a refusal it is looked at again.
  change.Note(r.name, rc == kOk ? DT_REG : DirChange::kLookAgain);
  change.Done();
  if (owned) close(dir);
  return rc;
}

static uint16_t CreateFile(std::string_view path, bool hold, Handle& handle) {
  handle = kNoHandle;
  Resolved r;
  // Most files created are new: the listing tells so without a look at the name.
  uint16_t rc = Resolve(path, Need::kNewName, r);
  if (rc != kOk) return rc;
  if (uint16_t fault = FaultOnOpen(r.drive)) return fault;
  if (r.name.empty()) return kAccessDenied;
  int slot = -1, fd = -1;
  rc = CreateResolved(r, hold, slot, fd);
  if (rc == kNameTaken) {
    // The listing was behind the directory: the name is looked up as any other.
    rc = Resolve(path, Need::kParent, r);
    if (rc != kOk) return rc;
    if (r.name.empty()) return kAccessDenied;
    rc = CreateResolved(r, hold, slot, fd);
  }
  if (rc != kOk) return rc;
  g_files[slot] = OpenFile{};
  g_files[slot].fd = fd;
  g_files[slot].drive = r.drive;
  g_files[slot].can_read = g_files[slot].can_write = true;
  g_files[slot].held = hold;
  handle = kFirstHandle + slot;
  return kOk;
}

// True when the name of a path the lookup found missing is there all the same: an entry the
// lookup does not show (a link out of the drive, a dangling one), which is not the programs'
// to replace, as Create refuses it. A lookup that has just found no entry of that name at all
// in this very directory has answered already.
static bool HoldsUnseenEntry(int dir, const Resolved& r, bool same_dir = false) {
  struct stat there;
  if (r.exists || (same_dir && r.absent)) return false;
  return fstatat(dir, r.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
}

// ---- Replacements

constexpr char kTempPrefix[] = ".tavro-tmp-";

// Removes the temporary files of replacements whose run is gone. A living run holds each of
// its temporary files (TakeHold), so a file this sweep can hold is one nobody writes: either
// a killed run's, or one created a moment ago whose creator will see the hold taken and use
// another name.
// `known`, when given, is what a stat of the directory has just said.
static void SweepTemporaries(int dir, const struct stat* known) {
  struct stat dst;
  if (known != nullptr)
    dst = *known;
  else if (fstat(dir, &dst) != 0)
    return;
  for (const auto& d : g_swept)
    if (d.first == dst.st_dev && d.second == dst.st_ino) return;
  g_swept.emplace_back(dst.st_dev, dst.st_ino);
  int list = dup(dir);
  if (list < 0) return;
  DIR* d = fdopendir(list);
  if (d == nullptr) {
    close(list);
    return;
  }
  rewinddir(d);
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, kTempPrefix, sizeof kTempPrefix - 1) != 0) continue;
    stale.emplace_back(e->d_name);
  }
  closedir(d);
  for (const std::string& name : stale) {
    int f = openat(dir, name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (f < 0) continue;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    struct stat st, now;
    if (fstat(f, &st) == 0 && S_ISREG(st.st_mode) && fcntl(f, F_OFD_SETLK, &fl) == 0 &&
        fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
        now.st_dev == st.st_dev)
      unlinkat(dir, name.c_str(), 0);
    close(f);
  }
}

bool IsTemporaryName(std::string_view host_name) {
  return host_name.substr(0, sizeof kTempPrefix - 1) == kTempPrefix;
}

// Bytes a write may add to a file on a medium with size=: it may grow the file into the
// clusters it already has and into the free ones.
static uint32_t RoomOnMedium(const OpenFile& f, uint32_t count) {
  const Drive& d = g_drives[f.drive];
  if (d.size <= 0) return count;
  struct stat st;
  off_t pos = lseek(f.fd, 0, SEEK_CUR);
  if (fstat(f.fd, &st) != 0 || pos < 0) return count;
  int64_t free_bytes = MediumFree(f.drive);
  if (free_bytes < 0) return 0;
  int64_t have = (st.st_size + d.cluster - 1) / d.cluster * d.cluster;
  int64_t limit = have + free_bytes;  // the file may end here at most
  int64_t room = limit - pos;
  if (room <= 0) return 0;
  return room < count ? static_cast<uint32_t>(room) : count;
}

}  // namespace dos::internal

namespace dos {

using namespace internal;

uint16_t Open(std::string_view path, OpenMode mode, Handle& handle) {
  handle = kNoHandle;
  Resolved r;
  uint16_t rc = Resolve(path, Need::kExisting, r);
  if (rc != kOk) return rc;
  if (uint16_t fault = FaultOnOpen(r.drive)) return fault;
  if (!S_ISREG(r.st.st_mode)) return kAccessDenied;
  bool write = mode == kOpenWrite || mode == kOpenReadWrite;
  if (mode > kOpenReadWrite) return kInvalidAccess;
  if (write && ReadOnlyFile(r.st)) return kAccessDenied;
  int slot = FreeSlot();
  if (slot < 0) return kTooManyOpenFiles;
  int flags = mode == kOpenRead ? O_RDONLY : mode == kOpenWrite ? O_WRONLY : O_RDWR;
  // The resolution has just found the file of a kept descriptor under this name.
  int fd = mode == kOpenRead ? TakeClosed(r.st) : -1;
  const bool checked = fd >= 0;
  if (fd < 0) {
    const int at = KeptParentDir(r);
    fd = at >= 0 ? openat(at, r.name.c_str(), flags | O_CLOEXEC)
                 : open(r.host.c_str(), flags | O_CLOEXEC);
  }
  if (fd < 0) return FromErrno(errno, kAccessDenied);
  if (LockedByOther(fd)) {
    close(fd);
    return kSharingViolation;
  }
  g_files[slot] = OpenFile{};
  g_files[slot].fd = fd;
  g_files[slot].drive = r.drive;
  g_files[slot].can_read = mode != kOpenWrite;
  g_files[slot].can_write = write;
  g_files[slot].dev = r.st.st_dev;
  g_files[slot].ino = r.st.st_ino;
  g_files[slot].checked = checked;
  handle = kFirstHandle + slot;
  return kOk;
}

uint16_t Create(std::string_view path, Handle& handle) {
  return CreateFile(path, false, handle);
}

uint16_t CreateHeld(std::string_view path, Handle& handle) {
  return CreateFile(path, true, handle);
}

// The commit's rename removes the file it replaces, and with it every page of that file the
// kernel holds: for a long file a good part of the commit's time. A replacement long enough
// to be written behind drops those pages a few mebibytes at every step instead, while the
// rest of it is still being made (by a thread of its own, the writes do not hold up the one
// making it, so long as no step takes long). Only the cache changes: the file and its name
// stay as they are until the commit, and a file that another name or another run holds is
// left alone.
constexpr off_t kDropStep = 4 << 20;

static void DropReplacedPages(OpenFile& f) {
  const int fd = openat(f.dir, f.final_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != f.replaced ||
      st.st_nlink != 1 || LockedByOther(fd)) {
    f.replaced = 0;
  } else {
    posix_fadvise(fd, f.replaced_dropped, kDropStep, POSIX_FADV_DONTNEED);
    f.replaced_dropped += kDropStep;
    if (f.replaced_dropped >= st.st_size) f.replaced = 0;
  }
  if (fd >= 0) close(fd);
}

uint16_t CreateReplacement(std::string_view path, Handle& handle) {
  handle = kNoHandle;
  Resolved r;
  uint16_t rc = Resolve(path, Need::kParent, r);
  if (rc != kOk) return rc;
  if (uint16_t fault = FaultOnOpen(r.drive)) return fault;
  if (r.name.empty() || r.name.size() > NAME_MAX) return kAccessDenied;
  if (r.exists && (S_ISDIR(r.st.st_mode) || ReadOnlyFile(r.st))) return kAccessDenied;
  if (ExistingHeld(r)) return kSharingViolation;
  int slot = FreeSlot();
  if (slot < 0) return kTooManyOpenFiles;
  if (r.exists) DropClosed(r.st);  // the file the commit will most likely replace
  bool found = false;
  int dir = OwnParentDir(r, found);
  if (dir < 0) return FromErrno(errno, kPathNotFound);
  if (HoldsUnseenEntry(dir, r, found)) {
    close(dir);
    return kAccessDenied;
  }
  // A copy of a kept directory is the one the resolution has just looked at.
  const struct stat* known = found ? &r.parent_st : nullptr;
  DirChange change(dir, known);  // the sweep and the temporary file only move the stamp on
  SweepTemporaries(dir, known);
  static unsigned counter = 0;
  OpenFile f;
  for (int tries = 0; tries < 100 && f.fd < 0; ++tries) {
    std::snprintf(f.temp, sizeof f.temp, "%s%d-%u", kTempPrefix, static_cast<int>(getpid()),
                  ++counter);
    int fd = openat(dir, f.temp, O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      int e = errno;
      change.Done();
      close(dir);
      return FromErrno(e, kAccessDenied);
    }
    // Held at once, so that a sweep of another run leaves it alone; a sweep that got there
    // first has it, and the next name is tried.
    if (!TakeHold(fd)) {
      close(fd);
      continue;
    }
    f.fd = fd;
  }
  change.Done();
  if (f.fd < 0) {
    close(dir);
    return kAccessDenied;
  }
  f.drive = r.drive;
  f.can_read = f.can_write = true;
  f.dir = dir;
  std::memcpy(f.final_name, r.name.c_str(), r.name.size() + 1);
  if (r.exists && S_ISREG(r.st.st_mode) && r.st.st_nlink == 1) f.replaced = r.st.st_ino;
  g_files[slot] = f;
  handle = kFirstHandle + slot;
  return kOk;
}

uint16_t Flush(Handle handle) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  if (fsync(f->fd) != 0 && errno != EINVAL) return kDiskWriteError;
  posix_fadvise(f->fd, 0, 0, POSIX_FADV_DONTNEED);
  return kOk;
}

uint16_t CommitReplacement(Handle handle) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  if (f->dir < 0) return Close(handle);
  uint16_t rc = kOk;
  if (fsync(f->fd) != 0 && errno != EINVAL) rc = kDiskWriteError;
  // The rename replaces the name, never what a link there points to: a link at the final
  // name is itself replaced, the other names of a hard-linked file keep the old contents.
  DirChange change(f->dir);
  if (rc == kOk && renameat(f->dir, f->temp, f->dir, f->final_name) != 0)
    rc = FromErrno(errno, kAccessDenied);
  if (rc != kOk) {
    DiscardNoted(*f);
    *f = OpenFile();
    return rc;
  }
  change.Note(f->final_name, DT_REG);
  change.Done();
  fsync(f->dir);  // the new name itself reaches the disk
  close(f->dir);
  f->dir = -1;
  int closed = close(f->fd);
  *f = OpenFile();
  return closed != 0 && errno != EINTR ? kDiskWriteError : kOk;
}

bool SameFile(std::string_view a, std::string_view b) {
  Resolved ra, rb;
  if (Resolve(a, Need::kExisting, ra) != kOk || Resolve(b, Need::kExisting, rb) != kOk)
    return false;
  return ra.st.st_dev == rb.st.st_dev && ra.st.st_ino == rb.st.st_ino;
}

bool SameFile(Handle handle, std::string_view path) {
  OpenFile* f = FileOf(handle);
  struct stat st;
  Resolved r;
  if (f == nullptr || fstat(f->fd, &st) != 0 || Resolve(path, Need::kExisting, r) != kOk)
    return false;
  return st.st_dev == r.st.st_dev && st.st_ino == r.st.st_ino;
}

bool SameFile(Handle a, Handle b) {
  OpenFile* fa = FileOf(a);
  OpenFile* fb = FileOf(b);
  struct stat sa, sb;
  if (fa == nullptr || fb == nullptr || fstat(fa->fd, &sa) != 0 || fstat(fb->fd, &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

uint16_t Read(Handle handle, void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  // Long file work writes nothing to the screen: the last text it did write is drawn here,
  // within a frame interval, instead of when the work is over.
  term::MaybeRefresh();
  con::SendLogIfOld();
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  if (!f->can_read) return kAccessDenied;
  if (count > 0 && FaultOnRead(f->drive)) return kReadPastEnd;
  if (count > 0) f->moved = true;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = read(f->fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kReadPastEnd;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return kOk;
}

uint16_t Write(Handle handle, const void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  term::MaybeRefresh();  // as in Read
  con::SendLogIfOld();
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  if (!f->can_write) return kAccessDenied;
  if (count == 0) {
    // DOS: a write of no bytes sets the file's end at the file pointer.
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(f->fd, pos) != 0) return kDiskWriteError;
    return kOk;
  }
  uint32_t allowed = RoomOnMedium(*f, count);
  const auto* p = static_cast<const char*>(buffer);
  // A test may make this write short (as a full disk does) or spoil one byte of it (as a
  // failing medium does).
  std::vector<char> spoilt;
  switch (FaultOnWrite(f->drive)) {
    case WriteFault::kNone:
      break;
    case WriteFault::kShort:
      allowed /= 2;
      break;
    case WriteFault::kCorrupt:
      spoilt.assign(p, p + allowed);
      if (!spoilt.empty()) spoilt[spoilt.size() / 2] ^= 0x5A;
      p = spoilt.data();
      break;
  }
  while (done < allowed) {
    ssize_t n = write(f->fd, p + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
    if (n < 0) return kDiskWriteError;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (f->dir >= 0 && (f->unsent += done) >= kWriteBehind) {
    // Only a start, which waits for nothing (pages already on their way are left alone); a
    // file system that cannot leaves the whole flush to the commit.
    sync_file_range(f->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    f->unsent = 0;
    if (f->replaced != 0) DropReplacedPages(*f);
  }
  return kOk;
}

uint16_t WriteAll(Handle handle, const void* buffer, uint32_t count) {
  uint32_t done = 0;
  const uint16_t code = Write(handle, buffer, count, done);
  if (code != kOk) return code;
  return done == count ? kOk : kDiskWriteError;
}

uint16_t Seek(Handle handle, int64_t offset, SeekFrom from, uint32_t& position) {
  position = 0;
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  int whence = from == kFromStart ? SEEK_SET : from == kFromCurrent ? SEEK_CUR : SEEK_END;
  f->moved = true;
  off_t r = lseek(f->fd, offset, whence);
  if (r < 0) return kSeekError;
  position = r > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
  return kOk;
}

uint16_t FileSize(Handle handle, uint32_t& size) {
  uint64_t whole = 0;
  const uint16_t rc = FileSize(handle, whole);
  size = whole > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(whole);
  return rc;
}

uint16_t FileSize(Handle handle, uint64_t& size) {
  size = 0;
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  struct stat st;
  if (fstat(f->fd, &st) != 0) return kReadPastEnd;
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  f->checked = true;
  size = static_cast<uint64_t>(st.st_size);
  return kOk;
}

uint16_t Close(Handle handle) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  if (f->dir >= 0) {
    // A replacement closed without its commit is thrown away; the old file stays.
    DiscardNoted(*f);
    *f = OpenFile();
    return kOk;
  }
  if (KeepClosed(*f)) {
    *f = OpenFile();
    return kOk;
  }
  int rc = close(f->fd);  // ends the hold of a held file
  *f = OpenFile();
  if (rc != 0 && errno != EINTR) return kDiskWriteError;
  return kOk;
}

uint16_t Delete(std::string_view path) {
  Resolved r;
  uint16_t rc = Resolve(path, Need::kExisting, r);
  if (rc != kOk) return rc;
  if (!S_ISREG(r.st.st_mode) || ReadOnlyFile(r.st)) return kAccessDenied;
  // Unlinking a file another program holds would end its hold unseen; refuse as DOS does.
  // A file this process has open (one read and then removed) is asked through that
  // descriptor.
  const int at = KeptParentDir(r);
  constexpr int kTestFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  const ClosedFile* closed = CheckedClosedOn(r.st);
  const int own = closed != nullptr ? closed->fd : OpenOn(r.st);
  int fd = own >= 0  ? own
           : at >= 0 ? openat(at, r.name.c_str(), kTestFlags)
                     : open(r.host.c_str(), kTestFlags);
  if (fd >= 0) {
    bool locked = LockedByOther(fd);
    if (fd != own) close(fd);
    if (locked && !HeldByThisProcess(r.st)) return kSharingViolation;
  }
  if (at >= 0) {
    DirChange change(at, &r.parent_st);
    if (unlinkat(at, r.name.c_str(), 0) != 0) return FromErrno(errno, kAccessDenied);
    change.Note(r.name, DirChange::kGone);
    change.Done();
  } else {
    std::string link = r.host_parent + "/" + r.name;
    DirChange change(r.host_parent, r.parent_known ? &r.parent_st : nullptr);
    if (unlink(link.c_str()) != 0) return FromErrno(errno, kAccessDenied);
    change.Note(r.name, DirChange::kGone);
    change.Done();
  }
  // What the run still has open of the file is not kept after its close: its room is free
  // once that is closed.
  DropClosed(r.st);
  if (own >= 0 && closed == nullptr)
    for (OpenFile& f : g_files)
      if (f.fd == own) f.removed = true;
  return kOk;
}

// The two ends of a rename: an existing file and a name on the same drive, neither of them a
// drive's root.
static uint16_t ResolveRename(std::string_view old_path, std::string_view new_path, Resolved& from,
                              Resolved& to) {
  uint16_t rc = Resolve(old_path, Need::kExisting, from);
  if (rc != kOk) return rc;
  rc = Resolve(new_path, Need::kParent, to);
  if (rc != kOk) return rc;
  if (from.drive != to.drive) return kNotSameDevice;
  if (from.name.empty() || to.name.empty()) return kAccessDenied;
  return kOk;
}

uint16_t Rename(std::string_view old_path, std::string_view new_path) {
  Resolved from, to;
  uint16_t rc = ResolveRename(old_path, new_path, from, to);
  if (rc != kOk) return rc;
  if (to.exists) return kAccessDenied;
  std::string src = from.host_parent + "/" + from.name;
  DirChange leaving(from.host_parent), arriving(to.host_parent);
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, to.host.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno, kAccessDenied);
    // A file system without no-replace renames: the existence check above stands in.
    if (rename(src.c_str(), to.host.c_str()) != 0) return FromErrno(errno, kAccessDenied);
  }
  leaving.Note(from.name, DirChange::kGone);
  arriving.Note(to.name);
  leaving.Done();
  arriving.Done();
  return kOk;
}

uint16_t RenameReplacing(std::string_view old_path, std::string_view new_path) {
  Resolved from, to;
  uint16_t rc = ResolveRename(old_path, new_path, from, to);
  if (rc != kOk) return rc;
  if (!S_ISREG(from.st.st_mode)) return kAccessDenied;
  if (to.exists && (!S_ISREG(to.st.st_mode) || ReadOnlyFile(to.st))) return kAccessDenied;
  if (ExistingHeld(to)) return kSharingViolation;
  if (to.exists) DropClosed(to.st);  // the file replaced
  // Renamed into the opened directory, so that a directory on the way swapped for a link
  // cannot move the file out of the drive.
  int dir = OpenParentDir(to);
  if (dir < 0) return FromErrno(errno, kPathNotFound);
  if (HoldsUnseenEntry(dir, to)) {
    close(dir);
    return kAccessDenied;
  }
  std::string src = from.host_parent + "/" + from.name;
  DirChange leaving(from.host_parent), arriving(dir);
  if (renameat(AT_FDCWD, src.c_str(), dir, to.name.c_str()) != 0) {
    rc = FromErrno(errno, kAccessDenied);
  } else {
    leaving.Note(from.name, DirChange::kGone);
    arriving.Note(to.name);
    leaving.Done();
    arriving.Done();
    fsync(dir);  // the new name itself reaches the disk
  }
  close(dir);
  return rc;
}

}  // namespace dos
