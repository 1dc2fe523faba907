// The expander's file wrapper, the opening rules both directions share, and the plain block
// copy. The packer's wrapper lives in its own file so the restore tool carries no packer.
#include "compress/lzss.h"
#include "compress/lzss_open.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace lzss_files {

int32_t last_packed_size = 0;

Opened OpenBoth(const Text& input, const Text& output) {
  last_packed_size = 0;
  Opened files{dos::kNoHandle, dos::kNoHandle};
  if (dos::Open(input.view(), dos::kOpenRead, files.input) != dos::kOk) {
    con::Write("Vstupni soubor nenalezen");
    platform::Halt(2);
  }
  // Creating the input itself as the output would truncate it before a byte is read.
  if (dos::FullPath(output.view()) == dos::FullPath(input.view())) {
    con::Write("Vystupni soubor nelze otevrit");
    platform::Halt(2);
  }
  uint16_t rc = dos::Create(output.view(), files.output);
  if (rc == dos::kAccessDenied) {
    // A read-only output is made writable and created again.
    if (dos::SetAttributes(output.view(), 0) != dos::kOk) {
      con::WriteLine("Soubor je blokovan");
      platform::Halt(2);
    }
    rc = dos::Create(output.view(), files.output);
  }
  if (rc != dos::kOk) {
    con::Write("Vystupni soubor nelze otevrit");
    platform::Halt(2);
  }
  return files;
}

void CloseBoth(const Opened& files) {
  dos::Close(files.input);
  dos::Close(files.output);
}

uint32_t ReadHandle(void* context, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  if (dos::Read(*static_cast<dos::Handle*>(context), buffer, count, done) != dos::kOk) return 0;
  return done;
}

void WriteHandle(void* context, const uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  dos::Write(*static_cast<dos::Handle*>(context), buffer, count, done);
}

}  // namespace lzss_files

void UnpackFile(const Text& input, const Text& output) {
  lzss_files::Opened files = lzss_files::OpenBoth(input, output);
  lzss::Expand({lzss_files::ReadHandle, &files.input}, {lzss_files::WriteHandle, &files.output});
  lzss_files::CloseBoth(files);
}

int32_t LastPackedSize() {
  return lzss_files::last_packed_size;
}

void CopyFileWithTime(const Text& source, const Text& destination, uint8_t* buffer,
                      uint32_t buffer_size) {
  dos::Handle in = dos::kNoHandle, out = dos::kNoHandle;
  platform::Check(dos::Open(source.view(), dos::kOpenRead, in), source.view());
  platform::Check(dos::Create(destination.view(), out), destination.view());
  for (;;) {
    uint32_t got = 0;
    platform::Check(dos::Read(in, buffer, buffer_size, got), source.view());
    if (got == 0) break;
    platform::Check(dos::WriteAll(out, buffer, got), destination.view());
  }
  uint32_t stamp = 0;
  platform::Check(dos::GetFileTime(in, stamp), source.view());
  platform::Check(dos::SetFileTime(out, stamp), destination.view());
  platform::Check(dos::Close(out), destination.view());
  platform::Check(dos::Close(in), source.view());
}
