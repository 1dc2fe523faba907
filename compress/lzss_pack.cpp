// The packer's token loop and its output: each position's string goes into the match trees
// (at the place a helper found for it, when there is one), the longest match decides
// between a literal and a pair, and the tokens are gathered into groups of a flag byte and
// up to eight items that go to the sink in blocks.
//
// The trees (lzss_trees.h) keep the classic layout and tie-breaks, so the stream is byte
// for byte that of a plain implementation, with any number of helper threads
// (lzss_readahead.h).
#include <algorithm>
#include <memory>
#include <vector>

#include "compress/lzss_core.h"
#include "compress/lzss_readahead.h"
#include "compress/lzss_trees.h"

namespace lzss {
namespace {

using detail::kUnknownPlace;
using detail::MatchTrees;
using detail::ReadAhead;

constexpr uint32_t kOutBlock = 4096;
constexpr int kMaxGroup = 17;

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
  // The bytes written out so far, but for the group being built.
  int64_t Written() const { return total_; }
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

// The trees of the last packing on this thread, kept for the next one: a small file then
// clears only what the one before it used (MatchTrees::Reset).
thread_local std::unique_ptr<MatchTrees> kept_trees;

std::unique_ptr<MatchTrees> FreshTrees() {
  if (kept_trees == nullptr) return std::make_unique<MatchTrees>();
  std::unique_ptr<MatchTrees> trees = std::move(kept_trees);
  trees->Reset();
  return trees;
}

struct Work {
  std::unique_ptr<MatchTrees> own_trees;
  MatchTrees& trees;
  ReadAhead input;
  Output output;
  Work(Source in, Sink out, int helpers)
      : own_trees(FreshTrees()), trees(*own_trees), input(in, helpers), output(out) {}
  // The stream has ended after `positions` input positions: the trees go to the next packing.
  // A packing that ends otherwise (by an exception) leaves nothing behind.
  void KeepTrees(int64_t positions) {
    trees.Ended(positions);
    kept_trees = std::move(own_trees);
  }
};

// Where the token loop is: the string at r, the oldest at s, len bytes of look-ahead,
// position t of the input at r (a helper may have found where its string goes).
struct Cursor {
  int r;
  int s = 0;
  int len;
  int64_t t = 0;
  int64_t next_progress = 0;
  int64_t input_count;
  int64_t next_review = detail::kReviewPeriod;
  int64_t written_at_review = 0;
  // With places: whether the trees take the steps without links (MatchTrees::SlideLoose),
  // and otherwise the position from which on a token start looks whether they can again.
  bool loose = false;
  int64_t recheck = 0;
  // Without places, with the index kept: the position from which the search takes the loose
  // steps.
  int64_t search_loose_from = 0;
};

// Without places the loose steps pay only where the links are seldom rebuilt: a rebuild is a
// pass over the window, about what the loose steps save over a review period. So after one
// the search takes the linked steps for this many review periods.
constexpr int64_t kLinkedReviews = 64;

// Whether the trees should keep their index of pairs from now on (MatchTrees::Review), from
// how well the input has packed since the last review: where the stream is nearly as long as
// the input, nearly every string has a pair that its tree does not hold, which the index
// places without a search; where the input packs, the index would cost more than it saves.
bool WantIndex(bool indexed, int64_t input, int64_t written) {
  return indexed ? written * 4 >= input * 3 : written * 8 >= input * 7;
}

// Reviews the trees' index at input_count positions; true when its state has changed.
template <bool indexed>
__attribute__((noinline)) bool Reviewed(MatchTrees& trees, const Output& output, Cursor& at,
                                        int64_t input_count) {
  const int64_t written = output.Written();
  const bool want = WantIndex(indexed, input_count - at.next_review + detail::kReviewPeriod,
                              written - at.written_at_review);
  at.written_at_review = written;
  at.next_review = input_count + detail::kReviewPeriod;
  return trees.Review(want) != indexed;
}

// The tokens from the string at r on, its key loaded and inserted (first: not yet);
// with_places when helpers may have found where strings go, which without them the loop does
// not even ask. The trees' steps are those of their index's state (indexed): when a review
// changes it, the loop returns true to go on in the other state.
//
// With places, loose takes the steps without links: in a chunk a helper has done every string
// has its place, and the links would serve no search. The first string without a place (past
// the chunks a helper did, or one InsertAt refuses) has the links rebuilt, and the rest of
// its token takes the linked steps; the loop then returns true at the next token start, to go
// on linked. The linked loop returns true at the first token start from at.recheck on, the
// first position of the next chunk, to see whether the loose steps can take over again.
//
// Without places, loose (only with the index kept) has the search take the steps without
// links too (MatchTrees::InsertLooseApart). An insertion that walks from the root has the
// links rebuilt for it: the rest of its token takes the linked steps, and the loop returns
// true at the next token start, to go on linked for kLinkedReviews review periods. A review
// that lets the index go returns too, and the linked loop after it has the links rebuilt
// first.
template <bool with_places, bool indexed, bool loose = false>
__attribute__((noinline)) bool TokenLoop(Work* work, ProgressFn progress, void* progress_context,
                                         Cursor& at, bool first) {
  MatchTrees& trees = work->trees;
  ReadAhead& input = work->input;
  Output& output = work->output;
  uint8_t* window = trees.window();
  int r = at.r;
  int s = at.s;
  int len = at.len;
  int64_t t = at.t;
  int64_t next_progress = at.next_progress;
  int64_t input_count = at.input_count;
  uint8_t c;
  static_assert(with_places || !loose || indexed);
  bool linked = !loose;  // the steps are the linked ones from here on
  const auto insert = [&]() __attribute__((always_inline)) {
    if constexpr (with_places) {
      const uint32_t place = input.PlaceOf(t);
      if (loose && !linked) {
        if (place != kUnknownPlace && trees.InsertAt<indexed, true>(r, place)) return;
        trees.Relink();
        linked = true;
        trees.LoadKey(r);
        trees.InsertApart<indexed>(r);
        return;
      }
      if (place == kUnknownPlace || !trees.InsertAt<indexed>(r, place))
        trees.InsertApart<indexed>(r);
    } else {
      if constexpr (loose) {
        if (!linked) {
          trees.InsertLooseApart(r);
          linked = !trees.links_stale();  // it walked
        } else {
          trees.InsertApart<indexed>(r);  // the rest of a token, once
        }
      } else {
        trees.Insert<indexed>(r);
      }
    }
  };
  const auto slide = [&](uint8_t byte) __attribute__((always_inline)) {
    if (loose && !linked)
      trees.SlideLoose<indexed>(s, r, byte);
    else
      trees.Slide<indexed>(s, r, byte);
  };
  const auto slide_past_end = [&]() __attribute__((always_inline)) {
    if (loose && !linked)
      trees.SlidePastEndLoose<indexed>(s, r);
    else
      trees.SlidePastEnd<indexed>(s, r);
  };
  const auto take_run = [&](int from, int to) __attribute__((always_inline)) {
    if (loose && !linked)
      trees.TakeRun<indexed, true>(from, to);
    else
      trees.TakeRun<indexed>(from, to);
  };
  const auto save = [&]() {
    at.r = r;
    at.s = s;
    at.len = len;
    if constexpr (with_places) at.t = t;  // only the places need it
    at.next_progress = next_progress;
    at.input_count = input_count;
    if (loose && linked) {
      if constexpr (with_places) {
        at.loose = false;
        at.recheck = 0;
      } else {
        at.search_loose_from = input_count + kLinkedReviews * detail::kReviewPeriod;
      }
    }
  };
  if constexpr (loose) {
    trees.Loosen();
    trees.LoadKey(r);
  }
  if (first) insert();
  while (len > 0) {
    if constexpr (loose) {
      if (linked) {
        save();
        return true;
      }
    } else if constexpr (with_places) {
      if (t >= at.recheck) {
        save();
        return true;
      }
    }
    int length = static_cast<int>(std::min<uint32_t>(trees.length(), static_cast<uint32_t>(len)));
    bool run = false;
    if (length <= kThreshold) {
      length = 1;
      output.Literal(window[r]);
    } else {
      if (loose && !indexed && !linked) trees.LoadKey(r);
      const uint32_t position = trees.position();
      output.Pair(position, static_cast<uint32_t>(length));
      run = length == kMaxMatch && position == static_cast<uint32_t>((r - 1) & (kWindowSize - 1));
    }
    int i = 0;
    // In a run of one byte (the string at r the same as the one before it, so 18 times the
    // byte), each further byte of the run gives a string the same as the one before, whose
    // insertion only moves the run's node on (MatchTrees::TakeRun). Those insertions wait
    // until the run ends or the token does, and are then done as one. Apart from the plain
    // steps below, so that a token of no run pays nothing for it.
    if (run) {
      const int start = r;
      const uint8_t run_byte = window[r];
      for (;;) {
        if (i == length) {
          take_run(start, r);
          break;
        }
        ++i;
        ++t;
        if (!input.Next(c)) {
          take_run(start, r);
          slide_past_end();
          if (--len > 0) insert();
          break;
        }
        slide(c);
        ++input_count;
        if (c != run_byte) {
          take_run(start, (r - 1) & (kWindowSize - 1));
          insert();
          break;
        }
        if constexpr (with_places) input.PlaceOf(t);
      }
    }
    // The window moves on by the token. Once the input has ended, each step shortens the
    // look-ahead instead of filling it, and the last step has no string to insert.
    if (len > 0) {
      for (; i < length; ++i) {
        ++t;
        if (input.Next(c)) {
          slide(c);
          ++input_count;
        } else {
          slide_past_end();
          if (--len == 0) break;
        }
        insert();
      }
    }
    if (input_count > next_progress) {
      if (progress != nullptr) progress(progress_context);
      next_progress += 1024;
      // Reviewed where the progress is told, so that the tokens pay nothing for it.
      if (input_count >= at.next_review) {
        bool leave = Reviewed<indexed>(trees, output, at, input_count);
        if constexpr (!with_places && indexed && !loose) {
          leave = leave || input_count >= at.search_loose_from;
        }
        if (leave) {
          save();
          return true;
        }
      }
    }
  }
  at.input_count = input_count;
  return false;
}

template <bool with_places>
int64_t TokenLoops(Work* work, ProgressFn progress, void* progress_context, int r, int len,
                   int64_t input_count) {
  Cursor at{.r = r, .len = len, .input_count = input_count};
  bool first = true;
  for (;;) {
    bool more;
    if (with_places && at.loose)
      more = work->trees.indexed() ? TokenLoop<with_places, true, with_places>(
                                         work, progress, progress_context, at, first)
                                   : TokenLoop<with_places, false, with_places>(
                                         work, progress, progress_context, at, first);
    else if (!with_places && work->trees.indexed() && at.input_count >= at.search_loose_from)
      more =
          TokenLoop<with_places, true, !with_places>(work, progress, progress_context, at, first);
    else {
      // After the loose steps of the search the linked ones need the links back.
      if (!with_places) work->trees.Relink();
      more = work->trees.indexed()
                 ? TokenLoop<with_places, true>(work, progress, progress_context, at, first)
                 : TokenLoop<with_places, false>(work, progress, progress_context, at, first);
    }
    if (!more) return at.input_count;
    first = false;
    if (with_places && !at.loose && at.t >= at.recheck) {
      // The token starts at position at.t, whose string is in the trees: the loose steps take
      // over when the next one has its place, else the next chunk is looked at.
      if (work->input.HasPlace(at.t + 1)) {
        at.loose = true;
      } else {
        at.recheck = work->input.NextChunk();
      }
    }
  }
}

}  // namespace

PackCounts Pack(Source in, Sink out, ProgressFn progress, void* progress_context, int helpers) {
  auto holder = std::make_unique<Work>(in, out, HelperThreads(helpers));
  MatchTrees& trees = holder->trees;
  ReadAhead& input = holder->input;
  Output& output = holder->output;
  uint8_t* window = trees.window();
  PackCounts counts;

  int r = kWindowStart;
  int len = 0;
  uint8_t c;
  while (len < kMaxMatch && input.Next(c)) window[r + len++] = c;
  if (len == 0) {
    holder->KeepTrees(0);
    return counts;
  }
  int64_t input_count = len;
  for (int i = 1; i <= kMaxMatch; ++i) {
    trees.LoadKey(r - i);
    trees.Insert<false>(r - i);
  }
  trees.LoadKey(r);
  if (input.MayHavePlaces())
    input_count = TokenLoops<true>(holder.get(), progress, progress_context, r, len, input_count);
  else
    input_count = TokenLoops<false>(holder.get(), progress, progress_context, r, len, input_count);
  counts.input_bytes = input_count;
  counts.output_bytes = output.Finish();
  holder->KeepTrees(input_count);
  return counts;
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
