// A full OBNOV restore by the real OBNOV.EXE against expanding the same members alone.
//
// Data sets (bench/data_sets.h), each of a given size in MB (the first argument; the second
// says which, and the label too; the third is the number of rounds, below):
//  - generated: four large tables of text-like records and many small ones of 24 KiB, the
//    same on every machine: the 50 MB set is the data directory of the 50 MB backup of the
//    ZALOHA benchmark (bench_backup), and a 5 MB set of the same kind shows that the
//    restore's peak memory does not grow with the data;
//  - real: 20 MB of files every Debian machine has, read at run time (licence texts, man
//    pages, programs of /usr/bin, shared libraries), as in the ZALOHA benchmark.
//
// BM_RestoreAgainstExpander backs the data directory DATA up with the real TAVRO.EXE (ZALOHA
// of all files to the directory ZALOHY of drive C, untimed). Then, in each of a few rounds,
// it reads the archive once, so that it is in the cache as it is right after a backup, has
// everything written so far flushed to the disk, and times OBNOV.EXE OBNOV in a fresh data
// directory OBNOVA: keys scripted as a user presses them (confirm, the file dialog up to the
// root and into ZALOHY, the archive taken), no pauses, no terminal, output thrown away.
// Every restored file is compared with its original.
//
// Then, in this process, the archive's members are written out as packed files into a fresh
// directory ROZBAL and flushed to the disk, and UnpackFile expands each of them into its
// plain file next to it, as the restore writes its files (a replacement, committed: flushed
// and renamed); each packed file is removed once it is expanded, untimed, as the restore
// removes it, so that the directory holds as many files as the restore's does. That is
// expand_alone_s.
//
// Each time is the fastest of the rounds: the flushes make one round's time vary with the
// disk by tens of per cent. The benchmark's time is the restore's, restore_s; overhead_pct
// is (restore - expand alone) / expand alone, what the run costs beyond expanding: the
// confirmation and the file dialog, unpacking the archive into packed files, the directory
// searches, time stamps and attributes, removing the packed files, the cache flushes and the
// screen. More counters: peak_rss_kb, the restore program's own peak resident memory (see
// bench/tool_runs.h; the highest of the rounds), for a small and a large generated set so
// that the two can be compared; files, the number of members; archive_mb, the archive's
// size; expand_memory_s, lzss::Expand on the same packed bytes in memory (the expander
// without files); unpack_alone_s, writing the archive's members out as packed files in this
// process.
//
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/bench_restore
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "bench/data_sets.h"
#include "bench/real_files.h"
#include "bench/tool_runs.h"
#include "common/archive_format.h"
#include "common/checksum_file.h"
#include "common/lzss_files.h"
#include "common/packed.h"
#include "common/work_buffer.h"
#include "compress/lzss_core.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace fs = std::filesystem;

namespace {

using data_sets::BenchRoot;
using data_sets::MakeDataSet;
using tool_runs::ChildRun;

// The first question starts on "Ne": "a" is the hot key of "Ano". The file dialog starts in
// its file list (nothing there in a fresh data directory): Shift+Tab goes to the directory
// list, Enter on its first row ".." up to the root, End to the root's last directory, ZALOHY,
// Enter into it; Tab back to the file list, where Enter takes its one file, the archive.
constexpr const char* kRestoreKeys = "a<S-Tab><Enter><End><Enter><Tab><Enter>";

// OBNOV.EXE OBNOV in root/OBNOVA, drive C being root.
ChildRun RunRestore(const fs::path& root) {
  std::vector<std::string> env = tool_runs::RunEnvironment(root, kRestoreKeys);
  env.push_back("DOS_TERMINAL=off");
  return tool_runs::RunChild({OBNOV_EXE, "OBNOV"}, env, root / "OBNOVA");
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// True when every data file came back into `restored` byte for byte.
bool SameFiles(const fs::path& original, const fs::path& restored,
               const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::error_code ec;
    if (!fs::exists(restored / name, ec)) return false;
    if (ReadWhole(original / name) != ReadWhole(restored / name)) return false;
  }
  return true;
}

// Writes out the buffers of the file system that holds `directory`.
void SyncDirectory(const fs::path& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  close(fd);
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- The members alone

struct MemberFiles {
  dos::Handle archive = dos::kNoHandle;
  dos::Handle out = dos::kNoHandle;
  std::vector<std::string> names;  // the packed files written
  bool failed = false;
};

uint32_t ReadArchive(void* context, uint8_t* buffer, uint32_t count) {
  auto& files = *static_cast<MemberFiles*>(context);
  uint32_t done = 0;
  if (dos::Read(files.archive, buffer, count, done) != dos::kOk) files.failed = true;
  return done;
}

void BeginMember(void* context, const archive::Entry& entry) {
  auto& files = *static_cast<MemberFiles*>(context);
  files.out = dos::kNoHandle;
  if (!entry.name_ok) return;
  const std::string name(entry.name.view());
  if (dos::Create("C:\\ROZBAL\\" + name, files.out) != dos::kOk) {
    files.failed = true;
    return;
  }
  files.names.push_back(name);
}

void MemberData(void* context, const archive::Entry&, const uint8_t* bytes, uint32_t count) {
  auto& files = *static_cast<MemberFiles*>(context);
  if (files.out != dos::kNoHandle && dos::WriteAll(files.out, bytes, count) != dos::kOk)
    files.failed = true;
}

void EndMember(void* context, const archive::Entry&, bool complete) {
  auto& files = *static_cast<MemberFiles*>(context);
  if (files.out == dos::kNoHandle) return;
  if (dos::Close(files.out) != dos::kOk || !complete) files.failed = true;
  files.out = dos::kNoHandle;
}

struct ExpandAlone {
  bool ok = false;
  std::size_t members = 0;
  double unpack_s = 0;  // the archive written out into packed files
  double memory_s = 0;  // lzss::Expand on every packed file's bytes, in memory
  double expand_s = 0;  // UnpackFile on every packed file
};

void CountBytes(void* context, const uint8_t*, uint32_t count) {
  *static_cast<int64_t*>(context) += count;
}

// The archive C:\ZALOHY\TAVRO7.ZAL unpacked into packed files of C:\ROZBAL and flushed; the
// packed files expanded in memory, then each expanded into its plain file there.
ExpandAlone ExpandMembers(const fs::path& root, int64_t data_bytes) {
  ExpandAlone result;
  fs::create_directories(root / "ROZBAL");
  tool_runs::UseDrives(root);
  con::Init();
  MemberFiles files;
  if (dos::Open("C:\\ZALOHY\\TAVRO7.ZAL", dos::kOpenRead, files.archive) != dos::kOk) return result;
  archive::Block block;
  uint32_t got = 0;
  if (dos::Read(files.archive, block, archive::kDescriptorSize, got) != dos::kOk ||
      got != archive::kDescriptorSize) {
    dos::Close(files.archive);
    return result;
  }
  auto start = std::chrono::steady_clock::now();
  const archive::Handler handler{&files, BeginMember, MemberData, EndMember};
  const archive::Result walked =
      archive::Walk({ReadArchive, &files}, WorkBuffer(), kWorkBufferSize, handler);
  result.unpack_s = Since(start);
  dos::Close(files.archive);
  if (walked != archive::Result::kDone || files.failed) return result;
  // The restore flushes its packed files before it expands them.
  SyncDirectory(root / "ROZBAL");

  // The expander alone: no files, no lookups, no flushes.
  std::vector<std::string> packed_bytes;
  for (const std::string& packed : files.names)
    packed_bytes.push_back(ReadWhole(root / "ROZBAL" / packed));
  int64_t expanded = 0;
  start = std::chrono::steady_clock::now();
  for (const std::string& bytes : packed_bytes) {
    lzss::MemoryReader reader{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    lzss::Expand({lzss::ReadMemory, &reader}, {CountBytes, &expanded});
  }
  result.memory_s = Since(start);
  if (expanded != data_bytes) return result;

  // The restore removes each packed file once it is expanded, so that its directory holds as
  // many files all along; the removal is not timed.
  for (const std::string& packed : files.names) {
    const Text plain = PlainName(Text(packed), Tool::kRestore);
    if (plain.empty()) continue;
    start = std::chrono::steady_clock::now();
    const uint16_t code = UnpackFile(Text("C:\\ROZBAL\\" + packed), Text("C:\\ROZBAL\\") + plain);
    result.expand_s += Since(start);
    if (code != dos::kOk || dos::Delete("C:\\ROZBAL\\" + packed) != dos::kOk) return result;
    ++result.members;
  }
  result.ok = result.members == files.names.size();
  return result;
}

// One backup of a fresh data directory, then state.range(2) rounds of its restore into
// another and its members expanded alone; the fastest restore and the fastest expansion are
// kept, since the time of a round depends on how fast the disk takes the flushes.
void BM_RestoreAgainstExpander(benchmark::State& state) {
  fs::path root = BenchRoot("restore", state);
  std::vector<std::string> names = MakeDataSet(state, root / "DATA");
  int64_t data_bytes = 0;
  for (const std::string& name : names)
    data_bytes += static_cast<int64_t>(fs::file_size(root / "DATA" / name));
  const int64_t rounds = std::max<int64_t>(1, state.range(2));
  for (auto _ : state) {
    fs::remove_all(root / "ZALOHY");
    fs::remove_all(root / "DATA" / "ARCHIV");
    fs::create_directories(root / "ZALOHY");
    const ChildRun backup = tool_runs::RunBackup(root, "\\ZALOHY\\", "A");
    std::error_code ec;
    const std::uintmax_t archive = fs::file_size(root / "ZALOHY" / "TAVRO7.ZAL", ec);
    if (backup.exit_code != 0 || ec || archive == 0) {
      state.SkipWithError("the backup failed");
      break;
    }
    ChildRun restore;
    ExpandAlone alone;
    long peak_kb = 0;
    std::string error;
    for (int64_t round = 0; round < rounds && error.empty(); ++round) {
      fs::remove_all(root / "OBNOVA");
      fs::remove_all(root / "ROZBAL");
      fs::create_directories(root / "OBNOVA");
      // The backup's read-back dropped its copy from the cache; a restore right after a
      // backup finds it there. What the benchmark wrote before (the data set, the last
      // round) is written out first: the restore's first cache flush would otherwise write
      // it.
      ReadWhole(root / "ZALOHY" / "TAVRO7.ZAL");
      SyncDirectory(root);
      const ChildRun run = RunRestore(root);
      if (run.exit_code != 0) {
        error = "the restore ended with " + std::to_string(run.exit_code);
        break;
      }
      if (!SameFiles(root / "DATA", root / "OBNOVA", names)) {
        error = "the restored files differ from the originals";
        break;
      }
      SyncDirectory(root);
      const ExpandAlone members = ExpandMembers(root, data_bytes);
      if (!members.ok || members.members != names.size() ||
          !SameFiles(root / "DATA", root / "ROZBAL", names)) {
        error = "expanding the members alone failed";
        break;
      }
      if (round == 0 || run.seconds < restore.seconds) restore = run;
      peak_kb = std::max(peak_kb, run.peak_kb);
      if (round == 0 || members.expand_s < alone.expand_s) alone.expand_s = members.expand_s;
      if (round == 0 || members.memory_s < alone.memory_s) alone.memory_s = members.memory_s;
      if (round == 0 || members.unpack_s < alone.unpack_s) alone.unpack_s = members.unpack_s;
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(restore.seconds);
    state.counters["files"] = static_cast<double>(names.size());
    state.counters["archive_mb"] = static_cast<double>(archive) / (1 << 20);
    state.counters["restore_s"] = restore.seconds;
    state.counters["expand_alone_s"] = alone.expand_s;
    state.counters["overhead_pct"] = (restore.seconds - alone.expand_s) / alone.expand_s * 100.0;
    state.counters["peak_rss_kb"] = static_cast<double>(peak_kb);
    state.counters["expand_memory_s"] = alone.memory_s;
    state.counters["unpack_alone_s"] = alone.unpack_s;
  }
  fs::remove_all(root);
}
// A restore of the real files takes about as long as their backup (some 20 s): one round.
BENCHMARK(BM_RestoreAgainstExpander)
    ->ArgNames({"MB", "real", "rounds"})
    ->Args({5, 0, 5})
    ->Args({50, 0, 3})
    ->Args({20, 1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// ---- Beside tar: many small files, and the real corpus

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A data directory DATA backed up to ZALOHY\TAVRO7.ZAL (all files), and the same files in
// FILES.TGZ (tar and gzip -6) beside it, made once; the restores and the tar runs then each
// go into a fresh directory of their own. Nothing is removed before the end: on some file
// systems files removed a moment ago slow down the creation of new ones, and that would fall
// on one command of a pair only.
struct BesideTar {
  fs::path root;
  std::vector<std::string> names;
  int runs = 0;

  // The data directory holds the 24 MB real corpus as one file; returns what went into it.
  std::string PutCorpus() {
    std::string composition;
    const std::vector<uint8_t> corpus = bench_real::Corpus(24 * 1000 * 1000, composition);
    fs::create_directories(root / "DATA");
    std::ofstream(root / "DATA" / "CORPUS.000", std::ios::binary)
        .write(reinterpret_cast<const char*>(corpus.data()),
               static_cast<std::streamsize>(corpus.size()));
    names = {"CORPUS.000"};
    return composition;
  }

  bool Prepare() {
    fs::create_directories(root / "ZALOHY");
    const ChildRun backup = tool_runs::RunBackup(root, "\\ZALOHY\\", "A");
    const ChildRun tar =
        tool_runs::RunChild({"/bin/sh", "-c", "tar cf - * | gzip -6 > ../FILES.TGZ"},
                            tool_runs::RunEnvironment(root, ""), root / "DATA");
    return backup.exit_code == 0 && tar.exit_code == 0;
  }

  // A restore into a fresh directory of drive C's root; false when a file differs.
  bool Restore(const std::vector<int>& cpus, ChildRun& run) {
    const std::string dir = "R" + std::to_string(runs++);
    fs::create_directories(root / dir);
    ReadWhole(root / "ZALOHY" / "TAVRO7.ZAL");
    SyncDirectory(root);
    std::vector<std::string> env = tool_runs::RunEnvironment(root, kRestoreKeys);
    env.push_back("DOS_TERMINAL=off");
    run = tool_runs::RunChild({OBNOV_EXE, "OBNOV"}, env, root / dir, cpus);
    return run.exit_code == 0 && SameFiles(root / "DATA", root / dir, names);
  }

  // tar xzf of the same files into a fresh directory.
  double Tar(const std::vector<int>& cpus) {
    const std::string dir = "T" + std::to_string(runs++);
    fs::create_directories(root / dir);
    ReadWhole(root / "FILES.TGZ");
    SyncDirectory(root);
    return tool_runs::RunChild({"/bin/tar", "xzf", (root / "FILES.TGZ").string()},
                               tool_runs::RunEnvironment(root, ""), root / dir, cpus)
        .seconds;
  }
};

std::map<int64_t, double> g_us_per_file;  // the restore's time per file, by number of files

// OBNOV.EXE OBNOV of state.range(0) files of 1 KiB (real text, bench/data_sets.h) against
// tar xzf of the same files, taking turns for 7 rounds; the medians. Counters: restore_s and
// tar_s, over_tar (the restore's time over tar's), us_per_file, and peak_rss_kb, the
// restore's own peak memory.
void BM_RestoreManyFilesBesideTar(benchmark::State& state) {
  BesideTar scene;
  scene.root = fs::temp_directory_path() / ("bench-restore-many-" + std::to_string(getpid()) + "-" +
                                            std::to_string(state.range(0)));
  scene.names =
      data_sets::MakeSmallFiles(scene.root / "DATA", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!scene.Prepare()) {
      state.SkipWithError("the backup or tar failed");
      break;
    }
    std::vector<double> restores, tars;
    long peak_kb = 0;
    bool failed = false;
    for (int round = 0; round < 7 && !failed; ++round) {
      ChildRun run;
      if (round % 2 == 1) tars.push_back(scene.Tar({}));
      failed = !scene.Restore({}, run);
      if (round % 2 == 0) tars.push_back(scene.Tar({}));
      restores.push_back(run.seconds);
      peak_kb = std::max(peak_kb, run.peak_kb);
    }
    if (failed) {
      state.SkipWithError("the restore failed or restored other bytes");
      break;
    }
    const double restore = Median(restores), tar = Median(tars);
    const double files = static_cast<double>(state.range(0));
    state.SetIterationTime(restore);
    state.counters["restore_s"] = restore;
    state.counters["tar_s"] = tar;
    state.counters["over_tar"] = restore / tar;
    state.counters["us_per_file"] = restore / files * 1e6;
    state.counters["peak_rss_kb"] = static_cast<double>(peak_kb);
    g_us_per_file[state.range(0)] = restore / files * 1e6;
  }
  fs::remove_all(scene.root);
}
BENCHMARK(BM_RestoreManyFilesBesideTar)
    ->ArgName("files")
    ->Arg(4000)
    ->Arg(16000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The time per file at 16,000 files over that at 4,000 (1 is flat).
void BM_RestorePerFileFlatness(benchmark::State& state) {
  for (auto _ : state)
    if (g_us_per_file.count(4000) && g_us_per_file.count(16000))
      state.counters["per_file_16000_over_4000"] = g_us_per_file[16000] / g_us_per_file[4000];
}
BENCHMARK(BM_RestorePerFileFlatness)->Iterations(1);

// The real corpus of bench_compress (24 MB of licences, man pages, programs and libraries in
// one file, bench/real_files.h) restored against tar xzf of it, pinned to one processor and
// then to all of those this benchmark may use, 7 rounds each, taking turns; the medians.
// Counters: restore_1_s and tar_1_s, restore_all_s and tar_all_s, tar_over_restore on each
// (how many times as fast the restore is), and all_over_1, the restore on all processors over
// the restore on one (1 or less: more processors never slow it down).
void BM_RestoreCorpusBesideTar(benchmark::State& state) {
  BesideTar scene;
  scene.root = fs::temp_directory_path() / ("bench-restore-corpus-" + std::to_string(getpid()));
  state.SetLabel(scene.PutCorpus());
  cpu_set_t mine;
  std::vector<int> all;
  if (sched_getaffinity(0, sizeof mine, &mine) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &mine)) all.push_back(cpu);
  const std::vector<int> one = {all.empty() ? 0 : all.front()};
  for (auto _ : state) {
    if (!scene.Prepare()) {
      state.SkipWithError("the backup or tar failed");
      break;
    }
    std::map<std::string, std::vector<double>> times;
    bool failed = false;
    for (int round = 0; round < 7 && !failed; ++round) {
      for (const auto& [label, cpus] : {std::pair{"1", one}, std::pair{"all", all}}) {
        ChildRun run;
        failed = failed || !scene.Restore(cpus, run);
        times[std::string("restore_") + label + "_s"].push_back(run.seconds);
        times[std::string("tar_") + label + "_s"].push_back(scene.Tar(cpus));
      }
    }
    if (failed) {
      state.SkipWithError("the restore failed or restored other bytes");
      break;
    }
    for (const auto& [name, values] : times) state.counters[name] = Median(values);
    state.counters["tar_over_restore_1"] =
        state.counters["tar_1_s"] / state.counters["restore_1_s"];
    state.counters["tar_over_restore_all"] =
        state.counters["tar_all_s"] / state.counters["restore_all_s"];
    state.counters["all_over_1"] = state.counters["restore_all_s"] / state.counters["restore_1_s"];
    state.counters["processors"] = static_cast<double>(all.size());
    state.SetIterationTime(state.counters["restore_1_s"]);
  }
  fs::remove_all(scene.root);
}
BENCHMARK(BM_RestoreCorpusBesideTar)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The checksum file's cost

// What a restore spends on the checksum file beside its archive: the archive hashed as it is
// unpacked, and every staged file read back from the disk (its cached pages dropped after the
// flush, its reading begun 8 files ahead) and hashed before the commit. The read-back alone,
// of the restored `files`, as the restore makes it, in this process:
double ReadBackAlone(const fs::path& directory, const std::vector<std::string>& files) {
  std::vector<uint8_t> buffer(1 << 20);
  SyncDirectory(directory);
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> fds;
  auto begin = [&](std::size_t i) {
    const int fd = open((directory / files[i]).c_str(), O_RDONLY | O_CLOEXEC);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    fds.push_back(fd);
  };
  for (std::size_t i = 0; i < std::min<std::size_t>(8, files.size()); ++i) begin(i);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i + 8 < files.size()) begin(i + 8);
    const int fd = fds[i];
    if (fd < 0) return -1;
    checksum::Hasher hash;
    for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;)
      hash.Add(buffer.data(), static_cast<std::size_t>(got));
    close(fd);
    benchmark::DoNotOptimize(hash.Value());
  }
  return Since(start);
}

// OBNOV.EXE OBNOV of one backup (ZALOHA of all files, with its checksum file TAVRO7.SUM), with
// the checksum file beside the archive and moved away, taking turns for 9 rounds; the medians.
// state.range(0) files of 1 KiB of real text, or 0 for the 24 MB real corpus in one file.
// Counters: checked_s and unchecked_s, cost_pct ((checked - unchecked) / unchecked), and
// read_back_s, the read of the restored files from the disk with their pages dropped first,
// timed alone in this process (what the read-back costs of the checked restore's time).
void BM_RestoreChecksumCost(benchmark::State& state) {
  BesideTar scene;
  scene.root = fs::temp_directory_path() / ("bench-restore-sums-" + std::to_string(getpid()) + "-" +
                                            std::to_string(state.range(0)));
  if (state.range(0) > 0) {
    scene.names =
        data_sets::MakeSmallFiles(scene.root / "DATA", static_cast<std::size_t>(state.range(0)));
  } else {
    state.SetLabel(scene.PutCorpus());
  }
  const fs::path sums = scene.root / "ZALOHY" / "TAVRO7.SUM";
  const fs::path away = scene.root / "TAVRO7.SUM";
  for (auto _ : state) {
    if (!scene.Prepare() || !fs::exists(sums)) {
      state.SkipWithError("the backup failed or wrote no checksum file");
      break;
    }
    std::vector<double> checked, unchecked, read_back;
    bool failed = false;
    for (int round = 0; round < 9 && !failed; ++round) {
      for (const bool with : {round % 2 == 0, round % 2 != 0}) {
        if (with != fs::exists(sums)) fs::rename(with ? away : sums, with ? sums : away);
        ChildRun run;
        failed = failed || !scene.Restore({}, run);
        (with ? checked : unchecked).push_back(run.seconds);
        if (with)
          read_back.push_back(
              ReadBackAlone(scene.root / ("R" + std::to_string(scene.runs - 1)), scene.names));
      }
    }
    if (failed) {
      state.SkipWithError("the restore failed or restored other bytes");
      break;
    }
    const double with = Median(checked), without = Median(unchecked);
    state.SetIterationTime(with);
    state.counters["checked_s"] = with;
    state.counters["unchecked_s"] = without;
    state.counters["cost_pct"] = (with - without) / without * 100;
    state.counters["read_back_s"] = Median(read_back);
  }
  fs::remove_all(scene.root);
}
BENCHMARK(BM_RestoreChecksumCost)
    ->ArgName("files")
    ->Arg(4000)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
