// Directory search: DOS wildcards and attribute masks over the listing of the host directory
// (dos_listing.cpp), entries in a fixed order; the 21 bytes of search state in the record;
// the host names a search cannot show.
#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace dos::internal {

// A searched directory: drive and host names below the root. The record's slot number points
// here; slots are handed out in the order directories are first searched, so the same run
// of calls writes the same record bytes.
struct SearchDir {
  int drive;
  std::vector<std::string> components;
};
static std::vector<SearchDir> g_search_dirs;
constexpr size_t kMaxSearchDirs = 1024;

void ResetSearches() {
  g_search_dirs.clear();
  ResetListings();
}

static uint16_t SlotFor(int drive, const std::vector<std::string>& components) {
  for (size_t i = 0; i < g_search_dirs.size(); ++i)
    if (g_search_dirs[i].drive == drive && g_search_dirs[i].components == components)
      return static_cast<uint16_t>(i + 1);
  if (g_search_dirs.size() >= kMaxSearchDirs) g_search_dirs.clear();
  g_search_dirs.push_back({drive, components});
  return static_cast<uint16_t>(g_search_dirs.size());
}

// Order of entries: "." and ".." first, then DOS names in byte order.
static std::pair<int, std::string> Key(const std::string& dos_name) {
  if (dos_name == ".") return {0, ""};
  if (dos_name == "..") return {1, ""};
  return {2, dos_name};
}

static void FcbOfEntry(const std::string& dos_name, char out[11]) {
  std::memset(out, ' ', 11);
  if (dos_name == "." || dos_name == "..") {
    std::memcpy(out, dos_name.data(), dos_name.size());
    return;
  }
  ToFcb(dos_name, out, false);
}

static void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// True when the host entry can stand for a DOS name: it exists (a link is followed) and a link
// stays inside the drive. `at`, when not -1, is the directory kept open that `path` is in, and
// `name` the entry's name there.
static bool Shown(int drive, const std::string& path, unsigned char type, struct stat& st,
                  int at = -1, const char* name = nullptr) {
  if ((at >= 0 ? fstatat(at, name, &st, 0) : stat(path.c_str(), &st)) != 0) return false;
  if (type == DT_LNK) return InsideDrive(drive, path);
  if (type == DT_UNKNOWN) {
    struct stat l;
    if ((at >= 0 ? fstatat(at, name, &l, AT_SYMLINK_NOFOLLOW) : lstat(path.c_str(), &l)) == 0 &&
        S_ISLNK(l.st_mode))
      return InsideDrive(drive, path);
  }
  return true;
}

// The host names of a directory that a search cannot show: not 8.3, no entry a search shows
// (a link out of the drive or nowhere), or a case twin that loses to the byte-wise smallest
// shown host name of its DOS name. Temporary files of replacements are never reported.
static void CollectHidden(int drive, const std::string& dir, std::vector<std::string>& hidden) {
  struct Entry {
    std::string dos, host;
  };
  std::vector<Entry> shown;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string p = dir + (dir.back() == '/' ? "" : "/") + n;
    struct stat st;
    // An entry the directory read has just told to be no link exists: only a link (or an
    // entry of a type not told) can fail to stand for a name, so only such a one is looked
    // at. A file of many thousands in a data directory costs no stat here.
    const bool no_link = e->d_type != DT_LNK && e->d_type != DT_UNKNOWN;
    if (Is83(n) && (no_link || Shown(drive, p, e->d_type, st))) {
      shown.push_back({UpperAscii(n), n});
    } else if (!IsTemporaryName(n)) {
      hidden.push_back(n);
    }
  }
  closedir(d);
  std::sort(shown.begin(), shown.end(), [](const Entry& a, const Entry& b) {
    return a.dos != b.dos ? a.dos < b.dos : a.host < b.host;
  });
  for (size_t i = 1; i < shown.size(); ++i)
    if (shown[i].dos == shown[i - 1].dos) hidden.push_back(shown[i].host);
}

// Fills the record's found-entry fields.
static void Fill(SearchRec& rec, const std::string& dos_name, uint8_t a, const struct stat& st) {
  rec.bytes[21] = a;
  Put32(rec.bytes + 22, PackTime(st.st_mtime));
  int64_t size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  Put32(rec.bytes + 26, static_cast<uint32_t>(std::min<int64_t>(size, 2147483647)));
  std::memset(rec.bytes + 30, 0, 13);
  rec.bytes[30] = static_cast<uint8_t>(dos_name.size());
  std::memcpy(rec.bytes + 31, dos_name.data(), dos_name.size());
}

// The shortest text that every DOS name the 11-byte mask matches starts with: the fixed
// characters of the name field up to its first "?" or blank; when the name field is fixed to
// its end, the dot and the fixed characters of the extension field too.
static std::string MaskPrefix(const char mask[11]) {
  std::string prefix;
  int i = 0;
  while (i < 8 && mask[i] != '?' && mask[i] != ' ') prefix += mask[i++];
  // A blank in the name field ends the name there; a "?" may stand for more of it.
  if (i < 8 && mask[i] == '?') return prefix;
  if (mask[8] == '?' || mask[8] == ' ') return prefix;
  prefix += '.';
  for (int j = 8; j < 11 && mask[j] != '?' && mask[j] != ' '; ++j) prefix += mask[j];
  return prefix;
}

// Finds the first entry after `after` (empty: from the start) that matches, fills the record.
// The listing is sorted in search order, so the candidates are the names after `after` that
// start with the mask's fixed characters, taken in turn until one passes: each entry is
// looked at (a stat, its attributes) once per search, and a step costs a lookup in the
// listing, not a read of the directory.
static uint16_t Continue(SearchRec& rec, const std::string& after, ListingUse use,
                         const struct stat* dir_stat = nullptr) {
  uint16_t slot = static_cast<uint16_t>(rec.bytes[13] | rec.bytes[14] << 8);
  if (slot == 0 || slot > g_search_dirs.size()) return kNoMoreFiles;
  const SearchDir& sd = g_search_dirs[slot - 1];
  // A drive whose directory has gone finds nothing: no listing of a directory on it can be
  // had. The drive is asked only before "." or "..", whose stat may be the drive's directory.
  if (RootOf(sd.drive).empty()) return kNoMoreFiles;
  char mask[11];
  std::memcpy(mask, rec.bytes + 1, 11);
  uint8_t attr_mask = rec.bytes[12];
  const uint8_t refused = (kHidden | kSystem | kDirectory | kVolumeLabel) & ~attr_mask;
  std::string dir = HostPath(sd.drive, sd.components);
  std::string slash = dir.back() == '/' ? "" : "/";
  bool started = after.empty();
  auto after_key = Key(after);
  char fcb[11];
  // "." and ".." come first, outside the drive's root.
  if (!sd.components.empty() && (attr_mask & kDirectory)) {
    for (const char* dots : {".", ".."}) {
      if (!started && Key(dots) <= after_key) continue;
      started = true;
      FcbOfEntry(dots, fcb);
      if (!FcbMatch(mask, fcb)) continue;
      if (!Ready(sd.drive)) return kNoMoreFiles;
      std::vector<std::string> up = sd.components;
      if (dots[1] == '.') up.pop_back();
      std::string p = HostPath(sd.drive, up);
      struct stat st;
      if (stat(p.c_str(), &st) != 0) continue;
      Fill(rec, dots, AttributesOf(p, st), st);
      return kOk;
    }
  }
  struct stat seen;
  const Listing* listing = ListingOf(dir, use, dir_stat, &seen);
  if (listing == nullptr) return kNoMoreFiles;
  const int at = KeptDirOf(seen);
  const std::string prefix = MaskPrefix(mask);
  // Every name sorts after "." and "..".
  auto it = after.empty() || after_key.first < 2 || std::string_view(after) < prefix
                ? listing->lower_bound(std::string_view(prefix))
                : listing->upper_bound(std::string_view(after));
  std::string_view refused_name;  // a DOS name whose winning host entry the mask refused
  for (; it != listing->end() && it->Dos().starts_with(prefix); ++it) {
    const ListedName& c = *it;
    if (c.Dos() == refused_name) continue;  // the losing twin of a refused entry
    FcbOfEntry(std::string(c.Dos()), fcb);
    if (!FcbMatch(mask, fcb)) continue;
    const std::string host(c.Host());
    std::string p = dir + slash + host;
    struct stat st;
    if (!Shown(sd.drive, p, c.type, st, at, host.c_str())) continue;
    uint8_t a = AttributesOf(p, st);
    if (a & refused) {
      refused_name = c.Dos();
      continue;
    }
    Fill(rec, std::string(c.Dos()), a, st);
    return kOk;
  }
  return kNoMoreFiles;
}

}  // namespace dos::internal

namespace dos {

using namespace internal;

uint32_t SearchRec::time() const {
  return static_cast<uint32_t>(bytes[22]) | static_cast<uint32_t>(bytes[23]) << 8 |
         static_cast<uint32_t>(bytes[24]) << 16 | static_cast<uint32_t>(bytes[25]) << 24;
}

int32_t SearchRec::size() const {
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[26]) | static_cast<uint32_t>(bytes[27]) << 8 |
      static_cast<uint32_t>(bytes[28]) << 16 | static_cast<uint32_t>(bytes[29]) << 24);
}

std::string SearchRec::name() const {
  size_t n = std::min<size_t>(bytes[30], 12);
  return std::string(reinterpret_cast<const char*>(bytes + 31), n);
}

uint16_t FindFirst(std::string_view mask, uint8_t attribute_mask, SearchRec& rec) {
  std::memset(rec.bytes, 0, sizeof rec.bytes);
  std::string dir_part(DirectoryPart(mask));
  std::string_view file_part = mask.substr(dir_part.size());
  // "A:" alone names the drive's current directory; "X\" the directory X; "\" the root.
  if (dir_part.size() > 1 && (dir_part.back() == '\\' || dir_part.back() == '/') &&
      !(dir_part.size() == 3 && dir_part[1] == ':'))
    dir_part.pop_back();
  Resolved r;
  uint16_t rc = Resolve(dir_part, Need::kExisting, r);
  if (rc == kDriveNotReady) return kNoMoreFiles;
  if (rc == kFileNotFound) return kPathNotFound;
  if (rc != kOk) return rc;
  if (!S_ISDIR(r.st.st_mode)) return kPathNotFound;
  char fcb[11];
  if (file_part.empty() || !ToFcb(file_part, fcb, true)) return kNoMoreFiles;
  std::vector<std::string> components = r.parent;
  if (!r.name.empty()) components.push_back(r.name);
  rec.bytes[0] = static_cast<uint8_t>(r.drive + 1);
  std::memcpy(rec.bytes + 1, fcb, 11);
  rec.bytes[12] = attribute_mask;
  uint16_t slot = SlotFor(r.drive, components);
  rec.bytes[13] = static_cast<uint8_t>(slot);
  rec.bytes[14] = static_cast<uint8_t>(slot >> 8);
  // The directory was just looked at by the resolution.
  return Continue(rec, "", ListingUse::kNewSearch, &r.st);
}

uint16_t FindNext(SearchRec& rec) {
  std::string last = rec.name();
  if (last.empty()) return kNoMoreFiles;
  return Continue(rec, last, ListingUse::kGoOn);
}

std::vector<std::string> HiddenHostNames(std::string_view directory) {
  std::vector<std::string> hidden;
  Resolved r;
  if (Resolve(directory, Need::kExisting, r) != kOk || !S_ISDIR(r.st.st_mode)) return hidden;
  CollectHidden(r.drive, r.host, hidden);
  std::sort(hidden.begin(), hidden.end());
  return hidden;
}

}  // namespace dos
