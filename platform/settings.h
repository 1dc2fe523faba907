// The settings of the platform layer, the DOS_* environment variables (docs/settings.md).
//
// platform::Start reads every one of them once, before anything else happens, and checks
// them all with one rule: a value that cannot be used ends the run at once with one line on
// standard error that names the variable and the bad part, and exit code kExitBadSetting.
// The pieces of the layer (drives, keyboard, terminal, waits, clock, snapshots, fault
// injection) and the screen library's free-heap figure take their values from Current();
// none of them reads the environment itself.
//
// Each variable has a pure parser (text in, value or what is wrong out), so that the rules
// can be tested from a table; only CheckHost looks at the file system.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/keydecode.h"
#include "platform/runtime.h"

namespace settings {

// A parsed value, or what is wrong with the text it came from (then `value` is not to be
// used).
template <class T>
struct Parsed {
  T value{};
  std::string error;  // empty when the text was good
  bool ok() const { return error.empty(); }
};

// One entry of DOS_DRIVES: L=DIR[|DIR...][,removable][,size=N][,cluster=N].
struct DriveSetting {
  char letter = 'C';               // 'A'..'Z'
  std::vector<std::string> media;  // as written; absolute after CheckHost
  std::string entry;               // the entry as written, for messages
  bool removable = false;
  int64_t size = 0;       // size=; 0 when not given (the host's figures)
  int64_t cluster = 512;  // cluster=
  bool operator==(const DriveSetting&) const = default;
};

// DOS_FAULT: the nth operation of a kind fails, on every drive or on one (0 = A).
struct FaultSetting {
  dos::Fault kind = dos::Fault::kNone;
  uint32_t nth = 0;
  int drive = -1;
  bool operator==(const FaultSetting&) const = default;
};

// Largest figures the drive options take: far beyond any medium, and small enough that the
// free-space sums cannot overflow.
constexpr int64_t kMaxMediumSize = int64_t{1} << 62;
constexpr int64_t kMaxCluster = int64_t{1} << 30;

// The free heap the screen library reports when DOS_HEAP_FREE is unset: far more than a
// child start needs.
constexpr int64_t kDefaultHeapFree = 256 * 1024;

// How long the keyboard waits for the rest of a terminal's escape sequence after its Esc,
// in milliseconds, when DOS_ESC_WAIT is unset: long enough for a slow remote link to deliver
// a key's bytes, too short for a person to notice on a lone Esc. At most kMaxEscapeWait.
constexpr int kDefaultEscapeWait = 100;
constexpr int kMaxEscapeWait = 5000;

// Every setting; the defaults are what an unset variable means.
struct Settings {
  std::string screen_file;                                   // DOS_SCREEN; empty: no snapshots
  std::vector<DriveSetting> drives = {{'C', {"/"}, "C=/"}};  // DOS_DRIVES
  std::optional<std::vector<keys::ScriptItem>> keys;         // DOS_KEYS; none: no key script
  double delay = 1.0;                                        // DOS_DELAY
  std::optional<platform::DateTime> clock;                   // DOS_CLOCK; none: the local time
  bool terminal = true;                                      // DOS_TERMINAL; false: never take it
  FaultSetting fault;                                        // DOS_FAULT
  int64_t heap_free = kDefaultHeapFree;                      // DOS_HEAP_FREE
  int escape_wait = kDefaultEscapeWait;                      // DOS_ESC_WAIT, milliseconds
};

// The variables, in the order they are checked (the first bad one is reported).
inline constexpr const char* kNames[] = {"DOS_SCREEN", "DOS_DRIVES",    "DOS_KEYS",
                                         "DOS_DELAY",  "DOS_CLOCK",     "DOS_TERMINAL",
                                         "DOS_FAULT",  "DOS_HEAP_FREE", "DOS_ESC_WAIT"};

// The pure parsers. Errors name the bad part but not the variable.
Parsed<std::vector<DriveSetting>> ParseDrives(std::string_view text);
// `drives`: the drive table the <swap X> and <eject X> events must find X in, removable.
Parsed<std::vector<keys::ScriptItem>> ParseKeys(std::string_view text,
                                                const std::vector<DriveSetting>& drives);
Parsed<double> ParseDelay(std::string_view text);
Parsed<platform::DateTime> ParseClock(std::string_view text);
Parsed<bool> ParseTerminal(std::string_view text);  // true: the terminal may be used
Parsed<FaultSetting> ParseFault(std::string_view text);
Parsed<int64_t> ParseHeapFree(std::string_view text);
Parsed<int> ParseEscapeWait(std::string_view text);  // milliseconds

// Every variable at once, pure: `environment` holds the variables that are set. The error is
// the whole message, "DOS_DELAY: ...", of the first bad variable.
Parsed<Settings> Parse(const std::map<std::string, std::string>& environment);

// What needs the file system: the DOS_SCREEN file one that can be appended to (or created
// where it is named), the directory of each fixed drive of DOS_DRIVES existing; then the
// snapshot file and every drive directory made absolute (from the working directory), so
// that they keep naming the same place when the run changes directory. "" or the whole
// message.
std::string CheckHost(Settings& settings);

// Start-up (platform::Start): each variable of the environment, in the order of kNames,
// through its parser and what CheckHost asks of it, into Current(). The first bad value: its
// message on standard error and platform::Halt(kExitBadSetting), with only the snapshot file
// in force (when DOS_SCREEN itself was good) so that the exit snapshot is written.
void Load();

// The start's refusal of a working directory that no drive of `drives` holds (the programs
// would work on a drive's root nobody meant): one line naming the directory ("" when it
// cannot be named) and the drive map, its entries as written.
std::string NoDriveHolds(std::string_view directory, const std::vector<DriveSetting>& drives);

// The settings in force: the defaults until Load.
const Settings& Current();

// In-process use, for harnesses that change a variable with setenv while the process runs
// (dos::InitDrives and kbd::Init call it for theirs): reads the variable `name` again with
// the same checks as Load (DOS_KEYS against the drives in force) and puts it in force.
// Returns "" or the whole message; a bad value never ends the process, the setting is then
// as if unset, except DOS_DRIVES, which leaves no drive at all, so that nothing acts on a
// directory nobody meant.
std::string Reread(std::string_view name);

}  // namespace settings
