// What drawing on a terminal costs a run that prints a progress dot per kilobyte, and what an
// idle key wait costs in processor time.
//
// DotPerKilobyte: 100 MB of input worked through a kilobyte at a time, a dot on the console
// per kilobyte and a line per "file" of 1 MB, run in a child process, either with a
// pseudo-terminal as its terminal (the screen drawn, frames read off by this process as a
// terminal would) or with no terminal and standard output redirected to a file (the plain
// log). The minimum over the repetitions is the figure to compare: terminal/1 against
// terminal/0. work/0 does the dots alone, with nothing between them to hide the terminal's
// cost. The counter `out_bytes` is what reached the terminal or the log.
//
// IdleKeyWait: a child waits one second for a key on a pseudo-terminal through the screen
// library's GetKey with the idle clock on (it redraws the clock between short waits); the
// counter `cpu_ms` is the processor time the child used in that second, start-up included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/runtime.h"
#include "screen/screen.h"
#include "tests/support/pty_run.h"

namespace {

constexpr int kMegabytes = 100;

volatile uint32_t g_sink;

void StartPlatform() {
  char arg0[] = "bench";
  char* argv[] = {arg0, nullptr};
  platform::Start(1, argv);
}

// The run itself, in the child: per kilobyte some work over the bytes and one dot.
[[noreturn]] void DotRun(bool work) {
  StartPlatform();
  std::vector<uint8_t> block(1024);
  uint32_t state = 12345;
  uint32_t hash = 2166136261u;
  for (int file = 0; file < kMegabytes; ++file) {
    con::WriteLine("Packing DATA" + std::to_string(file) + ".DBF");
    for (int kb = 0; kb < 1024; ++kb) {
      if (work) {
        // Stands for reading and packing a kilobyte: touch every byte twice.
        for (auto& b : block) {
          state = state * 1103515245u + 12345u;
          b = static_cast<uint8_t>(state >> 16);
        }
        for (uint8_t b : block) hash = (hash ^ b) * 16777619u;
      }
      con::Write(".");
    }
    con::WriteLine();
  }
  g_sink = hash;
  platform::Halt(0);
}

// A key wait with the clock shown, ended by the key the parent types.
[[noreturn]] void IdleRun() {
  StartPlatform();
  ScreenInit();
  IdleFlags = 1;
  GetKey();
  platform::Halt(0);
}

double Since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// What a terminal shows is read off it as it comes and only counted.
testing_support::PtyOptions Terminal() {
  testing_support::PtyOptions options;
  options.keep_terminal = false;
  options.keep_screen = false;
  return options;
}

// Long enough for any run here; a run cut off is no figure at all.
constexpr int kRunLimitMs = 10 * 60 * 1000;

// One run on a pseudo-terminal; returns the wall time.
double DotsOnTerminal(bool work, std::size_t& drawn) {
  auto start = std::chrono::steady_clock::now();
  testing_support::PtyRun run;
  if (!run.Fork([&] { DotRun(work); }, Terminal()) || !run.Finish(kRunLimitMs)) std::exit(1);
  drawn = run.received;
  return Since(start);
}

// One run with no terminal and standard output to a file; returns the wall time.
double DotsRedirected(bool work, std::size_t& logged) {
  char path[] = "/tmp/bench_terminal_XXXXXX";
  int out = mkstemp(path);
  if (out < 0) std::exit(1);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(out, 1);
    dup2(null_fd, 2);
    DotRun(work);
  }
  waitpid(pid, nullptr, 0);
  double t = Since(start);
  logged = static_cast<std::size_t>(lseek(out, 0, SEEK_END));
  close(out);
  unlink(path);
  return t;
}

void BM_DotPerKilobyte(benchmark::State& state) {
  const bool terminal = state.range(0) != 0, work = state.range(1) != 0;
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    state.SetIterationTime(terminal ? DotsOnTerminal(work, out_bytes)
                                    : DotsRedirected(work, out_bytes));
  }
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
}
BENCHMARK(BM_DotPerKilobyte)
    ->ArgNames({"terminal", "work"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                          return *std::min_element(v.begin(), v.end());
                        })
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_IdleKeyWait(benchmark::State& state) {
  double cpu_ms = 0;
  for (auto _ : state) {
    testing_support::PtyRun run;
    if (!run.Fork([] { IdleRun(); }, Terminal())) std::exit(1);
    run.ReadFor(1000);
    rusage usage{};
    if (!run.Type("x") || !run.Finish(kRunLimitMs, &usage)) std::exit(1);
    cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  }
  state.counters["cpu_ms"] = cpu_ms;
}
BENCHMARK(BM_IdleKeyWait)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
