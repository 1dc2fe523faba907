#include "tests/support/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {

namespace {

// In the session leader: the program goes on in a child in the foreground process group;
// the leader waits for it and ends as it did. Returns in that child.
void RunAsJob(int tty, int pid_out) {
  pid_t job = fork();
  if (job < 0) _exit(125);
  if (job == 0) {
    setpgid(0, 0);
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    tcsetpgrp(tty, getpid());
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  setpgid(job, job);
  if (write(pid_out, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) _exit(125);
  int status = 0;
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

// The descriptor a standard stream of the run is given.
int Target(Stream stream, int tty, int pipe_end, int null) {
  switch (stream) {
    case Stream::kTerminal:
      return tty;
    case Stream::kPipe:
      return pipe_end;
    case Stream::kNull:
      break;
  }
  return null;
}

}  // namespace

PtyRun::~PtyRun() {
  if (pid > 0 && !ended) {
    if (program > 0 && program != pid) kill(program, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
  if (out_pipe >= 0) close(out_pipe);
}

bool PtyRun::Start(const std::function<void()>& run_in_child, const PtyOptions& options) {
  keep_screen_ = options.keep_screen;
  winsize ws{};
  ws.ws_row = options.rows;
  ws.ws_col = options.columns;
  int tty = -1;
  if (openpty(&master, &tty, nullptr, nullptr, &ws) != 0) return false;
  if (tcgetattr(tty, &before) != 0) return false;
  const bool piped = options.output == Stream::kPipe || options.error == Stream::kPipe;
  int pipe_fds[2] = {-1, -1};
  if (piped && pipe(pipe_fds) != 0) return false;
  int pid_pipe[2] = {-1, -1};
  if (options.job_control && pipe(pid_pipe) != 0) return false;
  pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setsid();
    if (options.controlling) ioctl(tty, TIOCSCTTY, 0);
    close(master);  // the terminal hangs up when this process lets go of it
    if (options.job_control) {
      close(pid_pipe[0]);
      RunAsJob(tty, pid_pipe[1]);
      close(pid_pipe[1]);
    }
    const int null = open("/dev/null", O_RDWR);
    dup2(Target(options.input, tty, null, null), 0);
    dup2(Target(options.output, tty, pipe_fds[1], null), 1);
    dup2(Target(options.error, tty, pipe_fds[1], null), 2);
    for (int fd : {tty, null, pipe_fds[0], pipe_fds[1]})
      if (fd > 2) close(fd);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    run_in_child();
    _exit(0);
  }
  program = pid;
  if (piped) {
    close(pipe_fds[1]);
    out_pipe = pipe_fds[0];
  }
  if (options.keep_terminal)
    slave = tty;
  else
    close(tty);
  if (options.job_control) {
    close(pid_pipe[1]);
    const bool told =
        read(pid_pipe[0], &program, sizeof program) == static_cast<ssize_t>(sizeof program);
    close(pid_pipe[0]);
    if (!told) return false;
  }
  return true;
}

bool PtyRun::Exec(const std::string& program_path, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const PtyOptions& options) {
  // Made before the fork: the child only calls what is safe there.
  std::vector<std::string> argv_s = {program_path};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = env;
  std::vector<char*> argv, envp;
  for (std::string& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);
  return Start(
      [&] {
        execve(program_path.c_str(), argv.data(), envp.data());
        _exit(127);
      },
      options);
}

bool PtyRun::Fork(const std::function<void()>& child, const PtyOptions& options) {
  return Start(child, options);
}

void PtyRun::Take(const char* bytes, std::size_t count) {
  received += count;
  if (keep_screen_) screen.append(bytes, count);
}

bool PtyRun::ReadSome(int timeout_ms) {
  pollfd p{master, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[65536];
  const ssize_t n = read(master, buf, sizeof buf);
  if (n <= 0) return false;  // EIO: every process has let go of the terminal
  Take(buf, static_cast<std::size_t>(n));
  return true;
}

bool PtyRun::ReadUntil(const std::string& text, int timeout_ms, std::size_t from) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (screen.find(text, from) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
  }
  return true;
}

void PtyRun::ReadUntilTime(Clock::time_point until) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || !ReadSome(static_cast<int>(left))) return;
  }
}

bool PtyRun::ReadOutUntil(const std::string& text, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.find(text) == std::string::npos) {
    if (out_pipe < 0 || Clock::now() > deadline) return false;
    pollfd p{out_pipe, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[4096];
      const ssize_t n = read(out_pipe, buf, sizeof buf);
      if (n <= 0) return false;
      out.append(buf, static_cast<std::size_t>(n));
    }
    ReadSome(0);
  }
  return true;
}

bool PtyRun::Type(const std::string& bytes) {
  return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool PtyRun::Finish(int timeout_ms, rusage* usage) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool in_time = true;
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, usage);
    while (ReadSome(done == pid ? 0 : 20)) {
    }
    if (done == pid) break;
    if (Clock::now() > deadline) {
      if (program > 0 && program != pid) kill(program, SIGKILL);
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, usage);
      in_time = false;
      break;
    }
  }
  ended = true;
  if (out_pipe >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out_pipe, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(out_pipe);
    out_pipe = -1;
  }
  return in_time;
}

}  // namespace testing_support
