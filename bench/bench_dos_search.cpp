// Directory searches and name lookups of the DOS layer over directories of many files, in the
// patterns the programs use them: a whole search, a search that deletes (DELME, the restore
// run) or creates (ROZBAL) a file per step, the backup's second search of each file's
// siblings, and files created under new names. A search keeps the directory's listing, so a
// whole search costs one read of the directory and each step a lookup, whatever is done
// between the steps; the time per entry stays the same from 1,000 entries to 16,000.
//
// The figures before the listings were kept come from this program built against the layer
// of an earlier commit; there a whole search of 16,000 entries takes minutes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos.h"

namespace {

namespace fs = std::filesystem;

std::string Name(const char* format, int i) {
  char name[32];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

void Touch(const fs::path& path) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  if (fd >= 0) close(fd);
}

// A drive C over a fresh directory of `files` files, lower-case host names F000000.DAT on (or
// packed names f000000.00_ on).
struct Drive {
  explicit Drive(int files, const char* format = "/f%06d.dat") {
    char tmpl[] = "/tmp/dos-bench-XXXXXX";
    root = mkdtemp(tmpl);
    Fill(files, format);
    setenv("DOS_DRIVES", ("C=" + root).c_str(), 1);
    if (chdir(root.c_str()) != 0) std::abort();
    if (!dos::InitDrives().empty()) std::abort();
  }
  ~Drive() {
    if (chdir("/") != 0) std::abort();
    fs::remove_all(root);
  }
  void Fill(int files, const char* format) {
    for (int i = 0; i < files; ++i) Touch(root + Name(format, i));
  }
  std::string root;
};

int64_t Entries(benchmark::State& state) {
  return state.range(0);
}

void BM_FullSearch(benchmark::State& state) {
  Drive drive(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    dos::SearchRec rec;
    int found = 0;
    for (uint16_t rc = dos::FindFirst("*.*", 63, rec); rc == 0; rc = dos::FindNext(rec)) ++found;
    if (found != state.range(0)) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * Entries(state));
}
BENCHMARK(BM_FullSearch)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// DELME *.DAT: every file found is deleted before the next step.
void BM_SearchDeletingEach(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  Drive drive(files);
  for (auto _ : state) {
    dos::SearchRec rec;
    int found = 0;
    for (uint16_t rc = dos::FindFirst("*.DAT", dos::kAnyEntry, rec); rc == 0;
         rc = dos::FindNext(rec)) {
      if (dos::Delete(rec.name()) != 0) state.SkipWithError("cannot delete");
      ++found;
    }
    if (found != files) state.SkipWithError("wrong count");
    state.PauseTiming();
    drive.Fill(files, "/f%06d.dat");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Entries(state));
}
BENCHMARK(BM_SearchDeletingEach)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// ROZBAL *.??_: a file is created beside every packed file found.
void BM_SearchCreatingEach(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  Drive drive(files, "/f%06d.00_");
  for (auto _ : state) {
    dos::SearchRec rec;
    int found = 0;
    for (uint16_t rc = dos::FindFirst("*.??_", dos::kAnyEntry, rec); rc == 0;
         rc = dos::FindNext(rec)) {
      std::string plain = rec.name();
      plain.back() = '0';
      dos::Handle h;
      if (dos::Create(plain, h) != 0) state.SkipWithError("cannot create");
      dos::Close(h);
      ++found;
    }
    if (found != files) state.SkipWithError("wrong count");
    state.PauseTiming();
    for (int i = 0; i < files; ++i) fs::remove(drive.root + Name("/F%06d.000", i));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Entries(state));
}
BENCHMARK(BM_SearchCreatingEach)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// The backup: for every file found, a new search of its siblings (NAME.00?).
void BM_SiblingSearchPerFile(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  Drive drive(files);
  for (auto _ : state) {
    dos::SearchRec rec, sibling;
    int found = 0;
    for (uint16_t rc = dos::FindFirst("*.*", dos::kAnyFile, rec); rc == 0;
         rc = dos::FindNext(rec)) {
      std::string mask = rec.name();
      mask.back() = '?';
      if (dos::FindFirst(mask, dos::kAnyFile, sibling) != 0) state.SkipWithError("no sibling");
      ++found;
    }
    if (found != files) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * Entries(state));
}
BENCHMARK(BM_SiblingSearchPerFile)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// Files created under names that are new in a large directory: each creation looks the name up
// in every case first.
void BM_CreateNewNames(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  Drive drive(files);
  int next = 0;
  for (auto _ : state) {
    dos::Handle h;
    if (dos::Create(Name("N%06d.DAT", next++), h) != 0) state.SkipWithError("cannot create");
    dos::Close(h);
  }
}
BENCHMARK(BM_CreateNewNames)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

// Opening by DOS name when the host name is lower case: the lookup finds it in the listing.
void BM_OpenMixedCase(benchmark::State& state) {
  Drive drive(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    dos::Handle h;
    if (dos::Open("F000050.DAT", dos::kOpenRead, h) != 0) state.SkipWithError("not found");
    dos::Close(h);
  }
}
BENCHMARK(BM_OpenMixedCase)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
