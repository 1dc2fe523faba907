// The plain directory search: each call opens the host directory, picks the candidates after
// the record's name and stats them in order. It uses the layer's helpers for resolving paths,
// for the names of entries, attributes and time stamps, so that only the search itself
// differs; how a mask splits into the directory searched and its 11-byte pattern, and what a
// first call answers, it works out on its own from the DOS rules, so that a slip in the
// layer's start of a search shows too.
#include "tests/platform/dos_search_reference.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dos_internal.h"

namespace reference {
namespace {

using namespace dos::internal;

// A searched directory: drive and host names below the root. The record's slot number points
// here; slots are handed out in the order directories are first searched.
struct SearchDir {
  int drive;
  std::vector<std::string> components;
};
std::vector<SearchDir> g_search_dirs;
constexpr size_t kMaxSearchDirs = 1024;

uint16_t SlotFor(int drive, const std::vector<std::string>& components) {
  for (size_t i = 0; i < g_search_dirs.size(); ++i)
    if (g_search_dirs[i].drive == drive && g_search_dirs[i].components == components)
      return static_cast<uint16_t>(i + 1);
  if (g_search_dirs.size() >= kMaxSearchDirs) g_search_dirs.clear();
  g_search_dirs.push_back({drive, components});
  return static_cast<uint16_t>(g_search_dirs.size());
}

// Order of entries: "." and ".." first, then DOS names in byte order.
std::pair<int, std::string> Key(const std::string& dos_name) {
  if (dos_name == ".") return {0, ""};
  if (dos_name == "..") return {1, ""};
  return {2, dos_name};
}

void FcbOfEntry(const std::string& dos_name, char out[11]) {
  std::memset(out, ' ', 11);
  if (dos_name == "." || dos_name == "..") {
    std::memcpy(out, dos_name.data(), dos_name.size());
    return;
  }
  ToFcb(dos_name, out, false);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// True when the host entry can stand for a DOS name: it exists (a link is followed) and a link
// stays inside the drive.
bool Shown(int drive, const std::string& path, unsigned char type, struct stat& st) {
  if (stat(path.c_str(), &st) != 0) return false;
  if (type == DT_LNK) return InsideDrive(drive, path);
  if (type == DT_UNKNOWN) {
    struct stat l;
    if (lstat(path.c_str(), &l) == 0 && S_ISLNK(l.st_mode)) return InsideDrive(drive, path);
  }
  return true;
}

struct Entry {
  std::string dos;
  std::string host;
};

// The entries a search can show, one per DOS name, in search order; `hidden` collects every
// host name left out.
std::vector<Entry> Listing(int drive, const std::string& dir, std::vector<std::string>* hidden) {
  std::vector<Entry> all;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return all;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string p = dir + (dir.back() == '/' ? "" : "/") + n;
    struct stat st;
    bool shown = Is83(n) && Shown(drive, p, e->d_type, st);
    if (shown) {
      all.push_back({UpperAscii(n), n});
    } else if (hidden && !IsTemporaryName(n)) {
      hidden->push_back(n);
    }
  }
  closedir(d);
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
    return a.dos != b.dos ? a.dos < b.dos : a.host < b.host;
  });
  std::vector<Entry> out;
  for (Entry& e : all) {
    if (!out.empty() && out.back().dos == e.dos) {
      if (hidden) hidden->push_back(e.host);
      continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

void Fill(dos::SearchRec& rec, const std::string& dos_name, uint8_t a, const struct stat& st) {
  rec.bytes[21] = a;
  Put32(rec.bytes + 22, PackTime(st.st_mtime));
  int64_t size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  Put32(rec.bytes + 26, static_cast<uint32_t>(std::min<int64_t>(size, 2147483647)));
  std::memset(rec.bytes + 30, 0, 13);
  rec.bytes[30] = static_cast<uint8_t>(dos_name.size());
  std::memcpy(rec.bytes + 31, dos_name.data(), dos_name.size());
}

// The first entry after `after` (empty: from the start) that matches fills the record: one
// pass over the directory picks the candidates, which are then taken in order until one
// passes.
uint16_t Continue(dos::SearchRec& rec, const std::string& after) {
  uint16_t slot = static_cast<uint16_t>(rec.bytes[13] | rec.bytes[14] << 8);
  if (slot == 0 || slot > g_search_dirs.size()) return dos::kNoMoreFiles;
  const SearchDir& sd = g_search_dirs[slot - 1];
  if (!Ready(sd.drive)) return dos::kNoMoreFiles;
  char mask[11];
  std::memcpy(mask, rec.bytes + 1, 11);
  uint8_t attr_mask = rec.bytes[12];
  const uint8_t refused =
      (dos::kHidden | dos::kSystem | dos::kDirectory | dos::kVolumeLabel) & ~attr_mask;
  std::string dir = HostPath(sd.drive, sd.components);
  std::string slash = dir.back() == '/' ? "" : "/";
  bool started = after.empty();
  auto after_key = Key(after);
  char fcb[11];
  if (!sd.components.empty() && (attr_mask & dos::kDirectory)) {
    for (const char* dots : {".", ".."}) {
      if (!started && Key(dots) <= after_key) continue;
      started = true;
      FcbOfEntry(dots, fcb);
      if (!FcbMatch(mask, fcb)) continue;
      std::vector<std::string> up = sd.components;
      if (dots[1] == '.') up.pop_back();
      std::string p = HostPath(sd.drive, up);
      struct stat st;
      if (stat(p.c_str(), &st) != 0) continue;
      Fill(rec, dots, AttributesOf(p, st), st);
      return dos::kOk;
    }
  }
  struct Candidate {
    std::string dos, host;
    unsigned char type;
  };
  std::vector<Candidate> found;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return dos::kNoMoreFiles;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == ".." || !Is83(n)) continue;
    std::string u = UpperAscii(n);
    if (!after.empty() && Key(u) <= after_key) continue;
    FcbOfEntry(u, fcb);
    if (!FcbMatch(mask, fcb)) continue;
    found.push_back({std::move(u), std::string(n), e->d_type});
  }
  closedir(d);
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return a.dos != b.dos ? a.dos < b.dos : a.host < b.host;
  });
  std::string refused_name;  // a DOS name whose winning host entry the mask refused
  for (const Candidate& c : found) {
    if (c.dos == refused_name) continue;  // the losing twin of a refused entry
    std::string p = dir + slash + c.host;
    struct stat st;
    if (!Shown(sd.drive, p, c.type, st)) continue;
    uint8_t a = AttributesOf(p, st);
    if (a & refused) {
      refused_name = c.dos;
      continue;
    }
    Fill(rec, c.dos, a, st);
    return dos::kOk;
  }
  return dos::kNoMoreFiles;
}

// The characters a DOS name is made of, after upper-casing: ASCII letters and digits and
// these.
bool NameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// One field of a search mask, blank-padded to `width`: "*" turns the rest of the field into
// "?" (what follows it in the field counts for nothing), "?" stands for itself, a field
// longer than its width is cut. False for a character no name can hold.
bool MaskField(std::string_view text, char* field, size_t width) {
  std::memset(field, ' ', width);
  size_t filled = 0;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '*') {
      std::memset(field + filled, '?', width - filled);
      return true;
    }
    if (c != '?' && !NameCharacter(c)) return false;
    if (filled < width) field[filled++] = c;
  }
  return true;
}

// A search mask's file part in its 11-byte form: the name field and, after the first dot,
// the extension field. Nothing, no name before the dot or a second dot is no mask.
bool MaskFields(std::string_view file_part, char out[11]) {
  const size_t dot = file_part.find('.');
  const std::string_view name = file_part.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : file_part.substr(dot + 1);
  if (name.empty() || extension.find('.') != std::string_view::npos) return false;
  return MaskField(name, out, 8) && MaskField(extension, out + 8, 3);
}

}  // namespace

void ResetSearches() {
  g_search_dirs.clear();
}

uint16_t FindFirst(std::string_view mask, uint8_t attribute_mask, dos::SearchRec& rec) {
  std::memset(rec.bytes, 0, sizeof rec.bytes);
  // The file part is what follows the last separator or drive colon; the rest names the
  // directory searched. That directory followed by "." is the directory itself, whatever
  // the rest is: "" the current directory, "A:" drive A's current one, "\" the root, "X\"
  // the directory X.
  const size_t cut = mask.find_last_of("\\/:");
  const size_t file_at = cut == std::string_view::npos ? 0 : cut + 1;
  const std::string directory = std::string(mask.substr(0, file_at)) + ".";
  Resolved r;
  const uint16_t rc = Resolve(directory, Need::kExisting, r);
  switch (rc) {
    case dos::kOk:
      break;
    case dos::kDriveNotReady:  // a drive without its medium finds nothing
      return dos::kNoMoreFiles;
    case dos::kFileNotFound:  // a missing directory, as any on the way
    case dos::kPathNotFound:
      return dos::kPathNotFound;
    default:  // a letter that is no drive, and the like
      return rc;
  }
  if (!S_ISDIR(r.st.st_mode)) return dos::kPathNotFound;
  char pattern[11];
  if (!MaskFields(mask.substr(file_at), pattern)) return dos::kNoMoreFiles;
  std::vector<std::string> searched = r.parent;
  if (!r.name.empty()) searched.push_back(r.name);
  const uint16_t slot = SlotFor(r.drive, searched);
  rec.bytes[0] = static_cast<uint8_t>(1 + r.drive);  // 1 is drive A
  std::memcpy(rec.bytes + 1, pattern, sizeof pattern);
  rec.bytes[12] = attribute_mask;
  rec.bytes[13] = static_cast<uint8_t>(slot & 0xFF);
  rec.bytes[14] = static_cast<uint8_t>(slot >> 8);
  return Continue(rec, "");
}

uint16_t FindNext(dos::SearchRec& rec) {
  std::string last = rec.name();
  if (last.empty()) return dos::kNoMoreFiles;
  return Continue(rec, last);
}

std::vector<std::string> HiddenHostNames(std::string_view directory) {
  std::vector<std::string> hidden;
  Resolved r;
  if (Resolve(directory, Need::kExisting, r) != dos::kOk || !S_ISDIR(r.st.st_mode)) return hidden;
  Listing(r.drive, r.host, &hidden);
  std::sort(hidden.begin(), hidden.end());
  return hidden;
}

}  // namespace reference
