// The data sets of the benchmarks that run the tools on a whole data directory, each of a
// given size in MB:
//  - generated: four large tables of text-like records (80 %) and many small ones of 24 KiB,
//    the same on every machine;
//  - real: files every Debian machine has, read at run time (bench/real_files.h): the licence
//    texts, the man pages as they are installed (gzip-packed), the programs of /usr/bin and
//    the shared libraries, in equal shares; a file larger than an eighth of the set (at most
//    4 MiB) is left out, and the last file is cut so that the set has exactly its size. They
//    are copied under DOS names R00001.000, R00002.000, ... The label tells how many files of
//    each source went in, since the files differ from one machine to another. A quarter of
//    the set is what the packer finds hardest: already packed files of /usr/share/doc as they
//    are (a tenth of the set), and three made files, a twentieth each: random bytes, runs of
//    one byte and a table of fixed-size records (bench/real_files.h).
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench/real_files.h"

namespace data_sets {

namespace fs = std::filesystem;

inline const char* const kGoods[] = {"sroub M6",    "matice M6", "podlozka 6", "hmozdinka 8",
                                     "vrut 4x40",   "kotva 10",  "pant 60",    "zamek FAB",
                                     "klika mosaz", "lista 2m"};
inline const char* const kTowns[] = {"Praha", "Brno", "Ostrava", "Plzen", "Olomouc", "Liberec"};

// Text-like records, as the application's tables hold them.
inline void WriteTable(const fs::path& path, std::size_t bytes, std::mt19937& random) {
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
inline std::vector<std::string> MakeData(const fs::path& dir, std::size_t megabytes) {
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
inline std::size_t CopyPrefix(const fs::path& from, const fs::path& to, std::size_t limit) {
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
inline std::vector<std::string> MakeRealData(const fs::path& dir, std::size_t megabytes,
                                             std::string& composition) {
  fs::create_directories(dir);
  const std::size_t total = megabytes << 20;
  const std::size_t made = total / 20;
  const std::size_t largest = std::min<std::size_t>(std::size_t{4} << 20, total / 8);
  std::vector<bench_real::Source> sources = bench_real::RealSources();
  sources.push_back(bench_real::PackedSource());
  // The packed files take a tenth of the set: the licences are few, so beside the three other
  // sources of weight 1 a weight of 0.4 gives them 0.4 / 3.4 of the 85 % that are files.
  sources.back().weight = 0.4;
  std::vector<std::string> names;
  const auto next_name = [&] {
    char name[32];
    std::snprintf(name, sizeof name, "R%05zu.000", names.size() + 1);
    return std::string(name);
  };
  composition = bench_real::Assemble(
      sources, total - 3 * made, largest, 99999, [&](const fs::path& from, std::size_t limit) {
        const std::string name = next_name();
        const std::size_t copied = CopyPrefix(from, dir / name, limit);
        if (copied > 0) names.push_back(name);
        return copied;
      });
  for (const auto make :
       {bench_real::AppendRandom, bench_real::AppendRuns, bench_real::AppendRecords}) {
    std::vector<uint8_t> bytes;
    make(made, 1998, bytes);
    const std::string name = next_name();
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    names.push_back(name);
  }
  composition += ", random, runs and records " + std::to_string(3 * made / 1000) + " kB";
  return names;
}

// The data set of a benchmark: state.range(0) MB, generated (range(1) 0) or real files (1).
// The label says which.
inline std::vector<std::string> MakeDataSet(benchmark::State& state, const fs::path& dir) {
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

// ---- Many small files: 1 KiB each, slices of real text (the licence texts of
// /usr/share/common-licenses and man pages of /usr/share/man/man1, unpacked with gzip), every
// third one generated records, so that they pack as data files do; the same on every run on
// one machine.

inline constexpr std::size_t kFileSize = 1024;

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The output of a command (gzip -dc), or "" when it cannot be run.
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// Real text: the licences and up to 3 MB of man pages, each source in sorted path order.
inline const std::string& RealText() {
  static const std::string text = [] {
    std::string all;
    std::vector<fs::path> licences, pages;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/usr/share/common-licenses", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec)) licences.push_back(it->path());
    for (auto it = fs::directory_iterator("/usr/share/man/man1", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".gz" && it->is_regular_file(ec)) pages.push_back(it->path());
    std::sort(licences.begin(), licences.end());
    std::sort(pages.begin(), pages.end());
    for (const fs::path& p : licences) all += ReadAll(p);
    const std::size_t licence_bytes = all.size();
    for (std::size_t i = 0; i < pages.size() && all.size() < licence_bytes + (3u << 20); i += 64) {
      std::string command = "gzip -dc";
      for (std::size_t k = i; k < std::min(pages.size(), i + 64); ++k)
        command += " '" + pages[k].string() + "'";
      all += Output(command + " 2>/dev/null");
    }
    return all;
  }();
  return text;
}

// Records as the application's tables hold them.
inline std::string Records(std::mt19937& random) {
  static const char* const goods[] = {"sroub M6", "matice M6", "podlozka", "hmozdinka", "vrut"};
  std::string out;
  char line[96];
  while (out.size() < kFileSize) {
    const int n = std::snprintf(line, sizeof line, "%07u|%-10s|%5u ks|%8.2f Kc\r\n",
                                static_cast<unsigned>(random() % 10000000), goods[random() % 5],
                                static_cast<unsigned>(random() % 500),
                                static_cast<double>(random() % 1000000) / 100.0);
    out.append(line, static_cast<std::size_t>(n));
  }
  out.resize(kFileSize);
  return out;
}

// The contents of file i: a slice of the real text, every third one records.
inline std::string Contents(std::size_t i, std::mt19937& random) {
  const std::string& text = RealText();
  if (i % 3 == 2 || text.size() < 4 * kFileSize) return Records(random);
  const std::size_t at = (i * 7919 * 131) % (text.size() - kFileSize);
  return text.substr(at, kFileSize);
}

// `files` files of 1 KiB in `dir`, named F00000.000 on; their names.
inline std::vector<std::string> MakeSmallFiles(const fs::path& dir, std::size_t files) {
  fs::create_directories(dir);
  std::mt19937 random(1998);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%05zu.000", i);
    std::ofstream(dir / name, std::ios::binary) << Contents(i, random);
    names.push_back(name);
  }
  return names;
}

inline fs::path BenchRoot(const char* kind, benchmark::State& state) {
  return fs::temp_directory_path() /
         ("bench-" + std::string(kind) + "-" + std::to_string(getpid()) + "-" +
          std::to_string(state.range(0)) + (state.range(1) ? "-real" : "-generated"));
}

}  // namespace data_sets
