// Data sets of real files that every Debian machine has, found at run time, for the
// benchmarks: the licence texts of /usr/share/common-licenses, the man pages under
// /usr/share/man, the programs of /usr/bin and the shared libraries (*.so*) of
// /usr/lib/<arch>-linux-gnu; and the already packed files of /usr/share/doc (gzip, xz, bzip2,
// zstd), taken as they are. Beside them, what real data directories also hold and a machine
// has no fixed file of, made from a fixed seed: random bytes (encrypted or packed data),
// long runs of one byte (preallocated or cleared space) and a database table of fixed-size
// records.
//
// Regular files only (no links, so a file reached under several names counts once),
// unreadable and empty ones skipped, each source in sorted path order so that every run on a
// machine takes the same ones. The sources take turns so that each holds about its share of
// the bytes (its weight; the licences are fewer than their share), a file larger than a given
// limit is left out, and the last file is cut so that the set has exactly its size. The
// composition string tells how many files of each source went in, since the files differ from
// one machine to another.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace bench_real {

namespace fs = std::filesystem;

struct Source {
  const char* label;
  std::vector<fs::path> files;
  double weight = 1;
  std::size_t next = 0;
  std::size_t taken = 0;  // bytes taken from it
  std::size_t count = 0;  // files taken from it
};

inline bool IsRegular(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

inline void Collect(const fs::path& dir, bool recursive, bool libraries_only,
                    std::vector<fs::path>& files) {
  std::error_code ec;
  auto take = [&](const fs::path& path) {
    if (libraries_only && path.filename().string().find(".so") == std::string::npos) return;
    if (IsRegular(path)) files.push_back(path);
  };
  const auto options = fs::directory_options::skip_permission_denied;
  if (recursive) {
    for (auto it = fs::recursive_directory_iterator(dir, options, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      take(it->path());
  } else {
    for (auto it = fs::directory_iterator(dir, options, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      take(it->path());
  }
}

// The four sources, in the order licences, man pages, programs, libraries.
inline std::vector<Source> RealSources() {
  std::vector<Source> sources(4);
  sources[0].label = "licences";
  Collect("/usr/share/common-licenses", false, false, sources[0].files);
  sources[1].label = "man pages";
  Collect("/usr/share/man", true, false, sources[1].files);
  sources[2].label = "programs";
  Collect("/usr/bin", false, false, sources[2].files);
  sources[3].label = "libraries";
  // The multiarch directories (x86_64-linux-gnu, aarch64-linux-gnu, ...), or /usr/lib itself
  // on a machine that has none.
  std::vector<fs::path> lib_dirs;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/usr/lib", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 10 && name.ends_with("-linux-gnu") && it->is_directory(ec))
      lib_dirs.push_back(it->path());
  }
  if (lib_dirs.empty()) lib_dirs.push_back("/usr/lib");
  for (const fs::path& dir : lib_dirs) Collect(dir, false, true, sources[3].files);
  for (Source& source : sources) std::sort(source.files.begin(), source.files.end());
  return sources;
}

// The already packed files of /usr/share/doc, in sorted path order.
inline Source PackedSource() {
  Source source;
  source.label = "packed files";
  std::vector<fs::path> all;
  Collect("/usr/share/doc", true, false, all);
  for (const fs::path& path : all) {
    const std::string ext = path.extension().string();
    if (ext == ".gz" || ext == ".xz" || ext == ".bz2" || ext == ".zst")
      source.files.push_back(path);
  }
  std::sort(source.files.begin(), source.files.end());
  return source;
}

// Fills a set of `total` bytes from the sources in turn: the source with the smallest share
// of bytes so far goes next (the first of equals). take(path, limit) adds at most `limit`
// bytes of the file and returns how many it added (0 for a file it cannot read). A file whose
// size on disk passes `largest` is left out; at most `max_files` files go in. Returns the
// composition.
template <typename Take>
std::string Assemble(std::vector<Source>& sources, std::size_t total, std::size_t largest,
                     std::size_t max_files, Take take) {
  std::size_t written = 0;
  std::size_t files = 0;
  while (written < total && files < max_files) {
    Source* source = nullptr;
    for (Source& candidate : sources)
      if (candidate.next < candidate.files.size() &&
          (!source || static_cast<double>(candidate.taken) / candidate.weight <
                          static_cast<double>(source->taken) / source->weight))
        source = &candidate;
    if (!source) break;  // every file is in and the size is not reached
    const fs::path& from = source->files[source->next++];
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(from, ec);
    if (ec || size == 0 || size > largest) continue;
    const std::size_t added = take(from, total - written);
    if (added == 0) continue;
    written += added;
    source->taken += added;
    ++source->count;
    ++files;
  }
  std::string composition;
  for (const Source& source : sources) {
    if (!composition.empty()) composition += ", ";
    char part[96];
    std::snprintf(part, sizeof part, "%zu %s %.1f MB", source.count, source.label,
                  static_cast<double>(source.taken) / 1e6);
    composition += part;
  }
  return composition;
}

// Appends at most `limit` bytes of the file to `out` and returns how many; a gzip-packed file
// (the man pages, most of the time) is read as the text it holds, through gzip -dc, unless
// `as_is`. A file that cannot be read whole adds nothing.
inline std::size_t AppendFile(const fs::path& path, std::size_t limit, std::vector<uint8_t>& out,
                              bool as_is = false) {
  std::vector<uint8_t> bytes;
  if (path.extension() == ".gz" && !as_is) {
    std::string quoted = "'";
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    FILE* pipe = popen(("gzip -dc -- " + quoted + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return 0;
    uint8_t buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + got);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return 0;
  }
  const std::size_t n = std::min(limit, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

// The real corpus of the benchmarks: `bytes` bytes of the sources one after another in one
// buffer, the man pages weighing twice, no file over an eighth of it.
inline std::vector<uint8_t> Corpus(std::size_t bytes, std::string& composition) {
  std::vector<Source> sources = RealSources();
  sources[1].weight = 2;
  std::vector<uint8_t> data;
  data.reserve(bytes);
  composition = Assemble(
      sources, bytes, bytes / 8, SIZE_MAX,
      [&](const fs::path& from, std::size_t limit) { return AppendFile(from, limit, data); });
  return data;
}

// The made kinds, `n` bytes each appended to `out`.

// Random bytes: what encrypted or well packed data looks like to a packer.
inline void AppendRandom(std::size_t n, uint32_t seed, std::vector<uint8_t>& out) {
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(random()));
}

// Runs of one byte, zeros most of the time, from a few kilobytes to a megabyte each, with a
// few bytes of other data between them: space set aside in a file, a cleared disk image.
inline void AppendRuns(std::size_t n, uint32_t seed, std::vector<uint8_t>& out) {
  std::mt19937 random(seed);
  const std::size_t end = out.size() + n;
  while (out.size() < end) {
    const std::size_t length = std::size_t{4096} << (random() % 9);
    const uint8_t byte = random() % 4 == 0 ? static_cast<uint8_t>(random()) : 0;
    out.insert(out.end(), std::min(length, end - out.size()), byte);
    for (int i = 0; i < 16 && out.size() < end; ++i) out.push_back(static_cast<uint8_t>(random()));
  }
}

// A database table: a header, then records of fixed width, each a deletion flag and fields
// padded with spaces: a counter, a name, a town, an amount, a date, a logical field.
inline void AppendRecords(std::size_t n, uint32_t seed, std::vector<uint8_t>& out) {
  static const char* const kNames[] = {"NOVAK", "SVOBODA",   "NOVOTNY", "DVORAK",
                                       "CERNY", "PROCHAZKA", "KUCERA",  "VESELY"};
  static const char* const kTowns[] = {"PRAHA", "BRNO", "OSTRAVA", "PLZEN", "OLOMOUC"};
  std::mt19937 random(seed);
  const std::size_t end = out.size() + n;
  std::string header(512, '\0');
  header.replace(0, 8, "TABLE 98");
  out.insert(out.end(), header.begin(),
             header.begin() + static_cast<std::ptrdiff_t>(std::min(header.size(), n)));
  std::string record;
  for (unsigned count = 1; out.size() < end; ++count) {
    // One draw after another: the order of a call's arguments is the compiler's.
    const char deleted = random() % 50 ? ' ' : '*';
    const char* const name = kNames[random() % 8];
    const char* const town = kTowns[random() % 5];
    const double amount = static_cast<double>(random() % 100000000) / 100.0;
    const unsigned month = static_cast<unsigned>(random() % 12 + 1);
    const unsigned day = static_cast<unsigned>(random() % 28 + 1);
    const char paid = random() % 2 ? 'T' : 'F';
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%c%08u%-20s%-15s%12.2f1998%02u%02u%c",
                                     deleted, count, name, town, amount, month, day, paid);
    record.assign(line, static_cast<std::size_t>(length));
    out.insert(
        out.end(), record.begin(),
        record.begin() + static_cast<std::ptrdiff_t>(std::min(record.size(), end - out.size())));
  }
}

}  // namespace bench_real
