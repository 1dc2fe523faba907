// Drives: the DOS_DRIVES table, removable media and their swaps, the current drive and each
// drive's current directory, free and total bytes, the removable-medium query, buffer flush,
// environment.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/settings.h"

namespace dos::internal {

Drive g_drives[26];
int g_current_drive = 2;
int g_last_removable = -1;

void NoteUse(int drive) {
  if (drive >= 0 && drive < 26 && g_drives[drive].exists && g_drives[drive].removable)
    g_last_removable = drive;
}

std::string RootOf(int drive) {
  if (drive < 0 || drive >= 26) return "";
  const Drive& d = g_drives[drive];
  if (!d.exists || d.medium < 0 || d.medium >= static_cast<int>(d.media.size())) return "";
  return d.media[d.medium];
}

bool Ready(int drive) {
  std::string root = RootOf(drive);
  if (root.empty()) return false;
  struct stat st;
  return stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static int64_t RoundUp(int64_t n, int64_t cluster) {
  return (n + cluster - 1) / cluster * cluster;
}

// Every regular file below dir, each rounded up to whole clusters; links are not followed.
static int64_t TreeUsed(const std::string& dir, int64_t cluster, int depth) {
  if (depth > 64) return 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  int64_t used = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string p = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) used += RoundUp(st.st_size, cluster);
    if (S_ISDIR(st.st_mode)) used += TreeUsed(p, cluster, depth + 1);
  }
  closedir(d);
  return used;
}

// Bytes in use on a medium with size=: every file rounded up to whole clusters.
static int64_t MediumUsed(int drive) {
  return TreeUsed(RootOf(drive), g_drives[drive].cluster, 0);
}

int64_t MediumFree(int drive) {
  if (!Ready(drive)) return -1;
  const Drive& d = g_drives[drive];
  int64_t left = d.size - MediumUsed(drive);
  if (left <= 0) return 0;
  return left / d.cluster * d.cluster;
}

std::string CanonicalDir(const std::string& dir) {
  char buf[PATH_MAX];
  if (realpath(dir.c_str(), buf) != nullptr) return buf;
  if (!dir.empty() && dir[0] == '/') return dir;
  if (getcwd(buf, sizeof buf) == nullptr) return dir;
  return std::string(buf) + "/" + dir;
}

// Host names of `path` below `root` when path lies inside it.
static bool Below(const std::string& root, const std::string& path,
                  std::vector<std::string>& components) {
  components.clear();
  std::string_view p(path);
  if (root != "/") {
    if (p.substr(0, root.size()) != root) return false;
    p.remove_prefix(root.size());
    if (!p.empty() && p[0] != '/') return false;
  }
  while (!p.empty()) {
    size_t s = p.find_first_not_of('/');
    if (s == std::string_view::npos) break;
    p.remove_prefix(s);
    size_t e = p.find('/');
    components.emplace_back(p.substr(0, e));
    if (e == std::string_view::npos) break;
    p.remove_prefix(e);
  }
  return true;
}

// The process follows the current directory of the current drive, so that children and the
// host see it.
static void FollowCurrentDir() {
  if (!Ready(g_current_drive)) return;
  std::string p = HostPath(g_current_drive, g_drives[g_current_drive].cwd);
  if (chdir(p.c_str()) != 0) {
    // The directory went away: fall back to the root, as DOS would after a medium change.
    g_drives[g_current_drive].cwd.clear();
    if (chdir(RootOf(g_current_drive).c_str()) != 0) return;
  }
}

}  // namespace dos::internal

namespace dos {

using namespace internal;

std::optional<std::string> internal::SetUpDrives() {
  ResetHandles();
  ResetSearches();
  for (Drive& d : g_drives) d = Drive();
  g_last_removable = -1;
  for (const settings::DriveSetting& s : settings::Current().drives) {
    Drive& d = g_drives[s.letter - 'A'];
    d.exists = true;
    d.removable = s.removable;
    d.media = s.media;
    // A fixed drive holds its first directory for good.
    if (!d.removable) d.media.resize(1);
    d.size = s.size;
    d.cluster = s.cluster;
  }
  // Start on the drive whose host directory holds the working directory (the deepest).
  char buf[PATH_MAX];
  std::string here = getcwd(buf, sizeof buf) ? CanonicalDir(buf) : "";
  int best = -1;
  size_t best_len = 0;
  std::vector<std::string> components, best_components;
  for (int i = 0; i < 26; ++i) {
    std::string root = RootOf(i);
    if (root.empty() || here.empty() || !Below(root, here, components)) continue;
    if (best < 0 || root.size() > best_len) {
      best = i;
      best_len = root.size();
      best_components = components;
    }
  }
  if (best >= 0) {
    g_current_drive = best;
    g_drives[best].cwd = best_components;
    return std::nullopt;
  }
  g_current_drive = 2;
  if (!g_drives[2].exists)
    for (int i = 0; i < 26; ++i)
      if (g_drives[i].exists) {
        g_current_drive = i;
        break;
      }
  FollowCurrentDir();
  return here;
}

std::string InitDrives() {
  std::string error = settings::Reread("DOS_DRIVES");
  // A harness's working directory may lie on no drive: it then starts at the root of C.
  SetUpDrives();
  return error;
}

uint8_t CurrentDrive() {
  return static_cast<uint8_t>(g_current_drive);
}

void SelectDrive(uint8_t drive) {
  if (drive >= 26 || !g_drives[drive].exists) return;
  g_current_drive = drive;
  FollowCurrentDir();
}

// Drive number of the query calls: 0 = default, 1 = A. -1 when there is no such drive.
static int QueryDrive(uint8_t drive) {
  int d = drive == 0 ? g_current_drive : drive - 1;
  if (d < 0 || d >= 26 || !g_drives[d].exists) return -1;
  NoteUse(d);
  return d;
}

static int32_t Cap(int64_t n) {
  if (n > 2147483647) return 2147483647;
  return static_cast<int32_t>(n);
}

int32_t DiskFree(uint8_t drive) {
  int d = QueryDrive(drive);
  if (d < 0 || !Ready(d)) return -1;
  if (g_drives[d].size > 0) return Cap(MediumFree(d));
  struct statvfs vfs;
  if (statvfs(RootOf(d).c_str(), &vfs) != 0) return -1;
  return Cap(static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize));
}

int32_t DiskSize(uint8_t drive) {
  int d = QueryDrive(drive);
  if (d < 0 || !Ready(d)) return -1;
  if (g_drives[d].size > 0) return Cap(g_drives[d].size);
  struct statvfs vfs;
  if (statvfs(RootOf(d).c_str(), &vfs) != 0) return -1;
  return Cap(static_cast<int64_t>(vfs.f_blocks) * static_cast<int64_t>(vfs.f_frsize));
}

uint16_t IoctlRemovable(uint8_t drive) {
  int d = QueryDrive(drive);
  if (d < 0) return kInvalidDrive;
  return g_drives[d].removable ? 0 : 1;
}

void SwapMedium(char letter) {
  char l = Upper(letter);
  if (l < 'A' || l > 'Z') return;
  Drive& d = g_drives[l - 'A'];
  if (!d.exists || !d.removable) return;
  d.last_medium = (d.last_medium + 1) % static_cast<int>(d.media.size());
  d.medium = d.last_medium;
  d.cwd.clear();
  if (l - 'A' == g_current_drive) FollowCurrentDir();
}

char MediaKeyDrive() {
  if (g_last_removable >= 0) return static_cast<char>('A' + g_last_removable);
  for (int i = 0; i < 26; ++i)
    if (g_drives[i].exists && g_drives[i].removable) return static_cast<char>('A' + i);
  return 0;
}

int MediumNumber(char letter) {
  char l = Upper(letter);
  if (l < 'A' || l > 'Z') return 0;
  const Drive& d = g_drives[l - 'A'];
  return d.exists && d.medium >= 0 ? d.medium + 1 : 0;
}

int MediaCount(char letter) {
  char l = Upper(letter);
  if (l < 'A' || l > 'Z') return 0;
  return static_cast<int>(g_drives[l - 'A'].media.size());
}

void EjectMedium(char letter) {
  char l = Upper(letter);
  if (l < 'A' || l > 'Z') return;
  Drive& d = g_drives[l - 'A'];
  if (!d.exists || !d.removable) return;
  d.medium = -1;
  d.cwd.clear();
}

// Writes out the buffers of the file system that holds the drive's medium.
static void SyncDrive(int drive) {
  if (!Ready(drive)) return;
  int fd = open(RootOf(drive).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (syncfs(fd) != 0) fsync(fd);
  close(fd);
}

void FlushBuffers() {
  // Only the drives this run has touched: a flush of every file system of a busy host
  // would make the programs wait for writes that are none of theirs.
  bool any = false;
  for (int i = 0; i < 26; ++i) {
    if (!g_drives[i].used) continue;
    SyncDrive(i);
    any = true;
  }
  if (!any) SyncDrive(g_current_drive);
}

std::optional<std::string> GetEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

uint16_t GetCurrentDir(uint8_t drive, std::string& directory) {
  int d = QueryDrive(drive);
  if (d < 0) return kInvalidDrive;
  directory.clear();
  for (const std::string& c : g_drives[d].cwd) {
    if (!directory.empty()) directory += '\\';
    directory += UpperAscii(c);
  }
  return kOk;
}

uint16_t ChangeDir(std::string_view path) {
  if (path.empty()) return kPathNotFound;
  Resolved r;
  uint16_t rc = Resolve(path, Need::kExisting, r);
  if (rc == kFileNotFound) return kPathNotFound;
  if (rc != kOk) return rc;
  if (!S_ISDIR(r.st.st_mode)) return kPathNotFound;
  std::vector<std::string> cwd = r.parent;
  if (!r.name.empty()) cwd.push_back(r.name);
  g_drives[r.drive].cwd = cwd;
  if (r.drive == g_current_drive) FollowCurrentDir();
  return kOk;
}

}  // namespace dos
