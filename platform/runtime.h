// Program start and every way a run ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

// Exit codes of the platform layer itself.
// A DOS_* setting that cannot be used (settings.h), or a working directory that no drive of
// DOS_DRIVES holds; the run ends before it does anything.
inline constexpr int kExitBadSetting = 255;
// A wait for a key with no key left to read: the key script is used up, or there is neither
// a script nor a terminal.
inline constexpr int kExitNoKeyboardInput = 255;
// A heap request that cannot be met, as the run-time error of that number.
inline constexpr int kExitHeapOverflow = 203;
// The user ended the run from the terminal (Ctrl+\), or SIGINT came from outside: the run
// ends by SIGINT, which a shell reports as this code.
inline constexpr int kExitInterrupted = 128 + 2;

// Sets up the simulated PC for one run: reads and checks the DOS_* settings (a bad one ends
// the run with kExitBadSetting), then drives (a working directory on no drive ends the run
// the same way), console, terminal, keyboard, the heap-failure handler (kExitHeapOverflow).
// Called first thing in main, after the options a person gives at a shell (--help and the
// like), which take host paths and work from any directory.
void Start(int argc, char** argv);

// The command-line arguments after the program name, as DOS separates them (argument 1 is
// the command word). ParamCount() is their number; ParamStr(i) for i beyond it is empty.
int ParamCount();
std::string_view ParamStr(int index);

// Ends the run with an exit code from anywhere: writes the DOS_SCREEN exit snapshot,
// restores the terminal, flushes buffered output, exits.
[[noreturn]] void Halt(int exit_code);

// Ends the run as SIGINT from outside does, for the user's way out at the terminal (Ctrl+\,
// at whatever moment it is typed): uncommitted replacements are removed, the terminal is put
// back with the last lines of the run's log and a line saying that the run was interrupted,
// and the process ends by SIGINT (so held files are let go and the shell sees
// kExitInterrupted), even when whoever started it ignores that signal. Async-signal-safe
// once the terminal has been given back (the abort key's signal handler calls it).
[[noreturn]] void Interrupt();

// What stands on disk when the run is interrupted, said after the interrupted ending, e.g.
// "the backup of that number that stood before is unchanged". kWhenDropped: shown only when
// the ending threw away a replacement (a file that takes its name only once complete), for a
// note that is true only then; kAlways: whenever the run is interrupted. "" says nothing. The
// text is kept (up to 200 bytes).
enum class NoteShown { kWhenDropped, kAlways };
void SetInterruptNote(std::string_view text, NoteShown shown = NoteShown::kWhenDropped);

// The run-time error notice of a failed checked step, then Halt(code). `what` names what
// failed (a file name, the step) so the notice is useful; it goes to the console and to
// standard error.
[[noreturn]] void RunError(uint16_t code, std::string_view what);

// Ends the run with RunError when code is not 0; the checked-step convention.
inline void Check(uint16_t code, std::string_view what) {
  if (code != 0) RunError(code, what);
}

// Milliseconds wait, multiplied by DOS_DELAY (1 when unset, 0 skips every wait).
void Delay(uint32_t milliseconds);

// Date and time as the programs read them (DOS_CLOCK fixes them for tests).
struct DateTime {
  uint16_t year;
  uint8_t month, day, day_of_week;  // day_of_week: 0 = Sunday
  uint8_t hour, minute, second, hundredths;
  bool operator==(const DateTime&) const = default;
};
DateTime Now();

// How many processors this process may keep busy at once: those it may run on, fewer when a
// CPU quota allows less than that. At least 1.
int UsableProcessors();
// The processors a quota allows: from a cgroup v2 "cpu.max" line ("max 100000", "200000
// 100000"), or from a v1 quota and period in microseconds (quota -1: none). 0 means no limit,
// and so does anything that cannot be read.
int ProcessorsOfQuota(std::string_view cpu_max);
int ProcessorsOfQuota(long quota_us, long period_us);
// While it lives, the calling thread and `helper` run on separate processors among those the
// calling thread may run on, when there are two or more: the caller keeps the one it runs on
// (and every second one of the others), the helper gets the rest. A thread that the other
// one wakes is otherwise often put on the waker's processor, where the two take turns while
// another stays idle. The caller gets its own processors back at the end; nothing is done
// when it cannot be.
class ProcessorSplit {
 public:
  explicit ProcessorSplit(std::thread& helper);
  ~ProcessorSplit();
  ProcessorSplit(const ProcessorSplit&) = delete;
  ProcessorSplit& operator=(const ProcessorSplit&) = delete;

 private:
  struct Before;                    // the caller's processors before the split
  std::unique_ptr<Before> before_;  // null when nothing was split
};

// Appends a snapshot of the whole screen to the DOS_SCREEN file (when set): the header line
// "--- " + header, one UTF-8 line per row, one line of hex attributes per row.
void WriteScreenSnapshot(std::string_view header);

}  // namespace platform
