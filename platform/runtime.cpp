#include "platform/runtime.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/glyphs.h"
#include "platform/keyboard.h"
#include "platform/settings.h"
#include "platform/terminal.h"

namespace platform {

namespace {

std::vector<std::string> g_args;  // [0] is the program name
// Set once an ending has begun: a Halt reached from the ending's own steps then exits at once, and
// AtExit, which std::exit runs after Halt, does nothing.
bool g_halting = false;

// A run ended from outside (SIGTERM, Ctrl+C, a hang-up) or by a crash leaves no half-written
// replacement behind; the signal then does what it would have done.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGSEGV, SIGBUS,
                                  SIGFPE,  SIGILL, SIGABRT, SIGTRAP, SIGSYS,  SIGPIPE};

// The note SetInterruptNote keeps, read by the signal handlers.
char g_note[200];
volatile sig_atomic_t g_note_length = 0;
volatile sig_atomic_t g_note_always = 0;

// How many of the log's last lines a run ended by a signal shows on its terminal.
constexpr int kLinesShownAtAnEnding = 10;

// Appends `text` to `line` (of `capacity` bytes, `length` used so far), cut to fit.
void Append(char* line, std::size_t capacity, std::size_t& length, const char* text,
            std::size_t count) {
  for (std::size_t i = 0; i < count && length < capacity; ++i) line[length++] = text[i];
}

// A run a signal ended shows on its terminal, once that is given back, the last lines of its
// log (the screen that showed them is gone) and a line saying how it ended and, when it threw
// away a replacement, what that leaves standing. Async-signal-safe.
void ShowEnding(int sig, bool discarded) {
  con::ShowHeldLogEnd(kLinesShownAtAnEnding);
  char line[320];
  std::size_t length = 0;
  if (sig == SIGINT) {
    static const char text[] = "The run was interrupted.";
    Append(line, sizeof line, length, text, sizeof text - 1);
  } else {
    static const char text[] = "The run was ended by signal ";
    Append(line, sizeof line, length, text, sizeof text - 1);
    char digits[4];
    std::size_t n = 0;
    for (int value = sig; value > 0 && n < sizeof digits; value /= 10)
      digits[n++] = static_cast<char>('0' + value % 10);
    while (n > 0) Append(line, sizeof line, length, &digits[--n], 1);
    Append(line, sizeof line, length, ".", 1);
  }
  const std::size_t note = static_cast<std::size_t>(g_note_length);
  if ((discarded || g_note_always != 0) && note > 0) {
    Append(line, sizeof line, length, " ", 1);
    Append(line, sizeof line, length, g_note, note);
  }
  term::SayAfterLeaving(std::string_view(line, length));
}

void OnEndingSignal(int sig, siginfo_t* info, void*) {
  // Ctrl+\ typed at a terminal the layer has not taken (the terminal's line discipline sends
  // SIGQUIT for it) is the way out all the same.
  if (sig == SIGQUIT && info != nullptr && info->si_code == SI_KERNEL) Interrupt();
  const bool discarded = dos::internal::DiscardReplacements();
  con::SendLog();
  ShowEnding(sig, discarded);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallCleanupSignals() {
  for (int sig : kEndingSignals) {
    struct sigaction sa {
    }, previous{};
    sa.sa_sigaction = OnEndingSignal;
    ::sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
    ::sigaction(sig, &sa, &previous);
    // A signal ignored by whoever started us stays ignored.
    if (previous.sa_handler == SIG_IGN) ::sigaction(sig, &previous, nullptr);
  }
}

[[noreturn]] void OutOfMemory() {
  // No heap left: say so with fixed text only and end the run as a failed heap request does.
  static_assert(kExitHeapOverflow == 203, "the notice names the code");
  static const char text[] = "Runtime error 203: heap overflow (out of memory)\n";
  // Without the handler, an allocation that fails during Halt, which builds strings, cannot come
  // back into this function.
  std::set_new_handler(nullptr);
  if (::write(2, text, sizeof text - 1) < 0) {
  }
  Halt(kExitHeapOverflow);
}

// A run that returns from main instead of calling Halt still puts the terminal back and
// sends the last console line to the log.
void AtExit() {
  if (g_halting) return;
  g_halting = true;
  dos::internal::DiscardReplacements();
  con::FlushLog();
  term::Restore();
  con::ReleaseHeldLog();
}

// A code without an entry still gives a usable notice: 200 reads "Runtime error 200: error".
const char* ErrorText(uint16_t code) {
  switch (code) {
    case 1:
      return "invalid function";
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 6:
      return "invalid file handle";
    case 8:
      return "not enough memory";
    case 12:
      return "invalid file access code";
    case 15:
      return "invalid drive";
    case 16:
      return "cannot remove the current directory";
    case 17:
      return "not the same drive";
    case 18:
      return "no more files";
    case 100:
      return "disk read error";
    case 101:
      return "disk write error";
    case 102:
      return "file not assigned";
    case 103:
      return "file not open";
    case 104:
      return "file not open for input";
    case 105:
      return "file not open for output";
    case 150:
      return "file in use by another program";
    case 152:
      return "drive not ready";
    case kExitHeapOverflow:
      return "heap overflow";
    default:
      return "error";
  }
}

}  // namespace

void Start(int argc, char** argv) {
  g_args.assign(argv, argv + argc);
  if (g_args.empty()) g_args.emplace_back();
  g_halting = false;
  settings::Load();  // first: a bad setting ends the run before anything has been done
  std::set_new_handler(OutOfMemory);
  const settings::FaultSetting& fault = settings::Current().fault;
  dos::SetFault(fault.kind, fault.nth, fault.drive);
  InstallCleanupSignals();  // before the terminal's handlers, which hand signals on to these
  // A run whose working directory lies on no drive would work on a drive's root instead of
  // the directory it was started in: it ends before it does anything.
  if (const std::optional<std::string> outside = dos::internal::SetUpDrives()) {
    std::fprintf(stderr, "%s\n",
                 settings::NoDriveHolds(*outside, settings::Current().drives).c_str());
    Halt(kExitBadSetting);
  }
  term::Init();
  con::Init();
  kbd::SetUp();
  static bool registered = false;
  if (!registered) {
    std::atexit(AtExit);
    registered = true;
  }
}

int ParamCount() {
  return static_cast<int>(g_args.size()) - 1;
}

// Index 0 is the program name. The view points into g_args, so it holds only until Start fills the
// list again.
std::string_view ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(g_args.size())) return {};
  return g_args[static_cast<std::size_t>(index)];
}

void Halt(int exit_code) {
  if (g_halting) std::_Exit(exit_code);  // Halt from inside the ending itself
  g_halting = true;
  dos::internal::DiscardReplacements();  // a run that ends early replaces nothing
  con::FlushLog();
  WriteScreenSnapshot("exit " + std::to_string(exit_code));
  // The held log is released only after the terminal is restored, and std::exit comes last because
  // it runs AtExit and the static destructors.
  term::Restore();
  con::ReleaseHeldLog();
  std::fflush(nullptr);
  std::exit(exit_code);
}

void SetInterruptNote(std::string_view text, NoteShown shown) {
  g_note_length = 0;
  const std::size_t length = text.size() < sizeof g_note ? text.size() : sizeof g_note;
  text.copy(g_note, length);
  g_note_always = shown == NoteShown::kAlways ? 1 : 0;
  g_note_length = static_cast<sig_atomic_t>(length);
}

void Interrupt() {
  static_assert(kExitInterrupted == 128 + SIGINT);
  g_halting = true;
  const bool discarded = dos::internal::DiscardReplacements();
  con::SendLog();
  term::Restore();
  ShowEnding(SIGINT, discarded);
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  sigset_t interrupt;
  ::sigemptyset(&interrupt);
  ::sigaddset(&interrupt, SIGINT);
  ::sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
  ::raise(SIGINT);
  std::_Exit(kExitInterrupted);  // not reached
}

void RunError(uint16_t code, std::string_view what) {
  // Code 2 with what "A.TXT" gives "Runtime error 2: file not found: A.TXT"; an empty what leaves
  // off the last part.
  std::string line = "Runtime error " + std::to_string(code) + ": " + ErrorText(code);
  if (!what.empty()) line += ": " + std::string(what);
  // The console shows it in the program's code page; standard error gets the UTF-8 form,
  // unless both end up on the same terminal after the run: the log shown there has it.
  con::WriteLine(line);
  if (!(con::LogHeld() && term::StderrIsTerminal())) {
    con::SendLog();
    std::string utf8;
    glyphs::AppendUtf8(utf8, line);
    std::fprintf(stderr, "%s\n", utf8.c_str());
  }
  Halt(code);
}

void Delay(uint32_t milliseconds) {
  double ms = milliseconds * settings::Current().delay;
  if (ms <= 0) return;
  // Output still waiting is brought out before the sleep, so the user sees it during the pause; a
  // wait scaled to 0 returns above and skips this too.
  con::SendLog();
  term::Refresh();
  // Splits the wait into whole seconds and nanoseconds: 1500 ms become 1 s and 500 * 1e6 =
  // 500000000 ns, below the limit of one second that nanosleep sets for the second field.
  timespec left{
      static_cast<time_t>(ms / 1000),
      static_cast<long>((ms - static_cast<double>(static_cast<long>(ms / 1000)) * 1000) * 1e6)};
  // A signal cuts the sleep short with EINTR and leaves the remaining time in left, so the loop
  // sleeps only the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

DateTime Now() {
  if (const auto& fixed = settings::Current().clock) return *fixed;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  // tm counts years from 1900 and months from 0. A leap second (60) is held at 59, and 987654321
  // ns become 98 hundredths.
  return DateTime{static_cast<uint16_t>(local.tm_year + 1900),
                  static_cast<uint8_t>(local.tm_mon + 1),
                  static_cast<uint8_t>(local.tm_mday),
                  static_cast<uint8_t>(local.tm_wday),
                  static_cast<uint8_t>(local.tm_hour),
                  static_cast<uint8_t>(local.tm_min),
                  static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
                  static_cast<uint8_t>(ts.tv_nsec / 10000000)};
}

namespace {

// The screen as DOS_SCREEN shows it: the text WriteScreenSnapshot appends.
std::string ScreenSnapshot(std::string_view header) {
  const int columns = bios::Columns(), rows = bios::Rows();
  // Each cell is two bytes, character then attribute, row by row: with 80 columns, row 1, column 2
  // has its character at (80 + 2) * 2 = 164 and its attribute at 165.
  const uint8_t* mem = bios::VideoMemory(bios::ActiveSegment());
  std::string out = "--- " + std::string(header) + "\n";
  out.reserve(out.size() + static_cast<std::size_t>(rows * columns) * 5 + 2 * rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const glyphs::Utf8& u = glyphs::ToUtf8(mem[(r * columns + c) * 2]);
      out.append(u.bytes, u.length);
    }
    out.push_back('\n');
  }
  static const char hex[] = "0123456789abcdef";
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // High half first, so attribute 0x1F is written as "1f" and a row takes two digits per
      // column.
      uint8_t a = mem[(r * columns + c) * 2 + 1];
      out.push_back(hex[a >> 4]);
      out.push_back(hex[a & 15]);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace

int ProcessorsOfQuota(long quota_us, long period_us) {
  if (quota_us <= 0 || period_us <= 0) return 0;
  // Rounds up, so a part of a processor counts as one: 150000 of 100000 gives 249999 / 100000 = 2.
  return static_cast<int>((quota_us + period_us - 1) / period_us);
}

int ProcessorsOfQuota(std::string_view cpu_max) {
  const std::string line(cpu_max);
  long quota = 0, period = 0;
  if (std::sscanf(line.c_str(), "%ld %ld", &quota, &period) != 2) return 0;  // "max ..."
  return ProcessorsOfQuota(quota, period);
}

int UsableProcessors() {
  int count = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  // hardware_concurrency may itself answer 0, which the last line turns into 1.
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  int quota = 0;
  std::string text;
  if (std::ifstream f("/sys/fs/cgroup/cpu.max"); std::getline(f, text)) {
    quota = ProcessorsOfQuota(text);
  } else {
    // The v1 files are tried only when no v2 line could be read; a quota of -1 there comes back as
    // 0 and leaves count alone.
    long quota_us = 0, period_us = 0;
    std::ifstream q("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    std::ifstream p("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    if (q >> quota_us && p >> period_us) quota = ProcessorsOfQuota(quota_us, period_us);
  }
  if (quota > 0 && quota < count) count = quota;
  return count > 0 ? count : 1;
}

struct ProcessorSplit::Before {
  cpu_set_t set;
};

ProcessorSplit::ProcessorSplit(std::thread& helper) {
  const int here = sched_getcpu();
  auto before = std::make_unique<Before>();
  if (here < 0 || here >= CPU_SETSIZE ||
      sched_getaffinity(0, sizeof before->set, &before->set) != 0)
    return;
  if (CPU_COUNT(&before->set) < 2) return;
  cpu_set_t mine, theirs;
  CPU_ZERO(&mine);
  CPU_ZERO(&theirs);
  CPU_SET(here, &mine);
  bool to_helper = true;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (cpu == here || !CPU_ISSET(cpu, &before->set)) continue;
    CPU_SET(cpu, to_helper ? &theirs : &mine);
    to_helper = !to_helper;
  }
  if (pthread_setaffinity_np(helper.native_handle(), sizeof theirs, &theirs) != 0) return;
  if (sched_setaffinity(0, sizeof mine, &mine) == 0) before_ = std::move(before);
}

ProcessorSplit::~ProcessorSplit() {
  if (before_ != nullptr) sched_setaffinity(0, sizeof before_->set, &before_->set);
}

void WriteScreenSnapshot(std::string_view header) {
  const std::string& file = settings::Current().screen_file;
  if (file.empty()) return;
  std::string text = ScreenSnapshot(header);
  // Opened for appending and closed each time, so snapshots add up in order and each is handed to
  // the system before the run goes on. A file that cannot be opened is passed over silently.
  if (std::FILE* f = std::fopen(file.c_str(), "ab")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace platform
