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
  clock_ = 1;
  hint_ = kNil;
  constexpr Node kEmpty{{kNil, kNil}, kNil, {kNil, kNil}, 0, 0};
  // A stream inserts the strings from 18 before the data start on, one position after
  // another around the ring, and links below the roots; nothing else of the nodes.
  if (used_ < kWindowStart - kMaxMatch) {
    std::fill(node_, node_ + used_ + 1, kEmpty);
    std::fill(node_ + kWindowStart - kMaxMatch, node_ + kNodes, kEmpty);
  } else {
    std::fill(node_, node_ + kNodes, kEmpty);
  }
  used_ = kWindowSize;
  std::fill(std::begin(last_), std::end(last_), static_cast<uint16_t>(kNil));
  indexed_ = false;
  links_stale_ = false;
  lonely_ = 0;
  until_review_ = kReviewPeriod;
  // Spaces before the data and zeros from the data start on, so that a file's stream
  // depends on that file alone.
  std::memset(window_, ' ', kWindowStart);
  std::memset(window_ + kWindowStart, 0, sizeof window_ - kWindowStart);
}

// The classic insertion: down from the root, noting the first node of the longest match.
template <bool kIndexed>
void MatchTrees::Walk(const Key& key, int r, uint8_t b) {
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
      TakePlace<kIndexed>(static_cast<int>(p), r);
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
  Attach<kIndexed>(r, b);
  length_ = length;
  position_ = position;
  position_known_ = true;
}

// The walk reads the child links, so they are rebuilt first; it then takes the linked steps
// on trees that are exactly the linked steps' (Relink). The links are right after it: further
// loose steps need Loosen again.
template <bool kIndexed>
__attribute__((noinline)) void MatchTrees::RelinkAndWalk(const Key& key, int r, uint8_t b) {
  Relink();
  Walk<kIndexed>(key, r, b);
}

template <bool kIndexed>
void MatchTrees::InsertApart(int r) {
  Insert<kIndexed>(r);
}

template void MatchTrees::Walk<false>(const Key& key, int r, uint8_t b);
template void MatchTrees::Walk<true>(const Key& key, int r, uint8_t b);
void MatchTrees::InsertLooseApart(int r) {
  Insert<true, true>(r);
}

template void MatchTrees::RelinkAndWalk<true>(const Key& key, int r, uint8_t b);
template void MatchTrees::InsertApart<false>(int r);
template void MatchTrees::InsertApart<true>(int r);

// Down from the root to the first node that shares `want` bytes with the last inserted
// string. The new node hangs below that one, so the walk never reaches it first. While the
// links are stale, the whole run is scanned instead.
uint32_t MatchTrees::WalkToLength(uint32_t want) const {
  if (links_stale_) return SmallestOfRun<false>(want);
  const Node* n = node_;
  std::size_t p = n[kRootBase + key_.first].child[1];
  for (;;) {
    bool right;
    if (Compare(key_, window_ + p, right) >= want) return static_cast<uint32_t>(p);
    p = n[p].child[right ? 1 : 0];
  }
}

void MatchTrees::Relink() {
  if (!links_stale_) return;
  links_stale_ = false;
  ++relinks_;
  Node* n = node_;
  for (int b = 0; b < 256; ++b) n[kRootBase + b].child[1] = kNil;
  // The right spine of the tree built so far, from the root down: a new node, the greatest so
  // far, goes at its end, and the nodes of larger label it passes become its left subtree.
  uint16_t spine[kWindowSize];
  for (int h = 0; h < kWindowSize; ++h) {
    if (n[h].parent == kNil || n[h].side[0] != kNil) continue;
    // h is the smallest string of its tree.
    const uint16_t root = static_cast<uint16_t>(kRootBase + window_[h]);
    int depth = 0;
    for (uint16_t x = static_cast<uint16_t>(h); x != kNil; x = n[x].side[1]) {
      const uint32_t label = n[x].label;
      uint16_t below = kNil;
      while (depth > 0 && n[spine[depth - 1]].label > label) below = spine[--depth];
      n[x].child[0] = below;
      n[below].parent = x;  // through kNil the scratch entry's
      n[x].child[1] = kNil;
      const uint16_t up = depth > 0 ? spine[depth - 1] : root;
      n[up].child[1] = x;
      n[x].parent = up;
      spine[depth++] = x;
    }
  }
}

bool MatchTrees::Review(bool keep) {
  if (keep && !indexed_) BuildIndex();
  indexed_ = keep;
  return keep;
}

// The index as Attach and Delete would have kept it: a node is the first of its pair when the
// node before it in its tree has another second byte, or none is.
void MatchTrees::BuildIndex() {
  std::memset(pairs_, 0, sizeof pairs_);
  for (int p = 0; p < kWindowSize; ++p) {
    Node& x = node_[p];
    if (x.parent == kNil) continue;
    const uint8_t b = window_[p];
    const uint8_t b1 = window_[p + 1];
    if (!FirstOfPair(p, x.side[0])) continue;
    first_of_pair_[b << 8 | b1] = static_cast<uint16_t>(p);
    pairs_[b][b1 >> 6] |= uint64_t{1} << (b1 & 63);
  }
}

// Gives the nodes in the trees labels 1, 2, ... in their present order.
void MatchTrees::Renumber() {
  std::vector<std::pair<uint32_t, uint16_t>> live;
  for (int p = 0; p < kWindowSize; ++p)
    if (node_[p].parent != kNil) live.emplace_back(node_[p].label, static_cast<uint16_t>(p));
  std::sort(live.begin(), live.end());
  clock_ = 1;
  for (const auto& [label, p] : live) node_[p].label = clock_++;
}

}  // namespace lzss::detail
