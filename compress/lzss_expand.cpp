// The expander core.
//
// Output goes into one linear block whose first 4096 bytes hold the window as it stood when
// the block began, so a pair is a copy from `distance` bytes back in the block: no ring
// arithmetic per byte and whole 16-byte moves wherever source and destination do not
// overlap. Whole groups are decoded without end tests while a full group and the 18 bytes
// its last item may read are buffered; the tail of the stream takes the careful path, which
// never reads past the bytes the source delivered.
//
// In text the flag bits follow no pattern a processor can learn, and a branch on each one
// would be mispredicted about every other item. So a literal is decoded like a pair: an
// 18-byte move from the input instead of from the block, of which only the first byte
// counts, chosen without a branch. The one branch left per item is for pairs that overlap
// their own output (runs), which are rare in text and come in runs themselves.
//
// With a processor to spare, once a stream has filled a few blocks the expander's I/O
// thread takes over: it reads the input ahead and writes the finished blocks, while the
// caller's thread goes on decoding, so that the kernel's copy of one block into the file
// overlaps the decoding of the next. The two are kept on processors of their own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "compress/lzss_core.h"
#include "platform/runtime.h"
#include "platform/threads.h"

namespace lzss {
namespace {

// Written out in blocks this large; larger ones (up to 1 MiB) paid nothing for a whole
// expansion.
constexpr uint32_t kOutBlock = 1 << 17;
constexpr uint32_t kGroupOutput = 8 * kMaxMatch;
// Bytes that must be buffered for the group decoder without end tests: its last item starts
// at most 15 bytes in, and a literal's move reads 18 bytes from there.
constexpr uint32_t kFastInput = 1 + 7 * 2 + kMaxMatch;
// Every move writes 18 bytes, so an item may write up to 17 bytes past its output.
constexpr uint32_t kMoveSlack = 32;
// With the I/O thread: input read ahead in chunks this large, into a ring of this many, of
// which the decoder reads the first few itself before it hands the source over; and blocks
// the decoder may fill ahead of the writes. A ring is a millisecond or more of work: a
// thread that has gone to sleep takes that long or longer to be running again, and a block
// filled again soon after the write took it from the decoder's cache costs the decoder more
// than one written long before. Room before a chunk's bytes takes the unread rest of the
// chunk before it, so that the decoder sees its input in one piece.
constexpr int kBlocksAlone = 8;  // blocks a stream fills before it is offered to the thread
constexpr uint32_t kInChunk = 1 << 16;
constexpr int kInChunks = 8;
constexpr int kFirstChunks = 4;
constexpr int kOutBlocks = 16;
constexpr uint32_t kInPad = 64;
static_assert(kInPad >= kFastInput);

// The window and the output block. A group begins only with room for its longest output
// before the block end; the last pair begins at least 18 bytes before it, so even the
// over-long 16-byte move of a short pair stays inside.
static_assert(kGroupOutput - 7 * kMaxMatch >= 16, "the last pair of a group fits its move");
struct alignas(64) Block {
  uint8_t bytes[kWindowSize + kOutBlock + kMoveSlack];
};
struct InChunk {
  uint8_t bytes[kInPad + kInChunk];
};

// What a side of the relay below waits on. It first watches for a while: the other side
// usually gets there within a block's time, and a thread put to sleep at a hand-over
// (hundreds of them in a long stream) was woken late, often by half a millisecond, enough to
// leave both sides idle for a third of the time.
class Bell {
 public:
  // After a store the other side may be waiting for.
  void Ring() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!sleeping_.load(std::memory_order_relaxed)) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_one();
  }

  // Returns once `ready` holds: watches for up to about two milliseconds, then sleeps until
  // rung.
  template <class Ready>
  void Await(Ready ready) {
    if (ready()) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    do {
      for (int i = 0; i < 64; ++i) {
        Pause();
        if (ready()) return;
      }
    } while (std::chrono::steady_clock::now() < until);
    std::unique_lock<std::mutex> lock(mutex_);
    sleeping_.store(true, std::memory_order_relaxed);
    // Either the store that makes `ready` hold is seen here, or its side sees the flag.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    while (!ready()) wake_.wait(lock);
    sleeping_.store(false, std::memory_order_relaxed);
  }

 private:
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::atomic<bool> sleeping_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
};

// Between the decoder on the caller's thread and the I/O thread, which makes every read and
// every write once it runs. Chunk k and block k live in slot k modulo the ring size; each
// counter is stored by one side only, after the slot it hands over is ready.
struct Relay {
  std::unique_ptr<InChunk> in[kInChunks];
  uint32_t in_size[kInChunks] = {};
  bool in_last[kInChunks] = {};
  std::atomic<int64_t> in_read{0};  // chunks read (I/O thread)
  std::atomic<int64_t> in_done{0};  // chunks the decoder has left: their slots may be read into
  int64_t in_taken = 0;             // chunks the decoder has begun (decoder only)
  bool source_ended = false;        // I/O thread only
  std::unique_ptr<Block> out[kOutBlocks];
  uint32_t out_size[kOutBlocks] = {};
  std::atomic<int64_t> out_filled{0};   // blocks handed over (decoder)
  std::atomic<int64_t> out_written{0};  // blocks written: their slots may be filled (I/O thread)
  std::atomic<bool> finished{false};    // no block comes after out_filled (decoder)
  std::atomic<bool> taken{false};       // the I/O thread has taken the relay up
  std::atomic<bool> started{false};     // the decoder has handed the source and the sink over
  int64_t out_begun = 0;                // blocks the decoder has begun to fill (decoder only)
  // Rung after every store above.
  Bell to_io;
  Bell to_decoder;
  std::exception_ptr failure;  // what the source or the sink threw (I/O thread)
  Source source;
  Sink sink;
};

// The input and the block are allocations of their own, each of the size the code may
// touch, so that the address sanitizer sees a read or write past either one.
struct ExpandState {
  Source source;
  std::unique_ptr<uint8_t[]> own_in = std::make_unique_for_overwrite<uint8_t[]>(kReadBlock);
  const uint8_t* in = own_in.get();  // the unread input is in[in_pos, in_count)
  uint32_t in_pos = 0;
  uint32_t in_count = 0;
  bool in_end = false;

  Sink sink;
  int64_t written = 0;
  // Window offset: the ring position of block byte o is (o + ring_offset) mod 4096.
  uint32_t ring_offset = 0;
  std::unique_ptr<Block> own_block = std::make_unique_for_overwrite<Block>();
  uint8_t* block = own_block->bytes;

  ExpandIo io = ExpandIo::kCaller;
  int blocks = 0;                // filled
  std::unique_ptr<Relay> relay;  // offered to the I/O thread
  bool relay_on = false;         // and taken up: the thread makes every read and write
  std::optional<platform::ProcessorSplit> split;  // while there is a relay

  ExpandState() = default;
  ExpandState(const ExpandState&) = delete;
  ExpandState& operator=(const ExpandState&) = delete;
  ~ExpandState();
};

// The decoder's next chunk, once the I/O thread has read it; the unread rest of the current
// one goes in front of its bytes.
void TakeChunk(ExpandState& st) {
  Relay& relay = *st.relay;
  const int64_t k = relay.in_taken++;
  relay.to_decoder.Await([&] { return relay.in_read.load(std::memory_order_acquire) > k; });
  const int slot = static_cast<int>(k % kInChunks);
  const uint32_t left = st.in_count - st.in_pos;
  uint8_t* const bytes = relay.in[slot]->bytes + kInPad;
  std::memcpy(bytes - left, st.in + st.in_pos, left);
  st.in = bytes - left;
  st.in_pos = 0;
  st.in_count = left + relay.in_size[slot];
  st.in_end = relay.in_last[slot];
  relay.in_done.store(k, std::memory_order_release);  // every chunk before this one
  relay.to_io.Ring();
}

// Keeps at least `want` unread bytes buffered when the source still has them: the unread
// rest moves to the front and the source is asked again until it runs dry.
void Fill(ExpandState& st, uint32_t want) {
  uint32_t left = st.in_count - st.in_pos;
  if (left >= want || st.in_end) return;
  if (st.relay_on) {
    while (st.in_count - st.in_pos < want && !st.in_end) TakeChunk(st);
    return;
  }
  uint8_t* const in = st.own_in.get();
  std::memmove(in, st.in + st.in_pos, left);
  st.in_pos = 0;
  st.in_count = left;
  while (st.in_count < want) {
    const uint32_t got =
        st.source.read(st.source.context, in + st.in_count, kReadBlock - st.in_count);
    if (got == 0) {
      st.in_end = true;
      return;
    }
    st.in_count += got;
  }
}

// Reads chunk `k` into its slot and hands it over. After a source that threw, the input ends.
void ReadChunk(Source source, Relay& relay, int64_t k) {
  const int slot = static_cast<int>(k % kInChunks);
  uint32_t got = 0;
  try {
    if (!relay.failure) got = ReadFull(source, relay.in[slot]->bytes + kInPad, kInChunk);
  } catch (...) {
    relay.failure = std::current_exception();
  }
  relay.in_size[slot] = got;
  relay.in_last[slot] = relay.source_ended = got < kInChunk;
  relay.in_read.store(k + 1, std::memory_order_release);
  relay.to_decoder.Ring();
}

// The I/O thread: reads chunks ahead of the decoder and writes the blocks it fills, reads
// first, so that the decoder waits as little as possible. A source or sink that throws ends
// the input and the writes at once, so that the decoder finishes; what it threw is kept, to
// be thrown again on the caller's thread once this one is gone.
void ServeDecoder(Relay& relay) {
  relay.to_io.Await([&] { return relay.started.load(std::memory_order_acquire); });
  const Source source = relay.source;
  const Sink sink = relay.sink;
  int64_t read = relay.in_read.load(std::memory_order_relaxed);
  int64_t written = 0;
  for (;;) {
    const auto may_read = [&] {
      return !relay.source_ended &&
             read - relay.in_done.load(std::memory_order_acquire) < kInChunks;
    };
    const auto may_write = [&] {
      return written < relay.out_filled.load(std::memory_order_acquire);
    };
    relay.to_io.Await([&] {
      return may_read() || may_write() || relay.finished.load(std::memory_order_acquire);
    });
    if (may_read()) {
      ReadChunk(source, relay, read++);
    } else if (may_write()) {
      const int slot = static_cast<int>(written % kOutBlocks);
      try {
        if (!relay.failure)
          sink.write(sink.context, relay.out[slot]->bytes + kWindowSize, relay.out_size[slot]);
      } catch (...) {
        relay.failure = std::current_exception();
      }
      relay.out_written.store(++written, std::memory_order_release);
      relay.to_decoder.Ring();
    } else {
      return;  // finished, and everything written
    }
  }
}

// The process's I/O thread, started for the first stream that wants one and kept for the
// process's life, asleep between streams. A decoder offers it a relay and goes on alone until
// the thread has taken it up: a thread that has been asleep takes up to a few milliseconds to
// run, and the decoder neither waits for that nor, when its stream ends first, for the thread
// at all. One stream at a time: an offer while it serves another is refused.
class IoThread {
 public:
  // Null when no thread could be started.
  static IoThread* Get() {
    static IoThread* const io = Start();
    return io;
  }

  bool Offer(Relay* relay) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (busy_.load(std::memory_order_relaxed)) return false;
    busy_.store(true, std::memory_order_relaxed);
    pending_ = relay;
    wake_.notify_one();
    return true;
  }
  // Takes the offer back; false when the thread has taken it up already.
  bool Withdraw(Relay* relay) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (pending_ != relay) return false;
    pending_ = nullptr;
    busy_.store(false, std::memory_order_release);
    return true;
  }
  // Until the thread has served its relay to the end and touches it no more.
  void AwaitServed() {
    served_.Await([&] { return !busy_.load(std::memory_order_acquire); });
  }
  std::thread& thread() { return thread_; }

 private:
  static IoThread* Start() {
    // Never destroyed: the thread waits for work until the process ends. It takes no
    // signal: the tools' handlers expect to run on their main thread.
    auto* io = new IoThread;
    try {
      io->thread_ = platform::StartThread([io] { io->Run(); });
    } catch (const std::system_error&) {
      delete io;
      io = nullptr;
    }
    return io;
  }

  void Run() {
    for (;;) {
      Relay* relay;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return pending_ != nullptr; });
        relay = pending_;
        pending_ = nullptr;
      }
      relay->taken.store(true, std::memory_order_release);
      relay->to_decoder.Ring();
      ServeDecoder(*relay);
      busy_.store(false, std::memory_order_release);  // the relay is not touched from here on
      served_.Ring();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  Relay* pending_ = nullptr;
  std::atomic<bool> busy_{false};
  Bell served_;
  std::thread thread_;
};

// Offers the I/O thread a relay for the rest of the stream; the decoder goes on alone until
// the thread takes it up.
void OfferRelay(ExpandState& st) {
  IoThread* const io = IoThread::Get();
  if (io == nullptr) return;
  auto relay = std::make_unique<Relay>();
  for (auto& chunk : relay->in) chunk = std::make_unique_for_overwrite<InChunk>();
  for (int i = 1; i < kOutBlocks; ++i) relay->out[i] = std::make_unique_for_overwrite<Block>();
  relay->source = st.source;
  relay->sink = st.sink;
  // While the thread sleeps: moved once it runs, it would wait to run again where it goes.
  st.split.emplace(io->thread());
  if (io->Offer(relay.get()))
    st.relay = std::move(relay);
  else
    st.split.reset();
}

// Once the thread has taken the relay up: the current block becomes block 0, the unread input
// stays where it is, and the decoder reads the first chunks before it hands the source over.
void SwitchToRelay(ExpandState& st) {
  Relay& relay = *st.relay;
  relay.out[0] = std::move(st.own_block);
  relay.out_begun = 1;
  relay.source_ended = st.in_end;
  for (int64_t k = 0; k < kFirstChunks && !relay.source_ended; ++k) ReadChunk(st.source, relay, k);
  relay.started.store(true, std::memory_order_release);
  relay.to_io.Ring();
  st.relay_on = true;
}

// Lets the I/O thread write what is left and end, or takes the offer back (also when the
// source or the sink threw on the caller's thread); throws what they threw on the I/O thread.
void RetireRelay(ExpandState& st) {
  if (st.relay == nullptr) return;
  Relay& relay = *st.relay;
  IoThread* const io = IoThread::Get();
  if (!st.relay_on) {
    if (io->Withdraw(&relay)) {
      st.relay.reset();
      st.split.reset();
      return;
    }
    // Taken up just now: nothing to read, nothing to write.
    relay.source_ended = true;
    relay.started.store(true, std::memory_order_release);
  }
  relay.finished.store(true, std::memory_order_release);
  relay.to_io.Ring();
  io->AwaitServed();
  st.split.reset();
  st.relay_on = false;
  const std::exception_ptr failure = relay.failure;
  st.relay.reset();
  if (failure) std::rethrow_exception(failure);
}

ExpandState::~ExpandState() {
  try {
    RetireRelay(*this);
  } catch (...) {  // what a source or sink threw is on its way out already
  }
}

// Writes the finished part of the block and keeps its last 4096 bytes as the window. With
// the I/O thread the part is handed over and the window starts the next free block (unless
// it is the `last`).
void FlushBlock(ExpandState& st, uint32_t& o, bool last = false) {
  const uint32_t done = o - kWindowSize;
  if (done == 0) return;
  // Only a long stream is worth the I/O thread: for one of a few mebibytes, starting it and
  // handing the stream over cost as much as they gained.
  if (++st.blocks == kBlocksAlone && !last && st.io != ExpandIo::kCaller &&
      ExpandIoThreads(st.io) > 0) {
    OfferRelay(st);
    // Asked for the thread whatever the stream, the decoder waits for it.
    if (st.relay != nullptr && st.io == ExpandIo::kThread)
      st.relay->to_decoder.Await([&] { return st.relay->taken.load(std::memory_order_acquire); });
  }
  if (st.relay != nullptr && !st.relay_on && st.relay->taken.load(std::memory_order_acquire))
    SwitchToRelay(st);
  if (st.relay_on) {
    Relay& relay = *st.relay;
    const int64_t current = relay.out_begun - 1;
    relay.out_size[current % kOutBlocks] = done;
    relay.out_filled.store(current + 1, std::memory_order_release);
    relay.to_io.Ring();
    if (!last) {
      const int64_t next = relay.out_begun++;
      relay.to_decoder.Await(
          [&] { return next - relay.out_written.load(std::memory_order_acquire) < kOutBlocks; });
      // The handed block is only read from here on, by the write and by this copy.
      uint8_t* const fresh = relay.out[(current + 1) % kOutBlocks]->bytes;
      std::memcpy(fresh, st.block + done, kWindowSize);
      st.block = fresh;
    }
  } else {
    st.sink.write(st.sink.context, st.block + kWindowSize, done);
    std::memmove(st.block, st.block + done, kWindowSize);
  }
  st.written += done;
  st.ring_offset = (st.ring_offset + done) & (kWindowSize - 1);
  o = kWindowSize;
}

// A pair whose source overlaps the bytes it writes: in steps that never read a byte before
// it is written.
inline void CopyNear(uint8_t* dst, const uint8_t* src, uint32_t distance, uint32_t count) {
  if (distance >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + 8, src + 8, 8);
    if (count > 16) std::memcpy(dst + 16, src + 16, 2);
  } else if (distance == 1) {
    // A run of one byte, the most common of these (spaces, zeros): one store of the whole
    // longest pair.
    std::memset(dst, src[0], kMaxMatch);
  } else {
    // Every byte from the pair's first period, which is all there already: no byte waits
    // for the one stored just before it.
    for (uint32_t k = 0, j = 0; k < count; ++k) {
      dst[k] = src[j];
      j = j + 1 == distance ? 0 : j + 1;
    }
  }
}

// One group of eight items with every byte it may read buffered at ip; returns the input
// after it.
inline const uint8_t* DecodeGroup(const uint8_t* ip, uint8_t* block, uint32_t ring_offset,
                                  uint32_t& out) {
  uint32_t flags = *ip++;
  uint32_t o = out;
  if (flags == 0xFF) {
    std::memcpy(block + o, ip, 8);
    out = o + 8;
    return ip + 8;
  }
  for (int item = 0; item < 8; ++item, flags >>= 1) {
    const uint32_t literal = flags & 1;
    const uint32_t b1 = ip[0];
    const uint32_t b2 = ip[1];
    const uint32_t position = b1 | ((b2 & 0xF0u) << 4);
    const uint32_t distance = ((o + ring_offset - position - 1) & (kWindowSize - 1)) + 1;
    uint8_t* dst = block + o;
    // All ones for a literal: the choices are masks, which the compiler keeps free of
    // branches where a conditional expression would not be.
    const uintptr_t mask = 0 - static_cast<uintptr_t>(literal);
    const uintptr_t from_block = reinterpret_cast<uintptr_t>(dst - distance);
    const uint8_t* src = reinterpret_cast<const uint8_t*>(
        from_block ^ ((reinterpret_cast<uintptr_t>(ip) ^ from_block) & mask));
    const uint32_t count = 1 + (((b2 & 0x0Fu) + kThreshold) & ~static_cast<uint32_t>(mask));
    if ((distance | (static_cast<uint32_t>(mask) & 16)) < 16) [[unlikely]] {
      CopyNear(dst, src, distance, count);
    } else {
      std::memcpy(dst, src, 16);
      std::memcpy(dst + 16, src + 16, 2);
    }
    ip += 2 - literal;
    o += count;
  }
  out = o;
  return ip;
}

inline void CopyPair(uint8_t* block, uint32_t ring_offset, uint32_t& o, uint8_t b1, uint8_t b2) {
  const uint32_t position = b1 | ((b2 & 0xF0u) << 4);
  const uint32_t count = (b2 & 0x0Fu) + kThreshold + 1;
  // The ring position being written is (o + ring_offset) & 4095; a pair naming that very
  // position copies the oldest byte of the window, 4096 back.
  const uint32_t distance = ((o + ring_offset - position - 1) & (kWindowSize - 1)) + 1;
  uint8_t* dst = block + o;
  const uint8_t* src = dst - distance;
  if (distance >= 16) {
    std::memcpy(dst, src, 16);
    if (count > 16) std::memcpy(dst + 16, src + 16, 2);
  } else {
    CopyNear(dst, src, distance, count);
  }
  o += count;
}

}  // namespace

int ExpandIoThreads(ExpandIo io) {
  if (io == ExpandIo::kCaller) return 0;
  if (io == ExpandIo::kThread) return 1;
  // The decoder is about as fast as the kernel takes the bytes: on one processor a thread of
  // its own would only take turns with the decoding. Found out once, not for every file.
  static const int automatic = platform::UsableProcessors() > 1 ? 1 : 0;
  return automatic;
}

int64_t Expand(Source in, Sink out, bool* cut, ExpandIo io) {
  bool ends_inside = false;
  ExpandState st;
  st.source = in;
  st.sink = out;
  st.io = io;
  uint8_t* block = st.block;
  // Block byte 4096 is ring position 4078; the 4096 bytes before it are the start window:
  // spaces at ring positions 0-4077 and zeros at 4078-4095.
  st.ring_offset = static_cast<uint32_t>(kWindowStart - kWindowSize) & (kWindowSize - 1);
  for (uint32_t i = 0; i < kWindowSize; ++i) {
    const uint32_t ring = (i + st.ring_offset) & (kWindowSize - 1);
    block[i] = ring < static_cast<uint32_t>(kWindowStart) ? ' ' : 0;
  }
  uint32_t o = kWindowSize;
  const uint32_t block_end = kWindowSize + kOutBlock;

  for (;;) {
    if (o + kGroupOutput > block_end) FlushBlock(st, o);
    Fill(st, kFastInput);
    const uint32_t avail = st.in_count - st.in_pos;
    if (avail == 0) break;
    // Held here for the group loop: read again after every byte stored otherwise.
    block = st.block;
    const uint8_t* const input = st.in;
    const uint32_t ring_offset = st.ring_offset;
    const uint8_t* ip = input + st.in_pos;
    if (avail >= kFastInput) {
      // Whole groups while there is room in the block and input buffered for them.
      const uint8_t* const fast_end = input + st.in_count - kFastInput;
      const uint32_t room = block_end - kGroupOutput;
      do ip = DecodeGroup(ip, block, ring_offset, o);
      while (ip <= fast_end && o <= room);
      st.in_pos = static_cast<uint32_t>(ip - input);
      continue;
    }
    // The last few bytes of the stream: every item checks that its bytes are there.
    const uint8_t* end = input + st.in_count;
    uint32_t flags = *ip++;
    for (int item = 0; item < 8; ++item, flags >>= 1) {
      if (flags & 1) {
        if (ip >= end) {
          ends_inside = item == 0;  // a flag byte that no item follows
          break;
        }
        block[o++] = *ip++;
      } else {
        if (end - ip < 2) {
          ends_inside = item == 0 || end - ip == 1;
          ip = end;  // a pair cut after its first byte gives nothing
          break;
        }
        CopyPair(block, ring_offset, o, ip[0], ip[1]);
        ip += 2;
      }
    }
    st.in_pos = static_cast<uint32_t>(ip - input);
  }
  FlushBlock(st, o, true);
  RetireRelay(st);
  if (cut != nullptr) *cut = ends_inside;
  return st.written;
}

uint32_t ReadMemory(void* context, uint8_t* buffer, uint32_t count) {
  auto& m = *static_cast<MemoryReader*>(context);
  std::size_t n = m.size - m.pos;
  if (n > count) n = count;
  if (m.chunk != 0 && n > m.chunk) n = m.chunk;
  if (n > 0) std::memcpy(buffer, m.data + m.pos, n);
  m.pos += n;
  return static_cast<uint32_t>(n);
}

uint32_t ReadFull(Source source, uint8_t* buffer, uint32_t count) {
  uint32_t got = 0;
  while (got < count) {
    const uint32_t n = source.read(source.context, buffer + got, count - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

void AppendToVector(void* context, const uint8_t* buffer, uint32_t count) {
  auto& v = *static_cast<std::vector<uint8_t>*>(context);
  v.insert(v.end(), buffer, buffer + count);
}

std::vector<uint8_t> ExpandBytes(const std::vector<uint8_t>& packed) {
  MemoryReader reader{packed.data(), packed.size()};
  std::vector<uint8_t> out;
  Expand(Source{ReadMemory, &reader}, Sink{AppendToVector, &out});
  return out;
}

}  // namespace lzss
