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
// With a processor to spare, a long stream is decoded on a thread of its own while the
// caller's thread reads the input ahead and writes the finished blocks: the kernel's copy of
// one block into the file overlaps the decoding of the next.
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "compress/lzss_core.h"
#include "platform/runtime.h"

namespace lzss {
namespace {

// Written out in blocks this large: fewer, larger writes cost the kernel less per byte,
// and more than this paid nothing.
constexpr uint32_t kOutBlock = 1 << 18;
// Read in chunks this large; a stream of at least one chunk is worth a decoder thread.
constexpr uint32_t kInChunk = 1 << 18;
constexpr int kLongestGroup = 17;  // flag byte and 8 pairs
constexpr uint32_t kGroupOutput = 8 * kMaxMatch;
// Bytes that must be buffered for the group decoder without end tests: its last item starts
// at most 15 bytes in, and a literal's move reads 18 bytes from there.
constexpr uint32_t kFastInput = 1 + 7 * 2 + kMaxMatch;
// Every move writes 18 bytes, so an item may write up to 17 bytes past its output.
constexpr uint32_t kMoveSlack = 32;
// Room before a chunk's bytes for the unread rest of the chunk before it, so that the
// decoder always sees its input in one piece.
constexpr uint32_t kInPad = 64;
static_assert(kInPad >= kFastInput);
// With a decoder thread: blocks it may fill ahead of the writes, chunks read ahead of it.
constexpr int kOutBlocks = 3;
constexpr int kInChunks = 2;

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

// Between a decoder thread and the caller's thread, which does every read and every write:
// the source and the sink are only ever called on the thread that called Expand. Chunk k and
// block k live in slot k modulo the ring size; the counters say who may touch which slot.
struct Relay {
  std::mutex mutex;
  std::condition_variable to_io;
  std::condition_variable to_decoder;
  std::unique_ptr<InChunk> in[kInChunks];
  uint32_t in_size[kInChunks] = {};
  bool in_last[kInChunks] = {};
  int64_t in_read = 0;   // chunks read
  int64_t in_taken = 0;  // chunks the decoder has begun
  int64_t in_done = 0;   // chunks the decoder has left (their slots may be read into again)
  bool source_ended = false;
  std::unique_ptr<Block> out[kOutBlocks];
  uint32_t out_size[kOutBlocks] = {};
  int64_t out_begun = 0;    // blocks the decoder has begun to fill
  int64_t out_filled = 0;   // blocks it has handed over
  int64_t out_written = 0;  // blocks written (their slots may be filled again)
  bool finished = false;
};

// The input and the block are allocations of their own, each of the size the code may
// touch, so that the address sanitizer sees a read or write past either one.
struct ExpandState {
  Source source;
  std::unique_ptr<InChunk> own_in = std::make_unique_for_overwrite<InChunk>();
  uint8_t* in = own_in->bytes + kInPad;  // the unread input is in[in_pos, in_count)
  uint32_t in_pos = 0;
  uint32_t in_count = 0;
  bool in_end = false;

  Sink sink;
  int64_t written = 0;
  // Window offset: the ring position of block byte o is (o + ring_offset) mod 4096.
  uint32_t ring_offset = 0;
  std::unique_ptr<Block> own_block = std::make_unique_for_overwrite<Block>();
  uint8_t* block = own_block->bytes;

  Relay* relay = nullptr;  // set while a decoder thread runs
};

// Reads until `buffer` holds `count` bytes or the source runs dry; returns how many it holds.
uint32_t ReadFully(Source source, uint8_t* buffer, uint32_t count) {
  uint32_t got = 0;
  while (got < count) {
    const uint32_t n = source.read(source.context, buffer + got, count - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

// The decoder's next chunk, once the caller's thread has read it; the unread rest of the
// current one goes in front of its bytes.
void TakeChunk(ExpandState& st) {
  Relay& relay = *st.relay;
  std::unique_lock<std::mutex> lock(relay.mutex);
  relay.to_decoder.wait(lock, [&] { return relay.in_taken < relay.in_read; });
  const int64_t k = relay.in_taken++;
  const int slot = static_cast<int>(k % kInChunks);
  const uint32_t size = relay.in_size[slot];
  const bool last = relay.in_last[slot];
  lock.unlock();
  const uint32_t left = st.in_count - st.in_pos;
  uint8_t* const bytes = relay.in[slot]->bytes + kInPad;
  std::memcpy(bytes - left, st.in + st.in_pos, left);
  st.in = bytes - left;
  st.in_pos = 0;
  st.in_count = left + size;
  st.in_end = last;
  lock.lock();
  relay.in_done = k;  // every chunk before this one
  lock.unlock();
  relay.to_io.notify_one();
}

// Keeps at least `want` unread bytes buffered when the source still has them: the unread
// rest moves to the front and the source is asked again until it runs dry.
void Fill(ExpandState& st, uint32_t want) {
  if (st.in_count - st.in_pos >= want || st.in_end) return;
  if (st.relay != nullptr) {
    while (st.in_count - st.in_pos < want && !st.in_end) TakeChunk(st);
    return;
  }
  const uint32_t left = st.in_count - st.in_pos;
  std::memmove(st.in, st.in + st.in_pos, left);
  st.in_pos = 0;
  st.in_count = left;
  while (st.in_count < want) {
    const uint32_t got =
        st.source.read(st.source.context, st.in + st.in_count, kInChunk - st.in_count);
    if (got == 0) {
      st.in_end = true;
      return;
    }
    st.in_count += got;
  }
}

// Writes the finished part of the block and keeps its last 4096 bytes as the window. With a
// decoder thread the part is handed over and the window starts the next free block (unless
// it is the `last`).
void FlushBlock(ExpandState& st, uint32_t& o, bool last = false) {
  const uint32_t done = o - kWindowSize;
  if (done == 0) return;
  if (st.relay != nullptr) {
    Relay& relay = *st.relay;
    std::unique_lock<std::mutex> lock(relay.mutex);
    const int64_t current = relay.out_begun - 1;
    if (!last) {
      relay.to_decoder.wait(lock, [&] { return relay.out_begun - relay.out_written < kOutBlocks; });
      ++relay.out_begun;
      lock.unlock();
      uint8_t* const fresh = relay.out[(current + 1) % kOutBlocks]->bytes;
      std::memcpy(fresh, st.block + done, kWindowSize);
      st.block = fresh;
      lock.lock();
    }
    relay.out_size[current % kOutBlocks] = done;
    relay.out_filled = current + 1;
    lock.unlock();
    relay.to_io.notify_one();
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

// Decodes the whole stream; the input may already hold its first bytes.
bool Decode(ExpandState& st) {
  bool ends_inside = false;
  uint32_t o = kWindowSize;
  const uint32_t block_end = kWindowSize + kOutBlock;
  for (;;) {
    if (o + kGroupOutput > block_end) FlushBlock(st, o);
    Fill(st, kFastInput);
    const uint32_t avail = st.in_count - st.in_pos;
    if (avail == 0) break;
    // Held here for the group loop: read again after every byte stored otherwise.
    uint8_t* const block = st.block;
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
  return ends_inside;
}

// The caller's side of a decoder thread: reads chunks ahead of it and writes the blocks it
// fills, reads first, so that the decoder waits as little as possible. A source or sink that
// throws ends the input and the writes at once, so that the decoder finishes; what it threw
// is returned, to be thrown again once the decoder is gone.
std::exception_ptr ServeDecoder(ExpandState& st, Relay& relay) {
  std::exception_ptr failure;
  std::unique_lock<std::mutex> lock(relay.mutex);
  for (;;) {
    relay.to_io.wait(lock, [&] {
      return relay.out_written < relay.out_filled || relay.finished ||
             (!relay.source_ended && relay.in_read - relay.in_done < kInChunks);
    });
    if (!relay.source_ended && relay.in_read - relay.in_done < kInChunks) {
      const int slot = static_cast<int>(relay.in_read % kInChunks);
      lock.unlock();
      uint32_t got = 0;
      try {
        if (!failure) got = ReadFully(st.source, relay.in[slot]->bytes + kInPad, kInChunk);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      relay.in_size[slot] = got;
      relay.in_last[slot] = relay.source_ended = got < kInChunk;
      ++relay.in_read;
      relay.to_decoder.notify_one();
    } else if (relay.out_written < relay.out_filled) {
      const int slot = static_cast<int>(relay.out_written % kOutBlocks);
      lock.unlock();
      try {
        if (!failure)
          st.sink.write(st.sink.context, relay.out[slot]->bytes + kWindowSize,
                        relay.out_size[slot]);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      ++relay.out_written;
      relay.to_decoder.notify_one();
    } else {
      return failure;  // finished, and everything written
    }
  }
}

// Decodes on a thread of its own while this one reads and writes; false when no thread
// could be started (nothing is done then).
bool DecodeBeside(ExpandState& st, bool& ends_inside) {
  Relay relay;
  relay.in[0] = std::move(st.own_in);
  relay.out[0] = std::move(st.own_block);
  for (int i = 1; i < kInChunks; ++i) relay.in[i] = std::make_unique_for_overwrite<InChunk>();
  for (int i = 1; i < kOutBlocks; ++i) relay.out[i] = std::make_unique_for_overwrite<Block>();
  // Chunk 0 is what the caller read before it chose this way; block 0 holds the window.
  relay.in_read = relay.in_taken = 1;
  relay.source_ended = st.in_end;
  relay.out_begun = 1;
  st.relay = &relay;
  std::thread decoder;
  try {
    decoder = std::thread([&] {
      ends_inside = Decode(st);
      {
        const std::lock_guard<std::mutex> lock(relay.mutex);
        relay.finished = true;
      }
      relay.to_io.notify_one();
    });
  } catch (const std::system_error&) {
    st.relay = nullptr;
    st.own_in = std::move(relay.in[0]);
    st.own_block = std::move(relay.out[0]);
    return false;
  }
  const std::exception_ptr failure = ServeDecoder(st, relay);
  decoder.join();
  st.relay = nullptr;
  if (failure) std::rethrow_exception(failure);
  return true;
}

}  // namespace

int ExpandThreads(int helpers) {
  if (helpers != kAutoHelpers) return helpers > 0 ? 1 : 0;
  // The decoder is as fast as the kernel takes the bytes: on one processor a thread of its
  // own would only take turns with the writes. Found out once, not for every file expanded.
  static const int automatic = platform::UsableProcessors() > 1 ? 1 : 0;
  return automatic;
}

int64_t Expand(Source in, Sink out, bool* cut, int helpers) {
  ExpandState st;
  st.source = in;
  st.sink = out;
  // Block byte 4096 is ring position 4078; the 4096 bytes before it are the start window:
  // spaces at ring positions 0-4077 and zeros at 4078-4095.
  st.ring_offset = static_cast<uint32_t>(kWindowStart - kWindowSize) & (kWindowSize - 1);
  for (uint32_t i = 0; i < kWindowSize; ++i) {
    const uint32_t ring = (i + st.ring_offset) & (kWindowSize - 1);
    st.block[i] = ring < static_cast<uint32_t>(kWindowStart) ? ' ' : 0;
  }
  bool ends_inside = false;
  const int threads = ExpandThreads(helpers);
  // The first chunk tells whether the stream is long enough for a thread of its own (asked
  // for one explicitly, any stream gets it).
  if (threads > 0) Fill(st, kInChunk);
  const bool beside = threads > 0 && (helpers != kAutoHelpers || st.in_count == kInChunk);
  if (!beside || !DecodeBeside(st, ends_inside)) ends_inside = Decode(st);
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
