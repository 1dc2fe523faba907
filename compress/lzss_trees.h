// The packer's window and its match trees: 256 binary trees over the 18-byte strings of the
// window, with the insertion, deletion and longest-match search the token loop and the helper
// threads run on every position. Internal to compress/.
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
// as record counters arrive in order), or the last one with the same second byte (where no
// match goes on, such as in a run of literals). From there it steps along the list to
// the gap where the new string belongs, comparing keys. The match position is looked for only
// where a token starts, by scanning the run of nodes with the longest prefix for the
// smallest label. A hint farther than a few steps from the gap, or a run longer than a few
// nodes, falls back to the classic walk from the root, which finds the same answer; the
// fallbacks take a few percent of the work the classic walks took.
//
// An insertion can also be handed its place (InsertAt): which strings are in the trees follows
// from the window alone, so other trees built over the same window hold the same strings in
// the same order and give the same neighbours, with the same bytes in common (lzss_readahead.h).
// So the node is linked there and its longest match taken over without comparing a key; what
// is checked is only that the place is one of this tree.
//
// What runs for every byte (the key, the slide, deletion, a handed place, the match position)
// is defined here so that its callers inline it; the searches from a start node or the root
// and the renumbering are in lzss_trees.cpp.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compress/lzss_core.h"

namespace lzss::detail {

inline constexpr int kRootBase = kWindowSize + 1;  // the tree for first byte b hangs from 4097 + b
inline constexpr int kNodes = kRootBase + 256;     // 4353; entry 4096 absorbs writes through NIL
inline constexpr int kWindowBytes = kWindowSize + kMaxMatch - 1;  // 4113
// How far a hint may be from the gap, and how long a run of longest matches may be, before
// the classic walk is cheaper.
inline constexpr int kHintSteps = 8;
inline constexpr int kRunSteps = 16;
// How many bytes the node after the previous string's best neighbour must share with the key
// to be stepped from before any other start is looked at. Even one will do: the gap is most
// often a few steps from it, and comparing the other starts first costs more than the steps
// they would save.
inline constexpr uint32_t kHintShared = 1;
// Labels are renumbered in order long before the clock could overflow, and often enough
// that every input of a few megabytes goes through it.
inline constexpr uint32_t kClockLimit = 1u << 20;
inline constexpr int kScratchPair = 256 * 256;
// How often (in input positions) the index of pairs is reviewed, and for InsertAny the share
// of insertions (in 1/16) whose pair was missing from which it is built, and below which it
// is let go.
inline constexpr int kReviewPeriod = 8192;
inline constexpr uint32_t kIndexOn = 12;
inline constexpr uint32_t kIndexOff = 8;

// Where an insertion went, in a form other trees holding the same strings can take over
// (InsertAt): a node (bits 0-12) and what it is (bits 13-14): 0 the smaller neighbour (the
// greater one is the node after it in the list), kPlaceFirst the greater one when there is
// no smaller (kNil: the tree is empty), kPlaceEqual the node with the same 18 bytes; and the
// bytes the string shares with its smaller neighbour (bits 15-19) and with its greater one
// (bits 20-24), 0 for one that is not there.
inline constexpr uint32_t kUnknownPlace = 0xFFFFFFFF;  // its kind is none of those
inline constexpr uint32_t kPlaceNode = 0x1FFF;
inline constexpr uint32_t kPlaceKind = 0x6000;
inline constexpr uint32_t kPlaceFirst = 0x2000;
inline constexpr uint32_t kPlaceEqual = 0x4000;
inline constexpr int kPlaceSmallerShift = 15;
inline constexpr int kPlaceGreaterShift = 20;

struct Node {
  uint16_t child[2];  // 0 = left (smaller strings), 1 = right (greater)
  uint16_t parent;    // kNil when the node is in no tree
  uint16_t side[2];   // in-order neighbours in the node's tree: 0 the smaller, 1 the greater;
                      // kNil at the ends
  uint16_t spare;     // keeps a node 16 bytes
  uint32_t label;     // 1 or more; 0 in the scratch entry
};

// Keys are compared eight bytes at a time as big-endian 64-bit numbers, so the first
// differing byte gives both the common prefix (leading zero bytes of the XOR) and the order.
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

class MatchTrees {
 public:
  MatchTrees() {
    std::fill(std::begin(near_), std::end(near_), static_cast<uint16_t>(kNil));
    Reset();
  }

  // Empty trees and the window of a new stream. After a stream that told its end (Ended),
  // only what it can have used is cleared: packing thousands of small files, each from fresh
  // trees, would otherwise spend its time clearing nodes no string of theirs reached.
  void Reset();
  // The stream in these trees has ended after `positions` input positions from the data
  // start (each string inserted at most once).
  void Ended(int64_t positions) { used_ = positions; }

  uint8_t* window() { return window_; }

  // The string to insert next: read from the window at r, or rolled on by one byte.
  void LoadKey(int r) { key_ = Key::At(window_ + r); }
  void RollKey(uint8_t c) { key_.Roll(c); }

  // Moves the window on by a byte: the oldest string, at s, leaves the trees, c takes its
  // place at the end of the look-ahead, and the key becomes the string after r. s and r
  // move on by one.
  template <bool kIndexed>
  void Slide(int& s, int& r, uint8_t c) {
    Delete<kIndexed>(s);
    window_[s] = c;
    if (s < kMaxMatch - 1) window_[s + kWindowSize] = c;
    Step(s, r, c);
  }
  // The same step once the input has ended: no byte takes the oldest string's place, the
  // window keeps what stands there, and the new string ends with the byte its key reads (for
  // the first 17 positions the copy after position 4095, which may still differ).
  template <bool kIndexed>
  void SlidePastEnd(int& s, int& r) {
    Delete<kIndexed>(s);
    Step(s, r, window_[s < kMaxMatch - 1 ? s + kWindowSize : s]);
  }

  // Inserts the string at r, set by LoadKey or RollKey, and notes its neighbours and
  // longest match.
  //
  // kLoose, with the index kept: the steps without links (SlideLoose), for the packer's own
  // search on data that does not pack. A gap found from a start or by the index is found on
  // the sorted list alone, so the node is attached without links, as at a handed place; only
  // an insertion that would walk from the root has the links rebuilt first (RelinkAndWalk),
  // which on such data is rare. The trees are then those of the linked steps, as Relink says,
  // and the links are right (links_stale is false) until Loosen.
  //
  // InsertLooseApart: that, not inlined, so that a loop's other steps keep theirs inline.
  template <bool kIndexed, bool kLoose = false>
  __attribute__((always_inline)) void Insert(int r);
  // The same, not inlined: for a loop that mostly inserts at places found ahead, where
  // Insert's code inline would only crowd out the registers of InsertAt's.
  template <bool kIndexed>
  void InsertApart(int r);
  void InsertLooseApart(int r);

  // The index of pairs (below) is kept or not, and the steps that change the trees are those
  // of the state it is in (kIndexed). The caller reviews the state now and then, where no
  // step is half done: the index is kept from then on or not, as `keep` says, built afresh
  // from the trees when it was not kept. Returns the state from then on.
  bool indexed() const { return indexed_; }
  bool Review(bool keep);
  // The steps for a loop that does not follow the state itself: the review when due, then
  // the steps of the state.
  void SlideAny(int& s, int& r, uint8_t c) {
    if (indexed_)
      Slide<true>(s, r, c);
    else
      Slide<false>(s, r, c);
  }
  void InsertAny(int r) {
    // Kept where most insertions have a pair that their tree does not hold.
    if (--until_review_ == 0) {
      Review(lonely_ * 16 >= (indexed_ ? kIndexOff : kIndexOn) * kReviewPeriod);
      lonely_ = 0;
      until_review_ = kReviewPeriod;
    }
    if (indexed_)
      Insert<true>(r);
    else
      Insert<false>(r);
    lonely_ += length_ < 2;
  }

  // The place of the last insertion.
  uint32_t Place() const {
    if (equal_ != kNil) return equal_ | kPlaceEqual;
    const uint32_t smaller = gap_length_[0] << kPlaceSmallerShift;
    const uint32_t greater = gap_length_[1] << kPlaceGreaterShift;
    return (gap_[0] != kNil ? gap_[0] : (gap_[1] | kPlaceFirst)) | smaller | greater;
  }

  // Inserts the string at r, set by LoadKey or RollKey, at a place other trees found for the
  // same strings (Place), and takes its longest match from there too: no key is compared.
  // The place and the lengths cannot be wrong. The trees hold, when the string at position t
  // comes in, those of positions t - 4078 to t - 1, of equal ones only the newest; their bytes
  // and the new string's, up to position t + 17, are input bytes here as in those other trees
  // (places are not found for the strings of the first chunk, whose window starts with the
  // fill, nor for the last 17 positions, whose strings reach past the end of the input). The
  // same strings give the same sorted order, so the same neighbours and the same bytes in
  // common. What is still checked keeps the trees whole whatever the place: it returns false,
  // changing nothing, when the place is none of this tree (a node of another tree or of none,
  // a greater neighbour with a node before it, an empty tree that is not).
  //
  // kLoose: the steps without links (below, SlideLoose), for the loops whose strings mostly
  // have places.
  template <bool kIndexed, bool kLoose = false>
  __attribute__((always_inline)) bool InsertAt(int r, uint32_t place) {
    const uint8_t b = kLoose ? window_[r] : key_.first;
    const Node* n = node_;
    const uint16_t h = static_cast<uint16_t>(place & kPlaceNode);
    const uint32_t kind = place & kPlaceKind;
    if (h > kNil) return false;
    uint16_t pred = kNil;
    uint16_t succ = kNil;
    if (kind == 0) {
      if (!Usable(h, b)) return false;
      pred = h;
      succ = n[h].side[1];
    } else if (kind == kPlaceFirst) {
      if (h == kNil) {
        if (n[kRootBase + b].child[1] != kNil) return false;
      } else if (!Usable(h, b) || n[h].side[0] != kNil) {
        return false;
      }
      succ = h;
    } else {
      if (kind != kPlaceEqual || !Usable(h, b)) return false;
      assert(Shared(r, h, false) == kMaxMatch);
      equal_ = h;
      if constexpr (kLoose)
        TakePlaceLoose<kIndexed>(h, r);
      else
        TakePlace<kIndexed>(h, r);
      length_ = kMaxMatch;
      position_ = h;
      position_known_ = true;
      return true;
    }
    const uint32_t pred_length = place >> kPlaceSmallerShift & 31;
    const uint32_t succ_length = place >> kPlaceGreaterShift & 31;
    assert(pred_length == Shared(r, pred, true) && succ_length == Shared(r, succ, false));
    if (clock_ >= kClockLimit) Renumber();
    SetGap(1, pred, pred_length, succ, succ_length);
    equal_ = kNil;
    if constexpr (kLoose)
      AttachLoose<kIndexed>(r, b);
    else
      Attach<kIndexed>(r, b);
    length_ = std::max(pred_length, succ_length);
    position_known_ = false;
    return true;
  }

  // Within a run of one byte the strings at p + 1 to q are the same as the one at p, which is
  // in the trees: inserting each of them in turn would have it take the place of the one
  // before, and nothing else. So q takes p's place at once, and the state is the one those
  // insertions leave, with the string at q - 1 as the match. What happened to the trees
  // between them (the oldest strings leaving) is the same whichever of those nodes held the
  // run's place: a deletion moves links and labels, it compares no bytes, and the bytes it
  // reads of a neighbour (its second byte) are the run's in both. p == q does nothing.
  template <bool kIndexed, bool kLoose = false>
  void TakeRun(int p, int q) {
    if (p == q) return;
    if constexpr (kLoose)
      TakePlaceLoose<kIndexed>(p, q);
    else
      TakePlace<kIndexed>(p, q);
    const int before = (q - 1) & (kWindowSize - 1);
    equal_ = static_cast<uint16_t>(before);
    length_ = kMaxMatch;
    position_ = static_cast<uint32_t>(before);
    position_known_ = true;
    hint_ = static_cast<uint16_t>(q);
    const uint8_t b = window_[q];
    last_[b] = static_cast<uint16_t>(q);
    near_[b * 256 + b] = static_cast<uint16_t>(q);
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

  template <bool kIndexed>
  void Delete(int p) {
    Node* n = node_;
    if (n[p].parent == kNil) return;
    // Links as full-width numbers, and masks as such: in 16 bits every index made of them
    // would be widened again.
    using Link = std::size_t;
    const Link before = n[p].side[0];
    const Link after = n[p].side[1];
    n[before].side[1] = static_cast<uint16_t>(after);  // through kNil these land in the
    n[after].side[0] = static_cast<uint16_t>(before);  // scratch entry
    if constexpr (kIndexed)
      LeavePair(p, static_cast<uint16_t>(before), static_cast<uint16_t>(after));
    const Link left = n[p].child[0];
    const Link right = n[p].child[1];
    // With two children the in-order predecessor, the rightmost node of the left subtree,
    // takes p's place, and when it lies deeper than the left child its own left subtree takes
    // its place first. Both cases follow the data and are seldom predicted, so no branch
    // chooses: a link a case does not change is written to the scratch entry instead, or is
    // written with the value it holds, or is one the last steps below write again.
    // Nodes are below kNil, a single bit: the links are both nodes when their union is below
    // it, and when one of them is kNil the other is their XOR with kNil.
    static_assert(kNil == 1 << 12);
    const Link two = ((left | right) >> 12) - 1;
    const Link deep = two & (Link{0} - static_cast<Link>(before != left));
    const Link below = n[before].parent;  // through kNil the scratch entry's
    // Through kNil the scratch entry's left link, which stays kNil: a left link is written
    // only here, and through kNil with the value it holds.
    const Link lower = n[before].child[0];
    const auto only = [](Link mask, Link h) { return (h & mask) | (kNil & ~mask); };
    const auto pick = [](Link mask, Link a, Link b) {
      return static_cast<uint16_t>((a & mask) | (b & ~mask));
    };
    n[only(deep, below)].child[1] = static_cast<uint16_t>(lower);
    // lower, before's left child, stays below before but in the deep case, where it moves up
    // below `below` and before takes p's left child instead.
    n[lower].parent = pick(deep, below, before);
    n[before].child[0] = pick(deep, left, lower);
    // Without two children, left and right are kNil or the only child, which takes p's place
    // below; with two and no deep case, left is before, which does too.
    n[left].parent = static_cast<uint16_t>(before);
    n[right].parent = static_cast<uint16_t>(before);
    n[only(two, before)].child[1] = static_cast<uint16_t>(right);
    // The scratch entry's label stays 0 (Attach).
    n[only(two, before)].label = n[p].label & static_cast<uint32_t>(two);
    // Otherwise the only child, or none.
    const Link child = left ^ right ^ kNil;
    const Link q = (before & two) | (child & ~two);
    const Link up = n[p].parent;
    n[q].parent = static_cast<uint16_t>(up);
    n[up].child[n[up].child[1] == p ? 1 : 0] = static_cast<uint16_t>(q);
    n[p].parent = kNil;
  }

  // The steps without links. Where nearly every string has its place from other trees
  // (InsertAt), no step needs the child and parent links: they serve only the searches
  // (Insert's walk, the walk to the first node of a long run) and the choice of the node a new
  // one hangs below. What the trees are is the sorted list and the labels (the treap argument
  // at the top), so the steps below keep only those, and what a loop that mixes them with the
  // linked steps reads besides: a node is in a tree while its parent is not kNil, and the
  // root entry's right link (kRootBase + b) is kNil just when tree b is empty, else one of its
  // nodes. The linked steps keep all that too, so both kinds can follow each other in any
  // order; once a loose step has run, Relink must run before a linked one (Loosen marks it).
  // - A deletion: p has a left child just when its predecessor in the list has a larger label
  //   than p (it is then in p's left subtree; a predecessor outside it is an ancestor, with a
  //   smaller label), the same on the right. With two children Delete moves the predecessor
  //   into p's place and gives it p's label; with one or none only p leaves. So: p leaves the
  //   list, and when both neighbours have larger labels, the one before takes p's label.
  // - An insertion at a handed place: the node goes into the list, with the next label. It
  //   is the tree's largest label, so its node is a leaf below one of its neighbours, which
  //   the labels and the order say; no link is needed to know it.
  // - An 18-byte match or a run: the new node takes the old one's place in the list and its
  //   label.
  // The match position needs only the list and the labels (FirstOfRun); its fallback for a
  // long run scans the whole run while the links are stale (WalkToLength).
  void Loosen() { links_stale_ = true; }
  // Gives every tree the links the linked steps would have given it, from its list and
  // labels: the one binary search tree of those strings in which each parent's label is
  // smaller than its children's (a Cartesian tree, built left to right with a stack). The
  // classic steps keep that property (the argument at the top), and with labels that are all
  // different (a label only passes on from a node that leaves) it fixes the tree, so the
  // trees are exactly those the linked steps would have built, root links included. Does nothing
  // when no loose step has run since the last time.
  void Relink();
  // How many times Relink has rebuilt the links: the packer leaves the loose steps of its own
  // search where that is not rare.
  uint64_t relinks() const { return relinks_; }
  bool links_stale() const { return links_stale_; }

  // Without the index the loose steps do not roll the key on either: an insertion at a handed
  // place compares no key, and only the match position, where a token starts, and a linked
  // step read it. So a loop that takes these steps calls LoadKey before those.
  template <bool kIndexed>
  void SlideLoose(int& s, int& r, uint8_t c) {
    DeleteLoose<kIndexed>(s);
    window_[s] = c;
    if (s < kMaxMatch - 1) window_[s + kWindowSize] = c;
    StepLoose<kIndexed>(s, r, c);
  }
  template <bool kIndexed>
  void SlidePastEndLoose(int& s, int& r) {
    DeleteLoose<kIndexed>(s);
    StepLoose<kIndexed>(s, r, window_[s < kMaxMatch - 1 ? s + kWindowSize : s]);
  }

  template <bool kIndexed>
  void DeleteLoose(int p) {
    Node* n = node_;
    if (n[p].parent == kNil) return;
    const uint16_t before = n[p].side[0];
    const uint16_t after = n[p].side[1];
    n[before].side[1] = after;  // through kNil these land in the scratch entry
    n[after].side[0] = before;
    if constexpr (kIndexed) LeavePair(p, before, after);
    // Without branches, as in Delete: where the label does not move, the scratch entry gets 0,
    // the label it must keep for Attach.
    const uint32_t label = n[p].label;
    const int two = -static_cast<int>((before != kNil) & (after != kNil) &
                                      (n[before].label > label) & (n[after].label > label));
    n[(before & two) | (kNil & ~two)].label = label & static_cast<uint32_t>(two);
    uint16_t& some = n[kRootBase + window_[p]].child[1];
    const uint16_t other = before != kNil ? before : after;  // in the same tree, or none is
    some = some == p ? other : some;
    n[p].parent = kNil;
  }

  // For the tests: a node's links and label, as the trees hold them.
  const Node& node(int p) const { return node_[p]; }

 private:
  // Moves s and r on by one after the oldest string has left; c is the last byte of the
  // string after r.
  void Step(int& s, int& r, uint8_t c) {
    s = (s + 1) & (kWindowSize - 1);
    r = (r + 1) & (kWindowSize - 1);
    // At the wrap the string is read afresh: before the data reaches them, the bytes after
    // position 4095 and those at 0 are not the same.
    if (r == 0)
      LoadKey(0);
    else
      RollKey(c);
  }

  // Step for the loose steps: the index reads the key's second byte (IndexAttach).
  template <bool kIndexed>
  void StepLoose(int& s, int& r, uint8_t c) {
    if constexpr (kIndexed) {
      Step(s, r, c);
    } else {
      s = (s + 1) & (kWindowSize - 1);
      r = (r + 1) & (kWindowSize - 1);
    }
  }

  bool Usable(uint16_t h, uint8_t b) const {
    return h != kNil && node_[h].parent != kNil && window_[h] == b;
  }

  // The bytes the string at r shares with node h (0 for kNil) when it sorts after h (after) or
  // before it; for the checks of builds with assertions that what InsertAt takes over is right.
  uint32_t Shared(int r, uint16_t h, bool after) const {
    if (h == kNil) return 0;
    bool greater;
    const uint32_t shared = Compare(Key::At(window_ + r), window_ + h, greater);
    return greater == after ? shared : UINT32_MAX;
  }

  // The searches of Insert: from a start node, below; the classic walk from the root, which
  // only the few insertions no start served take, in lzss_trees.cpp.
  inline Start MakeStart(const Key& key, uint16_t h, uint32_t preference) const;
  inline bool StepToGap(const Key& key, const Start& start);
  template <int d>
  inline bool StepTowards(const Key& key, const Start& start);
  template <bool kIndexed>
  void Walk(const Key& key, int r, uint8_t b);
  // Walk for the loose steps: the links rebuilt before.
  template <bool kIndexed>
  void RelinkAndWalk(const Key& key, int r, uint8_t b);

  // The gap lies between `behind` and `ahead`, in that order on side d of `behind`.
  void SetGap(int d, uint16_t behind, uint32_t behind_length, uint16_t ahead,
              uint32_t ahead_length) {
    gap_[1 - d] = behind;
    gap_length_[1 - d] = behind_length;
    gap_[d] = ahead;
    gap_length_[d] = ahead_length;
  }

  // Links r between its neighbours: below the one whose link on r's side is free.
  template <bool kIndexed>
  void Attach(int r, uint8_t b) {
    Node* n = node_;
    // Chosen without branches: which side it is follows the data and is seldom predicted.
    // Of two neighbours in sorted order one lies below the other, so has the larger label,
    // and has no link towards the other (nothing sorts between them): r goes below the
    // neighbour with the larger label. Through kNil the label is the scratch entry's, 0, below
    // every node's; with no neighbour at all (both kNil) the tree is empty and r goes below the
    // root.
    // Full-width numbers, as in Delete.
    using Link = std::size_t;
    const Link pred = gap_[0];
    const Link succ = gap_[1];
    Link up = kRootBase + b;
    Link side = 1;
    if (pred != succ) [[likely]] {
      // As a mask: written as a choice the compiler makes a branch of it.
      const Link pred_mask = Link{0} - static_cast<Link>(n[pred].label > n[succ].label);
      up = (pred & pred_mask) | (succ & ~pred_mask);
      side = pred_mask & 1;
    }
    assert(n[up].child[side] == kNil);
    n[up].child[side] = static_cast<uint16_t>(r);
    Node& x = n[r];
    x.child[0] = x.child[1] = kNil;
    x.parent = static_cast<uint16_t>(up);
    x.side[0] = static_cast<uint16_t>(pred);
    x.side[1] = static_cast<uint16_t>(succ);
    n[pred].side[1] = static_cast<uint16_t>(r);
    n[succ].side[0] = static_cast<uint16_t>(r);
    x.label = clock_++;
    if constexpr (kIndexed) IndexAttach(r, b);
  }

  // The index's part of Attach: r is the first of its pair when the smaller neighbour does
  // not share the second byte (the greater one, when it does, was the first until now).
  // Without branches, as which it is follows the data: what a case does not change goes to
  // the scratch entries.
  void IndexAttach(int r, uint8_t b) {
    // Full-width numbers, as in Delete.
    const std::size_t pair = static_cast<std::size_t>(b) << 8 | key_.k1 >> 56;
    const std::size_t first = gap_length_[0] < 2;
    const std::size_t mask = std::size_t{0} - first;
    first_of_pair_[(pair & mask) | (kScratchPair & ~mask)] = static_cast<uint16_t>(r);
    pairs_[b][(pair >> 6) & 3] |= static_cast<uint64_t>(first) << (pair & 63);
  }

  // Whether p, with `before` the node before it, is the first of its pair: the strings of a
  // pair are next to each other in sorted order.
  bool FirstOfPair(int p, uint16_t before) const {
    return before == kNil || window_[before + 1] != window_[p + 1];
  }

  // r takes the place of p, which holds the same 18 bytes and leaves the trees.
  template <bool kIndexed>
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
    if constexpr (kIndexed)
      if (FirstOfPair(p, x.side[0]))
        first_of_pair_[window_[p] << 8 | window_[p + 1]] = static_cast<uint16_t>(r);
  }

  // Attach and TakePlace without links (see SlideLoose). The root entry keeps one node of the
  // tree, and a new node's parent only says that it is in one.
  template <bool kIndexed>
  void AttachLoose(int r, uint8_t b) {
    Node* n = node_;
    const uint16_t pred = gap_[0];
    const uint16_t succ = gap_[1];
    Node& x = n[r];
    x.parent = static_cast<uint16_t>(kRootBase + b);
    x.side[0] = pred;
    x.side[1] = succ;
    n[pred].side[1] = static_cast<uint16_t>(r);
    n[succ].side[0] = static_cast<uint16_t>(r);
    n[kRootBase + b].child[1] = static_cast<uint16_t>(r);
    x.label = clock_++;
    if constexpr (kIndexed) IndexAttach(r, b);
  }
  template <bool kIndexed>
  void TakePlaceLoose(int p, int r) {
    Node* n = node_;
    Node& x = n[r];
    x = n[p];
    n[x.side[0]].side[1] = static_cast<uint16_t>(r);
    n[x.side[1]].side[0] = static_cast<uint16_t>(r);
    n[kRootBase + window_[p]].child[1] = static_cast<uint16_t>(r);
    n[p].parent = kNil;
    gap_[0] = x.side[0];
    gap_[1] = x.side[1];
    if constexpr (kIndexed)
      if (FirstOfPair(p, x.side[0]))
        first_of_pair_[window_[p] << 8 | window_[p + 1]] = static_cast<uint16_t>(r);
  }

  // p leaves the trees, `before` and `after` the nodes before and after it. When p was the
  // first of its pair, `after` is the first now if it has the same pair, or else the pair has
  // no node left, its bit is cleared and its entry no longer read: `after` is written there
  // either way. Without branches, as in Attach.
  void LeavePair(int p, uint16_t before, uint16_t after) {
    // Full-width numbers, as in Delete.
    const std::size_t b = window_[p];
    const std::size_t b1 = window_[p + 1];
    const std::size_t was_first = FirstOfPair(p, before);
    const std::size_t same = (after != kNil) & (window_[after + 1] == b1);
    const std::size_t mask = std::size_t{0} - was_first;
    first_of_pair_[((b << 8 | b1) & mask) | (kScratchPair & ~mask)] = after;
    pairs_[b][b1 >> 6] &= ~(static_cast<uint64_t>(was_first & ~same) << (b1 & 63));
  }

  bool PairPresent(uint8_t b, uint8_t b1) const { return pairs_[b][b1 >> 6] >> (b1 & 63) & 1; }
  inline bool GapBetweenPairs(uint8_t b, uint8_t b1);
  void BuildIndex();

  // The node with the smallest label among the neighbours around the last insertion that
  // share its longest prefix.
  uint32_t FirstOfRun() const { return SmallestOfRun<true>(length_); }

  // The node with the smallest label in the run of neighbours of the last insertion that share
  // `want` bytes with it: the one the walk meets first. Bounded, a run longer than kRunSteps
  // nodes is left to the walk from the root, which costs less; unbounded (while the links are
  // stale and no walk can be made), the whole run is scanned.
  template <bool kBounded>
  uint32_t SmallestOfRun(uint32_t want) const {
    const Node* n = node_;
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
        if constexpr (kBounded)
          if (--budget == 0) return WalkToLength(want);
        p = n[p].side[d];
      } while (p != kNil && Compare(key_, window_ + p, greater) >= want);
    }
    return best;
  }

  uint32_t WalkToLength(uint32_t want) const;
  void Renumber();

  // The key loads read bytes p + 1 to p + 17, at most position 4112; the rest is spare.
  uint8_t window_[kWindowBytes + 16];
  Node node_[kNodes];
  uint16_t last_[256];  // the last node put into each tree
  // ... and by the second byte. Reset leaves these: a start is checked to be a node of the
  // key's tree before it is used, any such node gives the same answer, and clearing them for
  // every small file would cost more than the search they speed up.
  uint16_t near_[256 * 256];
  uint32_t clock_ = 1;
  // Positions the last stream went through, as Ended told; more than a window's worth when
  // it did not tell.
  int64_t used_ = kWindowSize;
  uint16_t hint_ = kNil;
  // The last insertion.
  Key key_{};
  uint16_t gap_[2] = {kNil, kNil};  // its neighbours, the smaller and the greater
  uint32_t gap_length_[2] = {};     // and the bytes they share with it
  uint16_t equal_ = kNil;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  bool position_known_ = false;
  // The strings of a tree by their second byte: which second bytes it holds (a bit each) and,
  // for each pair of first and second byte it holds, the smallest string with that pair. A
  // string whose pair no other holds lies between the last string of the pair below and the
  // first of the pair above, and shares one byte with each: no key is compared. BuildIndex
  // clears only the bits; an entry is read only when its bit says it holds.
  uint64_t pairs_[256][4];
  uint16_t first_of_pair_[kScratchPair + 1];  // the last entry absorbs writes of no pair
  // Keeping the index current costs every insertion and deletion some work, which pays only
  // where many strings have pairs their trees do not hold (data that does not pack); on text
  // and programs it would cost more than it saves. So it is kept only while that is so, and
  // otherwise neither kept nor read (see Review). Last in the object, away from what every
  // step reads.
  bool indexed_ = false;
  // A loose step has run since the links were last right (Loosen, Relink).
  bool links_stale_ = false;
  uint64_t relinks_ = 0;
  // For InsertAny's reviews: insertions since the last one, and those whose pair was missing.
  uint32_t lonely_ = 0;
  int until_review_ = kReviewPeriod;
};

// The searches of an insertion, inline here since they run for nearly every byte.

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
  // Full-width numbers, as in Delete.
  std::size_t behind = start.node;
  uint32_t behind_length = start.shared;
  std::size_t ahead = n[behind].side[d];
  for (int steps = 0;; ++steps) {
    if (ahead == kNil) {
      SetGap(d, static_cast<uint16_t>(behind), behind_length, kNil, 0);
      return true;
    }
    if (steps == kHintSteps) return false;
    bool greater;
    const uint32_t i = Compare(key, window_ + ahead, greater);
    if (i == kMaxMatch) {
      equal_ = static_cast<uint16_t>(ahead);
      return true;
    }
    if (greater != (d == 1)) {
      SetGap(d, static_cast<uint16_t>(behind), behind_length, static_cast<uint16_t>(ahead), i);
      return true;
    }
    behind = ahead;
    behind_length = i;
    ahead = n[ahead].side[d];
  }
}

// The gap of a string whose pair of first and second byte no string in its tree holds:
// after the last string of the next smaller pair the tree holds and before the first of the
// next greater one, each sharing exactly the first byte. The last string of a pair is the one
// before the first of the pair above; for the greatest pair it is found by stepping along it,
// at most kHintSteps nodes. Returns false when that is too far.
inline bool MatchTrees::GapBetweenPairs(uint8_t b, uint8_t b1) {
  const Node* n = node_;
  const uint64_t* bits = pairs_[b];
  int w = b1 >> 6;
  uint64_t above = bits[w] & (~uint64_t{0} << (b1 & 63));
  while (above == 0 && ++w < 4) above = bits[w];
  uint16_t pred;
  uint16_t succ;
  if (above != 0) {
    succ = first_of_pair_[b << 8 | (w << 6 | std::countr_zero(above))];
    pred = n[succ].side[0];
  } else {
    succ = kNil;
    w = b1 >> 6;
    uint64_t below = bits[w] & ((uint64_t{1} << (b1 & 63)) - 1);
    while (below == 0 && --w >= 0) below = bits[w];
    if (below == 0) {
      pred = kNil;
    } else {
      pred = first_of_pair_[b << 8 | (w << 6 | (63 - std::countl_zero(below)))];
      for (int steps = 0; n[pred].side[1] != kNil; ++steps) {
        if (steps == kHintSteps) return false;
        pred = n[pred].side[1];
      }
    }
  }
  equal_ = kNil;
  SetGap(1, pred, pred != kNil ? 1 : 0, succ, succ != kNil ? 1 : 0);
  return true;
}

template <bool kIndexed, bool kLoose>
inline void MatchTrees::Insert(int r) {
  // Without the index the loose steps do not roll the key on (SlideLoose).
  static_assert(kIndexed || !kLoose);
  if (clock_ >= kClockLimit) Renumber();
  const Key& key = key_;
  const uint8_t b = key.first;
  const uint8_t b1 = static_cast<uint8_t>(key.k1 >> 56);
  uint16_t& near = near_[b * 256 + b1];
  // Three places to start from: after the previous string's best neighbour, the last node
  // put into this tree, and the last one with the same second byte.
  const uint16_t h1 = hint_;
  const uint16_t h2 = last_[b];
  const uint16_t h3 = near;
  last_[b] = static_cast<uint16_t>(r);
  near = static_cast<uint16_t>(r);
  // The next string's first two bytes are this one's second and third: the entries it will
  // read are fetched now, which pays where the pairs follow no pattern (data that does not
  // pack).
  __builtin_prefetch(&near_[key.k1 >> 48]);
  if constexpr (kIndexed) __builtin_prefetch(&first_of_pair_[key.k1 >> 48]);
  bool found = false;
  Start starts[3];
  int count = 0;
  // A string whose pair the tree does not hold has its gap without a search; a hint with
  // the same second byte shows that the pair is there.
  if (Usable(h1, b)) {
    const Start c = MakeStart(key, h1, 2);
    if (kIndexed && c.shared < 2 && !PairPresent(b, b1)) found = GapBetweenPairs(b, b1);
    if (found)
      ;
    else if (c.shared >= kHintShared)
      found = StepToGap(key, c);
    else
      starts[count++] = c;
  } else if (kIndexed && !PairPresent(b, b1)) {
    found = GapBetweenPairs(b, b1);
  }
  if (!found) {
    // Otherwise the one that shares the most bytes; when that is too far, the walk from the
    // root, which costs less than trying the next best.
    if (h2 != h1 && Usable(h2, b)) starts[count++] = MakeStart(key, h2, 1);
    if (h3 != h1 && h3 != h2 && Usable(h3, b)) starts[count++] = MakeStart(key, h3, 0);
    if (count > 0) {
      int pick = 0;
      uint32_t best_rank = starts[0].rank;
      for (int k = 1; k < count; ++k) {
        const bool better = starts[k].rank > best_rank;
        pick = better ? k : pick;
        best_rank = better ? starts[k].rank : best_rank;
      }
      found = StepToGap(key, starts[pick]);
    }
  }
  // The loose steps: a gap found above lies between two nodes of the sorted list (or at its
  // end) that the search read through the side links alone, and the 18-byte match is a node of
  // the list too; those are what InsertAt is handed, so the loose attachment gives the list
  // and labels the linked one would. Only the walk reads the links.
  if (!found) {
    if constexpr (kLoose)
      RelinkAndWalk<kIndexed>(key, r, b);
    else
      Walk<kIndexed>(key, r, b);
  } else if (equal_ != kNil) {
    if constexpr (kLoose)
      TakePlaceLoose<kIndexed>(equal_, r);
    else
      TakePlace<kIndexed>(equal_, r);
  } else {
    if constexpr (kLoose)
      AttachLoose<kIndexed>(r, b);
    else
      Attach<kIndexed>(r, b);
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

}  // namespace lzss::detail
