// The match trees' searches: an insertion's place found from a nearby node of the sorted
// list or by the classic walk from the root, the walk to the first node of a long run, and
// the renumbering of labels. Why an insertion may start from a neighbour instead of the root
// is told in lzss_trees.h.
#include "compress/lzss_trees.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace lzss::detail {

void MatchTrees::Reset() {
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

inline Start MatchTrees::MakeStart(const Key& key, uint16_t h, uint32_t preference) const {
  Start c;
  c.node = h;
  c.shared = Compare(key, window_ + h, c.greater);
  c.rank = c.shared * 4 + preference;
  return c;
}

// Steps along the list from a start towards the key, at most kHintSteps nodes, to the gap
// where the key belongs. Sets the neighbours and their common prefixes, or equal_ when a
// node holds the same 18 bytes. Returns false when the gap is farther.
inline bool MatchTrees::StepToGap(const Key& key, const Start& start) {
  equal_ = kNil;
  if (start.shared == kMaxMatch) {
    equal_ = start.node;
    return true;
  }
  return start.greater ? StepTowards<1>(key, start) : StepTowards<0>(key, start);
}

// The steps on side d of the start, the side the key is on.
template <int d>
inline bool MatchTrees::StepTowards(const Key& key, const Start& start) {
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

// The classic insertion: down from the root, noting the first node of the longest match.
inline void MatchTrees::Walk(const Key& key, int r, uint8_t b) {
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

void MatchTrees::Insert(int r) {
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

// Down from the root to the first node that shares `want` bytes with the last inserted
// string. The new node hangs below that one, so the walk never reaches it first.
uint32_t MatchTrees::WalkToLength(uint32_t want) const {
  const Node* n = node_;
  std::size_t p = n[kRootBase + key_.first].child[1];
  for (;;) {
    bool right;
    if (Compare(key_, window_ + p, right) >= want) return static_cast<uint32_t>(p);
    p = n[p].child[right ? 1 : 0];
  }
}

// Gives the nodes in the trees labels 0, 1, ... in their present order.
void MatchTrees::Renumber() {
  std::vector<std::pair<uint32_t, uint16_t>> live;
  for (int p = 0; p < kWindowSize; ++p)
    if (node_[p].parent != kNil) live.emplace_back(node_[p].label, static_cast<uint16_t>(p));
  std::sort(live.begin(), live.end());
  clock_ = 0;
  for (const auto& [label, p] : live) node_[p].label = clock_++;
}

}  // namespace lzss::detail
