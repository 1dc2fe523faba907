// The packer's input, read a chunk ahead at a time into a ring of chunks, and the helper
// threads that find where each string goes in the match trees while the packer is still
// chunks behind. Internal to compress/.
//
// A helper can do that without the packer's trees: the set of strings in the trees when the
// string at t is inserted depends only on the window (every position of the last 4078, but
// of those that hold the same 18 bytes only the newest), not on the order of earlier work.
// So a helper starts a chunk with empty trees 4079 positions before it, runs the same
// insertions and deletions over those, and from the chunk's first position on notes where
// each string went; a helper that has just done the chunk before goes on with its trees. Its trees
// have other shapes than the packer's, but the same strings in the same order, so the same
// neighbours and the same bytes in common with them. The packer then links each node at the
// place found and takes its longest match from there (MatchTrees::InsertAt); only where a token
// starts does it still look for the match position itself, which its own labels decide. Over
// such chunks it keeps no child and parent links at all (MatchTrees::SlideLoose), and rebuilds
// them at the first string a helper has not placed.
//
// Chunk k holds the bytes and the places of positions k * kHelperChunk onwards; the buffers
// hold kSlots chunks each, by position modulo their size. The packer does chunk 0 itself.
// Next and PlaceOf run for every byte and are defined here so that the token loop inlines
// them; the scheduling of chunks and the helpers' work are in lzss_readahead.cpp.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "compress/lzss_core.h"
#include "compress/lzss_trees.h"

namespace lzss::detail {

class ReadAhead {
 public:
  static constexpr int64_t kChunk = kHelperChunk;
  static constexpr int kSlots = 8;
  static constexpr int64_t kBytes = kChunk * kSlots;
  static constexpr int64_t kWarmUp = kWindowStart + 1;
  static constexpr int64_t kStripe = 4;  // chunks in turn for each helper, when there are several
  static_assert(kChunk >= kWarmUp + kMaxMatch && kSlots >= 3);

  // `helpers` is the number of helper threads to start, as HelperThreads gives it.
  ReadAhead(Source source, int helpers);
  ~ReadAhead();

  int helpers() const { return helpers_; }
  // Whether any position can get a place from a helper: not when the whole input has been
  // read within the packer's own first chunk.
  bool MayHavePlaces() const { return helpers_ > 0 && !(end_ && read_ <= kChunk); }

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
    return t < current_end_ ? current_[t - current_start_] : kUnknownPlace;
  }
  // Whether PlaceOf has a place for position t, in the chunk it was last asked about ...
  bool HasPlace(int64_t t) const { return t >= current_start_ && t < current_end_; }
  // ... and the first position of the chunk after it.
  int64_t NextChunk() const { return boundary_; }

 private:
  void Advance(int64_t j);
  void ReadChunk();
  void Dispatch(int64_t j);
  int64_t Choose(int self, int64_t last) const;
  void Help(int self);
  // The places of positions start to start + count - 1, from empty trees or (go_on) from
  // trees that have just found those up to start - 1.
  void FindPlaces(MatchTrees& trees, int64_t start, int64_t count, uint32_t* places,
                  bool go_on) const;

  Source source_;
  const int helpers_;
  std::unique_ptr<uint8_t[]> in_;
  std::unique_ptr<uint32_t[]> places_;
  int64_t read_ = 0;   // bytes read
  int64_t taken_ = 0;  // bytes given to the packer
  bool end_ = false;
  int64_t boundary_ = 0;  // the first position of the next chunk
  // The places of the current chunk, for positions current_start_ to current_end_ - 1; none
  // when the end is not beyond the start.
  const uint32_t* current_ = nullptr;
  int64_t current_start_ = 0;
  int64_t current_end_ = 0;
  int64_t dispatched_ = 1;      // the next chunk to hand out
  int64_t count_[kSlots] = {};  // places in the chunk each slot was handed out for
  // Shared with the helpers.
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<int64_t> queue_;
  int64_t finished_[kSlots];  // the chunk whose places each slot holds
  bool stop_ = false;
  int64_t packer_at_ = 0;  // the chunk the packer is on
  int team_ = 0;           // the helpers started, which share out the chunks by stripes
  std::vector<std::thread> threads_;
};

}  // namespace lzss::detail
