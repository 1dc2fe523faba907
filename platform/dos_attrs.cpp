// Attributes and time stamps: read-only as the owner write bit, the other bits in the
// user.DOSATTRIB extended attribute; DOS packed local date and time over the modification time.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_handles.h"
#include "platform/dos_internal.h"

namespace dos::internal {

static const char kAttrName[] = "user.DOSATTRIB";

// The stored attribute byte: "0x" and one to four hex digits (at most 0xff). Some keep the
// text alone; file servers for DOS clients end it with a NUL and a binary record of their
// own (version, time stamps), of which only the text is read. -1 when absent or not in that
// form.
static int StoredAttributes(const std::string& host) {
  std::vector<char> value(64);
  ssize_t n = getxattr(host.c_str(), kAttrName, value.data(), value.size());
  if (n < 0 && errno == ERANGE) {
    ssize_t size = getxattr(host.c_str(), kAttrName, nullptr, 0);
    if (size <= 0 || size > 65536) return -1;
    value.resize(static_cast<size_t>(size));
    n = getxattr(host.c_str(), kAttrName, value.data(), value.size());
  }
  if (n <= 0) return -1;
  const char* buf = value.data();
  const void* nul = std::memchr(buf, '\0', static_cast<size_t>(n));
  if (nul != nullptr) n = static_cast<const char*>(nul) - buf;
  if (n < 3 || n > 6 || buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return -1;
  int v = 0;
  for (ssize_t i = 2; i < n; ++i) {
    char c = buf[i];
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v > 0xFF ? -1 : v;
}

// True when the stored value of the entry is the text `text` already, or when the entry has
// none and `text` says what it reads as without one: setting it would change nothing (but
// the entry's change time).
static bool StoredAlready(const std::string& host, const char* text, size_t size, bool dir) {
  char value[8];
  const ssize_t n = lgetxattr(host.c_str(), kAttrName, value, sizeof value);
  if (n >= 0) return static_cast<size_t>(n) == size && std::memcmp(value, text, size) == 0;
  if (errno != ENODATA) return false;
  // Without a value a file reads as a plain archive file, a directory as just a directory.
  return std::string_view(text, size) == (dir ? "0x10" : "0x20");
}

uint16_t SetFileMode(const std::string& host, mode_t mode) {
  const int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno == ELOOP ? EACCES : errno, kAccessDenied);
  const int err = fchmod(fd, mode) == 0 ? 0 : errno;
  close(fd);
  if (err != 0) return FromErrno(err, kAccessDenied);
  return kOk;
}

uint8_t AttributesOf(const std::string& host, const struct stat& st) {
  bool dir = S_ISDIR(st.st_mode);
  int stored = StoredAttributes(host);
  uint8_t a;
  if (stored < 0) {
    a = dir ? 0 : kArchive;
  } else {
    a = static_cast<uint8_t>(stored) & (kHidden | kSystem | kArchive | (dir ? kReadOnly : 0));
  }
  if (dir) {
    a |= kDirectory;
  } else if ((st.st_mode & S_IWUSR) == 0) {
    a |= kReadOnly;
  }
  return a;
}

uint32_t PackTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  if (year > 2107) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

time_t UnpackTime(uint32_t stamp) {
  uint16_t date = static_cast<uint16_t>(stamp >> 16), time = static_cast<uint16_t>(stamp);
  struct tm tm {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  // Let the C library pick summer or winter time; in the repeated autumn hour either
  // instant reads back as the same local time, so the stamp round-trips.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

bool StoreFileAttributes(int fd, uint8_t attributes) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const uint8_t keep = attributes & (kReadOnly | kHidden | kSystem | kArchive);
  char text[8];
  const int n = std::snprintf(text, sizeof text, "0x%x", keep);
  if (fsetxattr(fd, kAttrName, text, static_cast<size_t>(n), 0) != 0 && errno != ENOTSUP &&
      errno != EPERM)
    return false;
  mode_t mode = st.st_mode & 07777;
  mode = (keep & kReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
  return mode == (st.st_mode & 07777) || fchmod(fd, mode) == 0;
}

}  // namespace dos::internal

namespace dos {

using namespace internal;

uint16_t GetAttributes(std::string_view path, uint8_t& attributes) {
  attributes = 0;
  Resolved r;
  uint16_t rc = Resolve(path, Need::kExisting, r);
  if (rc != kOk) return rc;
  attributes = AttributesOf(r.host, r.st);
  return kOk;
}

uint16_t SetAttributes(std::string_view path, uint8_t attributes) {
  Resolved r;
  uint16_t rc = Resolve(path, Need::kExisting, r);
  if (rc != kOk) return rc;
  // A link has no attributes of its own to set (the host keeps neither permission bits nor
  // user attributes for one), and what it points to is never changed through it.
  if (r.link) return kAccessDenied;
  bool dir = S_ISDIR(r.st.st_mode);
  // DOS refuses to turn a file into a directory or a volume label.
  if (!dir && (attributes & (kDirectory | kVolumeLabel))) return kAccessDenied;
  if (attributes & kVolumeLabel) return kAccessDenied;
  uint8_t keep = attributes & (kReadOnly | kHidden | kSystem | kArchive);
  if (!dir) {
    // A directory's read-only bit stays in the extended attribute only: DOS still lets
    // programs create files in a read-only directory.
    mode_t mode = r.st.st_mode & 07777;
    mode = (keep & kReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
    if (mode != (r.st.st_mode & 07777) && (rc = SetFileMode(r.host, mode)) != kOk) return rc;
  }
  char text[8];
  int n = std::snprintf(text, sizeof text, "0x%x", keep | (dir ? kDirectory : 0));
  // Most often the attributes are set to what the entry has (a fresh file is an archive file
  // without a stored value): a look costs less than a write.
  if (StoredAlready(r.host, text, static_cast<size_t>(n), dir)) return kOk;
  // A directory's own change time is part of its listing's stamp.
  std::optional<DirChange> change;
  if (dir) change.emplace(r.host);
  // Never through a link swapped in meanwhile: user attributes of a link itself are refused.
  if (lsetxattr(r.host.c_str(), kAttrName, text, static_cast<size_t>(n), 0) != 0) {
    // Where the host file system keeps no extended attributes, only read-only is kept.
    if (errno != ENOTSUP && errno != EPERM) return FromErrno(errno, kAccessDenied);
  }
  if (change) change->Done();
  return kOk;
}

uint16_t GetFileTime(Handle handle, uint32_t& stamp) {
  stamp = 0;
  int fd = FdOf(handle);
  if (fd < 0) return kInvalidHandle;
  struct stat st;
  if (fstat(fd, &st) != 0) return kInvalidHandle;
  NoteFileStat(handle, st);
  stamp = PackTime(st.st_mtime);
  return kOk;
}

uint16_t SetFileTime(Handle handle, uint32_t stamp) {
  const OpenFile* f = FileOf(handle);
  if (f == nullptr) return kInvalidHandle;
  // A file opened through a link is what the link points to: not changed through it.
  if (f->through_link) return kAccessDenied;
  const int fd = f->fd;
  time_t t = UnpackTime(stamp);
  if (t == static_cast<time_t>(-1)) return kAccessDenied;
  struct timespec ts[2];
  ts[0].tv_nsec = UTIME_OMIT;
  ts[0].tv_sec = 0;
  ts[1].tv_sec = t;
  ts[1].tv_nsec = 0;
  if (futimens(fd, ts) != 0) return FromErrno(errno, kAccessDenied);
  return kOk;
}

}  // namespace dos
