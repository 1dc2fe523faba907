/*
 * Thin wrappers over POSIX file calls that report failure by return value, with `error` written
 * only when a call fails. Writing a file runs as a chain: OpenDirectory gives a descriptor,
 * CreateNew makes a file relative to it, WriteAll, SetDosStampAndAttributes and SyncData work on
 * that file, and RenameInside gives it its final name or RemoveInside drops it. Nothing is kept
 * between calls, so the caller owns each descriptor returned and ends it with Close.
 */
#include "platform/fd_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/dos_internal.h"

namespace fdio {

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes 0 bytes counts as failure; retrying it could loop forever.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void CopyFromStart(int from, int to) {
  char buf[4096];
  // Moves the file offset of `from`, and copies nothing when it cannot seek, as with a pipe.
  if (::lseek(from, 0, SEEK_SET) < 0) return;
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !WriteAll(to, buf, static_cast<std::size_t>(n))) return;
  }
}

bool IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

bool Exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

int OpenRead(const char* path, int& error) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = errno;
  return fd;
}

long ReadSome(int fd, void* data, std::size_t size, int& error) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

void Close(int fd) {
  ::close(fd);
}

int OpenDirectory(const char* path, int& error) {
  // An existing entry of that name (a link too) makes mkdir fail with EEXIST; the open
  // then refuses anything but a real directory.
  if (::mkdir(path, 0777) != 0 && errno != EEXIST) {
    error = errno;
    return -1;
  }
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) error = errno;
  return fd;
}

bool HasEntry(int dir, const char* name) {
  struct stat st;
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int CreateNew(int dir, const char* name, int& error) {
  const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) error = errno;
  return fd;
}

bool SetDosStampAndAttributes(int fd, bool with_stamp, uint32_t stamp, uint8_t attributes,
                              int& error) {
  const time_t t = with_stamp ? dos::internal::UnpackTime(stamp) : static_cast<time_t>(-1);
  // -1 means no time to set: the file's times stay as they are, but the attributes are still
  // stored.
  if (t != static_cast<time_t>(-1)) {
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    // Leaves the access time alone; only ts[1], the modification time, is set.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = t;
    ts[1].tv_nsec = 0;
    if (::futimens(fd, ts) != 0) {
      error = errno;
      return false;
    }
  }
  if (!dos::internal::StoreFileAttributes(fd, attributes)) {
    error = errno;
    return false;
  }
  return true;
}

bool SyncData(int fd, int& error) {
  if (::fdatasync(fd) == 0) return true;
  error = errno;
  return false;
}

bool RenameInside(int dir, const char* from, const char* to, bool replace, int& error) {
  const int rc =
      replace ? ::renameat(dir, from, dir, to) : ::renameat2(dir, from, dir, to, RENAME_NOREPLACE);
  if (rc != 0) error = errno;
  return rc == 0;
}

void RemoveInside(int dir, const char* name) {
  ::unlinkat(dir, name, 0);
}

bool ListFiles(const char* path, std::vector<FileEntry>& files, int& error) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  // On success `dir` owns `fd`, which stays usable for fstatat until closedir closes it; on
  // failure it must be closed here, after errno is saved.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    error = errno;
    ::close(fd);
    return false;
  }
  while (const dirent* e = ::readdir(dir)) {
    struct stat st;
    // Flags 0 follow links, so the size is the target's; "." and ".." drop out as directories.
    if (::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({e->d_name, static_cast<int64_t>(st.st_size)});
  }
  ::closedir(dir);
  return true;
}

}  // namespace fdio
