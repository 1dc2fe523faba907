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
#include <cstring>
#include <memory>

#include "compress/lzss_core.h"

namespace lzss {
namespace {

// Written out in blocks this large; larger ones (up to 1 MiB) paid nothing for a whole
// expansion. Decoding on a thread of its own while the caller writes did not pay either: on
// two processors the decoder slowed down by as much as the overlap gained (its blocks moved
// back and forth between the caches of the two).
constexpr uint32_t kOutBlock = 1 << 17;
constexpr int kLongestGroup = 17;  // flag byte and 8 pairs
constexpr uint32_t kGroupOutput = 8 * kMaxMatch;
// Bytes that must be buffered for the group decoder without end tests: its last item starts
// at most 15 bytes in, and a literal's move reads 18 bytes from there.
constexpr uint32_t kFastInput = 1 + 7 * 2 + kMaxMatch;
// Every move writes 18 bytes, so an item may write up to 17 bytes past its output.
constexpr uint32_t kMoveSlack = 32;

// The window and the output block. A group begins only with room for its longest output
// before the block end; the last pair begins at least 18 bytes before it, so even the
// over-long 16-byte move of a short pair stays inside.
static_assert(kGroupOutput - 7 * kMaxMatch >= 16, "the last pair of a group fits its move");
struct alignas(64) Block {
  uint8_t bytes[kWindowSize + kOutBlock + kMoveSlack];
};

// The input and the block are allocations of their own, each of the size the code may
// touch, so that the address sanitizer sees a read or write past either one.
struct ExpandState {
  Source source;
  std::unique_ptr<uint8_t[]> in = std::make_unique_for_overwrite<uint8_t[]>(kReadBlock);
  uint32_t in_pos = 0;
  uint32_t in_count = 0;
  bool in_end = false;

  Sink sink;
  int64_t written = 0;
  // Window offset: the ring position of block byte o is (o + ring_offset) mod 4096.
  uint32_t ring_offset = 0;
  std::unique_ptr<Block> block = std::make_unique_for_overwrite<Block>();
};

// Keeps at least `want` unread bytes buffered when the source still has them: the unread
// rest moves to the front and the source is asked again until it runs dry.
void Fill(ExpandState& st, uint32_t want) {
  uint32_t left = st.in_count - st.in_pos;
  if (left >= want || st.in_end) return;
  uint8_t* const in = st.in.get();
  std::memmove(in, in + st.in_pos, left);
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

// Writes the finished part of the block and keeps its last 4096 bytes as the window.
void FlushBlock(ExpandState& st, uint32_t& o) {
  const uint32_t done = o - kWindowSize;
  if (done == 0) return;
  uint8_t* const block = st.block->bytes;
  st.sink.write(st.sink.context, block + kWindowSize, done);
  st.written += done;
  std::memmove(block, block + done, kWindowSize);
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

int64_t Expand(Source in, Sink out, bool* cut) {
  bool ends_inside = false;
  ExpandState st;
  st.source = in;
  st.sink = out;
  // The buffers stay where they are for the whole stream; held here, they need not be read
  // again after every byte stored.
  uint8_t* const block = st.block->bytes;
  const uint8_t* const input = st.in.get();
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
  FlushBlock(st, o);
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
