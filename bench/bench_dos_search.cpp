// Directory searches and name lookups of the DOS layer over directories of many files: a
// search reads the host directory afresh on every call, so a full listing costs one
// directory read per entry.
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

// A drive C over a fresh directory of `files` files, lower-case host names.
struct Drive {
  explicit Drive(int files) {
    char tmpl[] = "/tmp/dos-bench-XXXXXX";
    root = mkdtemp(tmpl);
    for (int i = 0; i < files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/f%06d.dat", i);
      int fd = open((root + name).c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd >= 0) close(fd);
    }
    setenv("DOS_DRIVES", ("C=" + root).c_str(), 1);
    if (chdir(root.c_str()) != 0) std::abort();
    if (!dos::InitDrives().empty()) std::abort();
  }
  ~Drive() {
    if (chdir("/") != 0) std::abort();
    fs::remove_all(root);
  }
  std::string root;
};

void BM_FullSearch(benchmark::State& state) {
  Drive drive(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    dos::SearchRec rec;
    int found = 0;
    for (uint16_t rc = dos::FindFirst("*.*", 63, rec); rc == 0; rc = dos::FindNext(rec)) ++found;
    if (found != state.range(0)) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FullSearch)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Opening by DOS name when the host name is lower case: the lookup reads the directory.
void BM_OpenMixedCase(benchmark::State& state) {
  Drive drive(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    dos::Handle h;
    if (dos::Open("F000050.DAT", dos::kOpenRead, h) != 0) state.SkipWithError("not found");
    dos::Close(h);
  }
}
BENCHMARK(BM_OpenMixedCase)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
