// The LZSS packer and expander over plain byte sources and sinks: no files, no console.
//
// The file wrappers (the expander's in common/lzss_files.h, the packer's in
// backup/pack_file.h), the tests, the fuzz targets and the benchmarks all drive these two
// procedures. The stream layout: groups of one flag byte (bit 0 first; 1 = literal,
// 0 = pair) and up to 8 items; a pair is two bytes holding an absolute window position
// (12 bits) and the length minus 3 (4 bits). The window is a 4096-byte ring that starts
// with spaces at 0-4077 and zeros from 4078 on; the first data byte goes to 4078.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzss {

inline constexpr int kWindowSize = 4096;  // N
inline constexpr int kMaxMatch = 18;      // F
inline constexpr int kThreshold = 2;      // a match this short is sent as a literal
inline constexpr int kNil = kWindowSize;  // no node
inline constexpr int kWindowStart = kWindowSize - kMaxMatch;  // 4078, where data begins
inline constexpr uint32_t kReadBlock = 32768;

// Fills `buffer` with up to `count` bytes and returns how many it gave; 0 means the end.
// A source may give fewer bytes than asked before its end; the reader asks again.
using ReadFn = uint32_t (*)(void* context, uint8_t* buffer, uint32_t count);
// Takes `count` bytes.
using WriteFn = void (*)(void* context, const uint8_t* buffer, uint32_t count);
// One progress step: called once per 1024 input bytes begun.
using ProgressFn = void (*)(void* context);

struct Source {
  ReadFn read;
  void* context;
};
struct Sink {
  WriteFn write;
  void* context;
};

struct PackCounts {
  int64_t input_bytes = 0;
  int64_t output_bytes = 0;
};

// Helper threads find the place of each string in the trees ahead of the packer, a chunk of
// this many positions at a time; input shorter than one chunk is packed on the caller's
// thread alone.
inline constexpr int64_t kHelperChunk = 32768;
inline constexpr int kAutoHelpers = -1;  // one helper per spare processor, at most three

// Packs everything `in` gives into `out`. `progress` may be null. `helpers` is the number of
// helper threads, or kAutoHelpers; the stream is the same with any number.
PackCounts Pack(Source in, Sink out, ProgressFn progress, void* progress_context,
                int helpers = kAutoHelpers);
// The number of helper threads Pack starts for `helpers` on input of more than a chunk.
int HelperThreads(int helpers);

// Expands any byte stream into `out` and returns the number of bytes written. Every stream
// is accepted: a pair cut after its first byte ends the stream without output for it.
// When `cut` is given it tells whether the stream ended inside a token, which the packer
// never writes: a pair of which only the first byte came, or a flag byte with no item after
// it. The output is the same either way.
//
// `io` says where the source and the sink are called. kCaller: on the calling thread. With
// kAuto, once the stream has filled 1 MiB of output and when the process may use two
// or more processors, the expander's I/O thread (one for the process, kept between streams)
// takes over the reads, ahead, and the writes of the finished blocks as soon as it runs,
// while the calling thread decodes; kThread does the same on any number of processors and
// waits for the thread to take over. The source and the sink are then called on that thread,
// one at a time, and never while the calling thread does anything but decode; what they
// throw there is thrown again from Expand once the thread is done with the stream.
enum class ExpandIo { kCaller, kAuto, kThread };
int64_t Expand(Source in, Sink out, bool* cut = nullptr, ExpandIo io = ExpandIo::kCaller);
// The number of I/O threads Expand uses for `io` on a stream of more than 1 MiB: 0 or 1.
int ExpandIoThreads(ExpandIo io);

// In-memory helpers for tests, fuzzers and benchmarks. A MemoryReader gives at most
// `chunk` bytes per call when chunk is not 0, to exercise short reads.
struct MemoryReader {
  const uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  uint32_t chunk = 0;
};
uint32_t ReadMemory(void* context, uint8_t* buffer, uint32_t count);
// Reads until `buffer` holds `count` bytes or the source runs dry; returns how many it holds.
uint32_t ReadFull(Source source, uint8_t* buffer, uint32_t count);
void AppendToVector(void* context, const uint8_t* buffer, uint32_t count);

std::vector<uint8_t> PackBytes(const std::vector<uint8_t>& input, int* progress_steps = nullptr,
                               int helpers = kAutoHelpers);
std::vector<uint8_t> ExpandBytes(const std::vector<uint8_t>& packed);

}  // namespace lzss
