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
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "bench/data_sets.h"
#include "bench/tool_runs.h"
#include "common/archive_format.h"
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

}  // namespace

BENCHMARK_MAIN();
