#include "backup/maintenance.h"

#include <cstring>

#include "common/exit_codes.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "screen/codepage.h"
#include "screen/files.h"
#include "screen/status.h"
#include "screen/text.h"

namespace {

constexpr uint8_t kCR = 0x0D, kLF = 0x0A, kEndOfText = 0x1A;

// Sequential text-file reading with DOS line rules: a line ends at CR, an LF right after
// the CR belongs to the line end, 0x1A ends the text.
struct LineReader {
  dos::Handle handle = dos::kNoHandle;
  const char* name = "";
  uint8_t buffer[4096];
  uint32_t pos = 0, len = 0;

  // The next byte without taking it; -1 at the end of the file.
  int Peek() {
    if (pos == len) {
      pos = 0;
      platform::Check(dos::Read(handle, buffer, sizeof buffer, len), name);
      if (len == 0) return -1;
    }
    return buffer[pos];
  }
  bool AtEnd() {
    int c = Peek();
    return c < 0 || c == kEndOfText;
  }
  // A line longer than a text keeps its first 255 characters; the rest of it is skipped.
  Text ReadLine() {
    Text line;
    for (int c = Peek(); c >= 0 && c != kEndOfText; c = Peek()) {
      ++pos;
      if (c == kCR) {
        if (Peek() == kLF) ++pos;
        break;
      }
      if (line.size() < Text::kMax) line += static_cast<char>(c);
    }
    return line;
  }
};

struct LineWriter {
  dos::Handle handle = dos::kNoHandle;
  const char* name = "";
  uint8_t buffer[4096];
  uint32_t len = 0;

  void Flush() {
    platform::Check(dos::WriteAll(handle, buffer, len), name);
    len = 0;
  }
  void Put(std::string_view bytes) {
    for (char c : bytes) {
      if (len == sizeof buffer) Flush();
      buffer[len++] = static_cast<uint8_t>(c);
    }
  }
};

void ConvertFile(uint8_t source, uint8_t target) {
  if (platform::ParamCount() < 3) {
    ShowStatusMessage("potrebuji jmeno VSTUPNIHO a VYSTUPNIHO souboru");
    platform::Halt(exits::kUsage);
  }
  Text in_name(platform::ParamStr(2)), out_name(platform::ParamStr(3));
  std::string in_c = in_name.str(), out_c = out_name.str();

  // Fixed buffers whatever the file size; static to keep them off the stack.
  static LineReader in;
  static LineWriter out;
  in.name = in_c.c_str();
  out.name = out_c.c_str();
  in.pos = in.len = 0;
  out.len = 0;
  platform::Check(dos::Open(in_name.view(), dos::kOpenRead, in.handle), in.name);
  // The output replacing the input (under another spelling, or through a link) would leave
  // only a converted copy with nothing to go back to. Refused like a create DOS does not
  // allow.
  if (dos::SameFile(in_name.view(), out_name.view()))
    platform::RunError(dos::kAccessDenied, out.name);
  // Written aside and put in place only when whole: a failure leaves the old output as it was.
  platform::Check(dos::CreateReplacement(out_name.view(), out.handle), out.name);

  // Left selected on purpose: what the tool writes on the screen afterwards is converted too.
  SetConversion(source, target);
  while (!in.AtEnd()) {
    out.Put(ConvertText(in.ReadLine(), source).view());
    out.Put("\r\n");
  }
  out.Flush();
  platform::Check(dos::Close(in.handle), in.name);
  platform::Check(dos::CommitReplacement(out.handle), out.name);
}

}  // namespace

void DelmeCommand() {
  if (platform::ParamCount() < 2) {
    ShowStatusMessage("nevim,co mam DELETIT");
    platform::Halt(exits::kUsage);
  }
  for (int i = 2; i <= platform::ParamCount(); ++i) {
    Text mask(platform::ParamStr(i));
    // OLD/*.BAK finds bare names: they are deleted in OLD, not namesakes in this directory.
    const Text directory(dos::DirectoryPart(mask.view()));
    dos::SearchRec rec;
    for (uint16_t rc = dos::FindFirst(mask.view(), dos::kAnyEntry, rec); rc == dos::kOk;
         rc = dos::FindNext(rec))
      // Checked: an entry that cannot be opened as a file, a directory for one, ends the
      // tool with the open's error, and the files found before it stay deleted.
      ClearAndDelete(directory + Text(rec.name()));
  }
}

void RenameCommand() {
  if (platform::ParamCount() < 3) {
    ShowStatusMessage("Nevim, co a na co mam prejmenovat");
    platform::Halt(exits::kUsage);
  }
  // The host reads the DOS error code itself; no message.
  uint16_t rc = dos::Rename(Text(platform::ParamStr(2)).view(), Text(platform::ParamStr(3)).view());
  if (rc != dos::kOk) platform::Halt(rc);
}

void WinkamCommand() {
  ConvertFile(5, 2);
}
void KamwinCommand() {
  ConvertFile(2, 5);
}
