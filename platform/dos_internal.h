// Shared state and helpers of the DOS services (dos_*.cpp): the drive table, DOS name rules,
// path resolution onto host paths, and the errno mapping. Not for use outside platform/.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dos::internal {

struct Drive {
  bool exists = false;
  bool removable = false;
  std::vector<std::string> media;  // absolute host directories; a fixed drive has one
  int medium = 0;                  // index into media; -1 = empty (ejected)
  int last_medium = 0;             // the medium a swap moves on from
  int64_t size = 0;                // size= (0: the host file system's figures)
  int64_t cluster = 512;           // cluster= (only used with size=)
  std::vector<std::string> cwd;    // current directory: host names below the root
  bool used = false;               // some path resolved onto it (FlushBuffers)
};

extern Drive g_drives[26];
extern int g_current_drive;   // 0 = A
extern int g_last_removable;  // the removable drive last used, -1 before any

// Notes that the program reaches for a drive (ready or not), for the medium keys.
void NoteUse(int drive);

// Sets up the drive table from the DOS_DRIVES setting in force (settings::Current()), with
// the current drive and directory taken from the working directory; open files and searches
// are dropped. platform::Start calls it; dos::InitDrives after reading the setting again.
// When no drive holds the working directory, drive C (or the first drive) is current at its
// root, and the working directory is returned (empty when it cannot be named): the start
// refuses such a run, while a harness that sets drives up anew in-process goes on.
std::optional<std::string> SetUpDrives();

// Absolute, and without links where the directory exists, so that "inside the drive" checks
// and the start-up directory compare like with like.
std::string CanonicalDir(const std::string& dir);

// Host root directory of the drive's medium, or "" when the drive holds none.
std::string RootOf(int drive);
// True when the drive exists and its medium's host directory is a directory.
bool Ready(int drive);

// DOS names.
char Upper(char c);
std::string UpperAscii(std::string_view s);
// True when `name` (host name, any case) is a valid 8.3 DOS name after upper-casing.
bool Is83(std::string_view name);
// 11-byte blank-padded form of a name or mask: "*" fills the rest of its field with '?'.
// Returns false when the text cannot be such a name (two dots, empty name, bad character).
bool ToFcb(std::string_view name, char out[11], bool allow_wildcards);
bool FcbMatch(const char mask[11], const char name[11]);

// A resolved DOS path.
struct Resolved {
  int drive = 0;
  std::vector<std::string> parent;  // host names of the parent directory below the root
  std::string name;                 // host name of the last component ("" = the root)
  bool exists = false;              // the last component exists (lstat'able, inside drive)
  bool unconfirmed = false;         // missing by the listing alone (Need::kNewName)
  // The last component is a symbolic link inside the drive: the programs see what it points
  // to (`st` tells of that), but nothing of it is ever changed through the link.
  bool link = false;
  struct stat st {};  // of the last component when it exists
  // Missing, and no entry at all of that host name in the kept directory the parent is (asked
  // relative to it a moment ago): not even one the programs cannot see.
  bool absent = false;
  // What a stat of the parent directory said on the way (not for one of the drive's root):
  // the directory the path leads to, found a moment ago by a path checked inside the drive.
  bool parent_known = false;
  struct stat parent_st {};
  std::string host_parent;  // host path of the parent directory
  std::string host;         // host path of the last component
};

// How much of the path must exist. kNewName is kParent for a name that is most likely new (a
// file about to be created): a name that the parent directory's listing, in step with the
// directory, does not hold at all is taken as missing without asking the host
// (`unconfirmed`), and the caller confirms it by creating the file exclusively.
enum class Need { kParent, kExisting, kNewName };

// Resolves a DOS path. kParent: the parent directory must exist (2 or 3 otherwise are left to
// the caller through `exists`); the last component gets the host name of an existing
// case-insensitive match, or its upper-case 8.3 form. Errors: 15 (no such drive), 152 (drive
// not ready), 3 (a directory on the way is missing), 2 (kExisting and the last is missing).
uint16_t Resolve(std::string_view path, Need need, Resolved& out);

// Host path of a drive directory given by host names below the root.
std::string HostPath(int drive, const std::vector<std::string>& components);

// True when host path `p` (which exists) stays inside the drive's root after following links.
bool InsideDrive(int drive, const std::string& p);
// The same for a path that has no links in it (as the kernel names an open directory): most
// often a comparison of texts.
bool InsideDriveCanonical(int drive, std::string_view canonical);

// errno of a failed host call to a DOS code; `fallback` for anything unlisted.
uint16_t FromErrno(int err, uint16_t fallback);

// Free bytes as a medium with size= counts them (whole clusters), or -1 when not ready.
int64_t MediumFree(int drive);

// Attribute byte of an existing host entry (file or directory).
uint8_t AttributesOf(const std::string& host, const struct stat& st);
// True when an existing host entry is read-only to DOS: its owner may not write it.
inline bool ReadOnlyFile(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}
// True when a resolved existing name is a read-only file that a create, a replacement or a
// delete of the name must leave alone. A link is never that: it has no attributes of its own,
// and these replace or remove the link itself, never what it points to, however read-only
// that is.
inline bool ReadOnlyLeft(const Resolved& r) {
  return !r.link && ReadOnlyFile(r.st);
}
// Gives the file `host` (not a directory) the permission bits `mode`, without following a
// link: one swapped in since the name was looked up is refused (5). A DOS code.
uint16_t SetFileMode(const std::string& host, mode_t mode);
// DOS packed stamp (time low, date high) of a modification time.
uint32_t PackTime(time_t t);
// The modification time a DOS packed stamp stands for, in local time; -1 when it stands for
// none the host can give.
time_t UnpackTime(uint32_t stamp);
// Gives the open regular file `fd` the DOS attributes R, H, S and A of `attributes` as the
// file services keep them (read-only as the owner write bit, the others in the extended
// attribute); false with errno set when the host refuses.
bool StoreFileAttributes(int fd, uint8_t attributes);

// Host descriptor of an open handle, or -1.
int FdOf(int handle);
// Tells the handle's entry what a stat of its descriptor has just said (which file it is).
void NoteFileStat(int handle, const struct stat& st);
// The directory the file services keep open (dos_handles.cpp) when it is the one `dir` (what a
// stat of a directory has just said) describes, or -1: names in it may be looked at relative
// to it.
int KeptDirOf(const struct stat& dir);

// Closes every handle and forgets what the file services (dos_files.cpp) and the searches
// (dos_search.cpp) keep between calls: the drives are set up anew.
void ResetHandles();
void ResetSearches();

// ---- Listings (dos_listing.cpp)
//
// What the searches and the case-insensitive lookups know of a host directory: its 8.3 host
// names, read once and then kept in step with the changes this layer makes there. A change
// made by anyone else shows in the directory's stamp (modification and change times, size,
// inode), which is compared at every use; see docs/dos-files.md, "Directory search".

// One 8.3 host name and the DOS name it stands for (the same length, upper case).
struct ListedName {
  char dos[12];
  char host[12];
  uint8_t size;
  unsigned char type;  // the entry's type as readdir gives it (DT_UNKNOWN: not known)

  std::string_view Dos() const { return {dos, size}; }
  std::string_view Host() const { return {host, size}; }
};

// DOS name first, then host name, byte by byte: the search order, case twins next to each
// other with the byte-wise smallest host name first. A bare text compares with DOS names.
struct ListedOrder {
  using is_transparent = void;
  bool operator()(const ListedName& a, const ListedName& b) const {
    const int c = a.Dos().compare(b.Dos());
    return c != 0 ? c < 0 : a.Host() < b.Host();
  }
  bool operator()(const ListedName& a, std::string_view dos) const { return a.Dos() < dos; }
  bool operator()(std::string_view dos, const ListedName& b) const { return dos < b.Dos(); }
};

// Memory for the nodes of the listings, kept apart from the heap. A change adds its name's
// node between the larger blocks each file operation takes and gives back (the expander's
// and the packer's buffers); on the heap, every such node would hold the space after it and
// the heap would grow with each file. Blocks of one size are carved from large mappings of
// their own and reused once given back; the mappings go when no block is in use.
void* TakeListedBlock(size_t size);
void GiveListedBlock(void* block, size_t size);

template <class T>
struct ListedAllocator {
  using value_type = T;
  ListedAllocator() = default;
  template <class U>
  ListedAllocator(const ListedAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n != 1) return std::allocator<T>().allocate(n);
    return static_cast<T*>(TakeListedBlock(sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    if (n != 1) return std::allocator<T>().deallocate(p, n);
    GiveListedBlock(p, sizeof(T));
  }
  template <class U>
  bool operator==(const ListedAllocator<U>&) const {
    return true;
  }
};

using Listing = std::set<ListedName, ListedOrder, ListedAllocator<ListedName>>;

// Why a listing is wanted. A new search takes a kept listing only when nothing can have
// changed unseen since it was read; a search that goes on, and a lookup, whenever the
// directory's stamp is the one it was read or last changed at.
enum class ListingUse { kGoOn, kNewSearch };

// The listing of the host directory `dir`: the kept one when it may be used, otherwise read
// now (and kept). nullptr when `dir` is no directory that can be read. `st`, when given, is
// what a stat of `dir` has just said; `seen`, when given, gets the stat the listing was
// checked with. Valid until the next call of this function.
const Listing* ListingOf(const std::string& dir, ListingUse use, const struct stat* st = nullptr,
                         struct stat* seen = nullptr);

// Keeps a kept listing in step with a change this layer makes to the entries of a host
// directory. Made just before the change: the listing is kept on only if it was in step
// with the directory then. After the change, Note tells what became of each name the change
// may have added, removed or replaced, and Done takes the directory's new stamp; a change of
// other names only (temporary files) just needs Done. Without Done the listing is read again
// at its next use. The directory is given by path, or by a descriptor open until Done; `st`,
// when given, is what a stat of it has just said (a resolution on the way to the change).
class DirChange {
 public:
  static constexpr int kLookAgain = -1;  // the name is looked at afresh
  static constexpr int kGone = -2;

  explicit DirChange(const std::string& dir, const struct stat* st = nullptr);
  explicit DirChange(int dir_fd, const struct stat* st = nullptr);
  DirChange(const DirChange&) = delete;
  DirChange& operator=(const DirChange&) = delete;
  ~DirChange();
  // `type` is the entry's type as readdir gives it (DT_REG, DT_DIR), or one of the above.
  void Note(std::string_view host_name, int type = kLookAgain);
  void Done();

 private:
  void Begin(int stat_result, const struct stat& st);

  int fd_ = -1;
  const std::string* path_ = nullptr;
  bool in_step_ = false;
  bool done_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Drops the listing of a directory that is gone (its inode may come back as another one).
void ForgetListing(const struct stat& dir);
// Drops every listing (InitDrives).
void ResetListings();
// How many listings are kept and how many names they hold together (tests).
struct KeptTotals {
  size_t listings = 0;
  size_t names = 0;
};
KeptTotals KeptListingTotals();

// Replacements (dos_create.cpp). Removes every uncommitted replacement (true when there was
// one); async-signal-safe
// (fatal signals and Halt use it).
bool DiscardReplacements();
// True for the host names of replacements being written (never shown, never reported).
bool IsTemporaryName(std::string_view host_name);

// Fault injection (dos_faults.cpp): each call counts one operation of its kind on a drive
// (0 = A) and tells whether this one is to fail; an open that fails gets the DOS code it
// returns (0: it does not fail).
uint16_t FaultOnOpen(int drive);
bool FaultOnRead(int drive);
enum class WriteFault { kNone, kShort, kCorrupt };
WriteFault FaultOnWrite(int drive);

}  // namespace dos::internal
