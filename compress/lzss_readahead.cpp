// The read-ahead's chunk scheduling: reading chunks into the ring, handing them to the helper
// threads, taking back those no helper has begun, and the helpers' search itself. How a
// helper can find places without the packer's trees is told in lzss_readahead.h.
#include "compress/lzss_readahead.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "platform/runtime.h"
#include "platform/threads.h"

namespace lzss {
namespace detail {

ReadAhead::ReadAhead(Source source, int helpers)
    : source_(source), helpers_(helpers), in_(std::make_unique_for_overwrite<uint8_t[]>(kBytes)) {
  std::fill(std::begin(finished_), std::end(finished_), -1);
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// At the first position of chunk j: take its places, read on and hand out new chunks.
// A chunk no helper has begun yet the packer takes back and searches itself, so that
// however few the helpers, it never waits for work it could be doing.
void ReadAhead::Advance(int64_t j) {
  current_end_ = 0;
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
      current_end_ = current_start_ + count_[slot];
    }
  }
  // Chunk j - 1, whose bytes the next read overwrites, is done with: its own helper and
  // that of chunk j (which read its end) have finished, and the packer is past it.
  while (!end_ && read_ < (j + kSlots) * kChunk) ReadChunk();
  if (helpers_ > 0) Dispatch(j);
}

// Reads up to the end of the current chunk.
void ReadAhead::ReadChunk() {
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
void ReadAhead::Dispatch(int64_t j) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    packer_at_ = j;
  }
  int handed = 0;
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
    ++handed;
  }
  if (handed == 0) return;
  if (places_ == nullptr) {
    places_ = std::make_unique_for_overwrite<uint32_t[]>(kBytes);
    // Without a thread the chunks stay queued, and the packer takes them back one by one.
    // The helpers take no signal: the tools' handlers expect to run on their main thread.
    threads_.reserve(static_cast<std::size_t>(helpers_));
    try {
      for (int i = 0; i < helpers_; ++i)
        threads_.push_back(platform::StartThread([this, i] { Help(i); }));
    } catch (const std::system_error&) {
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    team_ = static_cast<int>(threads_.size());
  }
  // With one helper, one wake-up per chunk. With more, every waiting helper looks: a chunk
  // is for the helper whose stripe it is in (Choose).
  if (helpers_ == 1)
    work_.notify_one();
  else
    work_.notify_all();
}

// The chunk helper `self` should take next, or -1. With several helpers, each has stripes of
// kStripe chunks of its own, in turn, so that it goes on from where its trees are through a
// stripe and pays the warm-up over the window before a chunk once per stripe instead of for
// nearly every chunk; a chunk whose helper is late, the packer takes back as any other. In
// its chunks a helper takes the one after its last, unless the packer may be about to take
// it back while others are queued: the oldest queued for a helper alone, which is slower than
// the packer and soon has it catch up; one of the packer's next two chunks when the helpers
// share out the chunks, each in time with the packer. Otherwise the newest, the one the
// packer reaches last.
int64_t ReadAhead::Choose(int self, int64_t last) const {
  if (team_ == 0) return -1;  // not all started yet
  const int64_t mine = last + 1;
  int64_t newest = -1;
  bool next = false;
  for (const int64_t k : queue_) {
    if (team_ > 1 && (k / kStripe) % team_ != self) continue;
    if (k == mine)
      next = (team_ > 1 ? k > packer_at_ + 2 : k != queue_.front()) || queue_.size() == 1;
    newest = std::max(newest, k);
  }
  return next ? mine : newest;
}

void ReadAhead::Help(int self) {
  const auto trees = std::make_unique<MatchTrees>();
  int64_t last = -1;  // the chunk whose end the trees are at
  for (;;) {
    int64_t k;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      k = -1;
      work_.wait(lock, [&] { return stop_ || (k = Choose(self, last)) >= 0; });
      if (stop_) return;
      queue_.erase(std::find(queue_.begin(), queue_.end(), k));
    }
    const int slot = static_cast<int>(k % kSlots);
    FindPlaces(*trees, k * kChunk, count_[slot], places_.get() + slot * kChunk, k == last + 1);
    last = k;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      finished_[slot] = k;
    }
    done_.notify_all();
  }
}

// The places of positions start to start + count - 1, the way Pack inserts them.
void ReadAhead::FindPlaces(MatchTrees& trees, int64_t start, int64_t count, uint32_t* places,
                           bool go_on) const {
  // A local copy: the trees store a window byte for every byte taken, and the member would
  // be read again after each store.
  const uint8_t* const in = in_.get();
  int64_t first = start - 1;  // the position the trees are at
  if (!go_on) {
    trees.Reset();
    uint8_t* window = trees.window();
    first = start - kWarmUp;
    const int r = static_cast<int>((kWindowStart + first) & (kWindowSize - 1));
    for (int i = 0; i < kMaxMatch; ++i) {
      const int x = (r + i) & (kWindowSize - 1);
      window[x] = in[(first + i) & (kBytes - 1)];
      if (x < kMaxMatch - 1) window[x + kWindowSize] = window[x];
    }
    trees.LoadKey(r);
    trees.InsertAny(r);
  }
  // The trees are at position first: its string at r, the oldest one at s.
  int r = static_cast<int>((kWindowStart + first) & (kWindowSize - 1));
  int s = (r - kWindowStart) & (kWindowSize - 1);
  for (int64_t t = first + 1; t < start + count; ++t) {
    trees.SlideAny(s, r, in[(t + kMaxMatch - 1) & (kBytes - 1)]);
    trees.InsertAny(r);
    if (t >= start) places[t - start] = trees.Place();
  }
}

}  // namespace detail

int HelperThreads(int helpers) {
  if (helpers != kAutoHelpers) return std::max(helpers, 0);
  // One processor stays the packer's own: a helper more than there are processors slows it
  // down. More than three did not pay: the packer itself is then what limits the speed.
  // Found out once, not for every file packed.
  static const int automatic = std::clamp(platform::UsableProcessors() - 1, 0, 3);
  return automatic;
}

}  // namespace lzss
