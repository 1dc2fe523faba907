// The packer core: 256 binary trees over the 18-byte strings of the window.
//
// The trees, the window and every tie-break are those of the classic layout, so the stream
// is byte for byte the same as that of a plain implementation; what is fast here is only the
// code around them. Keys are compared eight bytes at a time as big-endian 64-bit numbers, so
// the first differing byte gives both the match length (leading zero bytes of the XOR) and
// the branch direction, without a per-byte loop. The step down the tree stays a branch: on
// the long one-sided chains that sorted keys build (record counters, columns of a table) the
// branch is predicted and the next child is loaded before the comparison has finished, which
// a branch-free select would have to wait for.
#include <bit>
#include <cstring>
#include <memory>

#include "compress/lzss_core.h"

namespace lzss {
namespace {

constexpr int kRootBase = kWindowSize + 1;  // the tree for first byte b hangs from 4097 + b
constexpr int kNodes = kRootBase + 256;     // 4353; entry 4096 absorbs writes through NIL
constexpr int kWindowBytes = kWindowSize + kMaxMatch - 1;  // 4113
// Small blocks keep the streaming buffers from pushing the trees out of the first-level
// cache; the source is simply asked more often.
constexpr uint32_t kInBlock = 4096;
constexpr uint32_t kOutBlock = 4096;
constexpr int kMaxGroup = 17;

struct Links {
  uint16_t child[2];  // 0 = left (smaller strings), 1 = right (greater)
};

struct PackState {
  // The key loads read bytes p + 1 to p + 17, at most position 4112; the rest is spare.
  alignas(64) uint8_t window[kWindowBytes + 16];
  Links links[kNodes];
  uint16_t parent[kNodes];
  int match_position;
  int match_length;

  Source source;
  uint8_t in[kInBlock];
  uint32_t in_pos;
  uint32_t in_count;
  bool in_end;

  Sink sink;
  uint8_t out[kOutBlock + kMaxGroup];
  uint32_t out_len;
  int64_t out_total;
};

inline uint64_t LoadBigEndian(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Refills the input block when its bytes are used up; false at the end of the source.
bool Refill(PackState& st) {
  if (st.in_end) return false;
  st.in_pos = 0;
  st.in_count = st.source.read(st.source.context, st.in, kInBlock);
  if (st.in_count == 0) st.in_end = true;
  return st.in_count != 0;
}

inline bool ReadByte(PackState& st, uint8_t& c) {
  if (st.in_pos >= st.in_count && !Refill(st)) return false;
  c = st.in[st.in_pos++];
  return true;
}

void FlushOutput(PackState& st) {
  if (st.out_len > 0) st.sink.write(st.sink.context, st.out, st.out_len);
  st.out_len = 0;
}

// Inserts the string at r and leaves the longest match met on the way in match_position /
// match_length. Among equal lengths the node met first from the root wins; an 18-byte match
// replaces the older node by r.
inline void Insert(PackState& st, int r) {
  const uint8_t* key = st.window + r;
  const uint64_t k1 = LoadBigEndian(key + 1);
  const uint64_t k2 = LoadBigEndian(key + 9);
  Links* links = st.links;
  uint16_t* parent = st.parent;
  links[r].child[0] = links[r].child[1] = kNil;
  uint32_t length = 0;
  uint32_t position = 0;
  std::size_t p = kRootBase + key[0];
  bool right = true;
  for (;;) {
    std::size_t next;
    if (right) {
      next = links[p].child[1];
      if (next == kNil) {
        links[p].child[1] = static_cast<uint16_t>(r);
        parent[r] = static_cast<uint16_t>(p);
        st.match_length = static_cast<int>(length);
        st.match_position = static_cast<int>(position);
        return;
      }
    } else {
      next = links[p].child[0];
      if (next == kNil) {
        links[p].child[0] = static_cast<uint16_t>(r);
        parent[r] = static_cast<uint16_t>(p);
        st.match_length = static_cast<int>(length);
        st.match_position = static_cast<int>(position);
        return;
      }
    }
    p = next;
    const uint8_t* w = st.window + p;
    const uint64_t a1 = LoadBigEndian(w + 1);
    uint32_t i;
    if (a1 != k1) {
      i = 1 + (static_cast<uint32_t>(std::countl_zero(a1 ^ k1)) >> 3);
      right = k1 > a1;
    } else {
      const uint64_t a2 = LoadBigEndian(w + 9);
      if (a2 != k2) {
        i = 9 + (static_cast<uint32_t>(std::countl_zero(a2 ^ k2)) >> 3);
        right = k2 > a2;
      } else if (w[17] != key[17]) {
        i = 17;
        right = key[17] > w[17];
      } else {
        position = static_cast<uint32_t>(p);
        length = kMaxMatch;
        break;
      }
    }
    const bool longer = i > length;
    position = longer ? static_cast<uint32_t>(p) : position;
    length = longer ? i : length;
  }
  // r takes p's place; p leaves the trees.
  parent[r] = parent[p];
  links[r] = links[p];
  parent[links[p].child[0]] = static_cast<uint16_t>(r);
  parent[links[p].child[1]] = static_cast<uint16_t>(r);
  const int up = parent[p];
  if (links[up].child[1] == p)
    links[up].child[1] = static_cast<uint16_t>(r);
  else
    links[up].child[0] = static_cast<uint16_t>(r);
  parent[p] = kNil;
  st.match_length = static_cast<int>(length);
  st.match_position = static_cast<int>(position);
}

inline void Delete(PackState& st, int p) {
  uint16_t* parent = st.parent;
  Links* links = st.links;
  if (parent[p] == kNil) return;
  int q;
  if (links[p].child[1] == kNil) {
    q = links[p].child[0];
  } else if (links[p].child[0] == kNil) {
    q = links[p].child[1];
  } else {
    q = links[p].child[0];
    if (links[q].child[1] != kNil) {
      do {
        q = links[q].child[1];
      } while (links[q].child[1] != kNil);
      links[parent[q]].child[1] = links[q].child[0];
      parent[links[q].child[0]] = parent[q];
      links[q].child[0] = links[p].child[0];
      parent[links[p].child[0]] = static_cast<uint16_t>(q);
    }
    links[q].child[1] = links[p].child[1];
    parent[links[p].child[1]] = static_cast<uint16_t>(q);
  }
  parent[q] = parent[p];
  const int up = parent[p];
  if (links[up].child[1] == p)
    links[up].child[1] = static_cast<uint16_t>(q);
  else
    links[up].child[0] = static_cast<uint16_t>(q);
  parent[p] = kNil;
}

}  // namespace

PackCounts Pack(Source in, Sink out, ProgressFn progress, void* progress_context) {
  auto owner = std::make_unique_for_overwrite<PackState>();
  PackState& st = *owner;
  st.source = in;
  st.sink = out;
  st.in_pos = st.in_count = 0;
  st.in_end = false;
  st.out_len = 0;
  st.out_total = 0;

  for (int i = 0; i < kWindowSize; ++i) st.parent[i] = kNil;
  for (int i = kRootBase; i < kNodes; ++i) st.links[i].child[1] = kNil;

  // Spaces before the data; zeros from the data start on, so that a file's stream depends
  // on that file alone.
  std::memset(st.window, ' ', kWindowStart);
  std::memset(st.window + kWindowStart, 0, sizeof st.window - kWindowStart);

  int s = 0;
  int r = kWindowStart;
  int len = 0;
  for (uint8_t c; len < kMaxMatch && ReadByte(st, c); ++len) st.window[r + len] = c;
  PackCounts counts;
  counts.input_bytes = len;
  if (len == 0) return counts;

  for (int i = 1; i <= kMaxMatch; ++i) Insert(st, r - i);
  Insert(st, r);

  int64_t next_progress = 0;
  // The group being built sits at the end of the output block: flag byte, then items.
  uint32_t group = 0;
  uint32_t fill = 1;
  uint8_t mask = 1;
  st.out[0] = 0;
  do {
    if (st.match_length > len) st.match_length = len;
    uint8_t* g = st.out + group;
    if (st.match_length <= kThreshold) {
      st.match_length = 1;
      g[0] |= mask;
      g[fill++] = st.window[r];
    } else {
      g[fill++] = static_cast<uint8_t>(st.match_position);
      g[fill++] = static_cast<uint8_t>(((st.match_position >> 4) & 0xF0) |
                                       (st.match_length - (kThreshold + 1)));
    }
    mask = static_cast<uint8_t>(mask << 1);
    if (mask == 0) {
      st.out_len = group + fill;
      st.out_total += fill;
      if (st.out_len > kOutBlock) FlushOutput(st);
      group = st.out_len;
      st.out[group] = 0;
      fill = 1;
      mask = 1;
    }

    const int last = st.match_length;
    int i = 0;
    uint8_t c;
    for (; i < last && ReadByte(st, c); ++i) {
      Delete(st, s);
      st.window[s] = c;
      if (s < kMaxMatch - 1) st.window[s + kWindowSize] = c;
      s = (s + 1) & (kWindowSize - 1);
      r = (r + 1) & (kWindowSize - 1);
      Insert(st, r);
    }
    counts.input_bytes += i;
    if (counts.input_bytes > next_progress) {
      if (progress != nullptr) progress(progress_context);
      next_progress += 1024;
    }
    while (i++ < last) {
      Delete(st, s);
      s = (s + 1) & (kWindowSize - 1);
      r = (r + 1) & (kWindowSize - 1);
      if (--len != 0) Insert(st, r);
    }
  } while (len > 0);

  st.out_len = group;
  if (fill > 1) {
    st.out_len += fill;
    st.out_total += fill;
  }
  FlushOutput(st);
  counts.output_bytes = st.out_total;
  return counts;
}

namespace {
void CountStep(void* context) {
  ++*static_cast<int*>(context);
}
}  // namespace

std::vector<uint8_t> PackBytes(const std::vector<uint8_t>& input, int* progress_steps) {
  MemoryReader reader{input.data(), input.size()};
  std::vector<uint8_t> out;
  int steps = 0;
  Pack(Source{ReadMemory, &reader}, Sink{AppendToVector, &out}, CountStep, &steps);
  if (progress_steps != nullptr) *progress_steps = steps;
  return out;
}

}  // namespace lzss
