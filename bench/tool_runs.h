// The tools run as the host application runs them, from a benchmark: a child process in the
// data directory with a clean environment, no terminal and its output thrown away, timed
// and measured for its peak resident memory. And this process's own DOS services over the
// same drive, for the parts of a run that a benchmark repeats on its own.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace tool_runs {

namespace fs = std::filesystem;

struct ChildRun {
  int exit_code = -1;
  double seconds = 0;
  long peak_kb = 0;  // the child's peak resident memory (wait4's ru_maxrss)
};

// Runs `args` (the program first) in `directory` with exactly the environment `env`;
// standard input, output and error are /dev/null. The time runs from the fork to the end of
// the wait.
inline ChildRun RunChild(std::vector<std::string> args, std::vector<std::string> env,
                         const fs::path& directory) {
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
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ChildRun run;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kb = usage.ru_maxrss;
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
