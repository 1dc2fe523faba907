// Files: the handle table, open/create (with the read-only and held-file rules), read, write
// (with the medium's capacity), seek, close, delete and rename.
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
};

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

static int FreeSlot() {
  for (int i = 0; i < kMaxOpenFiles; ++i)
    if (g_files[i].fd < 0) return i;
  return -1;
}

void ResetHandles() {
  for (OpenFile& f : g_files) {
    if (f.fd >= 0) close(f.fd);
    f = OpenFile();
  }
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

static uint16_t CreateFile(std::string_view path, bool hold, Handle& handle) {
  handle = kNoHandle;
  Resolved r;
  uint16_t rc = Resolve(path, Need::kParent, r);
  if (rc != kOk) return rc;
  if (r.name.empty()) return kAccessDenied;
  if (r.exists && (S_ISDIR(r.st.st_mode) || ReadOnlyFile(r.st))) return kAccessDenied;
  int slot = FreeSlot();
  if (slot < 0) return kTooManyOpenFiles;
  // No O_TRUNC: a held file must not lose its contents to a creation that then fails.
  // A new name must really be new: a link there that the lookup refused (it points out of
  // the drive, or nowhere) must not be followed.
  int flags = O_RDWR | O_CLOEXEC | (r.exists ? 0 : O_CREAT | O_EXCL | O_NOFOLLOW);
  int fd = open(r.host.c_str(), flags, 0666);
  if (fd < 0) return FromErrno(errno, kAccessDenied);
  if (hold) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0 && (errno == EAGAIN || errno == EACCES)) {
      close(fd);
      return kSharingViolation;
    }
  } else if (LockedByOther(fd)) {
    close(fd);
    return kSharingViolation;
  }
  if (ftruncate(fd, 0) != 0) {
    int e = errno;
    close(fd);
    return FromErrno(e, kAccessDenied);
  }
  // A created file starts as a plain archive file, whatever an earlier one of that name was.
  if (r.exists) fremovexattr(fd, "user.DOSATTRIB");
  g_files[slot] = OpenFile{fd, r.drive, true, true, hold};
  handle = kFirstHandle + slot;
  return kOk;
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
  if (!S_ISREG(r.st.st_mode)) return kAccessDenied;
  bool write = mode == kOpenWrite || mode == kOpenReadWrite;
  if (mode > kOpenReadWrite) return kInvalidAccess;
  if (write && ReadOnlyFile(r.st)) return kAccessDenied;
  int slot = FreeSlot();
  if (slot < 0) return kTooManyOpenFiles;
  int flags = mode == kOpenRead ? O_RDONLY : mode == kOpenWrite ? O_WRONLY : O_RDWR;
  int fd = open(r.host.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno, kAccessDenied);
  if (LockedByOther(fd)) {
    close(fd);
    return kSharingViolation;
  }
  g_files[slot] = OpenFile{fd, r.drive, mode != kOpenWrite, write, false};
  handle = kFirstHandle + slot;
  return kOk;
}

uint16_t Create(std::string_view path, Handle& handle) {
  return CreateFile(path, false, handle);
}

uint16_t CreateHeld(std::string_view path, Handle& handle) {
  return CreateFile(path, true, handle);
}

uint16_t Read(Handle handle, void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  // Long file work writes nothing to the screen: the last text it did write is drawn here,
  // within a frame interval, instead of when the work is over.
  term::MaybeRefresh();
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  if (!f->can_read) return kAccessDenied;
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
  while (done < allowed) {
    ssize_t n = write(f->fd, p + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
    if (n < 0) return kDiskWriteError;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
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
  off_t r = lseek(f->fd, offset, whence);
  if (r < 0) return kSeekError;
  position = r > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
  return kOk;
}

uint16_t FileSize(Handle handle, uint32_t& size) {
  size = 0;
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  struct stat st;
  if (fstat(f->fd, &st) != 0) return kReadPastEnd;
  size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  return kOk;
}

uint16_t Close(Handle handle) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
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
  int fd = open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    bool locked = LockedByOther(fd);
    close(fd);
    if (locked && !HeldByThisProcess(r.st)) return kSharingViolation;
  }
  std::string link = r.host_parent + "/" + r.name;
  if (unlink(link.c_str()) != 0) return FromErrno(errno, kAccessDenied);
  return kOk;
}

uint16_t Rename(std::string_view old_path, std::string_view new_path) {
  Resolved from, to;
  uint16_t rc = Resolve(old_path, Need::kExisting, from);
  if (rc != kOk) return rc;
  rc = Resolve(new_path, Need::kParent, to);
  if (rc != kOk) return rc;
  if (from.drive != to.drive) return kNotSameDevice;
  if (from.name.empty() || to.name.empty() || to.exists) return kAccessDenied;
  std::string src = from.host_parent + "/" + from.name;
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, to.host.c_str(), RENAME_NOREPLACE) == 0)
    return kOk;
  if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno, kAccessDenied);
  // A file system without no-replace renames: the existence check above stands in.
  if (rename(src.c_str(), to.host.c_str()) != 0) return FromErrno(errno, kAccessDenied);
  return kOk;
}

}  // namespace dos
