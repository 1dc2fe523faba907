// Listings of host directories kept between calls: read once (one pass and a sort), then kept
// in step with the creates, deletes and renames of this layer, and read again when the
// directory's stamp shows a change that came from elsewhere. At most a few are kept.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos_internal.h"

namespace dos::internal {
namespace {

// What shows that a directory's entries changed. Every create, delete and rename in it sets
// its modification and change times to the clock of the moment; the size and the inode catch
// what the times cannot (a directory put in another's place, a change within one tick on a
// file system that grows its directories by entries).
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
};

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Same(const Stamp& a, const Stamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && SameTime(a.mtime, b.mtime) &&
         SameTime(a.ctime, b.ctime);
}

Stamp StampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

int64_t Nanos(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Kept {
  Listing names;
  Stamp stamp;  // the directory's stamp when the listing was last known to be in step
  Stamp own;    // the stamp after this layer's last change of the directory
  bool changed_here = false;
  // Read so soon after a change from elsewhere that another change in the same tick would not
  // have moved the stamp: each use reads the directory again until a read is clear of it.
  bool unsure = false;
  // Read when the directory had been still for longer than its file system's time stamps can
  // tell apart, and changed by nobody since: every later change has moved the stamp on, so a
  // new search may take the listing as it stands.
  bool settled = false;
  uint64_t used = 0;
};

// The blocks of the listings' nodes: all of one size (a tree node of a listing), carved from
// mappings of 256 KiB, given back to a list of free blocks and taken from it first.
struct Blocks {
  static constexpr size_t kMapping = size_t{256} << 10;
  size_t size = 0;  // of a block; 0 until the first is taken
  std::vector<void*> mappings;
  void* free = nullptr;  // a list through the first bytes of each free block
  size_t left = 0;       // blocks not yet carved from the newest mapping
  char* next = nullptr;
  size_t in_use = 0;
};
// Before the listings, so that it outlives them at the end of the run.
Blocks g_blocks;

// A few directories are searched by turns (the data directory, ARCHIV, a target); more are
// read again when their turn comes.
constexpr size_t kMaxKept = 8;
// The names the listings other than the newest may hold together (64 bytes each).
constexpr size_t kMaxKeptNames = size_t{1} << 17;

std::vector<std::unique_ptr<Kept>> g_kept;
uint64_t g_uses = 0;

Kept* Find(dev_t dev, ino_t ino) {
  for (const auto& k : g_kept)
    if (k->stamp.dev == dev && k->stamp.ino == ino) return k.get();
  return nullptr;
}

void Drop(const Kept* kept) {
  for (auto it = g_kept.begin(); it != g_kept.end(); ++it)
    if (it->get() == kept) {
      g_kept.erase(it);
      return;
    }
}

// Drops the least used listing but `keep`; false when there is none.
bool DropOldest(const Kept* keep) {
  Kept* oldest = nullptr;
  for (const auto& k : g_kept)
    if (k.get() != keep && (oldest == nullptr || k->used < oldest->used)) oldest = k.get();
  if (oldest == nullptr) return false;
  Drop(oldest);
  return true;
}

void Trim(const Kept* keep) {
  for (;;) {
    size_t names = 0;
    for (const auto& k : g_kept)
      if (k.get() != keep) names += k->names.size();
    if ((g_kept.size() <= kMaxKept && names <= kMaxKeptNames) || !DropOldest(keep)) return;
  }
}

// How far apart two changes of a directory may be and still get the same stamp.
struct Granularity {
  int64_t nanos;
  // The stamps of the file system are this machine's: a new search may trust a settled
  // listing.
  bool local;
};

// Local file systems stamp with the kernel's coarse clock, in nanoseconds but moving on once
// a tick. Elsewhere (a network file system, whose server has its own clock and whose client
// keeps attributes for a while; FAT and its two seconds) a stamp proves less: three seconds,
// and each new search reads the directory.
Granularity GranularityOf(const std::string& dir) {
  constexpr Granularity kElsewhere = {3000000000, false};
  struct statfs fs;
  if (statfs(dir.c_str(), &fs) != 0) return kElsewhere;
  switch (static_cast<uint64_t>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlay (the stamps of its upper file system)
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
      break;
    default:
      return kElsewhere;
  }
  static const int64_t ticks = [] {
    timespec tick{};
    int64_t n = clock_getres(CLOCK_REALTIME_COARSE, &tick) == 0 ? Nanos(tick) : 0;
    return std::max<int64_t>(4 * n, 20000000);
  }();
  return {ticks, true};
}

ListedName Named(std::string_view host, unsigned char type) {
  ListedName n{};
  n.size = static_cast<uint8_t>(host.size());
  n.type = type;
  std::memcpy(n.host, host.data(), host.size());
  for (size_t i = 0; i < host.size(); ++i) n.dos[i] = Upper(host[i]);
  return n;
}

// The 8.3 host names of a directory, sorted. False when it cannot be read.
bool Read(const std::string& dir, Listing& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  std::vector<ListedName> names;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == ".." || !Is83(n)) continue;
    names.push_back(Named(n, e->d_type));
  }
  closedir(d);
  std::sort(names.begin(), names.end(), ListedOrder());
  out = Listing(names.begin(), names.end());
  return true;
}

}  // namespace

void* TakeListedBlock(size_t size) {
  Blocks& b = g_blocks;
  size = (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
         alignof(std::max_align_t);
  if (b.size != 0 && b.size != size) return ::operator new(size);  // no other size is asked for
  b.size = size;
  ++b.in_use;
  if (b.free != nullptr) {
    void* block = b.free;
    b.free = *static_cast<void**>(block);
    return block;
  }
  if (b.left == 0) {
    void* m =
        mmap(nullptr, Blocks::kMapping, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    b.mappings.push_back(m);
    b.next = static_cast<char*>(m);
    b.left = Blocks::kMapping / size;
  }
  void* block = b.next;
  b.next += size;
  --b.left;
  return block;
}

void GiveListedBlock(void* block, size_t size) {
  Blocks& b = g_blocks;
  size = (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
         alignof(std::max_align_t);
  if (size != b.size) return ::operator delete(block);
  *static_cast<void**>(block) = b.free;
  b.free = block;
  if (--b.in_use > 0) return;
  for (void* m : b.mappings) munmap(m, Blocks::kMapping);
  b.mappings.clear();
  b.free = nullptr;
  b.left = 0;
  b.next = nullptr;
}

const Listing* ListingOf(const std::string& dir, ListingUse use, const struct stat* known,
                         struct stat* seen) {
  struct stat st;
  if (known != nullptr)
    st = *known;
  else if (stat(dir.c_str(), &st) != 0)
    return nullptr;
  if (!S_ISDIR(st.st_mode)) return nullptr;
  if (seen != nullptr) *seen = st;
  // After the stat: a change after the read that follows comes later still.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const Stamp stamp = StampOf(st);
  Kept* kept = Find(st.st_dev, st.st_ino);
  if (kept != nullptr && Same(kept->stamp, stamp) &&
      (use == ListingUse::kNewSearch ? kept->settled : !kept->unsure)) {
    kept->used = ++g_uses;
    return &kept->names;
  }
  Listing names;
  if (!Read(dir, names)) {
    if (kept != nullptr) Drop(kept);
    return nullptr;
  }
  if (kept == nullptr) {
    g_kept.push_back(std::make_unique<Kept>());
    kept = g_kept.back().get();
  }
  kept->names = std::move(names);
  // The stamp from before the read: a change during it moves the directory past this one.
  kept->stamp = stamp;
  const Granularity granularity = GranularityOf(dir);
  const bool still =
      std::max(Nanos(st.st_mtim), Nanos(st.st_ctim)) + granularity.nanos <= Nanos(now);
  // A recent change that was this layer's own leaves only the moment of that change in doubt,
  // which the next new search settles.
  kept->unsure = !still && !(kept->changed_here && Same(stamp, kept->own));
  kept->settled = still && granularity.local;
  kept->used = ++g_uses;
  Trim(kept);
  return &kept->names;
}

DirChange::DirChange(const std::string& dir, const struct stat* known) : path_(&dir) {
  if (g_kept.empty()) return;  // nothing kept, nothing to keep in step
  if (known != nullptr) {
    Begin(0, *known);
    return;
  }
  struct stat st;
  Begin(stat(dir.c_str(), &st), st);
}

DirChange::DirChange(int dir_fd, const struct stat* known) : fd_(dir_fd) {
  if (g_kept.empty()) return;
  if (known != nullptr) {
    Begin(0, *known);
    return;
  }
  struct stat st;
  Begin(fstat(dir_fd, &st), st);
}

// A listing that is not in step now is left as it is: the change moves the stamp on again,
// and the next use reads the directory.
void DirChange::Begin(int stat_result, const struct stat& st) {
  if (stat_result != 0) return;
  const Kept* kept = Find(st.st_dev, st.st_ino);
  if (kept == nullptr || !Same(kept->stamp, StampOf(st))) return;
  in_step_ = true;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
}

// Without Done the change is left to the stamp: the listing is read again at its next use.
DirChange::~DirChange() = default;

void DirChange::Done() {
  if (done_ || !in_step_) return;
  done_ = true;
  Kept* kept = Find(dev_, ino_);
  if (kept == nullptr) return;
  struct stat st;
  const int r = fd_ >= 0 ? fstat(fd_, &st) : stat(path_->c_str(), &st);
  if (r != 0 || st.st_dev != dev_ || st.st_ino != ino_) {
    Drop(kept);
    return;
  }
  kept->stamp = kept->own = StampOf(st);
  kept->changed_here = true;
  // Another program's change in the same tick as this one would not move the stamp.
  kept->settled = false;
}

void DirChange::Note(std::string_view name, int type) {
  if (!in_step_ || done_ || name.empty() || !Is83(name)) return;
  Kept* kept = Find(dev_, ino_);
  if (kept == nullptr) return;
  ListedName n = Named(name, DT_UNKNOWN);
  kept->names.erase(n);
  if (type == kLookAgain) {
    const std::string host(name);
    struct stat st;
    int r;
    if (fd_ >= 0) {
      r = fstatat(fd_, host.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    } else {
      const std::string& dir = *path_;
      r = lstat((dir.empty() || dir.back() != '/' ? dir + "/" + host : dir + host).c_str(), &st);
    }
    type = r == 0 ? static_cast<int>(IFTODT(st.st_mode)) : kGone;
  }
  if (type == kGone) return;
  n.type = static_cast<unsigned char>(type);
  kept->names.insert(n);
}

void ForgetListing(const struct stat& dir) {
  if (const Kept* kept = Find(dir.st_dev, dir.st_ino)) Drop(kept);
}

KeptTotals KeptListingTotals() {
  KeptTotals totals;
  for (const auto& k : g_kept) {
    ++totals.listings;
    totals.names += k->names.size();
  }
  return totals;
}

void ResetListings() {
  g_kept.clear();
  g_uses = 0;
}

}  // namespace dos::internal
