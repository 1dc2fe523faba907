// The expander's file wrapper, and the opening and closing rules both directions share. The
// packer's wrapper is the backup tool's (backup/pack_file.cpp), so the restore tool carries no
// packer.
#include "common/lzss_files.h"

#include "common/exit_codes.h"
#include "common/lzss_open.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace lzss_files {

Opened OpenBoth(const Text& input, const Text& output, Output kind) {
  Opened files{{}, {}, kind, output};
  if (dos::Open(input.view(), dos::kOpenRead, files.input.handle) != dos::kOk) {
    con::Write("Vstupni soubor nenalezen");
    platform::Halt(exits::kCannotOpen);
  }
  // Writing the input itself as the output would destroy it before a byte is read; two
  // names may reach one file through links or other spellings of the path.
  if (dos::SameFile(files.input.handle, output.view())) {
    con::Write("Vystupni soubor nelze otevrit");
    platform::Halt(exits::kCannotOpen);
  }
  CreateOutput(files);
  return files;
}

void CreateOutput(Opened& files) {
  const Text& output = files.output_name;
  const Output kind = files.kind;
  auto create = [&] {
    return kind == Output::kReplacement ? dos::CreateReplacement(output.view(), files.output.handle)
                                        : dos::Create(output.view(), files.output.handle);
  };
  uint16_t rc = create();
  if (rc == dos::kAccessDenied) {
    // A read-only output is made writable and created again.
    if (dos::SetAttributes(output.view(), 0) != dos::kOk) {
      con::WriteLine("Soubor je blokovan");
      platform::Halt(exits::kCannotOpen);
    }
    rc = create();
  }
  if (rc != dos::kOk) {
    con::Write("Vystupni soubor nelze otevrit");
    platform::Halt(exits::kCannotOpen);
  }
}

uint16_t CloseBoth(Opened& files) {
  dos::Close(files.input.handle);
  uint16_t error = files.input.error != dos::kOk ? files.input.error : files.output.error;
  if (files.kind == Output::kReplacement) {
    if (error == dos::kOk)
      error = dos::CommitReplacement(files.output.handle);
    else
      dos::Close(files.output.handle);  // thrown away
  } else {
    const uint16_t closed = dos::Close(files.output.handle);
    if (error == dos::kOk) error = closed;
    if (error != dos::kOk) dos::Delete(files.output_name.view());
  }
  return error;
}

uint32_t ReadHandle(void* context, uint8_t* buffer, uint32_t count) {
  auto& file = *static_cast<File*>(context);
  if (file.error != dos::kOk) return 0;
  uint32_t done = 0;
  file.error = dos::Read(file.handle, buffer, count, done);
  return file.error == dos::kOk ? done : 0;
}

void WriteHandle(void* context, const uint8_t* buffer, uint32_t count) {
  auto& file = *static_cast<File*>(context);
  // A short write is a full disk: the stream cannot be whole any more.
  if (file.error == dos::kOk) file.error = dos::WriteAll(file.handle, buffer, count);
}

}  // namespace lzss_files

uint16_t UnpackFile(const Text& input, const Text& output) {
  lzss_files::Opened files = lzss_files::OpenBoth(input, output, lzss_files::Output::kReplacement);
  // The reads and writes may run on a thread of their own: this thread touches no file
  // until the expansion is over.
  lzss::Expand({lzss_files::ReadHandle, &files.input}, {lzss_files::WriteHandle, &files.output},
               nullptr, lzss::ExpandIo::kAuto);
  return lzss_files::CloseBoth(files);
}
