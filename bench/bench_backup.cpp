// A full ZALOHA backup by the real TAVRO.EXE against the packer alone on the same files, and
// what reading the written copy of the archive back costs.
//
// Two data sets of bench/data_sets.h, each of a given size in MB (the first argument; the
// second says which, and the label too): generated tables of text-like records, the same on
// every machine, or real files every Debian machine has (man pages, licence texts, programs,
// shared libraries), read at run time.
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
//
// With `--write-data real MB DIR` or `--write-data small N DIR` it only writes a data set into
// DIR, for scripts/bench_backup_processes.sh.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "backup/archive.h"
#include "backup/pack_file.h"
#include "bench/data_sets.h"
#include "bench/tool_runs.h"
#include "common/packed.h"
#include "common/work_buffer.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace fs = std::filesystem;

namespace {

using data_sets::BenchRoot;
using data_sets::MakeDataSet;
using tool_runs::ChildRun;
using tool_runs::RunBackup;
using tool_runs::UseDrives;

// The directories that a run leaves behind, removed so that the next run starts afresh; a run
// whose target is ARCHIV never looks into ZALOHY, which can keep the last copy.
void ClearRuns(const fs::path& root, bool clear_target = true) {
  if (clear_target) fs::remove_all(root / "ZALOHY");
  fs::remove_all(root / "PACK");
  fs::remove_all(root / "DATA" / "ARCHIV");
  fs::create_directories(root / "ZALOHY");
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

// `--write-data real MB DIR` writes the real data set of MB megabytes into DIR, `--write-data
// small N DIR` N small files (bench/data_sets.h), and prints what went in: for the scripts that
// time whole processes on the same files (scripts/bench_backup_processes.sh).
int WriteData(const std::string& kind, std::size_t amount, const fs::path& dir) {
  if (kind == "real") {
    std::string composition;
    const std::vector<std::string> names = data_sets::MakeRealData(dir, amount, composition);
    std::printf("%zu files: %s\n", names.size(), composition.c_str());
    return 0;
  }
  if (kind == "small") {
    std::printf("%zu files of %zu bytes\n", data_sets::MakeSmallFiles(dir, amount).size(),
                data_sets::kFileSize);
    return 0;
  }
  std::fprintf(stderr, "--write-data real MB DIR | small N DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--write-data")
    return WriteData(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
