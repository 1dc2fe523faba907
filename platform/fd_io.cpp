#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fdio {

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void CopyFromStart(int from, int to) {
  char buf[4096];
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

}  // namespace fdio
