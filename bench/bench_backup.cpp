// A full ZALOHA backup by the real TAVRO.EXE against the packer alone on the same files.
//
// Generates a data directory (a few large tables, many small files), times a backup to a
// target directory (keys scripted, no pauses, output thrown away) and then PackFile on every
// file of the same directory in this process. Prints both times, the run's overhead beyond
// packing (staging, archive, copy, screen) and the backup process's peak resident memory, for
// a small and a large data directory so that the memory figures can be compared.
//
//   bench_backup [large-MB]   (default 50; the small directory is a tenth of it)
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

}  // namespace

int main(int argc, char** argv) {
  std::size_t large = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  if (large < 10) large = 10;
  fs::path base = fs::temp_directory_path() / ("bench-backup-" + std::to_string(getpid()));
  std::printf("%-10s %10s %10s %10s %10s %12s\n", "data", "files", "backup s", "pack s", "overhead",
              "peak RSS KB");
  int status = 0;
  for (std::size_t megabytes : {large / 10, large}) {
    std::string dir = "S";
    dir += std::to_string(megabytes);
    fs::path root = base / dir;
    std::vector<std::string> names = MakeData(root / "DATA", megabytes);
    fs::create_directories(root / "ZALOHY");
    ChildRun run = RunBackup(root);
    double pack = PackAlone(root, names);
    std::uintmax_t archive = fs::exists(root / "ZALOHY" / "TAVRO7.ZAL")
                                 ? fs::file_size(root / "ZALOHY" / "TAVRO7.ZAL")
                                 : 0;
    if (run.exit_code != 0 || archive == 0) {
      std::printf("backup of %zu MB failed: exit %d\n", megabytes, run.exit_code);
      status = 1;
    }
    std::printf("%7zu MB %10zu %10.2f %10.2f %9.1f%% %12ld\n", megabytes, names.size(), run.seconds,
                pack, (run.seconds - pack) / pack * 100.0, run.peak_kb);
    fs::remove_all(root);
  }
  fs::remove_all(base);
  return status;
}
