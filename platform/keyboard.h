// The keyboard, as the BIOS keyboard service presents it: one code per read, extended keys
// as 0 followed by their scan code.
//
// Key sources, in order: the key script of DOS_KEYS when it is set (then it is the only
// source), otherwise the terminal (/dev/tty, raw mode, escape sequences decoded), otherwise
// none. With no source, or a used-up script, a wait for a key ends the program with
// "no keyboard input left" on standard error and exit code 255.
#pragma once

#include <cstdint>
#include <string>

namespace kbd {

// True when a code can be read without waiting: a typed key, or the second code of an
// extended key whose first code was read. A scripted key is never ready before a wait.
bool KeyReady();

// Called once when the program starts to wait for a key (nothing pending, nothing ready):
// appends the DOS_SCREEN snapshot and brings the terminal up to date.
void BeginWait();

// Waits at most timeout_ms for a key to become ready; true when one is. With a key script
// the next scripted key is "typed" now (platform events such as <swap A> before it run
// first). Never spins: an idle wait sleeps in poll(2).
bool WaitKey(int timeout_ms);

// Reads one code; waits (as WaitKey) when none is ready.
uint8_t ReadKey();

// Ctrl+Break check off: Ctrl+C and Ctrl+Break only give code 3 (they never end the run).
void DisableBreak();

// Platform use: picks the key source (the DOS_KEYS script in force, the terminal, none) and
// starts the script from its first key; platform::Start calls it.
void SetUp();
// The same after reading DOS_KEYS again: for a process that changes the setting while it
// runs (test harnesses). Returns "" or the one-line message for a bad value ("DOS_KEYS:
// ..."); the process goes on, without a key script.
[[nodiscard]] std::string Init();
// The number of key waits so far (the N of the "--- key wait N" snapshots).
int WaitCount();

}  // namespace kbd
