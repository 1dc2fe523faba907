// The layer's directory search, which keeps listings between calls, against the plain search
// that reads the directory on every call: the input is a run of searches that go on by
// turns, of creates, deletes, renames, replacements, attribute changes and directories made
// and removed through the layer, and of changes behind the layer's back (each then shown in
// the directory's stamp), with records whose name or mask is spoilt. Every record must be
// the same byte for byte.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dos.h"
#include "tests/platform/dos_search_reference.h"

namespace {

namespace fs = std::filesystem;

const char* const kDirs[] = {"", "SUB", "SUB\\DEEP", "SUB\\NEW"};
const char* const kNames[] = {"A.TXT",    "AB.TXT",  "B.DAT",       "DATA.000", "DATA.001",
                              "DATA.00_", "DATA.0_", "DATA",        "X.T00",    "README",
                              "F1.DAT",   "F2.00_",  "NEW",         "Z.Z",      "~$.!!!",
                              "M1.000",   "M2.00_",  "LONGNAME.TXT"};
const char* const kHostNames[] = {"a.txt", "Data.000", "readme", "b.DAT",        "toolongname.txt",
                                  ".dot",  "x y",      "new",    "\xc3\xa1.txt", "f1.dat"};
const char* const kMasks[] = {
    "*.*",     "*",     "*.TXT", "*.??_", "DATA.*", "DATA.00?",     "?.TXT", "A*B.TXT",
    "AB?.TXT", "*.DAT", "F?.*",  "NEW",   "*.0_",   "????????.???", "M*.*",  "data.*"};
const uint8_t kAttrMasks[] = {0,
                              dos::kHidden,
                              dos::kSystem,
                              dos::kDirectory,
                              dos::kAnyFile,
                              dos::kAnyEntry,
                              0xFF,
                              dos::kDirectory | dos::kHidden};

std::string g_root;
std::string g_home;  // the fuzzer's working directory, where it writes what it finds

void Setup() {
  char tmpl[] = "/tmp/fuzz-dos-search-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) abort();
  g_root = tmpl;
  g_home = fs::current_path().string();
  setenv("DOS_DRIVES", ("C=" + g_root).c_str(), 1);
  setenv("DOS_TERMINAL", "off", 1);
  atexit([] {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  });
}

// The input, taken a byte at a time; zeros once it is used up.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Done() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  template <class T, size_t N>
  const T& Any(const T (&table)[N]) {
    return table[Byte() % N];
  }
};

std::string In(int dir, const std::string& name) {
  const std::string d = kDirs[dir];
  return d.empty() ? name : d + "\\" + name;
}

fs::path Host(int dir) {
  std::string d = kDirs[dir];
  for (char& c : d)
    if (c == '\\') c = '/';
  return d.empty() ? fs::path(g_root) : fs::path(g_root) / d;
}

// The drives start over (the layer moves into drive C's root; the fuzzer goes back to where it
// was, which the layer does not use).
void StartOver() {
  if (!dos::InitDrives().empty()) abort();
  if (chdir(g_home.c_str()) != 0) abort();
  reference::ResetSearches();
}

void Fresh() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(g_root, ec)) fs::remove_all(e.path(), ec);
  fs::create_directories(fs::path(g_root) / "SUB" / "DEEP", ec);
  for (const char* n : {"A.TXT", "DATA.000", "readme", "Twin.dat", "TWIN.DAT", "SUB/B.DAT",
                        "SUB/DEEP/X.T00", "toolongname.txt"}) {
    const int fd = open((fs::path(g_root) / n).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
  }
  fs::create_symlink("A.TXT", fs::path(g_root) / "LINK.TXT", ec);
  fs::create_symlink("/etc", fs::path(g_root) / "OUT", ec);
  StartOver();
}

// Each change behind the layer's back leaves the directory with a stamp of its own, as a
// change a tick later would.
void Show(const fs::path& dir) {
  static int64_t count = 0;
  ++count;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = 946684800 + count / 1000;
  times[1].tv_nsec = static_cast<long>(count % 1000) * 1000;
  utimensat(AT_FDCWD, dir.c_str(), times, 0);
}

struct Search {
  dos::SearchRec mine{}, theirs{};
  bool active = false;
};

void Compare(uint16_t mine, uint16_t theirs, Search& s) {
  if (mine != theirs || std::memcmp(s.mine.bytes, s.theirs.bytes, sizeof s.mine.bytes) != 0)
    abort();
  s.active = mine == dos::kOk;
}

void Write(const std::string& path, size_t size, bool replacement, bool commit) {
  dos::Handle h = dos::kNoHandle;
  const uint16_t rc = replacement ? dos::CreateReplacement(path, h) : dos::Create(path, h);
  if (rc != dos::kOk) return;
  const std::string bytes(size, 'x');
  dos::WriteAll(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (replacement && commit)
    dos::CommitReplacement(h);
  else
    dos::Close(h);
}

void HostChange(Input& in) {
  const int dir = in.Byte() % 4;
  const fs::path where = Host(dir);
  std::error_code ec;
  // A name of the input's own bytes, or one of the list.
  std::string name;
  if (in.Byte() % 4 == 0) {
    for (size_t n = 1 + in.Byte() % 13; n > 0; --n) {
      char c = static_cast<char>(in.Byte());
      name += (c == '/' || c == '\0') ? '_' : c;
    }
    if (name == "." || name == "..") name = "dots";
  } else {
    name = in.Byte() % 2 ? std::string(in.Any(kHostNames)) : in.Any(kNames);
  }
  const fs::path p = where / name;
  switch (in.Byte() % 5) {
    case 0: {
      const int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      if (fd >= 0) close(fd);
      break;
    }
    case 1:
      fs::remove(p, ec);
      break;
    case 2:
      fs::rename(where / in.Any(kNames), p, ec);
      break;
    case 3:
      fs::remove(p, ec);
      fs::create_symlink(in.Byte() % 2 ? "A.TXT" : "/etc/passwd", p, ec);
      break;
    default:
      fs::create_directory(p, ec);
      break;
  }
  Show(where);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) Setup();
  Fresh();
  Input in{data, size};
  Search searches[3];
  for (int step = 0; step < 400 && !in.Done(); ++step) {
    const uint8_t op = in.Byte();
    Search& s = searches[op % 3];
    switch (op / 3 % 14) {
      case 0: {
        const int dir = in.Byte() % 4;
        const std::string mask = In(dir, in.Any(kMasks));
        const uint8_t attr = in.Any(kAttrMasks);
        Compare(dos::FindFirst(mask, attr, s.mine), reference::FindFirst(mask, attr, s.theirs), s);
        break;
      }
      case 1:
      case 2:
      case 3:
        if (s.active) Compare(dos::FindNext(s.mine), reference::FindNext(s.theirs), s);
        break;
      case 4:
        Write(In(in.Byte() % 4, in.Any(kNames)), in.Byte() * 17u, false, false);
        break;
      case 5:
        Write(In(in.Byte() % 4, in.Any(kNames)), in.Byte() * 5u, true, in.Byte() % 3 != 0);
        break;
      case 6: {
        const std::string path = In(in.Byte() % 4, in.Any(kNames));
        dos::SetAttributes(path, 0);
        dos::Delete(path);
        break;
      }
      case 7: {
        const std::string from = In(in.Byte() % 4, in.Any(kNames));
        const std::string to = In(in.Byte() % 4, in.Any(kNames));
        if (in.Byte() % 2)
          dos::Rename(from, to);
        else
          dos::RenameReplacing(from, to);
        break;
      }
      case 8: {
        const uint8_t bits[] = {0,
                                dos::kHidden,
                                dos::kSystem,
                                dos::kReadOnly,
                                dos::kArchive,
                                dos::kHidden | dos::kSystem};
        dos::SetAttributes(In(in.Byte() % 4, in.Any(kNames)), in.Any(bits));
        break;
      }
      case 9: {
        const std::string path = In(in.Byte() % 3, "NEW");
        if (in.Byte() % 2)
          dos::MakeDir(path);
        else
          dos::RemoveDir(path);
        break;
      }
      case 10:
        HostChange(in);
        break;
      case 11: {
        // A record whose name or mask is not what the search wrote.
        if (!s.active) break;
        if (in.Byte() % 2) {
          const uint8_t n = in.Byte() % 13;
          s.mine.bytes[30] = n;
          for (int i = 0; i < 12; ++i) s.mine.bytes[31 + i] = i < n ? in.Byte() : 0;
        } else {
          for (int i = 1; i <= 11; ++i)
            if (in.Byte() % 3 == 0) s.mine.bytes[i] = in.Byte();
        }
        std::memcpy(s.theirs.bytes, s.mine.bytes, sizeof s.mine.bytes);
        Compare(dos::FindNext(s.mine), reference::FindNext(s.theirs), s);
        break;
      }
      case 12: {
        // A file grows between two steps.
        dos::Handle h = dos::kNoHandle;
        if (dos::Open(In(in.Byte() % 4, in.Any(kNames)), dos::kOpenReadWrite, h) != dos::kOk) break;
        uint32_t at = 0;
        dos::Seek(h, 0, dos::kFromEnd, at);
        dos::WriteAll(h, "grown", 5);
        dos::Close(h);
        break;
      }
      default:
        if (in.Byte() % 8 == 0) {
          StartOver();
          for (Search& each : searches) each.active = false;
        }
        break;
    }
  }
  return 0;
}
