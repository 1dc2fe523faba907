// Showing the simulated screen on a real terminal.
//
// When the program has a terminal (standard input or output is one and /dev/tty opens), the
// active video segment is drawn on /dev/tty in the alternate screen, code page glyphs
// translated to UTF-8, only changed cells sent, at most a few dozen frames a second. The
// terminal is put back as it was on every way out (normal end, Halt, fatal signal, crash).
#pragma once

#include <cstdint>
#include <string_view>

namespace term {

// Platform use: takes the terminal when the program has one (platform::Start), and puts it
// back as it was (every way out; safe to call more than once).
void Init();
void Restore();

// True while a terminal is in use (decided by platform::Start).
bool Active();

// Redraws what changed if the last frame is older than the frame interval. Cheap enough to
// call after every screen write.
void MaybeRefresh();

// Redraws what changed now (before a key wait and at the end).
void Refresh();

// True when standard input or output is a terminal but the program has no terminal of its
// own to draw on (no controlling terminal: started through setsid, say).
bool Unreachable();

// Shows a short notice of the platform's own (code page bytes, one line) over the top right
// of the drawn screen for two seconds; screen memory is not touched, and the cells under it
// are drawn again as they stand once it is gone. Nothing without a terminal.
void Notice(std::string_view text);

// True when the screen is drawn on the terminal in use; false without one, and on a
// terminal that cannot place text (TERM=dumb), whose keys are still read.
bool Draws();

// At the start of a key wait: on a terminal that cannot place text, the screen's text as
// lines when it changed since the last wait, so that no prompt is hidden. Nothing otherwise.
void ShowAtKeyWait();

// What marks the focus on a terminal that cannot show colours, in the lines ShowAtKeyWait
// writes: the focused button as "[ Ano ]", the highlighted row of a list with a ">" in its
// first cell. `column` and `row` (1-based) and `length` are the cells the look covers, `attr`
// the attribute it is drawn in: the mark lasts while its first cell keeps that attribute, and
// a mark over the same cells replaces it. Screen memory and snapshots are not touched;
// nothing is kept on any other terminal.
enum class FocusLook { kButton, kRow };
void MarkFocus(FocusLook look, int column, int row, int length, uint8_t attr);

// True while the terminal is smaller than the screen: it then shows what size is needed
// instead of a cut-off screen, and keys typed meanwhile are not given to the program.
bool TooSmall();

// The terminal to read keys from (raw mode), or -1 without a terminal.
int InputFd();

// True when standard error, as the program was started with it, is a terminal (what is
// written there meanwhile is shown on it once the screen is given back).
bool StderrIsTerminal();

// Once the terminal was given back at a run's end: a line of the platform's own on it, after
// what the run left there. Async-signal-safe; nothing when the run had no terminal.
void SayAfterLeaving(std::string_view line);

// Sounds the terminal bell (nothing without a terminal).
void Beep();

}  // namespace term
