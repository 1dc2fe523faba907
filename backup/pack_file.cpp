// The packer's file wrapper: progress dots and the statistics lines on the console; and the
// packing of a small file's bytes on a thread of its own while the caller goes on with its
// file work.
#include "backup/pack_file.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "common/lzss_open.h"
#include "common/work_buffer.h"
#include "compress/lzss_core.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/threads.h"

namespace {

void Dot(void*) {
  con::Write(".");
}

// The ratio as a real number right-aligned in 5 characters with 2 decimals, rounded half
// up; computed on integers so that the rounding is exact.
std::string RatioField(int64_t output, int64_t input) {
  const int64_t hundredths = (output * 200 + input) / (2 * input);
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
  std::string s = text;
  return s.size() >= 5 ? s : std::string(5 - s.size(), ' ') + s;
}

// The statistics of a packing whose stream is in the output of `files`, its time stamp, and
// the close.
PackResult Finish(lzss_files::Opened& files, const lzss::PackCounts& counts,
                  const uint32_t* stamp) {
  if (counts.input_bytes > 0) {
    con::WriteLine();
    con::WriteLine("Vstup : " + std::to_string(counts.input_bytes) + " bytu,");
    con::WriteLine("Vystup: " + std::to_string(counts.output_bytes) + " bytu,");
    con::WriteLine("Kompresni pomer: " + RatioField(counts.output_bytes, counts.input_bytes));
    con::WriteLine();
  }
  if (stamp != nullptr) dos::SetFileTime(files.output.handle, *stamp);
  return {lzss_files::CloseBoth(files), counts.output_bytes, counts.input_bytes};
}

// A source whose bytes are hashed on their way to the packer.
struct HashedSource {
  lzss::Source source;
  checksum::Hasher hasher;
};

uint32_t ReadHashed(void* context, uint8_t* buffer, uint32_t count) {
  auto& hashed = *static_cast<HashedSource*>(context);
  const uint32_t got = hashed.source.read(hashed.source.context, buffer, count);
  hashed.hasher.Add(buffer, got);
  return got;
}

// Packs what `source` gives into the output of `files`, with the dots and the statistics.
PackResult Pack(lzss_files::Opened& files, lzss::Source source, const uint32_t* stamp) {
  HashedSource hashed{source, {}};
  const lzss::PackCounts counts =
      lzss::Pack({ReadHashed, &hashed}, {lzss_files::WriteHandle, &files.output}, Dot, nullptr);
  PackResult result = Finish(files, counts, stamp);
  result.plain_hash = hashed.hasher.Value();
  return result;
}

// The thread that packs a small file's bytes into memory beside the caller. It only computes:
// the dots, the writes of the stream (in the blocks the packer handed them over, so that a
// failing write is the same one as without it) and everything else are the caller's, after
// the packing. One packing at a time, into two slots in turn, so that the caller can write out
// one packing while the next is made. The thread waits for work by spinning a while (a
// backup hands over a file every few tens of microseconds, and waking a sleeping thread takes
// about as long) and then sleeping.
class Beside {
 public:
  // The packer's stream of at most kWorkBufferSize bytes: a flag byte per 8 items.
  static constexpr uint32_t kMaxStream = kWorkBufferSize + kWorkBufferSize / 8 + 64;
  static constexpr int kMaxBlocks = 32;

  struct Slot {
    bool ok = true;  // false: the packing could not be done, and the caller packs the bytes
    lzss::PackCounts counts;
    int dots = 0;
    int blocks = 0;
    uint32_t block_sizes[kMaxBlocks] = {};
    uint32_t filled = 0;
    uint8_t stream[kMaxStream];
  };

  // The thread, started on first use and never stopped: it holds nothing but this object,
  // which lives as long as the process. Null when the process has one processor or the
  // thread cannot be started.
  static Beside* Get() {
    static Beside* const beside = Start();
    return beside;
  }

  // Hands over a packing once the one before has been waited for; returns its number.
  uint32_t Post(const uint8_t* data, uint32_t size) {
    const uint32_t job = posted_.load(std::memory_order_relaxed) + 1;
    data_ = data;
    size_ = size;
    posted_.store(job, std::memory_order_release);
    posted_.notify_one();
    return job;
  }

  // Waits for packing `job`; its slot stays as it is until the packing after the next.
  const Slot& Wait(uint32_t job) {
    SpinUntil([&] { return finished_.load(std::memory_order_acquire) >= job; });
    for (uint32_t seen; (seen = finished_.load(std::memory_order_acquire)) < job;)
      finished_.wait(seen, std::memory_order_acquire);
    return slots_[job % 2];
  }

 private:
  static Beside* Start() {
    if (platform::UsableProcessors() < 2) return nullptr;
    auto* beside = new Beside;
    // The thread takes no signal: the tool's handlers expect to run on its main thread.
    try {
      platform::StartThread([beside] { beside->Run(); }).detach();
    } catch (const std::system_error&) {
      delete beside;
      beside = nullptr;
    }
    return beside;
  }

  // Spins until `ready`, for at most 200 microseconds. After the first 20 the spinning
  // thread gives way now and then: should the other thread be waiting for the same processor,
  // it gets it at once instead of at the end of a time slice.
  template <typename Ready>
  static void SpinUntil(Ready ready) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; !ready(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if (i % 64 != 0) continue;
      const auto spun = std::chrono::steady_clock::now() - start;
      if (spun > std::chrono::microseconds(200)) return;
      if (spun > std::chrono::microseconds(20)) platform::YieldProcessor();
    }
  }

  void Run() {
    for (uint32_t done = 0;;) {
      SpinUntil([&] { return posted_.load(std::memory_order_acquire) != done; });
      while (posted_.load(std::memory_order_acquire) == done)
        posted_.wait(done, std::memory_order_acquire);
      ++done;
      PackPosted(slots_[done % 2]);
      finished_.store(done, std::memory_order_release);
      finished_.notify_one();
    }
  }

  void PackPosted(Slot& slot) {
    slot.ok = true;
    slot.dots = 0;
    slot.blocks = 0;
    slot.filled = 0;
    try {
      lzss::MemoryReader memory{data_, size_};
      slot.counts = lzss::Pack({lzss::ReadMemory, &memory}, {Append, &slot}, CountDot, &slot, 0);
    } catch (...) {
      slot.ok = false;
    }
  }

  static void Append(void* context, const uint8_t* bytes, uint32_t count) {
    auto& slot = *static_cast<Slot*>(context);
    if (!slot.ok || slot.blocks == kMaxBlocks || count > kMaxStream - slot.filled) {
      slot.ok = false;
      return;
    }
    std::memcpy(slot.stream + slot.filled, bytes, count);
    slot.filled += count;
    slot.block_sizes[slot.blocks++] = count;
  }

  static void CountDot(void* context) {
    ++static_cast<Slot*>(context)->dots;
  }

  std::atomic<uint32_t> posted_{0};
  std::atomic<uint32_t> finished_{0};
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  Slot slots_[2];
};

// Every packing is counted, so that a packing handed over early is taken only by the very
// next one, the one it was handed over for.
uint64_t packings = 0;

// A packing handed over before its call (see Meanwhile::WhilePacking).
struct Early {
  uint32_t job = 0;  // 0: none
  uint64_t for_packing = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
} early;

}  // namespace

PackResult PackFile(const Text& input, const Text& output, const uint32_t* stamp) {
  ++packings;
  lzss_files::Opened files = lzss_files::OpenBoth(input, output, lzss_files::Output::kInPlace);
  return Pack(files, {lzss_files::ReadHandle, &files.input}, stamp);
}

PackResult PackBuffer(const uint8_t* data, uint32_t size, const Text& output,
                      const uint32_t* stamp) {
  ++packings;
  lzss_files::Opened files{{}, {}, lzss_files::Output::kInPlace, output};
  lzss_files::CreateOutput(files);
  lzss::MemoryReader memory{data, size};
  return Pack(files, {lzss::ReadMemory, &memory}, stamp);
}

PackResult PackBufferBeside(const uint8_t* data, uint32_t size, const Text& output,
                            const uint32_t* stamp, Meanwhile& meanwhile) {
  Beside* const beside = size <= kWorkBufferSize ? Beside::Get() : nullptr;
  if (beside == nullptr) {
    const PackResult result = PackBuffer(data, size, output, stamp);
    meanwhile.WhilePacking(dos::kNoHandle);
    return result;
  }
  const uint64_t packing = ++packings;
  uint32_t job = 0;
  if (early.job != 0 && early.for_packing == packing && early.data == data && early.size == size) {
    job = early.job;
  } else {
    if (early.job != 0) beside->Wait(early.job);
    job = beside->Post(data, size);
  }
  early.job = 0;
  lzss_files::Opened files{{}, {}, lzss_files::Output::kInPlace, output};
  lzss_files::CreateOutput(files);
  const NextBytes next = meanwhile.WhilePacking(files.output.handle);
  // Hashed here while the other processor packs them.
  const checksum::Hash plain_hash = checksum::HashOf(data, size);
  const Beside::Slot& slot = beside->Wait(job);
  if (next.data != nullptr && next.size <= kWorkBufferSize)
    early = {beside->Post(next.data, next.size), packing + 1, next.data, next.size};
  if (!slot.ok) {
    lzss::MemoryReader memory{data, size};
    return Pack(files, {lzss::ReadMemory, &memory}, stamp);
  }
  for (int i = 0; i < slot.dots; ++i) Dot(nullptr);
  const uint8_t* stream = slot.stream;
  for (int i = 0; i < slot.blocks; ++i) {
    lzss_files::WriteHandle(&files.output, stream, slot.block_sizes[i]);
    stream += slot.block_sizes[i];
  }
  PackResult result = Finish(files, slot.counts, stamp);
  result.plain_hash = plain_hash;
  return result;
}
