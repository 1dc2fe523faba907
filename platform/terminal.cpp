#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios.h"
#include "platform/fd_io.h"
#include "platform/glyphs.h"
#include "platform/runtime.h"
#include "platform/settings.h"

namespace term {

namespace {

// Sent when the terminal is taken: alternate screen (the cursor saved with it), no
// auto-wrap (so the bottom-right cell never scrolls), colours reset, screen cleared.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
// Sent on every way out. CAN first ends any sequence a signal may have cut in half; then
// the colours, auto-wrap and the cursor come back and the alternate screen is left.
constexpr char kLeave[] = "\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// Frames at most this often from MaybeRefresh; key waits and the end always draw.
constexpr long kFrameNs = 40'000'000;  // 25 frames a second

constexpr int kMaxCells = 256 * 256;

// The byte the terminal sends for Ctrl+\ (the way out).
constexpr cc_t kAbortByte = 0x1C;

bool g_active = false;
int g_tty = -1;
termios g_saved{};
termios g_raw{};
int g_saved_stderr = -1;  // the real standard error while the alternate screen is up
int g_stderr_store = -1;  // what was written to standard error meanwhile
bool g_draws = true;      // false on a terminal that cannot place text (TERM=dumb): keys only
// The glyphs in the locale's character set when it is not UTF-8; empty: UTF-8.
std::array<std::string, 256> g_glyphs_out;
bool g_locale_glyphs = false;
void AppendGlyph(std::string& out, uint8_t byte);
bool g_unreachable = false;           // a terminal was wanted, but there is none to open
volatile sig_atomic_t g_left = 0;     // the terminal has been put back
volatile sig_atomic_t g_resized = 0;  // SIGWINCH came: draw everything again

// What the terminal shows: cell bytes (character, attribute) and the cursor.
uint8_t g_shadow[kMaxCells * 2];
bool g_shadow_valid = false;
int g_shadow_columns = 0, g_shadow_rows = 0;
int g_shown_cursor_x = -1, g_shown_cursor_y = -1;
bool g_shown_cursor_visible = false;
int g_term_columns = 80, g_term_rows = 25;
timespec g_last_frame{};
std::string g_frame;

// A short notice of the platform's own (a medium key's effect) drawn over the top right of
// the screen for a while; the cells under it are not touched in screen memory and are drawn
// again, as they stand then, once it is gone.
constexpr long kNoticeNs = 2'000'000'000;
constexpr uint8_t kNoticeAttr = 0x70;  // black on white
std::string g_notice;                  // code page bytes; empty: none
bool g_notice_drawn = false;
timespec g_notice_until{};
bool g_stale[kMaxCells];  // the terminal shows something else than the shadow in this cell

bool Passed(const timespec& t) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec >= t.tv_nsec);
}

// BIOS colour numbers (blue = 1, red = 4) in ANSI order (red = 1, blue = 4).
constexpr int kBiosToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out.push_back(digits[--n]);
}

// The SGR sequence of a PC attribute: 16 foreground colours (bright ones as 90-97), 8
// background colours, and the blink bit as blinking text.
void AppendAttribute(std::string& out, uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  AppendNumber(out, (fg & 8 ? 90 : 30) + kBiosToAnsi[fg & 7]);
  out.push_back(';');
  AppendNumber(out, 40 + kBiosToAnsi[bg]);
  if (attr & 0x80) out += ";5";
  out.push_back('m');
}

void AppendMove(std::string& out, int x, int y) {
  out += "\x1b[";
  AppendNumber(out, y + 1);
  out.push_back(';');
  AppendNumber(out, x + 1);
  out.push_back('H');
}

void ReadSize() {
  winsize ws{};
  if (::ioctl(g_tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    g_term_columns = ws.ws_col;
    g_term_rows = ws.ws_row;
  }
}

// Puts standard error back and shows what was kept of it. Async-signal-safe.
void ReleaseStderr() {
  if (g_saved_stderr < 0) return;
  ::dup2(g_saved_stderr, 2);
  if (g_stderr_store >= 0) {
    fdio::CopyFromStart(g_stderr_store, 2);
    ::close(g_stderr_store);
    g_stderr_store = -1;
  }
  ::close(g_saved_stderr);
  g_saved_stderr = -1;
}

// Keeps standard error in a memory file while the alternate screen is up: whatever is
// written there would be drawn over the screen and then vanish with it.
void HoldStderr() {
  int store = ::memfd_create("stderr", MFD_CLOEXEC);
  if (store < 0) return;
  int saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || ::dup2(store, 2) < 0) {
    ::close(store);
    if (saved >= 0) ::close(saved);
    return;
  }
  g_saved_stderr = saved;
  g_stderr_store = store;
}

// Leaves the terminal as it was found. Async-signal-safe (write, tcsetattr, tcflush).
void Leave() {
  if (g_left) return;
  g_left = 1;
  if (g_draws) fdio::WriteAll(g_tty, kLeave, sizeof kLeave - 1);
  // Drop keys and terminal replies still queued, so none of them reaches the shell.
  ::tcsetattr(g_tty, TCSAFLUSH, &g_saved);
  ::tcflush(g_tty, TCIFLUSH);
}

// ---- Signals: a fatal signal from outside or a crash puts the terminal back first.

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGSEGV, SIGBUS,
                                 SIGFPE,  SIGILL, SIGABRT, SIGTRAP, SIGSYS,  SIGPIPE};
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void OnFatalSignal(int sig) {
  int saved_errno = errno;
  Leave();
  ReleaseStderr();
  // Hand the signal on to what was there before (the default action, or a sanitizer's
  // report), so the run still ends the way the signal says.
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  errno = saved_errno;
  ::raise(sig);
}

// SIGQUIT is the abort key's while the terminal is taken, so it is caught even when whoever
// started the run ignores it; one sent from outside is then still ignored.
bool g_quit_ignored = false;
struct sigaction g_quit_previous {};

// SIGQUIT: the abort key typed at the terminal (the terminal's line discipline sends it, so it
// comes from the kernel) ends the run as SIGINT does; one sent from outside ends it as any
// other ending signal.
void OnQuit(int sig, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_KERNEL) {
    Leave();
    ReleaseStderr();
    platform::Interrupt();
  }
  if (g_quit_ignored) return;
  int saved_errno = errno;
  Leave();
  ReleaseStderr();
  ::sigaction(sig, &g_quit_previous, nullptr);
  errno = saved_errno;
  ::raise(sig);
}

void OnResize(int) {
  g_resized = 1;
}

void Enter();

// Stopped from outside: give the terminal back while stopped, take it again on return.
void OnStop(int) {
  int saved_errno = errno;
  bool was_active = !g_left;
  if (was_active) Leave();
  // The default action stops the process, but only once the signal is let through: inside
  // this handler it is blocked, and a signal raised now would wait for the handler's return
  // and then run the handler again, for ever.
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop, before;
  ::sigemptyset(&stop);
  ::sigaddset(&stop, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, &before);  // stops here until SIGCONT
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  // Continued.
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
  if (was_active) {
    g_left = 0;
    ::tcsetattr(g_tty, TCSAFLUSH, &g_raw);
    if (g_draws) fdio::WriteAll(g_tty, kEnter, sizeof kEnter - 1);
    g_resized = 1;  // the screen was someone else's meanwhile
  }
  errno = saved_errno;
}

void InstallSignals() {
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    if (kFatalSignals[i] == SIGQUIT) continue;
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    ::sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(kFatalSignals[i], &sa, &g_previous[i]);
    // A signal ignored by whoever started us stays ignored.
    if (g_previous[i].sa_handler == SIG_IGN) ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
  }
  struct sigaction quit {};
  quit.sa_sigaction = OnQuit;
  ::sigemptyset(&quit.sa_mask);
  quit.sa_flags = SA_SIGINFO | SA_NODEFER;
  ::sigaction(SIGQUIT, &quit, &g_quit_previous);
  g_quit_ignored =
      (g_quit_previous.sa_flags & SA_SIGINFO) == 0 && g_quit_previous.sa_handler == SIG_IGN;
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  ::sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = OnStop;
  ::sigaction(SIGTSTP, &sa, nullptr);
}

bool CursorVisible() {
  uint16_t shape = bios::CursorShape();
  // 0x1210 (start line below end line) and bit 5 of the start line both hide it on a PC.
  return shape != 0x1210 && (shape & 0x2000) == 0 && ((shape >> 8) & 0x1F) <= (shape & 0x1F);
}

// The focus marks of a terminal that cannot show colours (MarkFocus), 0-based; length 0: a
// free place.
struct FocusMark {
  FocusLook look;
  int x, y, length;
  uint8_t attr;
};
FocusMark g_marks[16];
std::string g_shown_text;  // what the last key wait wrote on such a terminal

// True while the cells of `mark` are on the screen and its first cell keeps its look.
bool MarkHolds(const FocusMark& mark) {
  const int columns = bios::Columns(), rows = bios::Rows();
  if (mark.x < 0 || mark.y < 0 || mark.y >= rows || mark.x + mark.length > columns) return false;
  const uint8_t* mem = bios::VideoMemory(bios::ActiveSegment());
  return mem[(mark.y * columns + mark.x) * 2 + 1] == mark.attr;
}

// The terminal's size while it is too small for the screen and says so; 0 when it is not.
int g_small_columns = 0, g_small_rows = 0;

void ShowSizeNeeded(int columns, int rows) {
  g_small_columns = g_term_columns;
  g_small_rows = g_term_rows;
  const std::string lines[] = {
      "This screen needs a terminal",
      "of " + std::to_string(columns) + " x " + std::to_string(rows) + " or more;",
      "this one is " + std::to_string(g_term_columns) + " x " + std::to_string(g_term_rows) + ".",
      "Make it larger to go on;",
      "keys are ignored until then.",
      "Ctrl+\\ ends the run.",
  };
  std::string& f = g_frame;
  f = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  int y = 0;
  for (const std::string& line : lines) {
    if (y >= g_term_rows) break;
    AppendMove(f, 0, y++);
    f.append(line, 0, static_cast<std::size_t>(g_term_columns));
  }
  fdio::WriteAll(g_tty, f.data(), f.size());
  g_shown_cursor_visible = false;
}

// The screen memory as a frame draws it.
struct ScreenImage {
  int columns, rows;
  const uint8_t* mem;
  std::size_t bytes;
};

ScreenImage CurrentScreen() {
  const int columns = bios::Columns(), rows = bios::Rows();
  return {columns, rows, bios::VideoMemory(bios::ActiveSegment()),
          static_cast<std::size_t>(columns * rows * 2)};
}

// True once after SIGWINCH, with the terminal's new size read.
bool TakeResize() {
  if (!g_resized) return false;
  g_resized = 0;
  ReadSize();
  return true;
}

// A terminal too small for the screen: part of it would be cut off, a prompt perhaps, so the
// size needed is said instead, and the whole screen is drawn once the terminal is that large.
void DrawTooSmall(const ScreenImage& s, bool force) {
  if (force || g_small_columns != g_term_columns || g_small_rows != g_term_rows)
    ShowSizeNeeded(s.columns, s.rows);
  g_shadow_valid = false;
  g_shadow_columns = s.columns;
  g_shadow_rows = s.rows;
  clock_gettime(CLOCK_MONOTONIC, &g_last_frame);
}

// True once when the terminal has just become large enough again.
bool LeaveTooSmall() {
  if (g_small_columns == 0) return false;
  g_small_columns = g_small_rows = 0;
  return true;
}

// Where the terminal's cursor is to be, and whether it shows.
struct CursorPlace {
  int x, y;
  bool visible;
};

CursorPlace WantedCursor(const ScreenImage& s) {
  const int x = bios::CursorColumn(), y = bios::CursorRow();
  return {x, y, CursorVisible() && x < s.columns && y < s.rows};
}

bool CursorShown(const CursorPlace& c) {
  return c.visible == g_shown_cursor_visible &&
         (!c.visible || (c.x == g_shown_cursor_x && c.y == g_shown_cursor_y));
}

// The first column of the notice's place, the top row's right end, and its length there.
struct NoticePlace {
  int x, length;
};

NoticePlace NoticePlaceOn(int columns) {
  const int length =
      static_cast<int>(g_notice.size()) < columns ? static_cast<int>(g_notice.size()) : columns;
  return {columns - length, length};
}

// Takes a notice whose time is up off the screen: the cells under it are to be drawn again.
// True when it did.
bool ExpireNotice(const NoticePlace& place, int columns) {
  if (g_notice.empty() || !Passed(g_notice_until)) return false;
  for (int x = place.x; x < columns; ++x) g_stale[x] = true;
  g_notice.clear();
  g_notice_drawn = false;
  return true;
}

// The cursor hidden while cells are drawn; a forced frame clears the terminal and draws every
// cell.
void BeginFrame(std::string& f, bool force) {
  f.clear();
  f += "\x1b[?25l";  // no cursor flying about while cells are drawn
  if (force) {
    f += "\x1b[0m\x1b[H\x1b[2J";
    g_shadow_valid = false;
    std::memset(g_stale, 0, sizeof g_stale);
  }
}

// Every cell that differs from what the terminal shows (all of them after a forced frame),
// but those under the notice, which are drawn once it is gone. A cursor move only where the
// next cell is not the one after the last glyph, an attribute only where it changes.
void AppendChangedCells(std::string& f, const ScreenImage& s, bool notice, int notice_x) {
  const int shown_columns = s.columns < g_term_columns ? s.columns : g_term_columns;
  const int shown_rows = s.rows < g_term_rows ? s.rows : g_term_rows;
  int at_x = -1, at_y = -1;  // where the terminal's cursor is after the last glyph
  int attr = -1;             // the attribute the terminal is set to
  for (int y = 0; y < shown_rows; ++y) {
    for (int x = 0; x < shown_columns; ++x) {
      const std::size_t i = static_cast<std::size_t>((y * s.columns + x) * 2);
      const std::size_t cell = static_cast<std::size_t>(y * s.columns + x);
      if (notice && y == 0 && x >= notice_x) {
        g_stale[cell] = true;  // under the notice: drawn once it is gone
        continue;
      }
      if (g_shadow_valid && !g_stale[cell] && g_shadow[i] == s.mem[i] &&
          g_shadow[i + 1] == s.mem[i + 1])
        continue;
      g_stale[cell] = false;
      if (x != at_x || y != at_y) AppendMove(f, x, y);
      if (s.mem[i + 1] != attr) {
        attr = s.mem[i + 1];
        AppendAttribute(f, s.mem[i + 1]);
      }
      AppendGlyph(f, s.mem[i]);
      at_x = x + 1;
      at_y = y;
    }
  }
}

// The notice over the top row's right end.
void AppendNotice(std::string& f, const ScreenImage& s, const NoticePlace& place) {
  const int shown_rows = s.rows < g_term_rows ? s.rows : g_term_rows;
  if (place.length <= 0 || shown_rows <= 0 || s.columns > g_term_columns) return;
  AppendMove(f, place.x, 0);
  AppendAttribute(f, kNoticeAttr);
  for (int k = 0; k < place.length; ++k) AppendGlyph(f, static_cast<uint8_t>(g_notice[k]));
  g_notice_drawn = true;
}

// The screen as the terminal now shows it.
void TakeShadow(const ScreenImage& s) {
  std::memcpy(g_shadow, s.mem, s.bytes);
  g_shadow_valid = true;
  g_shadow_columns = s.columns;
  g_shadow_rows = s.rows;
}

// The cursor put where the screen has it, and shown, when it is visible.
void AppendCursor(std::string& f, const CursorPlace& c) {
  if (c.visible) {
    AppendMove(f, c.x, c.y);
    f += "\x1b[?25h";
  }
  g_shown_cursor_visible = c.visible;
  g_shown_cursor_x = c.x;
  g_shown_cursor_y = c.y;
}

// One frame: what changed on the screen since the last, in one write.
void Draw(bool force) {
  if (!g_active || g_left || !g_draws) return;
  const ScreenImage s = CurrentScreen();
  if (TakeResize()) force = true;
  if (s.columns != g_shadow_columns || s.rows != g_shadow_rows) force = true;
  if (g_term_columns < s.columns || g_term_rows < s.rows) {
    DrawTooSmall(s, force);
    return;
  }
  if (LeaveTooSmall()) force = true;
  const CursorPlace cursor = WantedCursor(s);
  const NoticePlace place = NoticePlaceOn(s.columns);
  bool stale = ExpireNotice(place, s.columns);
  const bool notice = !g_notice.empty();
  if (notice && (force || !g_notice_drawn)) stale = true;
  const bool same_cells =
      !force && !stale && g_shadow_valid && std::memcmp(g_shadow, s.mem, s.bytes) == 0;
  if (same_cells && CursorShown(cursor)) return;

  std::string& f = g_frame;
  BeginFrame(f, force);
  if (!same_cells) {
    AppendChangedCells(f, s, notice, place.x);
    if (notice && (force || !g_notice_drawn)) AppendNotice(f, s, place);
    TakeShadow(s);
  }
  AppendCursor(f, cursor);
  fdio::WriteAll(g_tty, f.data(), f.size());
  clock_gettime(CLOCK_MONOTONIC, &g_last_frame);
}

void Enter() {
  g_left = 0;
  ::tcsetattr(g_tty, TCSAFLUSH, &g_raw);
  if (g_draws) fdio::WriteAll(g_tty, kEnter, sizeof kEnter - 1);
}

// The glyphs go out in UTF-8, or in the character set of a locale that is not UTF-8 (the
// terminal shows that set), with stand-ins for what it lacks.
void ChooseGlyphs() {
  g_locale_glyphs = false;
  locale_t here = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (here == static_cast<locale_t>(nullptr)) return;
  const std::string codeset = ::nl_langinfo_l(CODESET, here);
  ::freelocale(here);
  if (codeset == "UTF-8" || codeset == "utf8") return;
  g_glyphs_out = glyphs::InCharacterSet(codeset.c_str());
  g_locale_glyphs = true;
}

void AppendGlyph(std::string& out, uint8_t byte) {
  if (g_locale_glyphs) {
    out += g_glyphs_out[byte];
  } else {
    const glyphs::Utf8& u = glyphs::ToUtf8(byte);
    out.append(u.bytes, u.length);
  }
}

bool Wanted() {
  if (!settings::Current().terminal) return false;
  return ::isatty(0) || ::isatty(1);
}

}  // namespace

void Init() {
  if (g_active || !Wanted()) return;
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  g_unreachable = fd < 0;
  if (fd < 0) return;
  if (::tcgetattr(fd, &g_saved) != 0) {
    ::close(fd);
    return;
  }
  g_tty = fd;
  // Raw mode: every key as it is typed, no echo, no flow control. One key still raises a
  // signal: Ctrl+\, the way out, so that it ends the run whatever the run is doing, not only
  // when it next reads a key. Ctrl+C and Ctrl+Z are keys the programs read (codes 3 and 26).
  g_raw = g_saved;
  g_raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
  g_raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  g_raw.c_lflag |= ISIG;
  g_raw.c_cc[VINTR] = _POSIX_VDISABLE;
  g_raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  g_raw.c_cc[VQUIT] = kAbortByte;
  g_raw.c_cflag |= CS8;
  g_raw.c_cc[VMIN] = 1;
  g_raw.c_cc[VTIME] = 0;
  ReadSize();
  // A terminal that cannot place text gets no screen: the console's lines go to it as the
  // log goes to a file, and keys are still read from it.
  const char* type = std::getenv("TERM");
  g_draws = type == nullptr || std::strcmp(type, "dumb") != 0;
  if (g_draws) ChooseGlyphs();
  g_active = true;
  g_shadow_valid = false;
  g_shown_text.clear();
  g_shown_cursor_visible = false;
  InstallSignals();
  Enter();
  if (g_draws) HoldStderr();
  // Programs this one starts share the terminal only through this one.
  ::setenv("DOS_TERMINAL", "off", 1);
}

void Restore() {
  if (!g_active) return;
  if (!g_left) Draw(false);
  Leave();
  ReleaseStderr();
  g_active = false;
}

bool Active() {
  return g_active && !g_left;
}

void MaybeRefresh() {
  if (!g_active) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  long elapsed =
      (now.tv_sec - g_last_frame.tv_sec) * 1'000'000'000L + (now.tv_nsec - g_last_frame.tv_nsec);
  if (elapsed >= kFrameNs) Draw(false);
}

void Refresh() {
  Draw(false);
}

void MarkFocus(FocusLook look, int column, int row, int length, uint8_t attr) {
  if (!g_active || g_draws || length <= 0) return;
  const FocusMark mark{look, column - 1, row - 1, length, attr};
  // One mark per place: a row drawn again, or a button drawn focused again, replaces its own.
  for (FocusMark& old : g_marks) {
    if (old.length > 0 && old.y == mark.y && old.x < mark.x + mark.length &&
        mark.x < old.x + old.length) {
      old = mark;
      return;
    }
  }
  for (FocusMark& free : g_marks) {
    if (free.length == 0 || !MarkHolds(free)) {
      free = mark;
      return;
    }
  }
  g_marks[0] = mark;  // more marks than any dialog shows at once: the oldest goes
}

void ShowAtKeyWait() {
  if (!g_active || g_left || g_draws) return;
  // A terminal that cannot place text sees no screen, so a prompt drawn there (a question, a
  // dialog) would be hidden: at a key wait, the screen's rows as lines, when they changed
  // since the last wait, trailing blanks cut and blank rows at the top and bottom left out.
  // Colours do not reach it either, so the focus is marked in the text.
  const int columns = bios::Columns(), rows = bios::Rows();
  const uint8_t* mem = bios::VideoMemory(bios::ActiveSegment());
  std::vector<std::vector<uint8_t>> cells(static_cast<std::size_t>(rows));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) cells[y].push_back(mem[(y * columns + x) * 2]);
  for (FocusMark& mark : g_marks) {
    if (mark.length == 0) continue;
    if (!MarkHolds(mark)) {
      mark.length = 0;
      continue;
    }
    std::vector<uint8_t>& line = cells[static_cast<std::size_t>(mark.y)];
    const std::size_t first = static_cast<std::size_t>(mark.x);
    const std::size_t last = static_cast<std::size_t>(mark.x + mark.length - 1);
    if (mark.look == FocusLook::kButton) {
      if (line[first] == ' ') line[first] = '[';
      if (line[last] == ' ') line[last] = ']';
    } else if (line[first] == ' ') {
      line[first] = '>';
    }
  }
  std::vector<std::string> lines;
  for (const std::vector<uint8_t>& row : cells) {
    std::size_t end = row.size();
    while (end > 0 && (row[end - 1] == ' ' || row[end - 1] == 0)) --end;
    std::string line;
    for (std::size_t x = 0; x < end; ++x) AppendGlyph(line, row[x]);
    lines.push_back(line);
  }
  std::size_t first = 0, last = lines.size();
  while (first < last && lines[first].empty()) ++first;
  while (last > first && lines[last - 1].empty()) --last;
  // The terminal's own line discipline turns each line end into CR LF, as for the log.
  std::string text = "\n";
  for (std::size_t i = first; i < last; ++i) text += lines[i] + "\n";
  if (text == g_shown_text) return;
  g_shown_text = text;
  fdio::WriteAll(g_tty, text.data(), text.size());
}

bool TooSmall() {
  return g_active && !g_left && g_small_columns != 0;
}

bool Draws() {
  return g_active && g_draws;
}

void Notice(std::string_view text) {
  if (!g_active || g_left) return;
  if (!g_draws) {  // a line of its own among the log's
    std::string line;
    glyphs::AppendUtf8(line, text);
    line = "\n" + line + "\n";
    fdio::WriteAll(g_tty, line.data(), line.size());
    return;
  }
  // A notice replacing a longer one leaves the rest of the old one to be drawn again.
  const int columns = bios::Columns();
  const int old_length =
      static_cast<int>(g_notice.size()) < columns ? static_cast<int>(g_notice.size()) : columns;
  for (int x = columns - old_length; x < columns; ++x) g_stale[x] = true;
  g_notice.assign(text.substr(0, static_cast<std::size_t>(columns)));
  g_notice_drawn = false;
  clock_gettime(CLOCK_MONOTONIC, &g_notice_until);
  g_notice_until.tv_sec += kNoticeNs / 1'000'000'000;
  Draw(false);
}

int InputFd() {
  return g_active && !g_left ? g_tty : -1;
}

bool Unreachable() {
  return g_unreachable;
}

bool StderrIsTerminal() {
  return ::isatty(g_saved_stderr >= 0 ? g_saved_stderr : 2) == 1;
}

void SayAfterLeaving(std::string_view line) {
  if (g_tty < 0 || !g_left) return;
  fdio::WriteAll(g_tty, line.data(), line.size());
  fdio::WriteAll(g_tty, "\n", 1);
}

void Beep() {
  if (g_active && !g_left) fdio::WriteAll(g_tty, "\a", 1);
}

}  // namespace term
