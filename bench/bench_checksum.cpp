// What the checksum file's hashes cost beside the packer, in one process: the packing of
// every file of a data set with and without the work of the checksum file, side by side in
// alternate rounds. The work is what a backup does: the plain bytes hashed as the packer
// reads them, the archive's bytes (each member's record and packed stream) hashed as they are
// written, and once more as they go into a part on a medium. Two data sets: the real files of
// 24 MB (bench/real_files.h, about 4,000 of them) and 4,000 small generated files of 1 KiB.
// overhead_pct is the hashing's share of the packing time; the whole backup does more than
// pack (the file work), so its share of a backup is smaller still.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/real_files.h"
#include "common/checksum_file.h"
#include "compress/lzss_core.h"

namespace {

using Files = std::vector<std::vector<uint8_t>>;

const Files& RealFiles(std::string& composition) {
  static std::string kept;
  static const Files files = [] {
    Files all;
    std::vector<bench_real::Source> sources = bench_real::RealSources();
    kept = bench_real::Assemble(sources, std::size_t{24} << 20, std::size_t{3} << 20, 99999,
                                [&](const bench_real::fs::path& from, std::size_t limit) {
                                  std::vector<uint8_t> bytes;
                                  const std::size_t n = bench_real::AppendFile(from, limit, bytes);
                                  if (n > 0) all.push_back(std::move(bytes));
                                  return n;
                                });
    return all;
  }();
  composition = kept;
  return files;
}

// Records of a data table and words, as the small tables of a data directory hold.
const Files& SmallFiles() {
  static const Files files = [] {
    Files all;
    std::mt19937 random(1998);
    const char* words[] = {"sroub", "matice", "Praha", "Brno", "podlozka", "1250", "ks", "Kc"};
    for (int i = 0; i < 4000; ++i) {
      std::string text;
      while (text.size() < 1024)
        text += std::string(words[random() % 8]) + ";" + std::to_string(random() % 100000) + "\n";
      text.resize(1024);
      all.emplace_back(text.begin(), text.end());
    }
    return all;
  }();
  return files;
}

// A sink that keeps the stream in `buffer`, as the archive takes it, and hashes it when asked.
struct Stream {
  std::vector<uint8_t> bytes;
};
void Keep(void* context, const uint8_t* buffer, uint32_t count) {
  auto& s = *static_cast<Stream*>(context);
  s.bytes.insert(s.bytes.end(), buffer, buffer + count);
}

struct Hashed {
  lzss::MemoryReader memory;
  checksum::Hasher* hasher;
};
uint32_t ReadHashed(void* context, uint8_t* buffer, uint32_t count) {
  auto& h = *static_cast<Hashed*>(context);
  const uint32_t got = lzss::ReadMemory(&h.memory, buffer, count);
  h.hasher->Add(buffer, got);
  return got;
}

// Packs every file; with `sums`, does the checksum file's hashing too. Returns the seconds.
double PackAll(const Files& files, bool sums, int64_t& packed) {
  checksum::Hasher plain, archive, part;
  Stream stream;
  uint8_t record[43] = {};
  packed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const std::vector<uint8_t>& f : files) {
    stream.bytes.clear();
    lzss::MemoryReader memory{f.data(), f.size()};
    Hashed hashed{memory, &plain};
    if (sums) {
      plain.Reset();
      lzss::Pack({ReadHashed, &hashed}, {Keep, &stream}, nullptr, nullptr, 0);
      benchmark::DoNotOptimize(plain.Value());
      archive.Add(record, sizeof record);
      archive.Add(stream.bytes.data(), stream.bytes.size());
      part.Add(record, sizeof record);
      part.Add(stream.bytes.data(), stream.bytes.size());
    } else {
      lzss::Pack({lzss::ReadMemory, &memory}, {Keep, &stream}, nullptr, nullptr, 0);
    }
    packed += static_cast<int64_t>(stream.bytes.size());
  }
  if (sums) {
    benchmark::DoNotOptimize(archive.Value());
    benchmark::DoNotOptimize(part.Value());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The hashing alone over the same bytes (the plain files once, their packed streams twice),
// which a busy machine's noise in the two packings cannot hide.
double HashAlone(const Files& files) {
  const auto start = std::chrono::steady_clock::now();
  checksum::Hasher archive, part;
  for (const std::vector<uint8_t>& f : files) {
    benchmark::DoNotOptimize(checksum::HashOf(f.data(), f.size()));
    const std::size_t packed = f.size() * 2 / 3;  // about what these pack to
    archive.Add(f.data(), packed);
    part.Add(f.data(), packed);
  }
  benchmark::DoNotOptimize(archive.Value());
  benchmark::DoNotOptimize(part.Value());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rounds of packing without and with the hashing in turn; the medians side by side.
void Compare(benchmark::State& state, const Files& files) {
  std::vector<double> without, with, hashing;
  int64_t plain_bytes = 0, packed = 0;
  for (const auto& f : files) plain_bytes += static_cast<int64_t>(f.size());
  for (auto _ : state) {
    without.push_back(PackAll(files, false, packed));
    with.push_back(PackAll(files, true, packed));
    hashing.push_back(HashAlone(files));
    state.SetIterationTime(with.back());
  }
  std::sort(without.begin(), without.end());
  std::sort(with.begin(), with.end());
  std::sort(hashing.begin(), hashing.end());
  const double h = hashing[hashing.size() / 2];
  const double a = without[without.size() / 2], b = with[with.size() / 2];
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["MB"] = static_cast<double>(plain_bytes) / (1 << 20);
  state.counters["pack_s"] = a;
  state.counters["pack_and_hash_s"] = b;
  state.counters["overhead_pct"] = (b - a) / a * 100.0;
  state.counters["hash_s"] = h;
  state.counters["hash_of_pack_pct"] = h / a * 100.0;
  state.counters["packed_MB"] = static_cast<double>(packed) / (1 << 20);
}

void BM_ChecksumBesidePackerReal24MB(benchmark::State& state) {
  std::string composition;
  const Files& files = RealFiles(composition);
  state.SetLabel("real: " + composition);
  Compare(state, files);
}
BENCHMARK(BM_ChecksumBesidePackerReal24MB)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ChecksumBesidePacker4000Small(benchmark::State& state) {
  Compare(state, SmallFiles());
}
BENCHMARK(BM_ChecksumBesidePacker4000Small)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
