// DOS names and paths: 8.3 rules, wildcard matching, case-insensitive resolution of DOS paths
// onto host paths inside a drive, full-path expansion, making and removing directories.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace dos::internal {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

// True for a valid DOS file name character (after upper-casing); ASCII only.
static bool ValidNameChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

bool Is83(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base)
    if (!ValidNameChar(static_cast<unsigned char>(c))) return false;
  for (char c : ext)
    if (!ValidNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

// Fills one field of the 11-byte form; DOS cuts an over-long field to its width.
static bool FillField(std::string_view text, char* out, size_t width, bool wild) {
  std::memset(out, ' ', width);
  size_t pos = 0;
  for (char ch : text) {
    char c = Upper(ch);
    if (c == '*' && wild) {
      while (pos < width) out[pos++] = '?';
      return true;
    }
    if (c == '?' && wild) {
      if (pos < width) out[pos++] = '?';
      continue;
    }
    if (!ValidNameChar(static_cast<unsigned char>(c))) return false;
    if (pos < width) out[pos++] = c;
  }
  return true;
}

bool ToFcb(std::string_view name, char out[11], bool allow_wildcards) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || ext.find('.') != std::string_view::npos) return false;
  return FillField(base, out, 8, allow_wildcards) && FillField(ext, out + 8, 3, allow_wildcards);
}

bool FcbMatch(const char mask[11], const char name[11]) {
  for (int i = 0; i < 11; ++i)
    if (mask[i] != '?' && mask[i] != name[i]) return false;
  return true;
}

// "NAME.EXT" from the 11-byte form.
static std::string FcbToName(const char fcb[11]) {
  std::string r;
  for (int i = 0; i < 8 && fcb[i] != ' '; ++i) r += fcb[i];
  if (fcb[8] != ' ') {
    r += '.';
    for (int i = 8; i < 11 && fcb[i] != ' '; ++i) r += fcb[i];
  }
  return r;
}

// The DOS name a component stands for: upper case, each field cut to 8 and 3 characters.
// "" when the component cannot be a DOS name.
static std::string Normalize83(std::string_view component) {
  char fcb[11];
  if (!ToFcb(component, fcb, false)) return "";
  return FcbToName(fcb);
}

std::string HostPath(int drive, const std::vector<std::string>& components) {
  std::string p = RootOf(drive);
  for (const std::string& c : components) {
    if (p.empty() || p.back() != '/') p += '/';
    p += c;
  }
  return p;
}

static std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool InsideDriveCanonical(int drive, std::string_view canonical) {
  // The drive's root is set up without links; a path without links that passes through it
  // lies inside it. The kernel marks the path of a removed directory, which is inside
  // nothing.
  const std::string root = RootOf(drive);
  constexpr std::string_view kRemoved = " (deleted)";
  if (!root.empty() && !canonical.ends_with(kRemoved) &&
      (root == "/" || canonical == root ||
       (canonical.size() > root.size() && canonical.starts_with(root) &&
        canonical[root.size()] == '/')))
    return true;
  // The root may have come to lead through a link since.
  return InsideDrive(drive, std::string(canonical));
}

bool InsideDrive(int drive, const std::string& p) {
  char root_buf[PATH_MAX], buf[PATH_MAX];
  if (realpath(RootOf(drive).c_str(), root_buf) == nullptr) return false;
  if (realpath(p.c_str(), buf) == nullptr) return false;
  std::string_view root(root_buf), real(buf);
  if (root == "/") return true;
  return real == root || (real.size() > root.size() && real.substr(0, root.size()) == root &&
                          real[root.size()] == '/');
}

// True when the host path names a directory inside the drive, given that the directory it is
// in lies inside: a directory itself does, a link only when it leads to a directory inside.
// So a path is checked one component at a time from the root, each by an lstat, and only a
// link costs the resolution of its whole path. `st` gets what stat says of the directory.
static bool SubdirectoryInside(int drive, const std::string& p, struct stat& st) {
  if (lstat(p.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  if (!S_ISLNK(st.st_mode)) return false;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && InsideDrive(drive, p);
}

// An existing entry of a directory that is usable: not a link that leaves the drive. `st`
// gets what lstat says of it. `at`, when not -1, is the directory kept open that `path` is
// in, and `name` the entry's name there. `missing`, when given, tells whether there was no
// entry at all.
static bool Usable(int drive, const std::string& path, struct stat& st, int at = -1,
                   const std::string& name = {}, bool* missing = nullptr) {
  if ((at >= 0 ? fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) : lstat(path.c_str(), &st)) !=
      0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    return false;
  }
  if (!S_ISLNK(st.st_mode)) return true;
  return InsideDrive(drive, path);
}

// Case-insensitive lookup of a DOS component in a host directory: the byte-wise smallest host
// name whose upper-case form equals `dos_name` (upper-case names win over mixed-case twins).
// Entries that are symbolic links out of the drive are left out. "" when none; otherwise `st`
// holds what lstat says of the name found. `dir_st`, when given, is what a stat of `host_dir`
// has just said. `unconfirmed`, when given, is set when the listing alone said there is no
// such name. `absent`, when given, is set when the upper-case name itself was not in the kept
// directory at all (a moment ago, relative to it).
static std::string LookUp(int drive, const std::string& host_dir, std::string_view dos_name,
                          struct stat& st, const struct stat* dir_st, bool* unconfirmed = nullptr,
                          bool* absent = nullptr) {
  std::string wanted = UpperAscii(dos_name);
  bool missing = false;
  if (absent != nullptr) *absent = false;
  if (unconfirmed != nullptr && dir_st != nullptr && Is83(wanted)) {
    // A name no listed host name stands for is new: the creation that follows finds out
    // whether it is all the same. Any listed twin is looked at as below.
    const Listing* listing = ListingOf(host_dir, ListingUse::kGoOn, dir_st);
    const auto it = listing != nullptr ? listing->lower_bound(std::string_view(wanted))
                                       : Listing::const_iterator();
    if (listing != nullptr && (it == listing->end() || it->Dos() != wanted)) {
      *unconfirmed = true;
      return "";
    }
  }
  // The all-upper-case host name is byte-wise the smallest of its case twins, so it wins.
  const int at = dir_st != nullptr ? KeptDirOf(*dir_st) : -1;
  if (Usable(drive, Join(host_dir, wanted), st, at, wanted, &missing)) return wanted;
  if (absent != nullptr) *absent = missing && at >= 0;
  // Every host name that upper-cases to an 8.3 name is an 8.3 name itself, so the listing
  // holds all the twins, smallest first. Creating a new name asks this every time: the
  // listing spares a read of the whole directory per new file.
  if (Is83(wanted)) {
    if (const Listing* listing = ListingOf(host_dir, ListingUse::kGoOn, dir_st)) {
      for (auto it = listing->lower_bound(std::string_view(wanted));
           it != listing->end() && it->Dos() == wanted; ++it) {
        std::string host(it->Host());
        if (Usable(drive, Join(host_dir, host), st, at, host)) return host;
      }
      return "";
    }
  }
  DIR* d = opendir(host_dir.c_str());
  if (d == nullptr) return "";
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    if (n.size() != wanted.size() || UpperAscii(n) != wanted) continue;
    if (!best.empty() && std::string_view(best) <= n) continue;
    struct stat found;
    if (Usable(drive, Join(host_dir, std::string(n)), found)) {
      best = n;
      st = found;
    }
  }
  closedir(d);
  return best;
}

uint16_t FromErrno(int err, uint16_t fallback) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case EROFS:
    case ENOTEMPTY:
    case ETXTBSY:
      return kAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EBADF:
      return kInvalidHandle;
    case EXDEV:
      return kNotSameDevice;
    case ENOMEM:
      return kNotEnoughMemory;
    default:
      return fallback;
  }
}

// One component of a path after "." and ".." are applied: a host name already known (from
// the drive's current directory) or a DOS name still to look up.
struct Piece {
  std::string text;
  bool host;
};

// Splits off the drive and applies "." and ".." (never above the root).
static uint16_t Lexical(std::string_view path, int& drive, std::vector<Piece>& pieces) {
  drive = g_current_drive;
  if (path.size() >= 2 && path[1] == ':') {
    char l = Upper(path[0]);
    if (l < 'A' || l > 'Z' || !g_drives[l - 'A'].exists) return kInvalidDrive;
    drive = l - 'A';
    path.remove_prefix(2);
  }
  if (!g_drives[drive].exists) return kInvalidDrive;
  pieces.clear();
  if (path.empty() || (path[0] != '\\' && path[0] != '/'))
    for (const std::string& c : g_drives[drive].cwd) pieces.push_back({c, true});
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view c = path.substr(i, j - i);
    if (c == "..") {
      if (!pieces.empty()) pieces.pop_back();
    } else if (!c.empty() && c != ".") {
      pieces.push_back({std::string(c), false});
    }
    i = j + 1;
  }
  return kOk;
}

// The host name a piece of a path stands for in `dir` ("" when none), and, when it was
// looked up (`known`), what lstat says of it. `dir_st`, `unconfirmed` and `absent` as for
// LookUp (`absent` of the name looked up last, which is the DOS name the piece stands for).
static std::string NameIn(int drive, const std::string& dir, const Piece& piece, struct stat& st,
                          bool& known, const struct stat* dir_st, bool* unconfirmed = nullptr,
                          bool* absent = nullptr) {
  known = false;
  if (absent != nullptr) *absent = false;
  if (piece.host) return piece.text;
  std::string name = LookUp(drive, dir, piece.text, st, dir_st, unconfirmed, absent);
  if (name.empty()) {
    std::string cut = Normalize83(piece.text);
    if (!cut.empty() && cut != UpperAscii(piece.text))
      name = LookUp(drive, dir, cut, st, dir_st, unconfirmed, absent);
  }
  known = !name.empty();
  return name;
}

// Resolve on a drive that holds a medium.
static uint16_t Walk(const std::vector<Piece>& pieces, Need need, Resolved& out) {
  out.parent.clear();
  out.parent_known = false;
  std::string dir = RootOf(out.drive);
  struct stat st;
  bool known = false;
  for (size_t k = 0; k + 1 < pieces.size(); ++k) {
    std::string name =
        NameIn(out.drive, dir, pieces[k], st, known, out.parent_known ? &out.parent_st : nullptr);
    if (name.empty()) return kPathNotFound;
    std::string next = Join(dir, name);
    // A directory itself lies inside, as the one it is in does.
    if (!(known && S_ISDIR(st.st_mode)) && !SubdirectoryInside(out.drive, next, st))
      return kPathNotFound;
    out.parent.push_back(name);
    out.parent_st = st;
    out.parent_known = true;
    dir = next;
  }
  out.host_parent = dir;
  out.absent = false;
  out.link = false;
  if (pieces.empty()) {
    out.name.clear();
    out.host = dir;
    out.exists = stat(dir.c_str(), &out.st) == 0;
    return out.exists ? kOk : kPathNotFound;
  }
  out.unconfirmed = false;
  std::string name =
      NameIn(out.drive, dir, pieces.back(), st, known, out.parent_known ? &out.parent_st : nullptr,
             need == Need::kNewName ? &out.unconfirmed : nullptr, &out.absent);
  out.exists = false;
  if (!name.empty()) {
    out.unconfirmed = false;
    out.absent = false;
    out.name = name;
    out.host = Join(dir, name);
    // A link inside the drive counts as what it points to; a dangling one as missing.
    if (known && !S_ISLNK(st.st_mode)) {
      out.st = st;
      out.exists = true;
    } else {
      out.link = known || (lstat(out.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
      out.exists = stat(out.host.c_str(), &out.st) == 0;
    }
  } else {
    out.name = Normalize83(pieces.back().text);
    if (out.name.empty()) return need == Need::kExisting ? kFileNotFound : kPathNotFound;
    out.host = Join(dir, out.name);
  }
  if (need == Need::kExisting && !out.exists) return kFileNotFound;
  return kOk;
}

uint16_t Resolve(std::string_view path, Need need, Resolved& out) {
  if (path.find('\0') != std::string_view::npos) return kPathNotFound;
  std::vector<Piece> pieces;
  uint16_t rc = Lexical(path, out.drive, pieces);
  if (rc != kOk) return rc;
  NoteUse(out.drive);
  if (RootOf(out.drive).empty()) return kDriveNotReady;
  rc = Walk(pieces, need, out);
  // A directory on the way or an entry found below the drive's directory shows that the
  // directory is there (a last name that is missing comes after the whole way was found);
  // otherwise it is asked for, and a drive whose directory has gone is not ready, whatever
  // the walk met.
  const bool walked = rc == kOk || rc == kFileNotFound;
  const bool seen = (walked && !out.parent.empty()) ||
                    (rc == kOk && out.exists && (!out.name.empty() || S_ISDIR(out.st.st_mode)));
  if (!seen && !Ready(out.drive)) return kDriveNotReady;
  g_drives[out.drive].used = true;
  return rc;
}

}  // namespace dos::internal

namespace dos {

bool IsFileName(std::string_view name) {
  return internal::Is83(name);
}

using namespace internal;

std::string FullPath(std::string_view path) {
  int drive = 0;
  std::vector<Piece> pieces;
  if (Lexical(path, drive, pieces) != kOk) return "";
  std::string r(1, static_cast<char>('A' + drive));
  r += ":\\";
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) r += '\\';
    std::string n = pieces[k].host ? std::string() : Normalize83(pieces[k].text);
    r += n.empty() ? UpperAscii(pieces[k].text) : n;
  }
  return r;
}

std::string_view DirectoryPart(std::string_view path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

uint16_t MakeDir(std::string_view path) {
  Resolved r;
  uint16_t rc = Resolve(path, Need::kParent, r);
  if (rc != kOk) return rc;
  if (r.name.empty() || r.exists) return kAccessDenied;
  DirChange change(r.host_parent);
  if (mkdir(r.host.c_str(), 0777) != 0) return FromErrno(errno, kAccessDenied);
  change.Note(r.name, DT_DIR);
  change.Done();
  return kOk;
}

uint16_t RemoveDir(std::string_view path) {
  Resolved r;
  uint16_t rc = Resolve(path, Need::kExisting, r);
  if (rc == kFileNotFound) return kPathNotFound;
  if (rc != kOk) return rc;
  if (!S_ISDIR(r.st.st_mode)) return kPathNotFound;
  if (r.name.empty()) return kAccessDenied;
  // DOS refuses to remove the current directory of a drive (or one above it).
  const std::vector<std::string>& cwd = g_drives[r.drive].cwd;
  std::vector<std::string> self = r.parent;
  self.push_back(r.name);
  if (cwd.size() >= self.size() && std::equal(self.begin(), self.end(), cwd.begin()))
    return kCurrentDirectory;
  DirChange change(r.host_parent);
  if (rmdir(r.host.c_str()) != 0) return FromErrno(errno, kAccessDenied);
  change.Note(r.name, DirChange::kGone);
  change.Done();
  ForgetListing(r.st);
  return kOk;
}

}  // namespace dos
