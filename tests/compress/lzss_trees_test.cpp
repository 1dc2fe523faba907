// The match trees' steps without links: trees that take them for stretches of input, and have
// their links rebuilt from the sorted lists and labels in between, against trees that take
// the linked steps throughout. The links after a rebuild, the labels and every match must be
// those of the linked trees, which the reference tests show to give the classic stream.
#include "compress/lzss_trees.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using lzss::kMaxMatch;
using lzss::kNil;
using lzss::kWindowStart;
using lzss::detail::kRootBase;
using lzss::detail::MatchTrees;
using lzss::detail::Node;

// Text with runs, fixed records and stretches of random bytes, so that insertions find 18-byte
// matches, long runs of neighbours with the longest prefix, and strings no other shares.
std::vector<uint8_t> Mixed(std::size_t n, uint32_t seed) {
  static const char* const kWords[] = {"data ", "soubor ", "the ", "index ", "\r\n", "12345 "};
  std::mt19937 g(seed);
  std::vector<uint8_t> b;
  while (b.size() < n) {
    const uint32_t kind = g() % 4;
    const std::size_t length = 200 + g() % 3000;
    for (std::size_t i = 0; i < length; ++i) {
      if (kind == 0) {
        for (const char* w = kWords[g() % 6]; *w != 0; ++w) b.push_back(static_cast<uint8_t>(*w));
      } else if (kind == 1) {
        b.push_back(static_cast<uint8_t>(g()));
      } else if (kind == 2) {
        b.insert(b.end(), 1 + g() % 40, static_cast<uint8_t>(g() % 3));
      } else {
        const uint32_t record[4] = {static_cast<uint32_t>(b.size()), 7, 0, 0};
        const auto* p = reinterpret_cast<const uint8_t*>(record);
        b.insert(b.end(), p, p + sizeof record);
      }
    }
  }
  b.resize(n);
  return b;
}

// Two trees over the same window, stepped as the packer steps them.
class TwinTrees {
 public:
  explicit TwinTrees(bool indexed) {
    for (MatchTrees* t : {linked_.get(), loose_.get()}) {
      t->Reset();
      t->Review(indexed);
    }
  }

  void Start(const std::vector<uint8_t>& input) {
    for (MatchTrees* t : {linked_.get(), loose_.get()}) {
      for (int i = 0; i < kMaxMatch; ++i) t->window()[kWindowStart + i] = input[i];
      for (int i = 1; i <= kMaxMatch; ++i) {
        t->LoadKey(kWindowStart - i);
        Insert(*t, kWindowStart - i);
      }
      t->LoadKey(kWindowStart);
    }
    Insert(*linked_, r_);
    Insert(*loose_, r_);
  }

  // One position on, with byte c entering the look-ahead. The loose trees take the place the
  // linked ones found, as from a helper, with the steps of the mode they are in; linked, every
  // other string is searched for instead, which needs the links.
  void Step(uint8_t c, bool loose) {
    int s = s_;
    int r = r_;
    Slide(*linked_, s, r, c);
    Insert(*linked_, r);
    const uint32_t place = linked_->Place();
    if (loose && linked_->indexed()) {
      loose_->SlideLoose<true>(s_, r_, c);
      ASSERT_TRUE((loose_->InsertAt<true, true>(r_, place)));
    } else if (loose) {
      loose_->SlideLoose<false>(s_, r_, c);
      ASSERT_TRUE((loose_->InsertAt<false, true>(r_, place)));
    } else {
      Slide(*loose_, s_, r_, c);
      if (r_ % 2 == 0)
        Insert(*loose_, r_);
      else if (linked_->indexed())
        ASSERT_TRUE(loose_->InsertAt<true>(r_, place));
      else
        ASSERT_TRUE(loose_->InsertAt<false>(r_, place));
    }
    ASSERT_EQ(loose_->length(), linked_->length());
    if (linked_->length() > 2) {
      if (loose) loose_->LoadKey(r_);  // the loose steps leave it behind, as the packer knows
      ASSERT_EQ(loose_->position(), linked_->position());
    }
  }

  // Every node of a tree, every link, label and neighbour.
  void ExpectSameTrees(const std::string& where) const {
    for (int p = 0; p < lzss::detail::kNodes; ++p) {
      if (p == kNil) continue;  // the scratch entry
      const Node& a = linked_->node(p);
      const Node& b = loose_->node(p);
      if (p >= kRootBase) {
        ASSERT_EQ(b.child[1], a.child[1]) << where << ", root " << p - kRootBase;
        continue;
      }
      ASSERT_EQ(b.parent == kNil, a.parent == kNil) << where << ", node " << p;
      if (a.parent == kNil) continue;
      ASSERT_EQ(b.parent, a.parent) << where << ", node " << p;
      ASSERT_EQ(b.child[0], a.child[0]) << where << ", node " << p;
      ASSERT_EQ(b.child[1], a.child[1]) << where << ", node " << p;
      ASSERT_EQ(b.side[0], a.side[0]) << where << ", node " << p;
      ASSERT_EQ(b.side[1], a.side[1]) << where << ", node " << p;
      ASSERT_EQ(b.label, a.label) << where << ", node " << p;
    }
  }

  // One position on, the loose trees searching for themselves with the loose steps (the
  // packer's own search with the index kept): their links are rebuilt only for a walk.
  void SearchStep(uint8_t c) {
    int s = s_;
    int r = r_;
    Slide(*linked_, s, r, c);
    Insert(*linked_, r);
    loose_->SlideLoose<true>(s_, r_, c);
    loose_->InsertLooseApart(r_);
    ASSERT_EQ(loose_->length(), linked_->length());
    ASSERT_EQ(loose_->Place(), linked_->Place());
    if (linked_->length() > 2) {
      ASSERT_EQ(loose_->position(), linked_->position());
    }
  }

  MatchTrees& loose() { return *loose_; }
  void LoadKey() { loose_->LoadKey(r_); }

 private:
  void Insert(MatchTrees& t, int r) {
    if (t.indexed())
      t.Insert<true>(r);
    else
      t.Insert<false>(r);
  }
  void Slide(MatchTrees& t, int& s, int& r, uint8_t c) {
    if (t.indexed())
      t.Slide<true>(s, r, c);
    else
      t.Slide<false>(s, r, c);
  }

  std::unique_ptr<MatchTrees> linked_ = std::make_unique<MatchTrees>();
  std::unique_ptr<MatchTrees> loose_ = std::make_unique<MatchTrees>();
  int r_ = kWindowStart;
  int s_ = 0;
};

// Runs the twins over `input` in stretches: up to `loose_most` positions of loose steps, each
// made by `loose_step`, then the rebuild of the links, every link and label compared, and up
// to 300 positions of linked steps.
template <typename LooseStep>
void InStretches(TwinTrees& twins, const std::vector<uint8_t>& input, unsigned seed,
                 std::size_t loose_most, LooseStep loose_step) {
  twins.Start(input);
  std::mt19937 g(seed);
  std::size_t t = 1;
  while (t + kMaxMatch < input.size()) {
    const std::size_t loose_end = std::min(input.size() - kMaxMatch, t + 1 + g() % loose_most);
    twins.loose().Loosen();
    for (; t < loose_end; ++t) {
      loose_step(input[t + kMaxMatch - 1]);
      if (testing::Test::HasFatalFailure()) return;
    }
    twins.loose().Relink();
    twins.LoadKey();
    twins.ExpectSameTrees("rebuilt before position " + std::to_string(t));
    if (testing::Test::HasFatalFailure()) return;
    const std::size_t linked_end = std::min(input.size() - kMaxMatch, t + g() % 300);
    for (; t < linked_end; ++t) {
      twins.Step(input[t + kMaxMatch - 1], false);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(LzssTrees, LooseStepsAndRelinkGiveTheTreesOfTheLinkedSteps) {
  // Stretches of loose steps of a few positions to more than a window, each followed by the
  // rebuild of the links and a stretch of linked steps; the input wraps the window many times.
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "index kept" : "no index");
    TwinTrees twins(indexed);
    InStretches(twins, Mixed(120000, indexed ? 2 : 1), 9, 6000,
                [&](uint8_t c) { twins.Step(c, true); });
  }
}

TEST(LzssTrees, LooseSearchGivesTheTreesOfTheLinkedSteps) {
  // The index kept throughout, as on data that does not pack, and the input mixed, so that
  // some insertions find no start near their gap and walk: the loose trees rebuild their links
  // for those, and for stretches of linked steps in between.
  TwinTrees twins(true);
  const uint64_t relinks_before = twins.loose().relinks();
  InStretches(twins, Mixed(120000, 3), 11, 20000, [&](uint8_t c) {
    // After a walk the links are right, and the loose steps go on from there.
    if (!twins.loose().links_stale()) twins.loose().Loosen();
    twins.SearchStep(c);
  });
  if (testing::Test::HasFatalFailure()) return;
  // Walks were among the loose insertions, beyond the rebuilds after each stretch.
  EXPECT_GT(twins.loose().relinks() - relinks_before, 20u);
}

}  // namespace
