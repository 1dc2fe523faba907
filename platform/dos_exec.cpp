// EXEC: runs a program file named by a DOS path as a child process and waits for it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace dos {

using namespace internal;

namespace {

// DOS knows no execute permission: any program file may be run, so one the host would refuse
// is given the permission first; never through a link, which leaves such a file refused.
uint16_t MakeRunnable(const Resolved& r) {
  if ((r.st.st_mode & S_IXUSR) != 0) return kOk;
  if (r.link) return kAccessDenied;
  return SetFileMode(r.host, (r.st.st_mode & 07777) | 0111);
}

// The program's arguments: its host path, then the words of the parameter text, split at
// blanks and tabs.
std::vector<std::string> Arguments(const std::string& program, std::string_view parameters) {
  std::vector<std::string> args{program};
  size_t i = 0;
  while (i < parameters.size()) {
    while (i < parameters.size() && (parameters[i] == ' ' || parameters[i] == '\t')) ++i;
    size_t j = i;
    while (j < parameters.size() && parameters[j] != ' ' && parameters[j] != '\t') ++j;
    if (j > i) args.emplace_back(parameters.substr(i, j - i));
    i = j;
  }
  return args;
}

// A started child, and the pipe on which it reports why its program could not be run.
struct Child {
  pid_t pid = -1;
  int report = -1;
};

// Starts the program as a child in the host directory `cwd`. False when no child could be
// started.
bool StartChild(std::vector<std::string>& args, const std::string& cwd, Child& child) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return false;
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
  child.pid = pid;
  child.report = report[0];
  return true;
}

// Waits for the child's end. False when its program could not be run (`exec_errno` says
// why); otherwise `status` is the child's wait status.
bool WaitForChild(const Child& child, int& status, int& exec_errno) {
  // The report pipe closes when the program starts (close-on-exec) or the child ends.
  ssize_t n;
  do {
    n = read(child.report, &exec_errno, sizeof exec_errno);
  } while (n < 0 && errno == EINTR);
  close(child.report);
  status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return n != static_cast<ssize_t>(sizeof exec_errno);
}

// The exit status DOS gives for a child's wait status.
uint16_t ExitStatusOf(int status) {
  if (WIFEXITED(status)) return static_cast<uint16_t>(WEXITSTATUS(status) & 0xFF);
  // Ended from outside, as by Ctrl+C under DOS: high byte 1, the signal in the low byte.
  if (WIFSIGNALED(status)) return static_cast<uint16_t>(0x100 | (WTERMSIG(status) & 0xFF));
  return 0;
}

}  // namespace

uint16_t Exec(std::string_view program, std::string_view parameters, uint16_t& exit_status) {
  exit_status = 0;
  Resolved r;
  uint16_t rc = Resolve(program, Need::kExisting, r);
  if (rc != kOk) return rc;
  if (!S_ISREG(r.st.st_mode)) return kAccessDenied;
  rc = MakeRunnable(r);
  if (rc != kOk) return rc;
  std::vector<std::string> args = Arguments(r.host, parameters);
  // The child starts in the current directory of the current drive and must not repeat
  // output still buffered here.
  std::string cwd = HostPath(g_current_drive, g_drives[g_current_drive].cwd);
  con::SendLog();
  std::fflush(nullptr);
  Child child;
  if (!StartChild(args, cwd, child)) return kNotEnoughMemory;
  int status = 0, exec_errno = 0;
  if (!WaitForChild(child, status, exec_errno)) {
    if (exec_errno == ENOEXEC) return kInvalidFormat;
    return FromErrno(exec_errno, kAccessDenied);
  }
  exit_status = ExitStatusOf(status);
  return kOk;
}

}  // namespace dos
