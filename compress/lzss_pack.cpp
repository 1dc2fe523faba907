// The packer core: 256 binary trees over the 18-byte strings of the window.
//
// The trees, the window and every tie-break are those of the classic layout, so the stream
// is byte for byte that of a plain implementation; what differs is how an insertion finds
// its place and its match without walking down from the root each time.
//
// The shape of a tree is fully described by the sorted order of its strings and one label
// per node. Give an inserted node a label from a rising clock; when a deletion moves p's
// in-order predecessor q into p's place, q takes p's label; when an 18-byte match puts r in
// p's place, r takes p's label. Then every parent's label is smaller than its children's, so
// the tree is the one binary search tree of its strings that is heap-ordered by label (a
// treap), and three facts follow that the classic walk leaves implicit:
// - A new string is attached below whichever of its in-order neighbours (the largest smaller
//   string and the smallest greater one) has the free link on that side.
// - The longest match is the longer common prefix with those two neighbours.
// - The walk meets first, among the nodes that share that longest prefix (a run of
//   neighbours in sorted order), the one with the smallest label: it is the common ancestor
//   of all of them and lies on the way to the new string.
//
// So each tree also keeps its nodes in a doubly linked list in sorted order, and an
// insertion starts from a nearby node instead of the root: the node after the one that
// matched the previous string best (if "xabc..." matched "xabd...", the string "abc..." most
// likely sorts right next to "abd..."), the last node put into this tree (sorted keys such
// as record counters arrive in order), or the last one whose second byte has the same upper
// half (random bytes, where nothing else is near). From there it steps along the list to
// the gap where the new string belongs, comparing keys. The match position is looked for only
// where a token starts, by scanning the run of nodes with the longest prefix for the
// smallest label. A hint farther than a few steps from the gap, or a run longer than a few
// nodes, falls back to the classic walk from the root, which finds the same answer; the
// fallbacks take a few percent of the work the classic walks took.
//
// Where the processors allow, helper threads do most of that search ahead of the packer
// (Lookahead below): which strings are in the trees follows from the window alone, so a
// helper's trees, built from a window's worth of positions before its chunk, hold the same
// strings in the same order, and give the same neighbours. The packer checks each place it is
// handed against its own list before it links the node there.
//
// Keys are compared eight bytes at a time as big-endian 64-bit numbers, so the first
// differing byte gives both the common prefix (leading zero bytes of the XOR) and the order.
#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "compress/lzss_core.h"
#include "platform/runtime.h"

namespace lzss {
namespace {

constexpr int kRootBase = kWindowSize + 1;  // the tree for first byte b hangs from 4097 + b
constexpr int kNodes = kRootBase + 256;     // 4353; entry 4096 absorbs writes through NIL
constexpr int kWindowBytes = kWindowSize + kMaxMatch - 1;  // 4113
constexpr uint32_t kOutBlock = 4096;
constexpr int kMaxGroup = 17;
// How far a hint may be from the gap, and how long a run of longest matches may be, before
// the classic walk is cheaper.
constexpr int kHintSteps = 8;
constexpr int kRunSteps = 16;
// Labels are renumbered in order long before the clock could overflow, and often enough
// that every input of a few megabytes goes through it.
constexpr uint32_t kClockLimit = 1u << 20;

struct Node {
  uint16_t child[2];  // 0 = left (smaller strings), 1 = right (greater)
  uint16_t parent;    // kNil when the node is in no tree
  uint16_t side[2];   // in-order neighbours in the node's tree: 0 the smaller, 1 the greater;
                      // kNil at the ends
  uint16_t spare;
  uint32_t label;
};

inline uint64_t LoadBigEndian(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The string of an insertion: byte 0 picks the tree, bytes 1 to 17 are compared.
struct Key {
  uint64_t k1;  // bytes 1-8, big-endian
  uint64_t k2;  // bytes 9-16
  uint8_t k17;
  uint8_t first;

  static Key At(const uint8_t* w) {
    return Key{LoadBigEndian(w + 1), LoadBigEndian(w + 9), w[17], w[0]};
  }
  // The string one position on, whose last byte is c. Rolling the key along in registers
  // keeps the loads away from the window bytes just stored, which the processor could not
  // yet hand on to a wide load.
  void Roll(uint8_t c) {
    first = static_cast<uint8_t>(k1 >> 56);
    k1 = k1 << 8 | k2 >> 56;
    k2 = k2 << 8 | k17;
    k17 = c;
  }
};

// Compares the key with the string at w (same first byte): returns the number of equal
// leading bytes, 1 to 18, and whether the key sorts after the string.
inline uint32_t Compare(const Key& k, const uint8_t* w, bool& greater) {
  const uint64_t a1 = LoadBigEndian(w + 1);
  if (a1 != k.k1) {
    greater = k.k1 > a1;
    return 1 + (static_cast<uint32_t>(std::countl_zero(a1 ^ k.k1)) >> 3);
  }
  const uint64_t a2 = LoadBigEndian(w + 9);
  if (a2 != k.k2) {
    greater = k.k2 > a2;
    return 9 + (static_cast<uint32_t>(std::countl_zero(a2 ^ k.k2)) >> 3);
  }
  if (w[17] != k.k17) {
    greater = k.k17 > w[17];
    return 17;
  }
  greater = false;
  return kMaxMatch;
}

// A node to look for an insertion's place from.
struct Start {
  uint16_t node;
  uint32_t shared;  // bytes in common with the key
  bool greater;     // the key sorts after it
  uint32_t rank;    // the higher, the nearer the place is likely to be
};

// Where an insertion went, in a form another packer holding the same strings can check: its
// two neighbours (low and high half), or the node with the same 18 bytes and kEqualMark.
constexpr uint32_t kUnknownPlace = 0xFFFFFFFF;
constexpr uint32_t kEqualMark = 0xFFFF;

class Packer {
 public:
  Packer() { Reset(); }

  // Empty trees and the window of a new stream.
  void Reset() {
    clock_ = 0;
    hint_ = kNil;
    for (int i = 0; i < kNodes; ++i) node_[i] = Node{{kNil, kNil}, kNil, {kNil, kNil}, 0, 0};
    std::fill(std::begin(last_), std::end(last_), static_cast<uint16_t>(kNil));
    std::fill(std::begin(near_), std::end(near_), static_cast<uint16_t>(kNil));
    // Spaces before the data and zeros from the data start on, so that a file's stream
    // depends on that file alone.
    std::memset(window_, ' ', kWindowStart);
    std::memset(window_ + kWindowStart, 0, sizeof window_ - kWindowStart);
  }

  uint8_t* window() { return window_; }

  // The string to insert next: read from the window at r, or rolled on by one byte.
  void LoadKey(int r) { key_ = Key::At(window_ + r); }
  void RollKey(uint8_t c) { key_.Roll(c); }

  // Moves the window on by a byte: the oldest string, at s, leaves the trees, c takes its
  // place at the end of the look-ahead, and the key becomes the string after r. s and r
  // move on by one.
  void Slide(int& s, int& r, uint8_t c) {
    Delete(s);
    window_[s] = c;
    if (s < kMaxMatch - 1) window_[s + kWindowSize] = c;
    s = (s + 1) & (kWindowSize - 1);
    r = (r + 1) & (kWindowSize - 1);
    // At the wrap the string is read afresh: before the data reaches them, the bytes after
    // position 4095 and those at 0 are not the same.
    if (r == 0)
      LoadKey(0);
    else
      RollKey(c);
  }

  // Inserts the string at r, set by LoadKey or RollKey, and notes its neighbours and
  // longest match.
  void Insert(int r) {
    if (clock_ >= kClockLimit) Renumber();
    const Key& key = key_;
    const uint8_t b = key.first;
    const uint8_t b1 = static_cast<uint8_t>(key.k1 >> 56);
    uint16_t& near = near_[b * 16 + (b1 >> 4)];
    // Three places to start from: after the previous string's best neighbour, the last node
    // put into this tree, and the last one whose second byte has the same upper half.
    const uint16_t h1 = hint_;
    const uint16_t h2 = last_[b];
    const uint16_t h3 = near;
    last_[b] = static_cast<uint16_t>(r);
    near = static_cast<uint16_t>(r);
    bool found = false;
    Start starts[3];
    int count = 0;
    if (Usable(h1, b)) {
      const Start c = MakeStart(key, h1, 2);
      // Three bytes in common: the strings between are few.
      if (c.shared >= 3)
        found = StepToGap(key, c);
      else
        starts[count++] = c;
    }
    if (!found) {
      // Otherwise the one that shares the most bytes, or on a tie of one byte the node with
      // the same upper half of the second byte, and if that is too far the next best.
      if (h2 != h1 && Usable(h2, b)) starts[count++] = MakeStart(key, h2, 1);
      if (h3 != h1 && h3 != h2 && Usable(h3, b)) {
        Start& c = starts[count++] = MakeStart(key, h3, 0);
        if (c.shared <= 1) c.rank += 3;
      }
      for (int tries = 0; tries < 2 && count > 0 && !found; ++tries) {
        int pick = 0;
        for (int k = 1; k < count; ++k)
          if (starts[k].rank > starts[pick].rank) pick = k;
        found = StepToGap(key, starts[pick]);
        starts[pick] = starts[--count];
      }
    }
    if (!found) {
      Walk(key, r, b);
    } else if (equal_ != kNil) {
      TakePlace(equal_, r);
    } else {
      Attach(r, b);
      position_known_ = false;
    }
    const uint32_t best = std::max(gap_length_[0], gap_length_[1]);
    if (equal_ != kNil) {
      length_ = kMaxMatch;
      position_ = equal_;
      position_known_ = true;
      hint_ = static_cast<uint16_t>((equal_ + 1) & (kWindowSize - 1));
    } else {
      length_ = best;
      const uint16_t m = gap_length_[0] >= gap_length_[1] ? gap_[0] : gap_[1];
      hint_ = best >= 2 ? static_cast<uint16_t>((m + 1) & (kWindowSize - 1))
                        : static_cast<uint16_t>(kNil);
    }
  }

  // The place of the last insertion.
  uint32_t Place() const {
    return equal_ != kNil ? (equal_ | kEqualMark << 16) : (gap_[0] | uint32_t{gap_[1]} << 16);
  }

  // Inserts the string at r, set by LoadKey or RollKey, at a place another packer found for
  // the same strings. Returns false, changing nothing, unless the place is right here: both
  // neighbours are in the tree, next to each other, and the key sorts between them (or the
  // node holds the same 18 bytes), so a wrong place can never change the stream.
  __attribute__((always_inline)) bool InsertAt(int r, uint32_t place) {
    const Key& key = key_;
    const uint8_t b = key.first;
    const Node* n = node_;
    const uint16_t pred = static_cast<uint16_t>(place & 0xFFFF);
    const uint16_t succ = static_cast<uint16_t>(place >> 16);
    bool greater;
    if (succ == kEqualMark) {
      if (pred >= kWindowSize || !Usable(pred, b) ||
          Compare(key, window_ + pred, greater) != kMaxMatch)
        return false;
      equal_ = pred;
      TakePlace(pred, r);
      length_ = kMaxMatch;
      position_ = pred;
      position_known_ = true;
      return true;
    }
    uint32_t pred_length = 0;
    uint32_t succ_length = 0;
    if (pred != kNil) {
      if (pred > kNil || !Usable(pred, b) || n[pred].side[1] != succ) return false;
      pred_length = Compare(key, window_ + pred, greater);
      if (!greater) return false;  // also when all 18 bytes are equal
    } else if (succ != kNil) {
      if (succ > kNil || n[succ].side[0] != kNil) return false;
    } else if (n[kRootBase + b].child[1] != kNil) {
      return false;
    }
    if (succ != kNil) {
      if (succ > kNil || !Usable(succ, b)) return false;
      succ_length = Compare(key, window_ + succ, greater);
      if (greater || succ_length == kMaxMatch) return false;
    }
    if (clock_ >= kClockLimit) Renumber();
    SetGap(1, pred, pred_length, succ, succ_length);
    equal_ = kNil;
    Attach(r, b);
    length_ = std::max(pred_length, succ_length);
    position_known_ = false;
    return true;
  }

  // The longest match of the last insertion: its length (0 to 18) ...
  uint32_t length() const { return length_; }
  // ... and its position, the node the classic walk meets first with that length. Only
  // meaningful when the length is 3 or more.
  uint32_t position() {
    if (!position_known_) {
      position_ = FirstOfRun();
      position_known_ = true;
    }
    return position_;
  }

  void Delete(int p) {
    Node* n = node_;
    if (n[p].parent == kNil) return;
    const uint16_t before = n[p].side[0];
    const uint16_t after = n[p].side[1];
    n[before].side[1] = after;  // through kNil these land in the scratch entry
    n[after].side[0] = before;
    const uint16_t left = n[p].child[0];
    const uint16_t right = n[p].child[1];
    int q;
    if ((left != kNil) & (right != kNil)) {
      // The rightmost node of the left subtree is the in-order predecessor.
      q = before;
      if (q != left) {
        n[n[q].parent].child[1] = n[q].child[0];
        n[n[q].child[0]].parent = n[q].parent;
        n[q].child[0] = left;
        n[left].parent = static_cast<uint16_t>(q);
      }
      n[q].child[1] = right;
      n[right].parent = static_cast<uint16_t>(q);
      n[q].label = n[p].label;
    } else {
      q = right == kNil ? left : right;  // the only child, or none
    }
    const int up = n[p].parent;
    n[q].parent = static_cast<uint16_t>(up);
    n[up].child[n[up].child[1] == p ? 1 : 0] = static_cast<uint16_t>(q);
    n[p].parent = kNil;
  }

 private:
  bool Usable(uint16_t h, uint8_t b) const {
    return h != kNil && node_[h].parent != kNil && window_[h] == b;
  }

  Start MakeStart(const Key& key, uint16_t h, uint32_t preference) const {
    Start c;
    c.node = h;
    c.shared = Compare(key, window_ + h, c.greater);
    c.rank = c.shared * 4 + preference;
    return c;
  }

  // Steps along the list from a start towards the key, at most kHintSteps nodes, to the gap
  // where the key belongs. Sets the neighbours and their common prefixes, or equal_ when a
  // node holds the same 18 bytes. Returns false when the gap is farther.
  bool StepToGap(const Key& key, const Start& start) {
    equal_ = kNil;
    if (start.shared == kMaxMatch) {
      equal_ = start.node;
      return true;
    }
    return start.greater ? StepTowards<1>(key, start) : StepTowards<0>(key, start);
  }

  // The steps on side d of the start, the side the key is on.
  template <int d>
  bool StepTowards(const Key& key, const Start& start) {
    const Node* n = node_;
    uint16_t behind = start.node;
    uint32_t behind_length = start.shared;
    uint16_t ahead = n[behind].side[d];
    for (int steps = 0;; ++steps) {
      if (ahead == kNil) {
        SetGap(d, behind, behind_length, kNil, 0);
        return true;
      }
      if (steps == kHintSteps) return false;
      bool greater;
      const uint32_t i = Compare(key, window_ + ahead, greater);
      if (i == kMaxMatch) {
        equal_ = ahead;
        return true;
      }
      if (greater != (d == 1)) {
        SetGap(d, behind, behind_length, ahead, i);
        return true;
      }
      behind = ahead;
      behind_length = i;
      ahead = n[ahead].side[d];
    }
  }

  // The gap lies between `behind` and `ahead`, in that order on side d of `behind`.
  void SetGap(int d, uint16_t behind, uint32_t behind_length, uint16_t ahead,
              uint32_t ahead_length) {
    gap_[1 - d] = behind;
    gap_length_[1 - d] = behind_length;
    gap_[d] = ahead;
    gap_length_[d] = ahead_length;
  }

  // Links r between its neighbours: below the one whose link on r's side is free.
  void Attach(int r, uint8_t b) {
    Node* n = node_;
    // Chosen without branches: which side it is follows the data and is seldom predicted.
    // Through kNil the child read is the scratch entry's, which the first test discards.
    const uint16_t pred = gap_[0];
    const uint16_t succ = gap_[1];
    const bool below_pred = (pred != kNil) & (n[pred].child[1] == kNil);
    const bool below_succ = !below_pred & (succ != kNil);
    const int up = below_pred ? pred : below_succ ? succ : kRootBase + b;
    const int side = below_succ ? 0 : 1;
    n[up].child[side] = static_cast<uint16_t>(r);
    Node& x = n[r];
    x.child[0] = x.child[1] = kNil;
    x.parent = static_cast<uint16_t>(up);
    x.side[0] = pred;
    x.side[1] = succ;
    n[pred].side[1] = static_cast<uint16_t>(r);
    n[succ].side[0] = static_cast<uint16_t>(r);
    x.label = clock_++;
  }

  // r takes the place of p, which holds the same 18 bytes and leaves the trees.
  void TakePlace(int p, int r) {
    Node* n = node_;
    Node& x = n[r];
    x = n[p];
    n[x.child[0]].parent = static_cast<uint16_t>(r);
    n[x.child[1]].parent = static_cast<uint16_t>(r);
    const int up = x.parent;
    n[up].child[n[up].child[1] == p ? 1 : 0] = static_cast<uint16_t>(r);
    n[x.side[0]].side[1] = static_cast<uint16_t>(r);
    n[x.side[1]].side[0] = static_cast<uint16_t>(r);
    n[p].parent = kNil;
    gap_[0] = x.side[0];
    gap_[1] = x.side[1];
  }

  // The classic insertion: down from the root, noting the first node of the longest match.
  void Walk(const Key& key, int r, uint8_t b) {
    Node* n = node_;
    uint32_t length = 0;
    uint32_t position = 0;
    std::size_t p = kRootBase + b;
    bool right = true;
    uint32_t last_length = 0;
    equal_ = kNil;
    for (;;) {
      const std::size_t next = n[p].child[right ? 1 : 0];
      if (next == kNil) break;
      p = next;
      last_length = Compare(key, window_ + p, right);
      if (last_length == kMaxMatch) {
        equal_ = static_cast<uint16_t>(p);
        TakePlace(static_cast<int>(p), r);
        return;
      }
      if (last_length > length) {
        length = last_length;
        position = static_cast<uint32_t>(p);
      }
    }
    // r goes below p, on the side the last comparison chose.
    if (p >= kRootBase) {
      SetGap(1, kNil, 0, kNil, 0);  // an empty tree
    } else {
      const int d = right ? 1 : 0;
      const uint16_t ahead = n[p].side[d];
      bool greater;
      SetGap(d, static_cast<uint16_t>(p), last_length, ahead,
             ahead == kNil ? 0 : Compare(key, window_ + ahead, greater));
    }
    Attach(r, b);
    length_ = length;
    position_ = position;
    position_known_ = true;
  }

  // The node with the smallest label among the neighbours around the last insertion that
  // share its longest prefix.
  uint32_t FirstOfRun() {
    const Node* n = node_;
    const uint32_t want = length_;
    uint32_t best = kNil;
    uint32_t best_label = UINT32_MAX;
    int budget = kRunSteps;
    for (int d = 0; d < 2; ++d) {
      if (gap_length_[d] < want) continue;
      uint16_t p = gap_[d];
      bool greater;
      do {
        if (n[p].label < best_label) {
          best_label = n[p].label;
          best = p;
        }
        if (--budget == 0) return WalkToLength(want);
        p = n[p].side[d];
      } while (p != kNil && Compare(key_, window_ + p, greater) >= want);
    }
    return best;
  }

  // Down from the root to the first node that shares `want` bytes with the last inserted
  // string. The new node hangs below that one, so the walk never reaches it first.
  uint32_t WalkToLength(uint32_t want) const {
    const Node* n = node_;
    std::size_t p = n[kRootBase + key_.first].child[1];
    for (;;) {
      bool right;
      if (Compare(key_, window_ + p, right) >= want) return static_cast<uint32_t>(p);
      p = n[p].child[right ? 1 : 0];
    }
  }

  // Gives the nodes in the trees labels 0, 1, ... in their present order.
  void Renumber() {
    std::vector<std::pair<uint32_t, uint16_t>> live;
    for (int p = 0; p < kWindowSize; ++p)
      if (node_[p].parent != kNil) live.emplace_back(node_[p].label, static_cast<uint16_t>(p));
    std::sort(live.begin(), live.end());
    clock_ = 0;
    for (const auto& [label, p] : live) node_[p].label = clock_++;
  }

  // The key loads read bytes p + 1 to p + 17, at most position 4112; the rest is spare.
  uint8_t window_[kWindowBytes + 16];
  Node node_[kNodes];
  uint16_t last_[256];       // the last node put into each tree
  uint16_t near_[256 * 16];  // ... and by the upper half of the second byte
  uint32_t clock_ = 0;
  uint16_t hint_ = kNil;
  // The last insertion.
  Key key_{};
  uint16_t gap_[2] = {kNil, kNil};  // its neighbours, the smaller and the greater
  uint32_t gap_length_[2] = {};     // and the bytes they share with it
  uint16_t equal_ = kNil;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  bool position_known_ = false;
};

// The input, read a chunk ahead of the packer at a time, and the helper threads that find
// where each string goes in the trees while the packer is still chunks behind.
//
// A helper can do that without the packer's trees: the set of strings in the trees when the
// string at t is inserted depends only on the window (every position of the last 4078, but
// of those that hold the same 18 bytes only the newest), not on the order of earlier work.
// So a helper starts a chunk with empty trees 4079 positions before it, runs the same
// insertions and deletions over those, and from the chunk's first position on notes where
// each string went. Its trees have other shapes than the packer's, but the same strings in
// the same order, so the same neighbours. The packer then checks each place against its own
// list (InsertAt) and links the node there; only where a token starts does it still look for
// the match position itself.
//
// Chunk k holds the bytes and the places of positions k * kHelperChunk onwards; the buffers
// hold kSlots chunks each, by position modulo their size. The packer does chunk 0 itself.
class Lookahead {
 public:
  static constexpr int64_t kChunk = kHelperChunk;
  static constexpr int kSlots = 8;
  static constexpr int64_t kBytes = kChunk * kSlots;
  static constexpr int64_t kWarmUp = kWindowStart + 1;
  static_assert(kChunk >= kWarmUp + kMaxMatch && kSlots >= 3);

  Lookahead(Source source, int helpers)
      : source_(source), helpers_(helpers), in_(std::make_unique_for_overwrite<uint8_t[]>(kBytes)) {
    std::fill(std::begin(finished_), std::end(finished_), -1);
  }

  ~Lookahead() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // The next input byte, in order.
  bool Next(uint8_t& c) {
    if (taken_ == read_) {
      // Only before the first chunk: afterwards the packer asks for chunk k's places before
      // it takes a byte beyond chunk k + 1, and chunks are read well ahead of that.
      if (end_) return false;
      ReadChunk();
      if (taken_ == read_) return false;
    }
    c = in_[taken_++ & (kBytes - 1)];
    return true;
  }

  // Where a helper found the string at position t goes, or kUnknownPlace. Asked for every
  // position in order, from 0 on.
  __attribute__((always_inline)) uint32_t PlaceOf(int64_t t) {
    if (t >= boundary_) {
      Advance(t / kChunk);
      boundary_ = (t / kChunk + 1) * kChunk;
    }
    const int64_t i = t - current_start_;
    return current_ != nullptr && i < current_count_ ? current_[i] : kUnknownPlace;
  }

 private:
  // At the first position of chunk j: take its places, read on and hand out new chunks.
  // A chunk no helper has begun yet the packer takes back and searches itself, so that
  // however few the helpers, it never waits for work it could be doing.
  void Advance(int64_t j) {
    current_ = nullptr;
    const int slot = static_cast<int>(j % kSlots);
    if (j >= 1 && j < dispatched_ && count_[slot] > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto queued = std::find(queue_.begin(), queue_.end(), j);
      if (queued != queue_.end()) {
        queue_.erase(queued);
      } else {
        done_.wait(lock, [&] { return finished_[slot] == j; });
        current_ = places_.get() + slot * kChunk;
        current_start_ = j * kChunk;
        current_count_ = count_[slot];
      }
    }
    // Chunk j - 1, whose bytes the next read overwrites, is done with: its own helper and
    // that of chunk j (which read its end) have finished, and the packer is past it.
    while (!end_ && read_ < (j + kSlots) * kChunk) ReadChunk();
    if (helpers_ > 0) Dispatch(j);
  }

  // Reads up to the end of the current chunk.
  void ReadChunk() {
    const int64_t want = kChunk - read_ % kChunk;
    int64_t got = 0;
    while (got < want) {
      const uint32_t n = source_.read(source_.context, in_.get() + ((read_ + got) & (kBytes - 1)),
                                      static_cast<uint32_t>(want - got));
      if (n == 0) {
        end_ = true;
        break;
      }
      got += n;
    }
    read_ += got;
  }

  // Hands every chunk whose bytes are all read and whose slot is free to the helpers; the
  // packer is at chunk j.
  void Dispatch(int64_t j) {
    bool any = false;
    for (;;) {
      const int64_t k = dispatched_;
      if (k > j + kSlots - 1) break;  // its slot still holds places the packer needs
      // A key reaches 17 bytes past its position; the last ones wait for the end.
      const int64_t ready = read_ - (kMaxMatch - 1) - k * kChunk;
      if (!end_ && ready < kChunk) break;
      const int64_t count = std::min(kChunk, ready);
      if (count <= 0) break;
      count_[k % kSlots] = count;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(k);
      }
      ++dispatched_;
      any = true;
    }
    if (!any) return;
    if (places_ == nullptr) {
      places_ = std::make_unique_for_overwrite<uint32_t[]>(kBytes);
      // Without a thread the chunks stay queued, and the packer takes them back one by one.
      try {
        for (int i = 0; i < helpers_; ++i) threads_.emplace_back([this] { Help(); });
      } catch (const std::system_error&) {
      }
    }
    work_.notify_all();
  }

  void Help() {
    const auto packer = std::make_unique<Packer>();
    for (;;) {
      int64_t k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        // The newest chunk, the one the packer reaches last.
        k = queue_.back();
        queue_.pop_back();
      }
      const int slot = static_cast<int>(k % kSlots);
      FindPlaces(*packer, k * kChunk, count_[slot], places_.get() + slot * kChunk);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_[slot] = k;
      }
      done_.notify_all();
    }
  }

  // The places of positions start to start + count - 1, the way Pack inserts them.
  void FindPlaces(Packer& pk, int64_t start, int64_t count, uint32_t* places) const {
    pk.Reset();
    uint8_t* window = pk.window();
    // A local copy: the packer writes next to the member on every byte it takes.
    const uint8_t* const in = in_.get();
    const int64_t first = start - kWarmUp;
    int r = static_cast<int>((kWindowStart + first) & (kWindowSize - 1));
    int s = (r - kWindowStart) & (kWindowSize - 1);
    for (int i = 0; i < kMaxMatch; ++i) {
      const int x = (r + i) & (kWindowSize - 1);
      window[x] = in[(first + i) & (kBytes - 1)];
      if (x < kMaxMatch - 1) window[x + kWindowSize] = window[x];
    }
    pk.LoadKey(r);
    pk.Insert(r);
    for (int64_t t = first + 1; t < start + count; ++t) {
      pk.Slide(s, r, in[(t + kMaxMatch - 1) & (kBytes - 1)]);
      pk.Insert(r);
      if (t >= start) places[t - start] = pk.Place();
    }
  }

  Source source_;
  const int helpers_;
  std::unique_ptr<uint8_t[]> in_;
  std::unique_ptr<uint32_t[]> places_;
  int64_t read_ = 0;   // bytes read
  int64_t taken_ = 0;  // bytes given to the packer
  bool end_ = false;
  int64_t boundary_ = 0;  // the first position of the next chunk
  const uint32_t* current_ = nullptr;
  int64_t current_start_ = 0;
  int64_t current_count_ = 0;
  int64_t dispatched_ = 1;      // the next chunk to hand out
  int64_t count_[kSlots] = {};  // places in the chunk each slot was handed out for
  // Shared with the helpers.
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<int64_t> queue_;
  int64_t finished_[kSlots];  // the chunk whose places each slot holds
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Groups of tokens, written out in blocks.
class Output {
 public:
  explicit Output(Sink sink) : sink_(sink) { out_[0] = 0; }
  void Literal(uint8_t c) {
    out_[group_] |= mask_;
    out_[group_ + fill_++] = c;
    Advance();
  }
  void Pair(uint32_t position, uint32_t length) {
    out_[group_ + fill_++] = static_cast<uint8_t>(position);
    out_[group_ + fill_++] =
        static_cast<uint8_t>(((position >> 4) & 0xF0) | (length - (kThreshold + 1)));
    Advance();
  }
  int64_t Finish() {
    uint32_t out_len = group_;
    if (fill_ > 1) {
      out_len += fill_;
      total_ += fill_;
    }
    if (out_len > 0) sink_.write(sink_.context, out_, out_len);
    return total_;
  }

 private:
  void Advance() {
    mask_ = static_cast<uint8_t>(mask_ << 1);
    if (mask_ != 0) return;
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

  Sink sink_;
  int64_t total_ = 0;
  // The group being built sits at the end of the block: flag byte, then items.
  uint32_t group_ = 0;
  uint32_t fill_ = 1;
  uint8_t mask_ = 1;
  uint8_t out_[kOutBlock + kMaxGroup];
};

struct Work {
  Packer packer;
  Lookahead input;
  Output output;
  Work(Source in, Sink out, int helpers) : input(in, helpers), output(out) {}
};

}  // namespace

PackCounts Pack(Source in, Sink out, ProgressFn progress, void* progress_context, int helpers) {
  auto holder = std::make_unique<Work>(in, out, HelperThreads(helpers));
  Packer& pk = holder->packer;
  Lookahead& input = holder->input;
  Output& output = holder->output;
  uint8_t* window = pk.window();
  PackCounts counts;

  int s = 0;
  int r = kWindowStart;
  int len = 0;
  uint8_t c;
  while (len < kMaxMatch && input.Next(c)) window[r + len++] = c;
  if (len == 0) return counts;
  int64_t input_count = len;
  int64_t next_progress = 0;
  for (int i = 1; i <= kMaxMatch; ++i) {
    pk.LoadKey(r - i);
    pk.Insert(r - i);
  }
  // Position t of the input is at r; a helper may have found where its string goes.
  int64_t t = 0;
  const auto insert = [&]() __attribute__((always_inline)) {
    const uint32_t place = input.PlaceOf(t);
    if (place == kUnknownPlace || !pk.InsertAt(r, place)) pk.Insert(r);
  };
  pk.LoadKey(r);
  insert();
  while (len > 0) {
    int length = static_cast<int>(std::min<uint32_t>(pk.length(), static_cast<uint32_t>(len)));
    if (length <= kThreshold) {
      length = 1;
      output.Literal(window[r]);
    } else {
      output.Pair(pk.position(), static_cast<uint32_t>(length));
    }
    int i = 0;
    for (; i < length && input.Next(c); ++i) {
      pk.Slide(s, r, c);
      ++t;
      insert();
    }
    input_count += i;
    if (input_count > next_progress) {
      if (progress != nullptr) progress(progress_context);
      next_progress += 1024;
    }
    while (i < length) {
      ++i;
      pk.Delete(s);
      s = (s + 1) & (kWindowSize - 1);
      r = (r + 1) & (kWindowSize - 1);
      ++t;
      if (--len > 0) {
        if (r == 0)
          pk.LoadKey(0);
        else
          pk.RollKey(window[r + kMaxMatch - 1]);
        insert();
      }
    }
  }
  counts.input_bytes = input_count;
  counts.output_bytes = output.Finish();
  return counts;
}

int HelperThreads(int helpers) {
  if (helpers != kAutoHelpers) return std::max(helpers, 0);
  // One processor stays the packer's own: a helper more than there are processors slows it
  // down. More than three did not pay: the packer itself is then what limits the speed.
  // Found out once, not for every file packed.
  static const int automatic = std::clamp(platform::UsableProcessors() - 1, 0, 3);
  return automatic;
}

namespace {
void CountStep(void* context) {
  ++*static_cast<int*>(context);
}
}  // namespace

std::vector<uint8_t> PackBytes(const std::vector<uint8_t>& input, int* progress_steps,
                               int helpers) {
  MemoryReader reader{input.data(), input.size()};
  std::vector<uint8_t> out;
  int steps = 0;
  Pack(Source{ReadMemory, &reader}, Sink{AppendToVector, &out}, CountStep, &steps, helpers);
  if (progress_steps != nullptr) *progress_steps = steps;
  return out;
}

}  // namespace lzss
