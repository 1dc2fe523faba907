// A full ZALOHA backup by the real TAVRO.EXE against the packer alone on the same files.
//
// Generates a data directory (four large tables, many small files), times a backup to a
// target directory (keys scripted, no pauses, output thrown away) and then PackFile on every
// file of the same directory in this process. The benchmark's time is the backup's; the
// counters give the packer's time, the run's overhead beyond packing (staging, archive,
// copy, screen) in per cent, and the backup process's peak resident memory, for a small and
// a large data directory so that the memory figures can be compared.
//
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/bench_backup
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "compress/lzss.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace fs = std::filesystem;

namespace {

const char* const kGoods[] = {"sroub M6", "matice M6", "podlozka 6", "hmozdinka 8", "vrut 4x40",
                              "kotva 10", "pant 60",   "zamek FAB",  "klika mosaz", "lista 2m"};
const char* const kTowns[] = {"Praha", "Brno", "Ostrava", "Plzen", "Olomouc", "Liberec"};

// Text-like records, as the application's tables hold them.
void WriteTable(const fs::path& path, std::size_t bytes, std::mt19937& random) {
  std::ofstream out(path, std::ios::binary);
  std::size_t written = 0;
  char line[128];
  for (unsigned n = 1; written < bytes; ++n) {
    int len = std::snprintf(
        line, sizeof line, "%07u|%05u|1998-%02u-%02u|%-12s|%-8s|%4u ks|%8.2f Kc\r\n", n,
        static_cast<unsigned>(random() % 60000), static_cast<unsigned>(random() % 12 + 1),
        static_cast<unsigned>(random() % 28 + 1), kGoods[random() % 10], kTowns[random() % 6],
        static_cast<unsigned>(random() % 500), static_cast<double>(random() % 10000000) / 100.0);
    out.write(line, len);
    written += static_cast<std::size_t>(len);
  }
}

// A data directory of about `megabytes` MB: 80 % in four large tables, the rest in small files.
std::vector<std::string> MakeData(const fs::path& dir, std::size_t megabytes) {
  fs::create_directories(dir);
  std::mt19937 random(1998);
  std::vector<std::string> names;
  std::size_t total = megabytes << 20;
  for (int t = 1; t <= 4; ++t) {
    std::string name = "TABULKA" + std::to_string(t) + (t % 2 ? ".000" : ".T00");
    WriteTable(dir / name, total / 5, random);
    names.push_back(name);
  }
  std::size_t small = 24 * 1024;
  std::size_t count = (total / 5) / small;
  for (std::size_t i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%05zu.000", i % 100000);
    WriteTable(dir / name, small, random);
    names.push_back(name);
  }
  return names;
}

struct ChildRun {
  int exit_code = -1;
  double seconds = 0;
  long peak_kb = 0;
};

ChildRun RunBackup(const fs::path& root) {
  std::vector<std::string> env = {
      "DMLADDR=bench",     "DOS_DRIVES=C=" + root.string(), "DOS_DELAY=0", "DOS_KEYS=", "TZ=UTC",
      "PATH=/usr/bin:/bin"};
  std::vector<std::string> args = {TAVRO_EXE, "ZALOHA", "1.02", "7",         "D",
                                   "N",       "N",      "C",    "\\ZALOHY\\"};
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
    if (chdir((root / "DATA").c_str()) != 0) _exit(126);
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

// PackFile on every data file, in this process, into a directory of its own; the console
// output of the packer is thrown away like the backup's.
double PackAlone(const fs::path& root, const std::vector<std::string>& names) {
  fs::create_directories(root / "PACK");
  setenv("DOS_DRIVES", ("C=" + root.string()).c_str(), 1);
  setenv("DOS_TERMINAL", "off", 1);
  dos::InitDrives();
  con::Init();
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  auto start = std::chrono::steady_clock::now();
  for (const std::string& name : names) {
    std::string packed = name;
    packed.back() = '_';
    PackFile(Text("C:\\DATA\\" + name), Text("C:\\PACK\\" + packed));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
  return seconds;
}

// One backup and one packer pass of a fresh data directory of state.range(0) MB.
void BM_BackupAgainstPacker(benchmark::State& state) {
  const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
  fs::path root = fs::temp_directory_path() /
                  ("bench-backup-" + std::to_string(getpid()) + "-" + std::to_string(megabytes));
  std::vector<std::string> names = MakeData(root / "DATA", megabytes);
  for (auto _ : state) {
    fs::remove_all(root / "ZALOHY");
    fs::remove_all(root / "PACK");
    fs::remove_all(root / "DATA" / "ARCHIV");
    fs::create_directories(root / "ZALOHY");
    ChildRun run = RunBackup(root);
    double pack = PackAlone(root, names);
    std::error_code ec;
    std::uintmax_t archive = fs::file_size(root / "ZALOHY" / "TAVRO7.ZAL", ec);
    if (run.exit_code != 0 || ec || archive == 0) {
      state.SkipWithError("the backup failed");
      break;
    }
    state.SetIterationTime(run.seconds);
    state.counters["files"] = static_cast<double>(names.size());
    state.counters["pack_s"] = pack;
    state.counters["overhead_pct"] = (run.seconds - pack) / pack * 100.0;
    state.counters["peak_rss_kb"] = static_cast<double>(run.peak_kb);
    state.counters["archive_ratio_pct"] =
        static_cast<double>(archive) / static_cast<double>(megabytes << 20) * 100.0;
  }
  fs::remove_all(root);
}
BENCHMARK(BM_BackupAgainstPacker)
    ->Arg(5)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
