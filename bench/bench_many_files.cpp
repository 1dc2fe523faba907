// The real TAVRO.EXE over data directories of many small files: ZALOHA (all files, to a target
// directory), DELME *.DAT and ROZBAL *.??_ over 1,000, 4,000 and 16,000 files of 1 KiB, the
// time per file of each, and beside the backup `tar c . | gzip -6` over the same directory in
// the same run.
//
// The files are slices of real text read at run time (the licence texts of
// /usr/share/common-licenses and man pages of /usr/share/man/man1, unpacked with gzip), every
// third one generated records, so that they pack as data files do. Each size has a data
// directory of its own under the temporary directory ($TMPDIR, /tmp when unset).
//
// Each benchmark's time is the median of a few runs of the command, one child process each,
// keys scripted, no pauses, output thrown away. The counters:
//  - us_per_file: that time per file;
//  - peak_rss_kb: the largest resident memory of the command's runs;
//  - for ZALOHA, tar_us_per_file and over_tar: the median of `tar c . | gzip -6 > /dev/null`
//    in the data directory, run between the backups, and the backup's time over it; and
//    floor_us_per_file: the file steps a backup of these files cannot do without, made by
//    plain system calls in this process (read each data file, write its packed file, read
//    that back into one archive and remove it), so the distance to tar shows what of it is
//    the design's (a packed file per data file) and what the program's own.
// BM_PerFileFlatness comes last and puts the figures side by side: the time per file at
// 16,000 files over that at 1,000 for each command, and the backup of 4,000 files over tar.
//
// On ext4 without a journal a file created soon after others were removed costs the kernel a
// look at every inode removed in the last minutes of its block group; that shows in any
// program creating files there. TMPDIR=/dev/shm measures the programs without their disk.
//
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/bench_many_files
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench/data_sets.h"
#include "bench/tool_runs.h"
#include "compress/lzss_core.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 3;

// ---- The files

using data_sets::Contents;
using data_sets::kFileSize;

std::string Name(size_t i, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "F%05zu.%s", i, extension);
  return name;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  close(fd);
}

// `files` files of 1 KiB named F00000.DAT on, or their packed streams named F00000.00_ on.
void MakeFiles(const fs::path& dir, size_t files, bool packed) {
  fs::create_directories(dir);
  std::mt19937 random(1998);
  for (size_t i = 0; i < files; ++i) {
    const std::string plain = Contents(i, random);
    if (!packed) {
      WriteFile(dir / Name(i, "DAT"), plain);
      continue;
    }
    const std::vector<uint8_t> stream =
        lzss::PackBytes(std::vector<uint8_t>(plain.begin(), plain.end()));
    WriteFile(dir / Name(i, "00_"), std::string(stream.begin(), stream.end()));
  }
}

// ---- The runs

using tool_runs::ChildRun;

// Runs a program in `cwd` with drive C over `root`, no terminal, output thrown away; its peak
// memory is its own high-water mark (bench/tool_runs.h).
ChildRun Run(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& root) {
  std::vector<std::string> env = tool_runs::RunEnvironment(root, "");
  env.push_back("DOS_TERMINAL=off");
  return tool_runs::RunChild(args, env, cwd);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Where the runs work. Nothing is removed before the end of the program: on some file systems
// files removed a moment ago slow the creation of new ones down, and that would fall on the
// next benchmark.
fs::path Root(const char* what, size_t files) {
  return fs::temp_directory_path() / ("bench-many-" + std::to_string(getpid())) /
         (std::string(what) + "-" + std::to_string(files));
}

// The time per file of each command at each size, for BM_PerFileFlatness.
// The directory sizes of every command, each measured once (its runs are the rounds inside).
void FileCounts(benchmark::internal::Benchmark* b) {
  b->ArgName("files")->Arg(1000)->Arg(4000)->Arg(16000)->Iterations(1)->UseManualTime();
  b->Unit(benchmark::kMillisecond);
}

std::map<std::string, std::map<size_t, double>> g_per_file;
double g_zaloha_4000_over_tar = 0;

// The steps a backup of small files cannot do without, by plain system calls: each data file
// read, its packed file (a quarter of it, as these pack) written in a directory of its own,
// then each packed file read, appended to one archive and removed.
double FloorSeconds(const fs::path& data, const fs::path& work, size_t files) {
  fs::create_directories(work);
  char buffer[kFileSize * 2];
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < files; ++i) {
    const int in = open((data / Name(i, "DAT")).c_str(), O_RDONLY);
    const ssize_t got = read(in, buffer, sizeof buffer);
    close(in);
    const int out = open((work / Name(i, "DA_")).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (out < 0 || got <= 0 || write(out, buffer, static_cast<size_t>(got) / 4) < 0) std::abort();
    close(out);
  }
  const int archive = open((work / "ARCHIVE").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  for (size_t i = 0; i < files; ++i) {
    const fs::path packed = work / Name(i, "DA_");
    const int in = open(packed.c_str(), O_RDONLY);
    const ssize_t got = read(in, buffer, sizeof buffer);
    close(in);
    if (got < 0 || write(archive, buffer, static_cast<size_t>(got)) < 0) std::abort();
    unlink(packed.c_str());
  }
  close(archive);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove_all(work);
  return seconds;
}

void BM_Zaloha(benchmark::State& state) {
  const size_t files = static_cast<size_t>(state.range(0));
  const fs::path root = Root("zaloha", files);
  const fs::path data = root / "DATA";
  MakeFiles(data, files, false);
  for (auto _ : state) {
    std::vector<double> backups, tars;
    long peak = 0;
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
      // The backup before left its archive in ARCHIV, which tar must not pack as well.
      fs::remove_all(data / "ARCHIV");
      tars.push_back(Run({"/bin/sh", "-c", "tar c . | gzip -6 > /dev/null"}, data, root).seconds);
      fs::remove_all(root / "ZALOHY");
      fs::create_directories(root / "ZALOHY");
      const ChildRun run =
          Run({TAVRO_EXE, "ZALOHA", "1.02", "7", "A", "N", "N", "C", "\\ZALOHY\\"}, data, root);
      failed = run.exit_code != 0 || !fs::exists(root / "ZALOHY" / "TAVRO7.ZAL");
      backups.push_back(run.seconds);
      peak = std::max(peak, run.peak_kb);
    }
    if (failed) {
      state.SkipWithError("the backup failed");
      break;
    }
    const double backup = Median(backups), tar = Median(tars);
    const double floor = FloorSeconds(data, root / "FLOOR", files);
    state.SetIterationTime(backup);
    state.counters["files"] = static_cast<double>(files);
    state.counters["us_per_file"] = backup / static_cast<double>(files) * 1e6;
    state.counters["tar_us_per_file"] = tar / static_cast<double>(files) * 1e6;
    state.counters["over_tar"] = backup / tar;
    state.counters["floor_us_per_file"] = floor / static_cast<double>(files) * 1e6;
    state.counters["peak_rss_kb"] = static_cast<double>(peak);
    g_per_file["zaloha"][files] = backup / static_cast<double>(files);
    if (files == 4000) g_zaloha_4000_over_tar = backup / tar;
  }
}
BENCHMARK(BM_Zaloha)->Apply(FileCounts);

// A command of TAVRO.EXE over directories of freshly made files, one for each run: the
// median time per file and the peak memory of the runs. `packed` makes packed files instead of
// data files; `done` tells from a run's directory that the command did its work.
void FreshDirectoryRuns(benchmark::State& state, const char* command,
                        const std::vector<std::string>& args, bool packed,
                        bool (*done)(const fs::path& root, size_t files)) {
  const size_t files = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<double> runs;
    long peak = 0;
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
      const fs::path root = Root(command, files) / std::to_string(round);
      MakeFiles(root, files, packed);
      std::vector<std::string> argv = {TAVRO_EXE};
      argv.insert(argv.end(), args.begin(), args.end());
      const ChildRun run = Run(argv, root, root);
      failed = run.exit_code != 0 || !done(root, files);
      runs.push_back(run.seconds);
      peak = std::max(peak, run.peak_kb);
    }
    if (failed) {
      state.SkipWithError((args.front() + " failed").c_str());
      break;
    }
    const double seconds = Median(runs);
    state.SetIterationTime(seconds);
    state.counters["files"] = static_cast<double>(files);
    state.counters["us_per_file"] = seconds / static_cast<double>(files) * 1e6;
    state.counters["peak_rss_kb"] = static_cast<double>(peak);
    g_per_file[command][files] = seconds / static_cast<double>(files);
  }
}

// ROZBAL *.??_ over a directory of packed files, each expanded beside itself.
void BM_Rozbal(benchmark::State& state) {
  FreshDirectoryRuns(
      state, "rozbal", {"ROZBAL", "*.??_"}, true,
      [](const fs::path& root, size_t files) { return fs::exists(root / Name(files - 1, "000")); });
}
BENCHMARK(BM_Rozbal)->Apply(FileCounts);

// DELME *.DAT over directories of data files.
void BM_Delme(benchmark::State& state) {
  FreshDirectoryRuns(state, "delme", {"DELME", "*.DAT"}, false,
                     [](const fs::path& root, size_t) { return fs::is_empty(root); });
}
BENCHMARK(BM_Delme)->Apply(FileCounts);

// The figures above side by side: time per file at 16,000 files over that at 1,000 (1 is
// flat), and the backup of 4,000 files over tar and gzip.
void BM_PerFileFlatness(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& [command, sizes] : g_per_file) {
      const auto small = sizes.find(1000), large = sizes.find(16000);
      if (small != sizes.end() && large != sizes.end() && small->second > 0)
        state.counters[command + "_16000_over_1000"] = large->second / small->second;
    }
    if (g_zaloha_4000_over_tar > 0) state.counters["zaloha_4000_over_tar"] = g_zaloha_4000_over_tar;
  }
}
BENCHMARK(BM_PerFileFlatness)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("bench-many-" + std::to_string(getpid())), ec);
  return 0;
}
