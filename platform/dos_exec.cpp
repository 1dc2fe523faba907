// EXEC: runs a program file named by a DOS path as a child process and waits for it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace dos {

using namespace internal;

uint16_t Exec(std::string_view program, std::string_view parameters, uint16_t& exit_status) {
  exit_status = 0;
  Resolved r;
  uint16_t rc = Resolve(program, Need::kExisting, r);
  if (rc != kOk) return rc;
  if (!S_ISREG(r.st.st_mode)) return kAccessDenied;
  // DOS knows no execute permission: any program file may be run.
  if ((r.st.st_mode & S_IXUSR) == 0 && chmod(r.host.c_str(), (r.st.st_mode & 07777) | 0111) != 0)
    return FromErrno(errno, kAccessDenied);

  std::vector<std::string> args{r.host};
  size_t i = 0;
  while (i < parameters.size()) {
    while (i < parameters.size() && (parameters[i] == ' ' || parameters[i] == '\t')) ++i;
    size_t j = i;
    while (j < parameters.size() && parameters[j] != ' ' && parameters[j] != '\t') ++j;
    if (j > i) args.emplace_back(parameters.substr(i, j - i));
    i = j;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child starts in the current directory of the current drive and must not repeat
  // output still buffered here.
  std::string cwd = HostPath(g_current_drive, g_drives[g_current_drive].cwd);
  con::SendLog();
  std::fflush(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return kNotEnoughMemory;
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return kNotEnoughMemory;
  }
  if (pid == 0) {
    close(report[0]);
    if (Ready(g_current_drive) && chdir(cwd.c_str()) != 0) {
      // Stays where the process is; the child still runs.
    }
    execv(argv[0], argv.data());
    int e = errno;
    ssize_t n = write(report[1], &e, sizeof e);
    (void)n;
    _exit(127);
  }
  close(report[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    if (child_errno == ENOEXEC) return kInvalidFormat;
    return FromErrno(child_errno, kAccessDenied);
  }
  if (WIFEXITED(status)) {
    exit_status = static_cast<uint16_t>(WEXITSTATUS(status) & 0xFF);
  } else if (WIFSIGNALED(status)) {
    // Ended from outside, as by Ctrl+C under DOS: high byte 1, the signal in the low byte.
    exit_status = static_cast<uint16_t>(0x100 | (WTERMSIG(status) & 0xFF));
  }
  return kOk;
}

}  // namespace dos
