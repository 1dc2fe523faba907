#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keydecode.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/terminal.h"

namespace kbd {

namespace {

bool g_script_mode = false;
std::vector<keys::ScriptItem> g_script;
std::size_t g_next = 0;
std::deque<uint8_t> g_ready;  // codes typed and not yet read
std::string g_input;          // terminal bytes not yet decoded
int g_waits = 0;

[[noreturn]] void NoInput() {
  con::SendLog();
  std::fputs("no keyboard input left\n", stderr);
  platform::Halt(platform::kExitNoKeyboardInput);
}

void Push(keys::Key key) {
  g_ready.push_back(keys::FirstCode(key));
  if (keys::IsExtended(key)) g_ready.push_back(keys::ScanCode(key));
}

// The terminal's way out: Ctrl+\. The terminal turns it into a signal (terminal.cpp), so
// that it ends the run at any moment; a terminal that passes it through as a byte ends the
// run here, at the key wait. Ctrl+C stays code 3 for the programs.
constexpr keys::Key kAbortKey = keys::Plain(0x1C);

// The medium keys: Ctrl+F4 puts the next medium of a removable drive's list in, Ctrl+F3
// takes it out (the drive is then not ready), as a key script's <swap X> and <eject X> do,
// on the drive dos::MediaKeyDrive names. A notice on the terminal says what happened.
void MediumKey(bool swap) {
  const char drive = dos::MediaKeyDrive();
  std::string text;
  if (drive == 0) {
    text = " No removable drive ";
  } else {
    if (swap)
      dos::SwapMedium(drive);
    else
      dos::EjectMedium(drive);
    const int number = dos::MediumNumber(drive);
    text = std::string(" ") + drive + ": " +
           (number == 0 ? std::string("no medium (Ctrl+F4 puts one in)")
                        : "medium " + std::to_string(number) + " of " +
                              std::to_string(dos::MediaCount(drive)) + " in");
    text += " ";
  }
  term::Notice(text);
}

// Keys the platform takes before the program sees them; true when `key` was one.
bool HostKey(keys::Key key) {
  if (key == kAbortKey) platform::Interrupt();
  if (key == keys::kCtrlF4 || key == keys::kCtrlF3) {
    MediumKey(key == keys::kCtrlF4);
    return true;
  }
  return false;
}

// Decodes what has arrived; an unfinished sequence stays in g_input unless `complete`.
void DecodeInput(bool complete) {
  while (!g_input.empty()) {
    keys::Key key = 0;
    std::size_t used = keys::DecodeKey(g_input, complete, key);
    if (used == 0) return;
    g_input.erase(0, used);
    // A key typed while the screen cannot be shown would answer a prompt nobody saw.
    if (!HostKey(key) && !term::TooSmall()) Push(key);
  }
}

// Reads what the terminal has within timeout_ms; false when the terminal is gone.
bool ReadTerminal(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int n = ::poll(&p, 1, timeout_ms);
  if (n < 0) return errno == EINTR;
  if (n == 0) return true;
  if (p.revents & (POLLERR | POLLNVAL)) return false;
  char buf[256];
  ssize_t got = ::read(fd, buf, sizeof buf);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;  // hung up
  g_input.append(buf, static_cast<std::size_t>(got));
  return true;
}

// Takes in the terminal's bytes; waits up to timeout_ms for the first of them.
void PollTerminal(int timeout_ms) {
  int fd = term::InputFd();
  if (!ReadTerminal(fd, timeout_ms)) NoInput();
  DecodeInput(false);
  // An Esc with nothing after it yet: give the rest of a sequence a moment to arrive (a
  // lone Esc is told apart by nothing following within DOS_ESC_WAIT).
  while (!g_input.empty()) {
    std::size_t before = g_input.size();
    if (!ReadTerminal(fd, settings::Current().escape_wait)) NoInput();
    bool grew = g_input.size() > before;
    DecodeInput(!grew);
  }
}

void RunEvent(const keys::ScriptItem& item) {
  if (item.kind == keys::ScriptItem::kSwap) dos::SwapMedium(item.drive);
  if (item.kind == keys::ScriptItem::kEject) dos::EjectMedium(item.drive);
}

}  // namespace

void SetUp() {
  g_ready.clear();
  g_input.clear();
  g_next = 0;
  g_waits = 0;
  const auto& script = settings::Current().keys;
  g_script_mode = script.has_value();
  if (g_script_mode)
    g_script = *script;
  else
    g_script.clear();
}

std::string Init() {
  std::string error = settings::Reread("DOS_KEYS");
  SetUp();
  return error;
}

int WaitCount() {
  return g_waits;
}

bool KeyReady() {
  if (!g_ready.empty()) return true;
  if (!g_script_mode && term::InputFd() >= 0) PollTerminal(0);
  return !g_ready.empty();
}

void BeginWait() {
  con::SendLog();
  ++g_waits;
  platform::WriteScreenSnapshot("key wait " + std::to_string(g_waits));
  term::Refresh();
  term::ShowAtKeyWait();
}

bool WaitKey(int timeout_ms) {
  if (!g_ready.empty()) return true;
  con::SendLog();
  if (g_script_mode) {
    while (g_next < g_script.size() && g_script[g_next].kind != keys::ScriptItem::kKey)
      RunEvent(g_script[g_next++]);
    if (g_next >= g_script.size()) NoInput();
    Push(g_script[g_next++].key);
    return true;
  }
  if (term::InputFd() < 0) NoInput();
  term::Refresh();
  PollTerminal(timeout_ms < 0 ? 0 : timeout_ms);
  return !g_ready.empty();
}

uint8_t ReadKey() {
  if (g_ready.empty() && !KeyReady()) {
    BeginWait();
    while (!WaitKey(100)) {
    }
  }
  uint8_t code = g_ready.front();
  g_ready.pop_front();
  return code;
}

void DisableBreak() {
  // Nothing to switch: the terminal runs in raw mode from the start, so Ctrl+C never raises
  // a signal and always arrives as code 3, and a script's <C-c> is just code 3.
}

}  // namespace kbd
