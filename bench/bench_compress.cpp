// Packer and expander throughput against gzip -6 / gzip -d on the same generated corpus, and
// peak memory when packing and expanding a 1 GB stream against a 1 MB one.
//
// Usage: bench_compress [corpus MB, default 24] [big stream MB, default 1024]
// Throughputs are in MB/s of unpacked data (1 MB = 10^6 bytes), best of three runs. The
// packer and expander run in memory; gzip runs as a process reading a file and writing to
// /dev/null, its start-up included (a few milliseconds against seconds of work).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compress/lzss_core.h"

namespace {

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

// Cycles through a packed sample until `left` bytes were given: any byte stream expands.
struct CycleSource {
  const std::vector<uint8_t>* data;
  std::size_t pos;
  uint64_t left;
};
uint32_t ReadCycle(void* context, uint8_t* buffer, uint32_t count) {
  auto& c = *static_cast<CycleSource*>(context);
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
}

void Discard(void* context, const uint8_t*, uint32_t count) {
  *static_cast<uint64_t*>(context) += count;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double BestOf3(const std::function<void()>& f) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, Seconds(t0, Clock::now()));
  }
  return best;
}

double RunShell(const std::string& command) {
  return BestOf3([&] {
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::exit(1);
    }
  });
}

// Runs `work` in a child process and returns its peak resident size in KiB.
long PeakRssKiB(const std::function<void()>& work) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t corpus_mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 24;
  const uint64_t big_mb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const std::size_t size = corpus_mb * 1000 * 1000;

  std::vector<uint8_t> corpus(size);
  {
    Generator gen;
    gen.Fill(corpus.data(), corpus.size());
  }
  std::vector<uint8_t> packed;
  packed.reserve(size + size / 8 + 64);

  const double pack_s = BestOf3([&] {
    packed.clear();
    lzss::MemoryReader in{corpus.data(), corpus.size()};
    lzss::Pack({lzss::ReadMemory, &in}, {lzss::AppendToVector, &packed}, nullptr, nullptr);
  });
  uint64_t expanded_bytes = 0;
  const double expand_s = BestOf3([&] {
    expanded_bytes = 0;
    lzss::MemoryReader in{packed.data(), packed.size()};
    lzss::Expand({lzss::ReadMemory, &in}, {Discard, &expanded_bytes});
  });
  if (lzss::ExpandBytes(packed) != corpus || expanded_bytes != corpus.size()) {
    std::fprintf(stderr, "round trip failed\n");
    return 1;
  }

  char dir_template[] = "/tmp/bench-compress-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  const std::string raw = std::string(dir) + "/corpus", gz = raw + ".gz";
  {
    FILE* f = std::fopen(raw.c_str(), "wb");
    std::fwrite(corpus.data(), 1, corpus.size(), f);
    std::fclose(f);
  }
  const double gzip_s = RunShell("gzip -6 -c " + raw + " > /dev/null");
  std::system(("gzip -6 -c " + raw + " > " + gz).c_str());
  const double gunzip_s = RunShell("gzip -d -c " + gz + " > /dev/null");
  long gz_size = 0;
  if (FILE* f = std::fopen(gz.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    gz_size = std::ftell(f);
    std::fclose(f);
  }
  std::system(("rm -rf " + std::string(dir)).c_str());

  const double mb = static_cast<double>(size) / 1e6;
  std::printf("corpus: %.1f MB mixed (text, tables, random, runs)\n", mb);
  std::printf("packed size:  lzss %.1f %%, gzip -6 %.1f %%\n",
              100.0 * static_cast<double>(packed.size()) / static_cast<double>(size),
              100.0 * static_cast<double>(gz_size) / static_cast<double>(size));
  std::printf("packer    %8.1f MB/s   gzip -6 %8.1f MB/s   ratio %.2f\n", mb / pack_s, mb / gzip_s,
              gzip_s / pack_s);
  std::printf("expander  %8.1f MB/s   gzip -d %8.1f MB/s   ratio %.2f\n", mb / expand_s,
              mb / gunzip_s, gunzip_s / expand_s);

  // Constant memory: the same work on a small and a large stream, each in a fresh process.
  std::vector<uint8_t> sample(packed.begin(),
                              packed.begin() + std::min<std::size_t>(packed.size(), 1 << 20));
  corpus.clear();
  corpus.shrink_to_fit();
  packed.clear();
  packed.shrink_to_fit();
  for (const uint64_t stream_mb : {uint64_t{1}, big_mb}) {
    const uint64_t bytes = stream_mb * 1000 * 1000;
    const long pack_rss = PeakRssKiB([&] {
      GeneratedSource src{Generator{}, bytes};
      uint64_t out = 0;
      lzss::Pack({ReadGenerated, &src}, {Discard, &out}, nullptr, nullptr);
    });
    const long expand_rss = PeakRssKiB([&] {
      // Packed input of the size that expands to about the stream's size.
      CycleSource src{&sample, 0, bytes / 2};
      uint64_t out = 0;
      lzss::Expand({ReadCycle, &src}, {Discard, &out});
    });
    std::printf("peak RSS for a %5llu MB stream: packing %6ld KiB, expanding %6ld KiB\n",
                static_cast<unsigned long long>(stream_mb), pack_rss, expand_rss);
  }
  return 0;
}
