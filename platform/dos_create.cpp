// Making files. A created file is a file of its own under its name, never written through a
// link; one that is to be held is held before it loses its old contents. A replacement is
// written under a temporary name in the directory of its final name, held from the moment it
// exists, sent to the disk in steps while it is written, and renamed over the final name only
// when committed; the temporary files that killed runs left behind are swept away by the next
// replacement made in their directory. Which checks a public call makes first, and the handles
// these files are then open under, are the public calls' (dos_files.cpp).
#include "platform/dos_create.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_holds.h"

namespace dos::internal {

// ---- Creating a file of its own

// What a look at the name came to when it is to be looked at once more (no DOS code): a name
// removed or found meanwhile.
constexpr uint16_t kPassAgain = 0xFFFE;

// A new file made exclusively under `name`, never through a link; -1 with errno set.
static int CreateExclusive(int dir, const char* name) {
  return openat(dir, name, O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
}

// A file this creation has just made, open as `f`: held first when it is to be held.
static uint16_t TakeNewFile(int f, bool hold, int& fd) {
  if (hold && !TakeHold(f)) {
    close(f);
    return kSharingViolation;
  }
  fd = f;
  return kOk;
}

// Removes a name that cannot be truncated in place (a symbolic link, one of several hard
// links), so that the next pass makes a file of its own there.
static uint16_t RemoveForOwnFile(int dir, const char* name) {
  if (unlinkat(dir, name, 0) != 0 && errno != ENOENT) return FromErrno(errno, kAccessDenied);
  return kPassAgain;
}

// An existing file open as `f` under `name`: a plain file that is not read-only, which nobody
// else holds, is truncated in place and starts anew; one of several hard links gives way to a
// file of its own.
static uint16_t TakeExistingFile(int dir, const char* name, int f, bool hold, int& fd) {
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
    return RemoveForOwnFile(dir, name);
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

// One look at the name for OpenForCreate: a DOS code, kNameTaken, or kPassAgain.
static uint16_t CreatePass(int dir, const char* name, bool first, bool visible, bool hold,
                           bool new_only, int& fd) {
  // A name the lookup did not find is most often new: it is made at once, and what stands
  // there after all is looked at as below.
  if (first && !visible) {
    const int f = CreateExclusive(dir, name);
    if (f >= 0) return TakeNewFile(f, hold, fd);
    if (errno != EEXIST) return FromErrno(errno, kAccessDenied);
    if (new_only) return kNameTaken;
  }
  int f = openat(dir, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (f >= 0) return TakeExistingFile(dir, name, f, hold, fd);
  if (errno == ENOENT) {
    f = CreateExclusive(dir, name);
    if (f >= 0) return TakeNewFile(f, hold, fd);
    return errno == EEXIST ? kPassAgain : FromErrno(errno, kAccessDenied);
  }
  if (errno == ELOOP || errno == EMLINK) {
    if (!visible) return kAccessDenied;
    return RemoveForOwnFile(dir, name);
  }
  return FromErrno(errno, kAccessDenied);
}

// Opens `name` in `dir` for writing as a file of its own, truncated, never through a link: an
// existing plain file is truncated in place; a name that is a symbolic link (inside the drive,
// where the lookup showed it as its target) or one of several hard links to a file gets a
// new file, and the link's target and the other names keep the old contents. `visible` tells
// whether the lookup showed the name; an entry it did not show (a link out of the drive, a
// dangling one) is refused with kAccessDenied. Returns a DOS code; `fd` is open on success.
// With `new_only` (a name missing by the listing alone) a name that is there after all gives
// kNameTaken, and nothing is done: the caller looks it up in full.
static uint16_t OpenForCreate(int dir, const char* name, bool visible, bool hold, bool new_only,
                              int& fd) {
  fd = -1;
  // Each pass ends in success, a refusal, or a name removed or found meanwhile; a name that
  // keeps changing under the run is refused after a few passes.
  for (int pass = 0; pass < 4; ++pass) {
    const uint16_t rc = CreatePass(dir, name, pass == 0, visible, hold, new_only, fd);
    if (rc != kPassAgain) return rc;
  }
  return kAccessDenied;
}

uint16_t CreateResolved(const Resolved& r, bool hold, int& slot, int& fd) {
  if (r.exists && (S_ISDIR(r.st.st_mode) || ReadOnlyLeft(r))) return kAccessDenied;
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

bool HoldsUnseenEntry(int dir, const Resolved& r, bool same_dir) {
  struct stat there;
  if (r.exists || (same_dir && r.absent)) return false;
  return fstatat(dir, r.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
}

// ---- Replacements

constexpr char kTempPrefix[] = ".tavro-tmp-";

// Directories already cleared of temporary files that killed runs left behind.
static std::vector<std::pair<dev_t, ino_t>> g_swept;

void ForgetSweptDirs() {
  g_swept.clear();
}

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
    struct stat st, now;
    if (fstat(f, &st) == 0 && S_ISREG(st.st_mode) && TryHold(f) &&
        fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
        now.st_dev == st.st_dev)
      unlinkat(dir, name.c_str(), 0);
    close(f);
  }
}

bool IsTemporaryName(std::string_view host_name) {
  return host_name.substr(0, sizeof kTempPrefix - 1) == kTempPrefix;
}

bool DiscardReplacements() {
  bool any = false;
  for (OpenFile& f : g_files) {
    if (f.fd < 0 || f.dir < 0) continue;
    Discard(f);
    any = true;
  }
  return any;
}

// Makes the temporary file of a replacement in `dir` under a name of this run's own (in
// `f.temp`), held at once, so that a sweep of another run leaves it alone; a sweep that got
// there first has it, and the next name is tried.
static uint16_t MakeTemporary(int dir, OpenFile& f) {
  static unsigned counter = 0;
  for (int tries = 0; tries < 100 && f.fd < 0; ++tries) {
    std::snprintf(f.temp, sizeof f.temp, "%s%d-%u", kTempPrefix, static_cast<int>(getpid()),
                  ++counter);
    int fd = openat(dir, f.temp, O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return FromErrno(errno, kAccessDenied);
    if (!TakeHold(fd)) {
      close(fd);
      continue;
    }
    f.fd = fd;
  }
  return f.fd < 0 ? kAccessDenied : kOk;
}

uint16_t StartReplacement(const Resolved& r, OpenFile& f) {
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
  const uint16_t rc = MakeTemporary(dir, f);
  change.Done();
  if (rc != kOk) {
    close(dir);
    return rc;
  }
  f.drive = r.drive;
  f.can_read = f.can_write = true;
  f.dir = dir;
  std::memcpy(f.final_name, r.name.c_str(), r.name.size() + 1);
  if (r.exists && S_ISREG(r.st.st_mode) && r.st.st_nlink == 1) f.replaced = r.st.st_ino;
  return kOk;
}

uint16_t PutInPlace(OpenFile& f) {
  uint16_t rc = kOk;
  if (fsync(f.fd) != 0 && errno != EINVAL) rc = kDiskWriteError;
  // The rename replaces the name, never what a link there points to: a link at the final
  // name is itself replaced, the other names of a hard-linked file keep the old contents.
  DirChange change(f.dir);
  if (rc == kOk && renameat(f.dir, f.temp, f.dir, f.final_name) != 0)
    rc = FromErrno(errno, kAccessDenied);
  if (rc != kOk) {
    DiscardNoted(f);
    f = OpenFile();
    return rc;
  }
  change.Note(f.final_name, DT_REG);
  change.Done();
  fsync(f.dir);  // the new name itself reaches the disk
  close(f.dir);
  f.dir = -1;
  int closed = close(f.fd);
  f = OpenFile();
  return closed != 0 && errno != EINTR ? kDiskWriteError : kOk;
}

// ---- Writing behind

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

void WriteBehind(OpenFile& f) {
  // Only a start, which waits for nothing (pages already on their way are left alone); a
  // file system that cannot leaves the whole flush to the commit.
  sync_file_range(f.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  f.unsent = 0;
  if (f.replaced != 0) DropReplacedPages(f);
}

}  // namespace dos::internal
