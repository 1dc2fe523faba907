#include "platform/console.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/fd_io.h"
#include "platform/glyphs.h"
#include "platform/terminal.h"

namespace con {

uint8_t TextAttr = 0x07;

namespace {

// Window corners, 0-based screen cells, inclusive.
int g_left = 0, g_top = 0, g_right = 79, g_bottom = 24;
// Row whose console text has not reached the log yet (-1: none).
int g_dirty_row = -1;
int g_log_fd = -1;  // where completed lines go; -1: no log
// True while the log is kept in a memory file, to be shown once the terminal is given back.
bool g_log_held = false;
std::string g_last_line;  // the line last written to the log, with its line end

// A log that is no terminal (a file, a pipe) gets its lines in blocks: one write per line
// would be most of the system calls of a backup of small files. The block goes out when it
// is full, when its oldest line has waited kLogWaitNs, and before anything that lets others
// see the output or adds to it: a key wait, a delay, a child program, a write to standard
// error, and every way the run ends (a fatal signal too). Plain memory and a size set after
// the bytes, so that a signal handler can write it.
constexpr std::size_t kLogBlock = 4096;
constexpr long kLogWaitNs = 100'000'000;
bool g_log_blocks = false;
char g_block[kLogBlock];
volatile std::size_t g_block_size = 0;
timespec g_block_since{};

void WriteBlock() {
  const std::size_t size = g_block_size;
  if (size == 0) return;
  g_block_size = 0;
  if (g_log_fd >= 0 && !fdio::WriteAll(g_log_fd, g_block, size)) g_log_fd = -1;
}

bool BlockWaitedLong() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return (now.tv_sec - g_block_since.tv_sec) * 1'000'000'000L +
             (now.tv_nsec - g_block_since.tv_nsec) >=
         kLogWaitNs;
}

uint8_t* Cell(int column, int row) {
  return bios::VideoMemory(bios::ActiveSegment()) + (row * bios::Columns() + column) * 2;
}

// The cells of one row from `column` on, next to each other in video memory.
uint8_t* Row(int column, int row) {
  return Cell(column, row);
}

int CursorX() {
  return bios::CursorColumn();
}
int CursorY() {
  return bios::CursorRow();
}
void SetCursor(int x, int y) {
  bios::SetCursorPos(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
}

void WriteOut(const std::string& text) {
  g_last_line = text;
  if (g_log_blocks) {
    if (g_block_size + text.size() > kLogBlock) WriteBlock();
    if (text.size() <= kLogBlock) {
      const std::size_t size = g_block_size;
      if (size == 0) clock_gettime(CLOCK_MONOTONIC_COARSE, &g_block_since);
      std::memcpy(g_block + size, text.data(), text.size());
      g_block_size = size + text.size();
      if (BlockWaitedLong()) WriteBlock();
      return;
    }
  }
  // The log went away: the screen is all that is left.
  if (!fdio::WriteAll(g_log_fd, text.data(), text.size())) g_log_fd = -1;
}

// The window row as a log line: its glyphs in UTF-8, trailing blanks cut.
void LogRow(int row) {
  const uint8_t* cells = Row(g_left, row);
  int end = g_right;
  while (end >= g_left) {
    uint8_t ch = cells[(end - g_left) * 2];
    if (ch != ' ' && ch != 0) break;
    --end;
  }
  std::string line;
  line.reserve(static_cast<std::size_t>(end - g_left + 2) * 3);
  for (int x = g_left; x <= end; ++x) {
    const glyphs::Utf8& u = glyphs::ToUtf8(cells[(x - g_left) * 2]);
    line.append(u.bytes, u.length);
  }
  line.push_back('\n');
  WriteOut(line);
}

// Sends the pending console line to the log before the cursor leaves its row.
void CompleteLine() {
  if (g_dirty_row >= 0 && g_log_fd >= 0) LogRow(g_dirty_row);
  g_dirty_row = -1;
}

void BlankCells(int from_x, int to_x, int row) {
  if (from_x > to_x) return;
  uint8_t* c = Row(from_x, row);
  for (int x = from_x; x <= to_x; ++x, c += 2) {
    c[0] = ' ';
    c[1] = TextAttr;
  }
}

// Every row of the window moves up by one, a row's cells at a time.
void ScrollUp() {
  const std::size_t width = static_cast<std::size_t>(g_right - g_left + 1) * 2;
  for (int y = g_top; y < g_bottom; ++y) std::memmove(Row(g_left, y), Row(g_left, y + 1), width);
  BlankCells(g_left, g_right, g_bottom);
}

// A line end completes the line even when nothing was written on it: an empty line is a
// line of the log too.
void LineFeed() {
  g_dirty_row = CursorY();
  CompleteLine();
  if (CursorY() >= g_bottom)
    ScrollUp();
  else
    SetCursor(CursorX(), CursorY() + 1);
}

void PutGlyph(uint8_t ch) {
  int x = CursorX(), y = CursorY();
  uint8_t* c = Cell(x, y);
  c[0] = ch;
  c[1] = TextAttr;
  g_dirty_row = y;
  if (x >= g_right) {
    SetCursor(g_left, y);
    LineFeed();
  } else {
    SetCursor(x + 1, y);
  }
}

// Keeps the cursor inside the window even when a caller changed the BIOS cursor or the
// screen size behind the console's back.
void ClampCursor() {
  int x = CursorX(), y = CursorY();
  if (x < g_left || x > g_right || y < g_top || y > g_bottom) {
    x = x < g_left ? g_left : (x > g_right ? g_right : x);
    y = y < g_top ? g_top : (y > g_bottom ? g_bottom : y);
    SetCursor(x, y);
  }
}

}  // namespace

void Init() {
  g_left = 0;
  g_top = 0;
  g_right = bios::Columns() - 1;
  g_bottom = bios::Rows() - 1;
  g_dirty_row = -1;
  ClampCursor();
  TextAttr = Cell(CursorX(), CursorY())[1] & 0x7F;
  SetLogFd(-1);  // a log held by an earlier Init is dropped
  g_last_line.clear();
  if (term::Draws() && ::isatty(1)) {
    // The screen drawn on this terminal vanishes with the alternate screen when the run
    // ends, and with it every line the program wrote (a refusal to start among them): keep
    // the log and show it on the terminal once the screen is given back.
    g_log_fd = ::memfd_create("console-log", MFD_CLOEXEC);
    g_log_held = g_log_fd >= 0;
  } else {
    // Standard output that is no terminal gets the log as it goes; a terminal that is not
    // drawn on (a child program sharing its parent's screen) gets nothing, unless no screen
    // can be drawn at all (no controlling terminal): then the log is all the user sees.
    // A terminal that cannot place text gets the log the same way.
    const bool terminal = ::isatty(1);
    g_log_fd =
        (!terminal || term::Unreachable() || term::Active()) && ::fcntl(1, F_GETFL) != -1 ? 1 : -1;
    // A terminal shows each line as it comes.
    g_log_blocks = g_log_fd >= 0 && !terminal;
  }
}

void Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > bios::Columns() || bottom > bios::Rows() || left > right ||
      top > bottom)
    return;
  CompleteLine();
  g_left = left - 1;
  g_top = top - 1;
  g_right = right - 1;
  g_bottom = bottom - 1;
  SetCursor(g_left, g_top);
}

int WindowLeft() {
  return g_left + 1;
}
int WindowTop() {
  return g_top + 1;
}
int WindowRight() {
  return g_right + 1;
}
int WindowBottom() {
  return g_bottom + 1;
}

void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > g_right - g_left + 1 || y > g_bottom - g_top + 1) return;
  if (g_top + y - 1 != CursorY()) CompleteLine();
  SetCursor(g_left + x - 1, g_top + y - 1);
}

int WhereX() {
  return CursorX() - g_left + 1;
}
int WhereY() {
  return CursorY() - g_top + 1;
}

// The bytes Write acts on; every other byte is a glyph.
bool Acts(uint8_t ch) {
  return ch == '\r' || ch == '\n' || ch == 7 || ch == 8;
}

void Write(std::string_view text) {
  ClampCursor();
  std::size_t i = 0;
  while (i < text.size()) {
    auto ch = static_cast<uint8_t>(text[i]);
    switch (ch) {
      case '\r':
        SetCursor(g_left, CursorY());
        break;
      case '\n':
        LineFeed();
        break;
      case 7:
        Bell();
        break;
      case 8:
        if (CursorX() > g_left) SetCursor(CursorX() - 1, CursorY());
        break;
      default: {
        // The glyphs that go before the row's last cell go in at once, as PutGlyph would put
        // them one by one; the one in the last cell wraps the line.
        const int x = CursorX(), y = CursorY();
        const std::size_t room = x < g_right ? static_cast<std::size_t>(g_right - x) : 0;
        std::size_t run = 0;
        while (run < room && i + run < text.size() && !Acts(static_cast<uint8_t>(text[i + run])))
          ++run;
        if (run == 0) {
          PutGlyph(ch);
          break;
        }
        uint8_t* c = Cell(x, y);
        for (std::size_t k = 0; k < run; ++k, c += 2) {
          c[0] = static_cast<uint8_t>(text[i + k]);
          c[1] = TextAttr;
        }
        g_dirty_row = y;
        SetCursor(x + static_cast<int>(run), y);
        i += run;
        continue;
      }
    }
    ++i;
  }
  term::MaybeRefresh();
}

void WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void ClearToEol() {
  ClampCursor();
  BlankCells(CursorX(), g_right, CursorY());
  term::MaybeRefresh();
}

void ClearScreen() {
  CompleteLine();
  for (int y = g_top; y <= g_bottom; ++y) BlankCells(g_left, g_right, y);
  SetCursor(g_left, g_top);
  term::MaybeRefresh();
}

void Bell() {
  term::Beep();
}

void LogLine(std::string_view text) {
  if (g_log_fd < 0) return;
  std::string line;
  glyphs::AppendUtf8(line, text);
  line.push_back('\n');
  // A status message that repeats the console line just written (a refusal shown both ways)
  // reads as one line in the log shown after the run; a log that goes out as the run goes
  // stays as it always was.
  if (g_log_held && line == g_last_line) return;
  WriteOut(line);
}

void FlushLog() {
  CompleteLine();
  WriteBlock();
}

void SendLog() {
  WriteBlock();
}

void SendLogIfOld() {
  if (g_block_size > 0 && BlockWaitedLong()) WriteBlock();
}

void ReleaseHeldLog() {
  WriteBlock();
  if (!g_log_held) return;
  g_log_held = false;
  fdio::CopyFromStart(g_log_fd, 1);
  ::close(g_log_fd);
  g_log_fd = -1;
}

void ShowHeldLogEnd(int lines) {
  if (!g_log_held) return;
  g_log_held = false;
  const off_t end = ::lseek(g_log_fd, 0, SEEK_END);
  // Back from the end to the line end before the first line shown; the log's last byte ends
  // its last line and starts none.
  off_t start = 0, at = end;
  int ends = 0;
  char buffer[512];
  while (at > 0 && start == 0) {
    const off_t chunk = at < static_cast<off_t>(sizeof buffer) ? at : sizeof buffer;
    at -= chunk;
    if (::pread(g_log_fd, buffer, static_cast<std::size_t>(chunk), at) != chunk) break;
    for (off_t i = chunk; i-- > 0;) {
      if (buffer[i] != '\n' || at + i == end - 1) continue;
      if (++ends == lines) {
        start = at + i + 1;
        break;
      }
    }
  }
  for (off_t from = start; from < end;) {
    const ssize_t got = ::pread(g_log_fd, buffer, sizeof buffer, from);
    if (got <= 0 || !fdio::WriteAll(1, buffer, static_cast<std::size_t>(got))) break;
    from += got;
  }
  ::close(g_log_fd);
  g_log_fd = -1;
}

bool LogHeld() {
  return g_log_held;
}

void SetLogFd(int fd) {
  WriteBlock();
  g_log_blocks = false;
  if (g_log_held) ::close(g_log_fd);
  g_log_held = false;
  g_log_fd = fd;
}

}  // namespace con
