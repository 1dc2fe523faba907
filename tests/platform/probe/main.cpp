// A small program on the platform layer alone, for the platform's end-to-end tests: it
// writes to the screen and the console, waits for keys and ends in each of the ways a
// run can end. The first argument picks what it does.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/terminal.h"

namespace {

// Waits for one key the way the screen library does: snapshot once, then short waits.
uint8_t GetKey() {
  if (!kbd::KeyReady()) {
    kbd::BeginWait();
    while (!kbd::WaitKey(100)) {
    }
  }
  return kbd::ReadKey();
}

void PutAt(int column, int row, const std::string& text, uint8_t attr) {
  uint8_t* mem = bios::VideoMemory(bios::ActiveSegment());
  for (std::size_t i = 0; i < text.size(); ++i) {
    int offset = ((row - 1) * bios::Columns() + column - 1 + static_cast<int>(i)) * 2;
    mem[offset] = static_cast<uint8_t>(text[i]);
    mem[offset + 1] = attr;
  }
  term::MaybeRefresh();
}

[[noreturn]] void Deep(int depth, int code) {
  if (depth == 0) platform::Halt(code);
  Deep(depth - 1, code);
}

// File work without output (a block written over and over) until the file `name` is there.
void WorkUntil(const char* name) {
  dos::Handle scratch, found;
  if (dos::Create("SCRATCH.TMP", scratch) != 0) platform::Halt(98);
  char block[1024] = {};
  uint32_t done, position;
  while (dos::Open(name, dos::kOpenRead, found) != 0) {
    dos::Write(scratch, block, sizeof block, done);
    dos::Seek(scratch, 0, dos::kFromStart, position);
  }
  dos::Close(found);
  dos::Close(scratch);
}

int Arg(int i, int fallback) {
  std::string_view s = platform::ParamStr(i);
  return s.empty() ? fallback : std::atoi(std::string(s).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  platform::Start(argc, argv);
  std::string_view what = platform::ParamStr(1);

  if (what == "halt") {  // halt CODE: console text, then Halt from a nested call
    con::Write("partial line");
    Deep(5, Arg(2, 0));
  }
  if (what == "keys") {  // keys N: reads N codes and writes them, one per console line
    int n = Arg(2, 1);
    for (int i = 0; i < n; ++i) {
      bool ready_before = kbd::KeyReady();
      uint8_t code = GetKey();
      con::WriteLine(std::to_string(code) + (ready_before ? " ready" : ""));
    }
    platform::Halt(0);
  }
  if (what == "screen") {  // a screen of glyphs and colours, then one key
    PutAt(1, 1, "\x80\x87\xA8\xAD\xC9\xCD\xBB\x01\x7F", 0x1E);
    PutAt(1, 2, std::string("A\0B", 3), 0x4F);
    PutAt(75, 25, "END!!", 0xBF);
    GetKey();
    platform::Halt(0);
  }
  if (what == "marks") {  // a focused button, one that lost the focus, a highlighted row
    PutAt(1, 1, " Ano ", 0x2F);
    term::MarkFocus(term::FocusLook::kButton, 1, 1, 5, 0x2F);
    PutAt(8, 1, " Ne ", 0x2F);
    term::MarkFocus(term::FocusLook::kButton, 8, 1, 4, 0x2F);
    PutAt(8, 1, " Ne ", 0x20);  // drawn again without the focus: no mark
    PutAt(1, 2, " NAME ", 0x70);
    term::MarkFocus(term::FocusLook::kRow, 1, 2, 1, 0x70);
    GetKey();
    platform::Halt(0);
  }
  if (what == "oom") {  // a heap request that cannot be met
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's allocator aborts on its own instead of failing the request, so call
    // the handler the way operator new does when the heap is exhausted.
    if (std::new_handler handler = std::get_new_handler()) handler();
#endif
    std::vector<char*> blocks;
    for (;;) blocks.push_back(new char[std::size_t{1} << 40]);
  }
  if (what == "runerror") {  // a failed checked step
    platform::Check(2, "DATA.000");
  }
  if (what == "crash") {  // a program fault
    std::raise(SIGSEGV);
  }
  if (what == "abort") std::abort();
  if (what == "wait") {  // waits for keys forever (signal tests)
    for (;;) GetKey();
  }
  if (what == "dots") {  // dots N: N progress dots on the console, a line per 64
    int n = Arg(2, 1000);
    con::WriteLine("Packing:");
    for (int i = 1; i <= n; ++i) {
      con::Write(".");
      if (i % 64 == 0) con::WriteLine();
    }
    con::WriteLine("done");
    platform::Halt(0);
  }
  if (what == "clock") {
    platform::DateTime t = platform::Now();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.day_of_week, t.hour, t.minute, t.second);
    con::WriteLine(text);
    platform::Halt(0);
  }
  if (what == "delay") {  // delay MS
    platform::Delay(static_cast<uint32_t>(Arg(2, 0)));
    platform::Halt(0);
  }
  if (what == "args") {
    for (int i = 1; i <= platform::ParamCount(); ++i)
      con::WriteLine("[" + std::string(platform::ParamStr(i)) + "]");
    platform::Halt(0);
  }
  if (what == "log") {  // a status message in the log, then a line left unfinished
    con::WriteLine("first");
    con::LogLine("status \x9E");
    con::Write("unfinished");
    platform::Halt(3);
  }
  if (what == "media") {  // media N: after each of N keys, what drive A holds
    int n = Arg(2, 1);
    for (int i = 0; i < n; ++i) {
      uint8_t code = GetKey();
      std::string line = std::to_string(code) + " free " + std::to_string(dos::DiskFree(1));
      dos::SearchRec rec;
      for (uint16_t rc = dos::FindFirst("A:\\*.*", 63, rec); rc == 0; rc = dos::FindNext(rec))
        line += " " + rec.name();
      con::WriteLine(line);
    }
    platform::Halt(0);
  }
  if (what == "busy") {  // text written just before a long run of file work without output
    PutAt(1, 1, "FIRST", 0x07);
    PutAt(1, 2, "WORKING", 0x07);  // within the frame interval of the first: not drawn yet
    // Until the one who watches the terminal has seen the text and says stop.
    WorkUntil("STOP.TMP");
    platform::Halt(0);
  }
  if (what == "replace") {  // replace NAME HOW: a replacement of NAME written, then the run ends
    dos::Handle h;
    if (dos::CreateReplacement(platform::ParamStr(2), h) != 0) platform::Halt(98);
    if (dos::WriteAll(h, "new", 3) != 0) platform::Halt(97);
    platform::SetInterruptNote(std::string(platform::ParamStr(2)) + " stands as it was.");
    std::string_view how = platform::ParamStr(3);
    if (how == "commit") platform::Halt(dos::CommitReplacement(h));
    if (how == "signal") std::raise(SIGTERM);
    if (how == "crash") std::raise(SIGSEGV);
    if (how == "wait") {  // until a signal from outside; STARTED.TMP says it is written
      dos::Handle started;
      dos::Create("STARTED.TMP", started);
      dos::Close(started);
      for (;;) pause();
    }
    if (how == "key" || how == "work") {  // twelve console lines, then keys or file work
      for (int i = 1; i <= 12; ++i) con::WriteLine("line " + std::to_string(i));
      if (how == "work") WorkUntil("NEVER.TMP");  // reads no key: only a signal ends it
      for (;;) GetKey();
    }
    if (how == "return") return 4;
    platform::Halt(3);
  }
  if (what == "order") {  // order HOW: two console lines, then what follows them
    con::WriteLine("one");
    con::WriteLine("two");
    std::string_view how = platform::ParamStr(2);
    if (how == "error") platform::Check(2, "X");
    if (how == "nokeys") GetKey();
    if (how == "signal") std::raise(SIGTERM);
    if (how == "crash") std::raise(SIGSEGV);
    if (how == "delay") platform::Delay(600000);  // ended from outside
    if (how == "child") {
      uint16_t status = 0;
      dos::Exec("C:\\bin\\echo", "child", status);
    }
    if (how == "work") WorkUntil("GO.TMP");  // file work without output until GO.TMP is there
    con::WriteLine("three");
    platform::Halt(0);
  }
  if (what == "write") {  // write NAME: 8 bytes into a new NAME; the code and the size left
    dos::Handle h;
    uint16_t rc = dos::Create(platform::ParamStr(2), h);
    if (rc == 0) rc = dos::WriteAll(h, "abcdefgh", 8);
    uint32_t size = 0;
    dos::FileSize(h, size);
    dos::Close(h);
    con::WriteLine(std::to_string(rc) + " " + std::to_string(size));
    platform::Halt(0);
  }
  if (what == "greet") {  // a greeting on the status row, then a key
    con::LogLine("greeting \x9E");
    GetKey();
    platform::Halt(0);
  }
  if (what == "refuse") {  // a refusal as a console line and as the same status message
    con::WriteLine("refused");
    con::LogLine("refused");
    platform::Halt(1);
  }
  if (what == "return") {  // ends by returning from main
    con::Write("returned");
    return 4;
  }
  std::fputs("probe: unknown command\n", stderr);
  platform::Halt(99);
}
