// The file services' public calls: open, create, replacements and their commit, flush,
// identity, read, write (with the medium's capacity), seek, size, close, delete and rename.
// Each resolves its path and applies DOS's rules for it; the open files behind the handles
// are the handle table's (dos_handles.cpp), holds are dos_holds.cpp's, and how a file is made
// or replaced is dos_create.cpp's.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos_create.h"
#include "platform/dos_handles.h"
#include "platform/dos_holds.h"
#include "platform/dos_internal.h"
#include "platform/terminal.h"

namespace dos::internal {

void ResetHandles() {
  CloseEverything();
  ForgetSweptDirs();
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

// Create and CreateHeld.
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
    // A name that was no link when it was looked up is not followed should one be swapped
    // in since: the handle would stand for a file the name does not.
    if (!r.link) flags |= O_NOFOLLOW;
    const int at = KeptParentDir(r);
    fd = at >= 0 ? openat(at, r.name.c_str(), flags | O_CLOEXEC)
                 : open(r.host.c_str(), flags | O_CLOEXEC);
  }
  if (fd < 0) return FromErrno(errno == ELOOP ? EACCES : errno, kAccessDenied);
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
  g_files[slot].through_link = r.link;
  handle = kFirstHandle + slot;
  return kOk;
}

uint16_t Create(std::string_view path, Handle& handle) {
  return CreateFile(path, false, handle);
}

uint16_t CreateHeld(std::string_view path, Handle& handle) {
  return CreateFile(path, true, handle);
}

uint16_t CreateReplacement(std::string_view path, Handle& handle) {
  handle = kNoHandle;
  Resolved r;
  uint16_t rc = Resolve(path, Need::kParent, r);
  if (rc != kOk) return rc;
  if (uint16_t fault = FaultOnOpen(r.drive)) return fault;
  if (r.name.empty() || r.name.size() > NAME_MAX) return kAccessDenied;
  if (r.exists && (S_ISDIR(r.st.st_mode) || ReadOnlyLeft(r))) return kAccessDenied;
  if (ExistingHeld(r)) return kSharingViolation;
  int slot = FreeSlot();
  if (slot < 0) return kTooManyOpenFiles;
  if (r.exists) DropClosed(r.st);  // the file the commit will most likely replace
  OpenFile f;
  rc = StartReplacement(r, f);
  if (rc != kOk) return rc;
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

uint16_t RereadFromMedium(Handle handle) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  posix_fadvise(f->fd, 0, 0, POSIX_FADV_DONTNEED);
  posix_fadvise(f->fd, 0, 0, POSIX_FADV_WILLNEED);
  return kOk;
}

uint16_t CommitReplacement(Handle handle) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  if (f->dir < 0) return Close(handle);
  return PutInPlace(*f);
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

// The file an open handle is: known without a stat once a stat of its descriptor has said it
// (a descriptor stays on one file for as long as it is open), else asked and noted.
static bool IdentityOf(Handle handle, OpenFile& f, dev_t& dev, ino_t& ino) {
  if (!f.checked) {
    struct stat st;
    if (fstat(f.fd, &st) != 0) return false;
    NoteFileStat(handle, st);
  }
  dev = f.dev;
  ino = f.ino;
  return true;
}

bool SameFile(Handle a, Handle b) {
  OpenFile* fa = FileOf(a);
  OpenFile* fb = FileOf(b);
  dev_t da = 0, db = 0;
  ino_t ia = 0, ib = 0;
  if (fa == nullptr || fb == nullptr || !IdentityOf(a, *fa, da, ia) || !IdentityOf(b, *fb, db, ib))
    return false;
  return da == db && ia == ib;
}

// Read and ReadToEnd. With `stamp` (ReadToEnd), a read that comes short is followed by a stat
// of the file: when its size is no more than the position the reads have reached, a read
// made now would find no bytes, which is all the read after it would have told; the same
// stat gives the time stamp. A file that has grown meanwhile is read on.
static uint16_t ReadBytes(Handle handle, void* buffer, uint32_t count, uint32_t& done,
                          uint32_t* stamp, bool* stamped) {
  done = 0;
  if (stamped != nullptr) *stamped = false;
  // Long file work writes nothing to the screen: the last text it did write is drawn here,
  // within a frame interval, instead of when the work is over.
  term::MaybeRefresh();
  con::SendLogIfOld();
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  if (!f->can_read) return kAccessDenied;
  if (count > 0 && FaultOnRead(f->drive)) return kReadPastEnd;
  // The position is known without asking only for a read from the start.
  const bool from_start = !f->moved && stamp != nullptr;
  if (count > 0) f->moved = true;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = read(f->fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kReadPastEnd;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
    struct stat st;
    if (done < count && from_start && fstat(f->fd, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size <= static_cast<off_t>(done)) {
      NoteFileStat(handle, st);
      *stamp = PackTime(st.st_mtime);
      *stamped = true;
      break;
    }
  }
  return kOk;
}

uint16_t Read(Handle handle, void* buffer, uint32_t count, uint32_t& done) {
  return ReadBytes(handle, buffer, count, done, nullptr, nullptr);
}

uint16_t ReadToEnd(Handle handle, void* buffer, uint32_t count, uint32_t& done, uint32_t& stamp,
                   bool& stamped) {
  return ReadBytes(handle, buffer, count, done, &stamp, &stamped);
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
  NoteWritten(*f, done);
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
  if (!S_ISREG(r.st.st_mode) || ReadOnlyLeft(r)) return kAccessDenied;
  // Unlinking a file another program holds would end its hold unseen; refuse as DOS does.
  // A file this process has open (one read and then removed) is asked through that
  // descriptor.
  const int at = KeptParentDir(r);
  constexpr int kTestFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  const int closed = CheckedClosedOn(r.st);
  const int own = closed >= 0 ? closed : OpenOn(r.st);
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
  if (own >= 0 && closed < 0)
    for (OpenFile& f : g_files)
      if (f.fd == own) f.removed = true;
  return kOk;
}

// The two ends of a rename: an existing file and a name on the same drive, neither of them a
// drive's root.
static uint16_t ResolveRename(std::string_view old_path, std::string_view new_path, Resolved& from,
                              Resolved& to, Need need = Need::kParent) {
  uint16_t rc = Resolve(old_path, Need::kExisting, from);
  if (rc != kOk) return rc;
  rc = Resolve(new_path, need, to);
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
  if (to.exists && (!S_ISREG(to.st.st_mode) || ReadOnlyLeft(to))) return kAccessDenied;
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

uint16_t Replaceable(std::string_view path) {
  Resolved r;
  // Most names a batch is to take are new: the listing says so without a look at the name.
  uint16_t rc = Resolve(path, Need::kNewName, r);
  if (rc != kOk) return rc;
  if (r.name.empty()) return kAccessDenied;
  if (!r.exists) {
    if (r.unconfirmed) return kOk;  // no entry of that name at all
    // A name the lookup does not show may still be taken by an entry the programs cannot
    // see; a rename would replace it.
    struct stat there;
    return lstat(r.host.c_str(), &there) == 0 ? kAccessDenied : kOk;
  }
  if (!S_ISREG(r.st.st_mode)) return kAccessDenied;
  return ExistingHeld(r) ? kSharingViolation : kOk;
}

uint16_t RenameOver(std::string_view old_path, std::string_view new_path) {
  Resolved from, to;
  uint16_t rc = ResolveRename(old_path, new_path, from, to, Need::kNewName);
  if (rc != kOk) return rc;
  if (!S_ISREG(from.st.st_mode)) return kAccessDenied;
  if (to.exists && !S_ISREG(to.st.st_mode)) return kAccessDenied;
  if (to.exists) DropClosed(to.st);  // the file replaced
  // Both names are in one directory most often: the kept one the resolution found, or one
  // opened for the rename, so that a directory on the way swapped for a link cannot move
  // the file out of the drive.
  int dir = KeptParentDir(to);
  const bool kept = dir >= 0;
  if (!kept) dir = OpenParentDir(to);
  if (dir < 0) return FromErrno(errno, kPathNotFound);
  // A name the listing, in step with the directory, does not hold is taken by no entry.
  if (!to.unconfirmed && HoldsUnseenEntry(dir, to, kept)) {
    if (!kept) close(dir);
    return kAccessDenied;
  }
  const bool same_dir = from.host_parent == to.host_parent;
  std::string src = same_dir ? from.name : from.host_parent + "/" + from.name;
  {
    DirChange arriving(dir, kept ? &to.parent_st : nullptr);
    if (renameat(same_dir ? dir : AT_FDCWD, src.c_str(), dir, to.name.c_str()) != 0) {
      rc = FromErrno(errno, kAccessDenied);
    } else {
      if (same_dir) arriving.Note(from.name, DirChange::kGone);
      arriving.Note(to.name, DT_REG);
      arriving.Done();
    }
  }
  if (rc == kOk && !same_dir) {
    DirChange leaving(from.host_parent);
    leaving.Note(from.name, DirChange::kGone);
    leaving.Done();
  }
  if (!kept) close(dir);
  return rc;
}

uint16_t FlushDirectory(std::string_view path) {
  Resolved r;
  uint16_t rc = Resolve(path.empty() ? std::string_view(".") : path, Need::kExisting, r);
  if (rc != kOk) return rc;
  if (!S_ISDIR(r.st.st_mode)) return kPathNotFound;
  const int fd = open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno, kPathNotFound);
  rc = fsync(fd) == 0 || errno == EINVAL ? kOk : kDiskWriteError;
  close(fd);
  return rc;
}

}  // namespace dos
