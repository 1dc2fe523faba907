// The packer and the expander against gzip -6 and gzip -d on two corpora of the same size,
// and their peak memory on a 1 MB and a 1 GB stream.
//
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/bench_compress
//
// The corpora (the argument `corpus` of each benchmark):
//  - generated (0): mixed pieces of 4-68 KB made from a fixed seed, the same on every machine:
//    45 % text-like lines of words, 25 % binary record tables, 15 % random bytes, 15 % runs;
//  - real (1): files every Debian machine has, found at run time (bench/real_files.h): the
//    man pages under /usr/share/man as the text they hold (expanded through gzip -dc), the
//    licence texts of /usr/share/common-licenses, the programs of /usr/bin and the shared
//    libraries of /usr/lib/<arch>-linux-gnu. Man pages take half of the bytes and the
//    programs and the libraries a quarter each (the licences are few and add what they
//    have); files larger than an eighth of the corpus are left out, each source is taken in
//    sorted path order and the last file is cut, so that the corpus has exactly its size
//    and is the same on every run of a machine. The label tells how many files of each
//    source went in;
//  - mix (2): what a data directory holds, the kinds the packer finds hardest included: text
//    (licences and man pages) and programs (programs and libraries) 30 % each, and 10 % each
//    of the packed files of /usr/share/doc as they are, random bytes, long runs of one byte
//    and a table of fixed-size records (bench/real_files.h).
// BENCH_CORPUS_MB sets the size of both (default 24); BENCH_BIG_MB the large stream of the
// memory benchmark (default 1024). Throughputs are MB/s of unpacked data (1 MB = 10^6 bytes),
// best of the iterations. The packer and the expander run in memory; gzip runs as a process
// reading a file and writing to /dev/null, its start-up included (milliseconds against
// seconds of work). speed_ratio above 1 means faster than gzip. The packer runs three times
// on each corpus: with its helper threads as the tools run it (the argument -1; `helpers`
// says how many this machine gets), with one helper (1, what a machine of two processors
// gets) and on one thread (0). The memory figures come from a fresh process per run (this
// program started again), so that nothing of the corpus is counted.
//
// `bench_compress --write-corpus KIND FILE` writes a corpus to FILE and ends, for the
// whole-process comparison (scripts/bench_processes.sh): KIND is generated, real or mix, or
// one kind of the mix alone, of the same size: text, programs, packed, random, runs, records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/real_files.h"
#include "compress/lzss_core.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Mixed data made piece by piece with a few bytes of state, so that a stream of any length
// costs no memory: text-like lines, binary record tables, random bytes and runs.
struct Generator {
  std::mt19937 rng{12345};
  uint32_t record = 0;
  int kind = 0;
  std::size_t piece_left = 0;
  std::string pending;
  uint8_t record_bytes[32] = {};
  int record_pos = 32;
  uint8_t run_byte = 0;

  uint8_t NextTextByte() {
    static const char* const kWords[] = {
        "zaloha", "souboru",  "data",    "archiv",  "the",   "of",    "and",
        "record", "customer", "invoice", "1998",    "Praha", "Brno",  "cislo",
        "total",  "amount",   "    ",    "=",       "0.00",  "verze", "tavro",
        "obnov",  "disk",     "name",    "address", "order", "item",  "price"};
    if (pending.empty()) {
      pending = kWords[rng() % 28];
      pending += (rng() % 10 == 0) ? "\r\n" : " ";
    }
    const uint8_t c = static_cast<uint8_t>(pending.front());
    pending.erase(pending.begin());
    return c;
  }

  void Fill(uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (piece_left == 0) {
        // 45 % text, 25 % tables, 15 % random, 15 % runs; pieces of 4-68 KB.
        const uint32_t k = rng() % 100;
        kind = k < 45 ? 0 : k < 70 ? 1 : k < 85 ? 2 : 3;
        piece_left = 4096 + rng() % 65536;
      }
      --piece_left;
      switch (kind) {
        case 0:
          out[i] = NextTextByte();
          break;
        case 1:
          if (record_pos == 32) {
            uint32_t f[8] = {record,      record * 3u, record % 17u, 0,
                             0x20202020u, 0x4F4E4150u, record / 8u,  0};
            std::memcpy(record_bytes, f, 32);
            ++record;
            record_pos = 0;
          }
          out[i] = record_bytes[record_pos++];
          break;
        case 2:
          out[i] = static_cast<uint8_t>(rng());
          break;
        default:
          if (rng() % 200 == 0) run_byte = static_cast<uint8_t>(rng());
          out[i] = run_byte;
          break;
      }
    }
  }
};

struct GeneratedSource {
  Generator gen;
  uint64_t left;
};
uint32_t ReadGenerated(void* context, uint8_t* buffer, uint32_t count) {
  auto& g = *static_cast<GeneratedSource*>(context);
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, g.left));
  g.gen.Fill(buffer, n);
  g.left -= n;
  return n;
}

void Discard(void* context, const uint8_t*, uint32_t count) {
  *static_cast<uint64_t*>(context) += count;
}

std::size_t EnvMegabytes(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atol(v) > 0 ? static_cast<std::size_t>(std::atol(v)) : fallback;
}

double Seconds(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool Shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> GeneratedCorpus(std::size_t bytes) {
  std::vector<uint8_t> data(bytes);
  Generator gen;
  gen.Fill(data.data(), data.size());
  return data;
}

// `bytes` bytes of files from the sources, appended to `data`; a file larger than an eighth of
// that is left out.
std::string AppendFiles(std::vector<bench_real::Source> sources, std::size_t bytes, bool as_is,
                        std::vector<uint8_t>& data) {
  return bench_real::Assemble(sources, bytes, bytes / 8, SIZE_MAX,
                              [&](const fs::path& from, std::size_t limit) {
                                return bench_real::AppendFile(from, limit, data, as_is);
                              });
}

std::vector<uint8_t> RealCorpus(std::size_t bytes, std::string& composition) {
  return bench_real::Corpus(bytes, composition);
}

// One kind of data alone, `bytes` of it appended to `data`: "text" (the licences and the man
// pages), "programs" (the programs and the libraries), "packed" (the packed files of
// /usr/share/doc as they are), "random", "runs" or "records" (made, bench/real_files.h).
// Returns what went in; empty for an unknown kind.
std::string AppendKind(const std::string& kind, std::size_t bytes, std::vector<uint8_t>& data) {
  const std::size_t start = data.size();
  std::string composition = kind;
  if (kind == "text" || kind == "programs") {
    std::vector<bench_real::Source> all = bench_real::RealSources();
    const std::size_t first = kind == "text" ? 0 : 2;
    composition = AppendFiles({all[first], all[first + 1]}, bytes, false, data);
  } else if (kind == "packed") {
    composition = AppendFiles({bench_real::PackedSource()}, bytes, true, data);
  } else if (kind == "random") {
    bench_real::AppendRandom(bytes, 2027, data);
  } else if (kind == "runs") {
    bench_real::AppendRuns(bytes, 2027, data);
  } else if (kind == "records") {
    bench_real::AppendRecords(bytes, 2027, data);
  } else {
    return "";
  }
  return data.size() == start + bytes ? composition : "";
}

// The kinds of data a data directory holds, in the shares of one: text and programs 30 %
// each, packed files, random bytes, runs and records 10 % each, one after another.
std::vector<uint8_t> MixCorpus(std::size_t bytes, std::string& composition) {
  const struct {
    const char* kind;
    std::size_t tenths;
  } shares[] = {{"text", 3},   {"programs", 3}, {"packed", 1},
                {"random", 1}, {"runs", 1},     {"records", 1}};
  std::vector<uint8_t> data;
  data.reserve(bytes);
  composition.clear();
  std::size_t done = 0;
  for (const auto& share : shares) {
    done += share.tenths;
    const std::size_t part = bytes * done / 10 - data.size();
    const std::string what = AppendKind(share.kind, part, data);
    if (what.empty()) return {};
    composition += (composition.empty() ? "" : "; ") + std::string(share.kind) + ": " + what;
  }
  return data;
}

std::size_t CorpusBytes() {
  return EnvMegabytes("BENCH_CORPUS_MB", 24) * 1000 * 1000;
}

// A corpus, its packed stream and its gzip -6 file, made once for all benchmarks.
struct Corpus {
  std::vector<uint8_t> data;
  std::vector<uint8_t> packed;
  std::string label;
  fs::path dir, raw, gz;
  std::uintmax_t gz_size = 0;
  bool ok = false;

  explicit Corpus(int kind) {
    if (kind == 0) {
      data = GeneratedCorpus(CorpusBytes());
      label = "generated";
    } else if (kind == 1) {
      data = RealCorpus(CorpusBytes(), label);
      label = "real: " + label;
    } else {
      data = MixCorpus(CorpusBytes(), label);
      label = "mix: " + label;
    }
    packed = lzss::PackBytes(data);
    dir = fs::temp_directory_path() /
          ("bench-compress-" + std::to_string(getpid()) + "-" + std::to_string(kind));
    fs::create_directories(dir);
    raw = dir / "corpus";
    gz = dir / "corpus.gz";
    if (FILE* f = std::fopen(raw.c_str(), "wb")) {
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
    std::error_code ec;
    ok = data.size() == CorpusBytes() &&
         Shell("gzip -6 -c " + raw.string() + " > " + gz.string()) &&
         lzss::ExpandBytes(packed) == data;
    gz_size = fs::file_size(gz, ec);
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  double megabytes() const { return static_cast<double>(data.size()) / 1e6; }
};

Corpus& SharedCorpus(int64_t kind) {
  static Corpus generated(0);
  if (kind == 0) return generated;
  if (kind == 1) {
    static Corpus real(1);
    return real;
  }
  static Corpus mix(2);
  return mix;
}

// Arguments: the corpus, and the packer's helper threads (kAutoHelpers: as the tools run it;
// 0: one thread).
void BM_PackVersusGzip(benchmark::State& state) {
  Corpus& c = SharedCorpus(state.range(0));
  const int helpers = static_cast<int>(state.range(1));
  state.SetLabel(c.label);
  if (!c.ok) {
    state.SkipWithError("corpus, round trip or gzip failed");
    return;
  }
  double best = 1e30, best_gzip = 1e30;
  for (auto _ : state) {
    std::vector<uint8_t> out;
    out.reserve(c.packed.size());
    const double t = Seconds([&] {
      lzss::MemoryReader in{c.data.data(), c.data.size()};
      lzss::Pack({lzss::ReadMemory, &in}, {lzss::AppendToVector, &out}, nullptr, nullptr, helpers);
    });
    const double g = Seconds([&] { Shell("gzip -6 -c " + c.raw.string() + " > /dev/null"); });
    if (out != c.packed) {
      state.SkipWithError("the packer's stream changed between runs");
      return;
    }
    state.SetIterationTime(t);
    best = std::min(best, t);
    best_gzip = std::min(best_gzip, g);
  }
  state.counters["helpers"] = lzss::HelperThreads(helpers);
  state.counters["lzss_MBps"] = c.megabytes() / best;
  state.counters["gzip6_MBps"] = c.megabytes() / best_gzip;
  state.counters["speed_ratio"] = best_gzip / best;
  state.counters["lzss_size_pct"] =
      100.0 * static_cast<double>(c.packed.size()) / static_cast<double>(c.data.size());
  state.counters["gzip6_size_pct"] =
      100.0 * static_cast<double>(c.gz_size) / static_cast<double>(c.data.size());
}
BENCHMARK(BM_PackVersusGzip)
    ->ArgNames({"corpus", "helpers"})
    ->ArgsProduct({{0, 1, 2}, {lzss::kAutoHelpers, 1, 0}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Argument: the corpus.
void BM_ExpandVersusGunzip(benchmark::State& state) {
  Corpus& c = SharedCorpus(state.range(0));
  state.SetLabel(c.label);
  if (!c.ok) {
    state.SkipWithError("corpus, round trip or gzip failed");
    return;
  }
  double best = 1e30, best_gzip = 1e30;
  for (auto _ : state) {
    uint64_t written = 0;
    const double t = Seconds([&] {
      lzss::MemoryReader in{c.packed.data(), c.packed.size()};
      lzss::Expand({lzss::ReadMemory, &in}, {Discard, &written});
    });
    const double g = Seconds([&] { Shell("gzip -d -c " + c.gz.string() + " > /dev/null"); });
    if (written != c.data.size()) {
      state.SkipWithError("the expander wrote the wrong number of bytes");
      return;
    }
    state.SetIterationTime(t);
    best = std::min(best, t);
    best_gzip = std::min(best_gzip, g);
  }
  state.counters["lzss_MBps"] = c.megabytes() / best;
  state.counters["gunzip_MBps"] = c.megabytes() / best_gzip;
  state.counters["speed_ratio"] = best_gzip / best;
}
BENCHMARK(BM_ExpandVersusGunzip)
    ->ArgName("corpus")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The child side of the memory benchmark: packs a generated stream of `megabytes` MB, or
// expands a stream of about that size (a packed sample given again and again: any byte
// stream expands).
long OwnPeakKiB() {
  long peak = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
      if (std::sscanf(line, "VmHWM: %ld", &peak) == 1) break;
    std::fclose(f);
  }
  return peak;
}

int Work(const std::string& what, uint64_t megabytes) {
  const uint64_t bytes = megabytes * 1000 * 1000;
  uint64_t out = 0;
  if (what == "pack") {
    GeneratedSource src{Generator{}, bytes};
    lzss::Pack({ReadGenerated, &src}, {Discard, &out}, nullptr, nullptr);
    return out > 0 ? 0 : 1;
  }
  std::vector<uint8_t> sample(1 << 16);
  Generator gen;
  gen.Fill(sample.data(), sample.size());
  sample = lzss::PackBytes(sample);
  struct Cycle {
    const std::vector<uint8_t>* data;
    std::size_t pos;
    uint64_t left;
  } src{&sample, 0, bytes / 2};
  auto read = [](void* context, uint8_t* buffer, uint32_t count) -> uint32_t {
    auto& c = *static_cast<Cycle*>(context);
    uint32_t done = 0;
    while (done < count && c.left > 0) {
      std::size_t n = std::min<std::size_t>(count - done, c.data->size() - c.pos);
      n = static_cast<std::size_t>(std::min<uint64_t>(n, c.left));
      std::memcpy(buffer + done, c.data->data() + c.pos, n);
      done += static_cast<uint32_t>(n);
      c.pos = (c.pos + n) % c.data->size();
      c.left -= n;
    }
    return done;
  };
  lzss::Expand({read, &src}, {Discard, &out});
  return out > 0 ? 0 : 1;
}

int MemoryChild(const std::string& what, uint64_t megabytes) {
  const int rc = Work(what, megabytes);
  std::printf("%ld\n", OwnPeakKiB());
  return rc;
}

// Starts this program again as a memory child and returns its peak resident size in KiB, as
// the child itself reads it (VmHWM of its own address space: the peak that the kernel
// reports to a parent would also hold the pages of this process before the new program
// replaced them).
long ChildPeakKiB(const char* what, uint64_t megabytes) {
  const std::string command = fs::read_symlink("/proc/self/exe").string() + " --memory-child " +
                              what + " " + std::to_string(megabytes);
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return -1;
  long peak = -1;
  if (std::fscanf(child, "%ld", &peak) != 1) peak = -1;
  return pclose(child) == 0 ? peak : -1;
}

void BM_PeakMemory(benchmark::State& state) {
  const uint64_t megabytes = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    const long pack = ChildPeakKiB("pack", megabytes);
    const long expand = ChildPeakKiB("expand", megabytes);
    if (pack < 0 || expand < 0) {
      state.SkipWithError("a memory child failed");
      return;
    }
    state.counters["stream_MB"] = static_cast<double>(megabytes);
    state.counters["pack_peak_KiB"] = static_cast<double>(pack);
    state.counters["expand_peak_KiB"] = static_cast<double>(expand);
  }
}
BENCHMARK(BM_PeakMemory)
    ->Arg(1)
    ->Arg(static_cast<int64_t>(EnvMegabytes("BENCH_BIG_MB", 1024)))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int WriteCorpus(const std::string& kind, const char* path) {
  std::string composition = "generated";
  std::vector<uint8_t> data;
  if (kind == "real") {
    data = RealCorpus(CorpusBytes(), composition);
  } else if (kind == "mix") {
    data = MixCorpus(CorpusBytes(), composition);
  } else if (kind == "generated") {
    data = GeneratedCorpus(CorpusBytes());
  } else {
    composition = AppendKind(kind, CorpusBytes(), data);
  }
  if (data.size() != CorpusBytes()) {
    std::fprintf(stderr, "no corpus of kind %s of %zu bytes\n", kind.c_str(), CorpusBytes());
    return 1;
  }
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() ||
      std::fclose(f) != 0)
    return 1;
  std::printf("%s\n", composition.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--memory-child") == 0)
    return MemoryChild(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (argc == 4 && std::strcmp(argv[1], "--write-corpus") == 0)
    return WriteCorpus(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
