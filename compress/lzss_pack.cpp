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
//
// Two workers share the tree walks. The order of tree operations does not depend on which
// matches are chosen: for input byte j (j >= 1) the node of the string leaving the window is
// deleted, the byte 17 places ahead enters the window (while there is one), and the string
// starting at byte j is inserted; the match an insertion finds is what the stream needs when
// a token starts there. A node lives only in the tree of its first byte (an 18-byte match
// replaces a node by one with the same first byte), so the 256 trees evolve independently and
// the match found for byte j depends only on the operations on its own tree before it. Each
// worker keeps a whole copy of the window, runs the whole sequence over a chunk of input,
// and does the tree operations of the first bytes it owns only, recording the match of every
// insertion it does. The encoder then walks the token starts of the chunk and takes each
// match from the worker that owned that first byte, so the stream, the counts and the
// progress steps are those of one packer whatever the sharing. The main thread is one worker
// and the encoder: it encodes the previous chunk after its part of the current one. Between
// chunks, with the helper idle, the first bytes are shared out again by their expected cost
// (their count in the next chunk times the walk steps their tree took lately), weighted by
// how long each side took on the last chunk; a tree whose owner changes is copied over node
// by node. Input that fits in one chunk is packed by the main thread alone, with no thread
// started.
//
// Synchronisation: one mutex and one condition variable. The main thread prepares a chunk
// (its input buffer, owner table and result arrays, and the helper's trees when a tree moves)
// and then raises `posted_` under the mutex; the helper takes the chunk under the mutex,
// works without it, and raises `done_` under it. Between a post and the matching done the
// main thread only reads what the helper does not write (that chunk's input and owner table,
// the previous chunk's buffers) and only writes its own trees and results, the encoder's
// state and the output; it touches the helper's trees and results only after seeing `done_`.
// Every access the two threads share is thus ordered by the mutex.
#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "compress/lzss_core.h"

namespace lzss {
namespace {

constexpr int kRootBase = kWindowSize + 1;  // the tree for first byte b hangs from 4097 + b
constexpr int kNodes = kRootBase + 256;     // 4353; entry 4096 absorbs writes through NIL
constexpr int kWindowBytes = kWindowSize + kMaxMatch - 1;  // 4113
constexpr uint32_t kOutBlock = 4096;
constexpr int kMaxGroup = 17;
// Strings per chunk. The chunk's buffer holds kLookahead bytes more: the window bytes its
// insertions bring in (17 ahead) and the input count after a token that starts at its end
// (18 more) are all there before the end of the input is known.
constexpr uint32_t kChunk = 16384;
constexpr uint32_t kLookahead = 40;
constexpr int kWorkers = 2;

struct Links {
  uint16_t child[2];  // 0 = left (smaller strings), 1 = right (greater)
};

// One worker's window and trees. Trees of first bytes the worker does not own stay empty
// here, so deleting one of their nodes finds it in no tree.
struct alignas(64) Trees {
  // The key loads read bytes p + 1 to p + 17, at most position 4112; the rest is spare.
  uint8_t window[kWindowBytes + 16];
  Links links[kNodes];
  uint16_t parent[kNodes];
  uint32_t steps[256];  // tree walk steps per first byte since the last sharing out
  uint32_t inserts[256];
};

struct Chunk {
  const uint8_t* in;  // input bytes from `first` on
  int64_t first;      // the strings starting at input bytes first to end - 1
  int64_t end;
  int64_t avail;                // one past the last input byte in `in`
  const uint8_t* owner;         // worker of each first byte
  uint32_t* results[kWorkers];  // the match per string, written by the worker that owns it
};

// A match as recorded per string: length (0 to 18) above a 12-bit window position.
constexpr uint32_t kPositionBits = 12;

inline uint64_t LoadBigEndian(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Inserts the string at r and returns the longest match met on the way. Among equal lengths
// the node met first from the root wins; an 18-byte match replaces the older node by r.
inline uint32_t Insert(Trees& t, int r) {
  const uint8_t* key = t.window + r;
  const uint64_t k1 = LoadBigEndian(key + 1);
  const uint64_t k2 = LoadBigEndian(key + 9);
  Links* links = t.links;
  uint16_t* parent = t.parent;
  links[r].child[0] = links[r].child[1] = kNil;
  uint32_t length = 0;
  uint32_t position = 0;
  uint32_t steps = 0;
  std::size_t p = kRootBase + key[0];
  bool right = true;
  for (;;) {
    std::size_t next;
    if (right) {
      next = links[p].child[1];
      if (next == kNil) {
        links[p].child[1] = static_cast<uint16_t>(r);
        parent[r] = static_cast<uint16_t>(p);
        t.steps[key[0]] += steps;
        ++t.inserts[key[0]];
        return length << kPositionBits | position;
      }
    } else {
      next = links[p].child[0];
      if (next == kNil) {
        links[p].child[0] = static_cast<uint16_t>(r);
        parent[r] = static_cast<uint16_t>(p);
        t.steps[key[0]] += steps;
        ++t.inserts[key[0]];
        return length << kPositionBits | position;
      }
    }
    p = next;
    ++steps;
    const uint8_t* w = t.window + p;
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
  t.steps[key[0]] += steps;
  ++t.inserts[key[0]];
  return length << kPositionBits | position;
}

inline void Delete(Trees& t, int p) {
  uint16_t* parent = t.parent;
  Links* links = t.links;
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

// Empty trees; spaces before the data and zeros from the data start on (so that a file's
// stream depends on that file alone), then the first up to 18 input bytes.
void StartTrees(Trees& t, const uint8_t* in, int64_t avail) {
  for (int i = 0; i < kWindowSize; ++i) t.parent[i] = kNil;
  for (int i = kRootBase; i < kNodes; ++i) t.links[i].child[1] = kNil;
  std::memset(t.window, ' ', kWindowStart);
  std::memset(t.window + kWindowStart, 0, sizeof t.window - kWindowStart);
  std::memcpy(t.window + kWindowStart, in,
              static_cast<std::size_t>(std::min<int64_t>(avail, kMaxMatch)));
  std::memset(t.steps, 0, sizeof t.steps);
  std::memset(t.inserts, 0, sizeof t.inserts);
}

// Runs the tree operations of the chunk's strings for the first bytes this worker owns and
// records the match of each insertion it does.
void RunChunk(Trees& t, const Chunk& c, uint8_t worker, uint32_t* results) {
  const uint8_t* owner = c.owner;
  if (c.first == 0 && owner[static_cast<uint8_t>(' ')] == worker) {
    // The strings at the 18 positions before the data, all starting with a space.
    for (int i = 1; i <= kMaxMatch; ++i) Insert(t, kWindowStart - i);
  }
  for (int64_t j = c.first; j < c.end; ++j) {
    if (j > 0) {
      const int s = static_cast<int>((j - 1) & (kWindowSize - 1));
      Delete(t, s);
      if (j + kMaxMatch - 1 < c.avail) {
        const uint8_t b = c.in[j + kMaxMatch - 1 - c.first];
        t.window[s] = b;
        if (s < kMaxMatch - 1) t.window[s + kWindowSize] = b;
      }
    }
    const int r = static_cast<int>((kWindowStart + j) & (kWindowSize - 1));
    if (owner[t.window[r]] == worker) results[j - c.first] = Insert(t, r);
  }
}

// Moves the tree of first byte b from one worker's copy to the other's.
void MoveTree(Trees& from, Trees& to, int b, uint16_t* stack) {
  const int root = kRootBase + b;
  const uint16_t top = from.links[root].child[1];
  to.links[root].child[1] = top;
  from.links[root].child[1] = kNil;
  if (top == kNil) return;
  int depth = 0;
  stack[depth++] = top;
  while (depth > 0) {
    const uint16_t x = stack[--depth];
    to.links[x] = from.links[x];
    to.parent[x] = from.parent[x];
    from.parent[x] = kNil;
    for (const uint16_t child : from.links[x].child)
      if (child != kNil) stack[depth++] = child;
  }
}

// The second worker: one thread for the whole packing, given one chunk at a time.
class Helper {
 public:
  explicit Helper(Trees& trees) : thread_([this, &trees] { Loop(trees); }) {}
  ~Helper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Post(const Chunk* chunk) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      chunk_ = chunk;
      ++posted_;
    }
    wake_.notify_all();
  }
  // Waits for the posted chunk and returns how long the helper worked on it.
  std::chrono::nanoseconds Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return done_ == posted_; });
    return busy_;
  }

 private:
  void Loop(Trees& trees) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return quit_ || done_ != posted_; });
      if (quit_) return;
      const Chunk* chunk = chunk_;
      lock.unlock();
      const auto start = std::chrono::steady_clock::now();
      RunChunk(trees, *chunk, 1, chunk->results[1]);
      const auto busy = std::chrono::steady_clock::now() - start;
      lock.lock();
      busy_ = busy;
      ++done_;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  const Chunk* chunk_ = nullptr;
  uint64_t posted_ = 0;
  uint64_t done_ = 0;
  std::chrono::nanoseconds busy_{0};
  bool quit_ = false;
  std::thread thread_;  // last: starts once the rest is set up
};

// Two sets of chunk buffers: the encoder works through one chunk while the workers fill in
// the matches of the next.
struct Packer {
  Trees trees[kWorkers];
  // The last chunk holds up to kLookahead strings more than the others.
  alignas(64) uint32_t results[2][kWorkers][kChunk + kLookahead];
  alignas(64) uint8_t in[2][kChunk + kLookahead];
  uint8_t owner[2][256];
  uint8_t out[kOutBlock + kMaxGroup];
  uint16_t stack[kWindowSize];
  uint32_t cost[256];  // expected walk steps per insertion, times 16
  double main_share;   // the part of the expected work given to the main thread
};

// Reads until `count` bytes are in or the source ends; returns the number read.
uint32_t Fill(Source& source, uint8_t* buffer, uint32_t count, bool& end) {
  uint32_t have = 0;
  while (have < count) {
    const uint32_t got = source.read(source.context, buffer + have, count - have);
    if (got == 0) {
      end = true;
      break;
    }
    have += got;
  }
  return have;
}

// Shares the first bytes out for the next chunk so that the workers' expected walk steps
// match their shares, and moves the trees whose owner changes.
void ShareOut(Packer& pk, const uint8_t* in, uint32_t strings, uint8_t* owner) {
  uint32_t count[256] = {};
  for (uint32_t k = 0; k < strings; ++k) ++count[in[k]];
  uint64_t weight[256];
  uint8_t order[256];
  for (int b = 0; b < 256; ++b) {
    uint32_t steps = 0, inserts = 0;
    for (Trees& t : pk.trees) {
      steps += t.steps[b];
      inserts += t.inserts[b];
      t.steps[b] = t.inserts[b] = 0;
    }
    if (inserts > 0) pk.cost[b] = static_cast<uint32_t>((uint64_t{steps} * 16) / inserts);
    // The fixed part stands for the insertion's own work besides the walk.
    weight[b] = uint64_t{count[b]} * (pk.cost[b] + 64);
    order[b] = static_cast<uint8_t>(b);
  }
  std::sort(order, order + 256, [&](uint8_t a, uint8_t b) { return weight[a] > weight[b]; });
  const double share[kWorkers] = {pk.main_share, 1.0 - pk.main_share};
  double load[kWorkers] = {};
  for (const uint8_t b : order) {
    const auto w =
        static_cast<uint8_t>((load[0] + static_cast<double>(weight[b])) / share[0] <=
                                     (load[1] + static_cast<double>(weight[b])) / share[1]
                                 ? 0
                                 : 1);
    load[w] += static_cast<double>(weight[b]);
    if (owner[b] != w) {
      MoveTree(pk.trees[owner[b]], pk.trees[w], b, pk.stack);
      owner[b] = w;
    }
  }
}

// Turns matches into groups of tokens, the progress steps and the output.
class Encoder {
 public:
  Encoder(uint8_t* out, Sink sink, ProgressFn progress, void* progress_context)
      : out_(out), sink_(sink), progress_(progress), progress_context_(progress_context) {
    out_[0] = 0;
  }

  // Emits the tokens that start in the chunk.
  void Encode(const Chunk& c, PackCounts& counts) {
    while (at_ < c.end) {
      const auto k = static_cast<std::size_t>(at_ - c.first);
      const uint32_t found = c.results[c.owner[c.in[k]]][k];
      // Bytes left from the token's start, at most 18 (always 18 before the input's end).
      const int len = static_cast<int>(std::min<int64_t>(c.avail - at_, kMaxMatch));
      int length = std::min(static_cast<int>(found >> kPositionBits), len);
      const uint32_t position = found & (kWindowSize - 1);
      uint8_t* g = out_ + group_;
      if (length <= kThreshold) {
        length = 1;
        g[0] |= mask_;
        g[fill_++] = c.in[k];
      } else {
        g[fill_++] = static_cast<uint8_t>(position);
        g[fill_++] = static_cast<uint8_t>(((position >> 4) & 0xF0) |
                                          static_cast<uint32_t>(length - (kThreshold + 1)));
      }
      mask_ = static_cast<uint8_t>(mask_ << 1);
      if (mask_ == 0) {
        uint32_t out_len = group_ + fill_;
        total_ += fill_;
        if (out_len > kOutBlock) {
          sink_.write(sink_.context, out_, out_len);
          out_len = 0;
        }
        group_ = out_len;
        out_[group_] = 0;
        fill_ = 1;
        mask_ = 1;
      }
      // The bytes read while the token's strings are inserted: up to 18 past its end.
      counts.input_bytes = std::min<int64_t>(at_ + length + kMaxMatch, c.avail);
      if (counts.input_bytes > next_progress_) {
        if (progress_ != nullptr) progress_(progress_context_);
        next_progress_ += 1024;
      }
      at_ += length;
    }
  }

  void Finish(PackCounts& counts) {
    uint32_t out_len = group_;
    if (fill_ > 1) {
      out_len += fill_;
      total_ += fill_;
    }
    if (out_len > 0) sink_.write(sink_.context, out_, out_len);
    counts.output_bytes = total_;
  }

 private:
  uint8_t* out_;
  Sink sink_;
  ProgressFn progress_;
  void* progress_context_;
  int64_t at_ = 0;  // where the next token starts
  int64_t next_progress_ = 0;
  int64_t total_ = 0;
  // The group being built sits at the end of the output block: flag byte, then items.
  uint32_t group_ = 0;
  uint32_t fill_ = 1;
  uint8_t mask_ = 1;
};

}  // namespace

PackCounts Pack(Source in, Sink out, ProgressFn progress, void* progress_context) {
  auto holder = std::make_unique_for_overwrite<Packer>();
  Packer& pk = *holder;
  PackCounts counts;

  bool input_end = false;
  uint32_t have = Fill(in, pk.in[0], kChunk + kLookahead, input_end);
  if (have == 0) return counts;

  const int workers = input_end ? 1 : kWorkers;
  for (int w = 0; w < workers; ++w) StartTrees(pk.trees[w], pk.in[0], have);
  std::fill(pk.cost, pk.cost + 256, 16 * 16);
  std::memset(pk.owner[0], 0, 256);
  pk.main_share = 0.5;
  std::optional<Helper> helper;
  if (workers > 1) {
    try {
      helper.emplace(pk.trees[1]);
    } catch (const std::system_error&) {
      // No thread to be had: the main thread keeps every tree.
    }
  }

  Encoder encoder(pk.out, out, progress, progress_context);
  Chunk chunks[2];
  int64_t first = 0;
  for (int cur = 0;; cur ^= 1) {
    Chunk& c = chunks[cur];
    c.in = pk.in[cur];
    c.first = first;
    c.avail = first + have;
    c.end = input_end ? c.avail : first + kChunk;
    c.owner = pk.owner[cur];
    c.results[0] = pk.results[cur][0];
    c.results[1] = pk.results[cur][1];
    const Chunk* previous = first > 0 ? &chunks[cur ^ 1] : nullptr;
    if (helper) {
      if (previous != nullptr) std::memcpy(pk.owner[cur], previous->owner, 256);
      ShareOut(pk, c.in, static_cast<uint32_t>(c.end - first), pk.owner[cur]);
      helper->Post(&c);
      const auto start = std::chrono::steady_clock::now();
      RunChunk(pk.trees[0], c, 0, c.results[0]);
      if (previous != nullptr) encoder.Encode(*previous, counts);
      const auto busy = std::chrono::steady_clock::now() - start;
      const auto helper_busy = helper->Wait();
      // Move work towards the side that finished first, gently: the timings are noisy.
      const double main_ns = static_cast<double>(busy.count());
      const double helper_ns = static_cast<double>(helper_busy.count());
      if (main_ns + helper_ns > 0) {
        pk.main_share *= 1.0 + 0.1 * (helper_ns - main_ns) / (main_ns + helper_ns);
        pk.main_share = std::clamp(pk.main_share, 0.1, 0.9);
      }
    } else {
      RunChunk(pk.trees[0], c, 0, c.results[0]);
      if (previous != nullptr) encoder.Encode(*previous, counts);
    }
    if (input_end) {
      encoder.Encode(c, counts);
      break;
    }
    // The next chunk goes into the other buffer, whose chunk is encoded by now.
    uint8_t* next = pk.in[cur ^ 1];
    std::memcpy(next, c.in + kChunk, kLookahead);
    first += kChunk;
    have = kLookahead + Fill(in, next + kLookahead, kChunk, input_end);
  }
  helper.reset();
  encoder.Finish(counts);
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
