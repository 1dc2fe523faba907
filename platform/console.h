// The console: text output inside a rectangular scrolling window, as the programs' progress
// lines and start-up messages use it.
//
// Console text goes into the same video memory as direct screen writes (bios.h), in the
// current text attribute, so both share one screen. When standard output is not a terminal,
// every completed console line is also written to standard output as a plain UTF-8 line, so a
// run from a script leaves a readable log. When the screen is drawn on the terminal that is
// standard output, the same log is shown there after the run, once the screen is gone.
#pragma once

#include <cstdint>
#include <string_view>

namespace con {

// The attribute console output and clearing use. Starts as the attribute under the cursor
// when Init runs, blink bit cleared (7 on a fresh screen).
extern uint8_t TextAttr;

// Takes the start attribute from the screen and sets the window to the whole screen.
// Called once at program start (platform::Start calls it).
void Init();

// Current text window, 1-based inclusive corners in screen coordinates. Window(...) also
// moves the cursor to the window's top-left cell. Invalid corners are ignored.
void Window(int left, int top, int right, int bottom);
int WindowLeft();    // 1-based
int WindowTop();     // 1-based
int WindowRight();   // 1-based
int WindowBottom();  // 1-based

// Cursor inside the window, 1-based relative to the window's top-left cell.
void GotoXY(int x, int y);
int WhereX();
int WhereY();

// Writes bytes at the cursor. CR moves to column 1, LF to the next line (scrolling the
// window up at its bottom), BEL (7) beeps, BS (8) moves left one cell; any other byte is a
// glyph. Text that reaches the right edge of the window wraps to the next line.
void Write(std::string_view text);
// Write(text) followed by CR LF.
void WriteLine(std::string_view text = {});
// Clears from the cursor to the window's right edge in TextAttr; the cursor stays.
void ClearToEol();
// Clears the window in TextAttr and puts the cursor at its top-left cell.
void ClearScreen();
// One beep (BEL on the terminal).
void Bell();

// Adds a line to the plain-text log (standard output when it is not a terminal) without
// drawing it: status-row messages use it so that a log shows them too.
void LogLine(std::string_view text);

// Platform use: sends a console line that was written but not yet completed to the log
// (at the end of the run), and whatever the log still keeps back.
void FlushLog();
// Sends the completed lines that a log which is no terminal keeps back (see console.cpp):
// before a key wait, a delay, a child program, or a write to standard error.
// Async-signal-safe, for the handlers of fatal signals.
void SendLog();
// The same once the oldest line kept back has waited a while (long file work).
void SendLogIfOld();
// Platform use: when the screen is drawn on the terminal that is standard output, the log is
// held back while the run lasts; this shows it there (after the terminal was given back).
void ReleaseHeldLog();
// The same for a run that ends by a signal: only its last `lines` lines (those completed),
// not all of it. Async-signal-safe.
void ShowHeldLogEnd(int lines);
// True while the log is held back to be shown on the terminal after the run.
bool LogHeld();
// Platform and test use: where log lines go (-1 for none). Init picks standard output when it
// is not a terminal.
void SetLogFd(int fd);

}  // namespace con
