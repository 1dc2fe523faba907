// The tools run as the host application runs them, from a benchmark: a child process in the
// data directory with a clean environment, no terminal and its output thrown away, timed
// and measured for its peak resident memory. And this process's own DOS services over the
// same drive, for the parts of a run that a benchmark repeats on its own.
//
// The peak memory is the program's own: the high-water mark of its resident set (VmHWM of
// /proc/PID/status) read when it is about to exit, the child being traced for that one stop.
// The ru_maxrss that wait4 gives would not do: it also counts what the child had before its
// exec, a copy of this process (the data sets it made, the files it read back), which can be
// many times what the program itself uses. Only where tracing is refused does it fall back to
// ru_maxrss.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace tool_runs {

namespace fs = std::filesystem;

struct ChildRun {
  int exit_code = -1;
  double seconds = 0;
  long peak_kb = 0;  // the program's peak resident memory
};

// VmHWM of a living process, in KiB; 0 when it cannot be read.
inline long PeakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// Runs `args` (the program first) in `directory` with exactly the environment `env`;
// standard input, output and error are /dev/null. The time runs from the fork to the end of
// the wait.
inline ChildRun RunChild(std::vector<std::string> args, std::vector<std::string> env,
                         const fs::path& directory, const std::vector<int>& cpus = {}) {
  std::vector<char*> envp, argv;
  for (auto& s : env) envp.push_back(s.data());
  for (auto& s : args) argv.push_back(s.data());
  envp.push_back(nullptr);
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    // Pinned to the processors given (none: those of the benchmark).
    if (!cpus.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int cpu : cpus) CPU_SET(cpu, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(125);
    }
    // Traced, the child stops at its exec (SIGTRAP) before the program's first instruction.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ChildRun run;
  int status = 0;
  rusage usage{};
  bool exec_seen = false;
  long traced_peak = 0;
  for (;;) {
    if (wait4(pid, &status, 0, &usage) != pid) break;
    if (!WIFSTOPPED(status)) break;  // ended
    int deliver = 0;
    if (!exec_seen && WSTOPSIG(status) == SIGTRAP) {
      exec_seen = true;
      // One more stop, when the program exits; its threads and children are not traced.
      ptrace(
          PTRACE_SETOPTIONS, pid, nullptr,
          reinterpret_cast<void*>(static_cast<intptr_t>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)));
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      traced_peak = PeakResidentKb(pid);
    } else {
      deliver = WSTOPSIG(status);  // a signal for the program: passed on
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kb = traced_peak > 0 ? traced_peak : usage.ru_maxrss;
  return run;
}

// The environment of a run over drive C = root: no pauses, the key script `keys`.
inline std::vector<std::string> RunEnvironment(const fs::path& root, const std::string& keys) {
  return {"DMLADDR=bench", "DOS_DRIVES=C=" + root.string(),
          "DOS_DELAY=0",   "DOS_KEYS=" + keys,
          "TZ=UTC",        "PATH=/usr/bin:/bin"};
}

// A backup of root/DATA (drive C is root) to the target directory `target` of drive C: the
// data files alone (type "D") or all files ("A").
inline ChildRun RunBackup(const fs::path& root, const std::string& target = "\\ZALOHY\\",
                          const std::string& type = "D") {
  return RunChild({TAVRO_EXE, "ZALOHA", "1.02", "7", type, "N", "N", "C", target},
                  RunEnvironment(root, ""), root / "DATA");
}

// The DOS services of this process over root as drive C, console output off the terminal.
inline void UseDrives(const fs::path& root) {
  setenv("DOS_DRIVES", ("C=" + root.string()).c_str(), 1);
  setenv("DOS_TERMINAL", "off", 1);
  if (std::string error = dos::InitDrives(); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
}

}  // namespace tool_runs
