// A full ZALOHA backup by the real TAVRO.EXE against the packer alone on the same files, and
// what reading the written copy of the archive back costs.
//
// Two data sets, each of a given size in MB (the first argument; the second says which, and
// the label too):
//  - generated: four large tables of text-like records (80 %) and many small ones of 24 KiB,
//    the same on every machine;
//  - real: files every Debian machine has, read at run time (bench/real_files.h): the licence
//    texts, the man pages as they are installed (gzip-packed), the programs of /usr/bin and
//    the shared libraries, in equal shares; a file larger than an eighth of the set (at most
//    4 MiB) is left out. They are copied under DOS names R00001.000, R00002.000, ... The
//    label tells how many files of each source went in.
//
// BM_BackupAgainstPacker times a backup to a target directory (keys scripted, no pauses,
// output thrown away) and then PackFile on every file of the same directory in this process.
// The benchmark's time is the backup's; the counters give the packer's time, the run's
// overhead beyond packing (staging, archive, copy, read-back, screen) in per cent, and the
// backup process's peak resident memory, for a small and a large data directory so that the
// memory figures can be compared.
//
// BM_ReadBackCost times a backup whose target is ARCHIV itself (the archive stays where it was
// built: no copy, no read-back) and a backup to a target directory (copy, flush, read-back,
// commit); the difference is what the copy and its check cost the run (the fastest of a few
// rounds of the two in turn, the third argument, after one untimed backup, since the first
// backup of a fresh directory is slower whatever its target). Then, in this process,
// the archive that the second backup made is copied with the DOS services the way the archive
// stage copies it, and VerifyCopy reads that copy back and compares it: the read-back against
// the copy alone. A second copy is flushed on its own before it is read back, which splits the
// read-back into the write to the medium (which the commit would need anyway) and the read.
//
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/bench_backup
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "backup/archive.h"
#include "bench/real_files.h"
#include "common/lzss_files.h"
#include "common/packed.h"
#include "common/work_buffer.h"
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

// Copies at most `limit` bytes of `from` to `to`; 0 when it cannot be read (nothing is left).
std::size_t CopyPrefix(const fs::path& from, const fs::path& to, std::size_t limit) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return 0;
  std::ofstream out(to, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  std::size_t copied = 0;
  while (copied < limit) {
    in.read(buffer.data(), static_cast<std::streamsize>(std::min(buffer.size(), limit - copied)));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    out.write(buffer.data(), static_cast<std::streamsize>(got));
    copied += got;
  }
  if (in.bad() || !out) copied = 0;
  out.close();
  std::error_code ec;
  if (copied == 0) fs::remove(to, ec);
  return copied;
}

// A data directory of exactly `megabytes` MB of real files (see the top of the file).
// `composition` tells how many files of each source went in.
std::vector<std::string> MakeRealData(const fs::path& dir, std::size_t megabytes,
                                      std::string& composition) {
  fs::create_directories(dir);
  const std::size_t total = megabytes << 20;
  const std::size_t largest = std::min<std::size_t>(std::size_t{4} << 20, total / 8);
  std::vector<bench_real::Source> sources = bench_real::RealSources();
  std::vector<std::string> names;
  composition = bench_real::Assemble(
      sources, total, largest, 99999, [&](const fs::path& from, std::size_t limit) {
        char name[32];
        std::snprintf(name, sizeof name, "R%05zu.000", names.size() + 1);
        const std::size_t copied = CopyPrefix(from, dir / name, limit);
        if (copied > 0) names.push_back(name);
        return copied;
      });
  return names;
}

// The data set of a benchmark: state.range(0) MB, generated (range(1) 0) or real files (1).
// The label says which.
std::vector<std::string> MakeDataSet(benchmark::State& state, const fs::path& dir) {
  const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
  if (state.range(1) == 0) {
    state.SetLabel("generated");
    return MakeData(dir, megabytes);
  }
  std::string composition;
  std::vector<std::string> names = MakeRealData(dir, megabytes, composition);
  state.SetLabel("real: " + composition);
  return names;
}

fs::path BenchRoot(const char* kind, benchmark::State& state) {
  return fs::temp_directory_path() /
         ("bench-" + std::string(kind) + "-" + std::to_string(getpid()) + "-" +
          std::to_string(state.range(0)) + (state.range(1) ? "-real" : "-generated"));
}

// The directories that a run leaves behind, removed so that the next run starts afresh; a run
// whose target is ARCHIV never looks into ZALOHY, which can keep the last copy.
void ClearRuns(const fs::path& root, bool clear_target = true) {
  if (clear_target) fs::remove_all(root / "ZALOHY");
  fs::remove_all(root / "PACK");
  fs::remove_all(root / "DATA" / "ARCHIV");
  fs::create_directories(root / "ZALOHY");
}

struct ChildRun {
  int exit_code = -1;
  double seconds = 0;
  long peak_kb = 0;
};

// A backup of root/DATA (drive C is root) to the target directory `target` of drive C.
ChildRun RunBackup(const fs::path& root, const std::string& target = "\\ZALOHY\\") {
  std::vector<std::string> env = {
      "DMLADDR=bench",     "DOS_DRIVES=C=" + root.string(), "DOS_DELAY=0", "DOS_KEYS=", "TZ=UTC",
      "PATH=/usr/bin:/bin"};
  std::vector<std::string> args = {TAVRO_EXE, "ZALOHA", "1.02", "7", "D", "N", "N", "C", target};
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

// The DOS services of this process over root as drive C, console output off the terminal.
void UseDrives(const fs::path& root) {
  setenv("DOS_DRIVES", ("C=" + root.string()).c_str(), 1);
  setenv("DOS_TERMINAL", "off", 1);
  if (std::string error = dos::InitDrives(); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
}

// PackFile on every data file, in this process, into a directory of its own; the console
// output of the packer is thrown away like the backup's.
double PackAlone(const fs::path& root, const std::vector<std::string>& names) {
  fs::create_directories(root / "PACK");
  UseDrives(root);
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

// One backup and one packer pass of a fresh data directory.
void BM_BackupAgainstPacker(benchmark::State& state) {
  const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
  fs::path root = BenchRoot("backup", state);
  std::vector<std::string> names = MakeDataSet(state, root / "DATA");
  for (auto _ : state) {
    ClearRuns(root);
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
// The real files of 20 MB are about 4,000 (most of them small man pages); the run's time per
// file grows with the number of files in the directory, and 50 MB of them (about 12,000
// files) take minutes.
BENCHMARK(BM_BackupAgainstPacker)
    ->ArgNames({"MB", "real"})
    ->Args({5, 0})
    ->Args({50, 0})
    ->Args({20, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

struct ReadBack {
  uint16_t code = dos::kOk;
  double copy_s = 0;      // the copy through the work buffer, into the cache
  double verify_s = 0;    // VerifyCopy: flush, drop from the cache, read back, compare
  double flush_s = 0;     // a flush alone, of a copy like the first
  double readback_s = 0;  // VerifyCopy of that flushed copy: the read and the compare
};

// Copies the open archive to a replacement of `copy_path` through the work buffer, as the
// archive stage copies it; the original is at its start again afterwards.
uint16_t CopyArchive(dos::Handle original, const Text& copy_path, dos::Handle& copy) {
  uint32_t position = 0;
  uint16_t code = dos::Seek(original, 0, dos::kFromStart, position);
  if (code == dos::kOk) code = dos::CreateReplacement(copy_path, copy);
  uint8_t* buffer = WorkBuffer();
  while (code == dos::kOk) {
    uint32_t got = 0;
    code = dos::Read(original, buffer, kWorkBufferSize, got);
    if (code != dos::kOk || got == 0) break;
    code = dos::WriteAll(copy, buffer, got);
  }
  if (code == dos::kOk) code = dos::Seek(original, 0, dos::kFromStart, position);
  return code;
}

// Closing a replacement without a commit throws it away.
void Discard(dos::Handle& copy) {
  if (copy != dos::kNoHandle) dos::Close(copy);
  copy = dos::kNoHandle;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The copy and the read-back of the archive C:\ZALOHY\TAVRO7.ZAL, timed apart, in this
// process. These take milliseconds, so each is the best of a few rounds.
ReadBack TimeReadBack(const fs::path& root, int64_t size) {
  constexpr int kRounds = 5;
  UseDrives(root);
  const Text archive("C:\\ZALOHY\\TAVRO7.ZAL");
  const Text copy_path("C:\\ZALOHY\\KOPIE.ZAL");
  dos::Handle original = dos::kNoHandle, copy = dos::kNoHandle;
  uint16_t code = dos::Open(archive, dos::kOpenRead, original);
  if (code != dos::kOk) return {code};
  // In the backup the archive has just been built and is in the cache when it is copied;
  // this one was dropped from the cache by the backup's own read-back. One untimed pass
  // brings it back, so that the copy is timed as the run copies.
  code = CopyArchive(original, copy_path, copy);
  Discard(copy);
  ReadBack best;
  auto keep_least = [](double& best_s, double seconds) {
    if (best_s == 0 || seconds < best_s) best_s = seconds;
  };
  for (int round = 0; round < kRounds && code == dos::kOk; ++round) {
    auto start = std::chrono::steady_clock::now();
    code = CopyArchive(original, copy_path, copy);
    keep_least(best.copy_s, Since(start));
    if (code == dos::kOk) {
      start = std::chrono::steady_clock::now();
      code = VerifyCopy(copy, original, nullptr, 0, size);
      keep_least(best.verify_s, Since(start));
    }
    Discard(copy);
    if (code == dos::kOk) code = CopyArchive(original, copy_path, copy);
    if (code == dos::kOk) {
      start = std::chrono::steady_clock::now();
      code = dos::Flush(copy);
      keep_least(best.flush_s, Since(start));
    }
    if (code == dos::kOk) {
      start = std::chrono::steady_clock::now();
      code = VerifyCopy(copy, original, nullptr, 0, size);
      keep_least(best.readback_s, Since(start));
    }
    Discard(copy);
  }
  dos::Close(original);
  best.code = code;
  return best;
}

// What the copy of the archive to a target directory and its read-back cost: a backup that
// keeps the archive in ARCHIV against one that copies it on (state.range(2) rounds of the
// two in turn, the fastest of each kept), then the copy and the read-back of that archive
// timed apart. The benchmark's time is the fastest backup with the copy.
void BM_ReadBackCost(benchmark::State& state) {
  fs::path root = BenchRoot("readback", state);
  std::vector<std::string> names = MakeDataSet(state, root / "DATA");
  const int64_t rounds = std::max<int64_t>(1, state.range(2));
  for (auto _ : state) {
    // The first backup of a fresh data directory is slower than the ones after it, whatever
    // its target: one goes first untimed, and the order of the two alternates.
    ClearRuns(root);
    bool failed = RunBackup(root).exit_code != 0;
    double kept_s = 0, copied_s = 0;
    std::uintmax_t size = 0;
    for (int64_t round = 0; round < rounds && !failed; ++round) {
      ChildRun kept, copied;
      std::uintmax_t kept_size = 0;
      std::error_code kept_ec, ec;
      for (int run = 0; run < 2; ++run) {
        const bool keep = (run + round) % 2 == 0;
        ClearRuns(root, !keep);
        if (keep) {
          kept = RunBackup(root, "\\DATA\\ARCHIV\\");
          kept_size = fs::file_size(root / "DATA" / "ARCHIV" / "TAVRO7.ZAL", kept_ec);
        } else {
          copied = RunBackup(root);
          size = fs::file_size(root / "ZALOHY" / "TAVRO7.ZAL", ec);
        }
      }
      failed = kept.exit_code != 0 || copied.exit_code != 0 || kept_ec || ec || size == 0 ||
               size != kept_size;
      if (round == 0 || kept.seconds < kept_s) kept_s = kept.seconds;
      if (round == 0 || copied.seconds < copied_s) copied_s = copied.seconds;
    }
    if (failed) {
      state.SkipWithError("a backup failed");
      break;
    }
    ReadBack read_back = TimeReadBack(root, static_cast<int64_t>(size));
    if (read_back.code != dos::kOk) {
      state.SkipWithError("the copy or its read-back failed");
      break;
    }
    const double megabytes = static_cast<double>(size) / (1 << 20);
    state.SetIterationTime(copied_s);
    state.counters["files"] = static_cast<double>(names.size());
    state.counters["archive_mb"] = megabytes;
    state.counters["kept_s"] = kept_s;
    state.counters["copied_s"] = copied_s;
    state.counters["copy_and_verify_s"] = copied_s - kept_s;
    state.counters["copy_and_verify_pct"] = (copied_s - kept_s) / kept_s * 100.0;
    state.counters["copy_s"] = read_back.copy_s;
    state.counters["verify_s"] = read_back.verify_s;
    state.counters["verify_pct_of_copy"] = read_back.verify_s / read_back.copy_s * 100.0;
    state.counters["copy_MBps"] = megabytes / read_back.copy_s;
    state.counters["verify_MBps"] = megabytes / read_back.verify_s;
    state.counters["flush_s"] = read_back.flush_s;
    state.counters["readback_s"] = read_back.readback_s;
  }
  fs::remove_all(root);
}
// The real files of 10 MB give an archive about as large as the generated data of 20 MB (7 MB),
// in many more files (about 1,200), whose backup takes seconds.
BENCHMARK(BM_ReadBackCost)
    ->ArgNames({"MB", "real", "rounds"})
    ->Args({20, 0, 3})
    ->Args({10, 1, 3})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
