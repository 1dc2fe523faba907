// The expander's file wrapper, the opening rules both directions share, and the plain block
// copy. The packer's wrapper lives in its own file so the restore tool carries no packer.
#include "common/lzss_files.h"

#include "common/exit_codes.h"
#include "common/lzss_open.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace lzss_files {

int64_t last_packed_size = 0;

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
  last_packed_size = 0;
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

int32_t LastPackedSize() {
  return static_cast<int32_t>(lzss_files::last_packed_size);
}

int64_t LastPackedSize64() {
  return lzss_files::last_packed_size;
}

uint32_t CopyFileWithTime(const Text& source, const Text& destination, uint8_t* buffer,
                          uint32_t buffer_size) {
  return StageFile(source, destination, buffer, buffer_size, nullptr);
}

StageStart BeginStage(const Text& source, uint8_t* buffer, uint32_t buffer_size,
                      dos::Handle unless) {
  StageStart s;
  s.buffer = buffer;
  s.open = dos::Open(source.view(), dos::kOpenRead, s.handle);
  if (s.open != dos::kOk) return s;
  if (unless != dos::kNoHandle && dos::SameFile(s.handle, unless)) {
    DropStage(s);
    s.begun = false;
    return s;
  }
  s.read = dos::Read(s.handle, buffer, buffer_size, s.got);
  // A read shorter than the buffer is the whole file: it stays where it is.
  if (s.read != dos::kOk || s.got >= buffer_size) return s;
  s.time = dos::GetFileTime(s.handle, s.stamp);
  if (s.time != dos::kOk) return s;
  s.close = dos::Close(s.handle);
  s.handle = dos::kNoHandle;
  return s;
}

void DropStage(StageStart& begun) {
  if (begun.handle != dos::kNoHandle) dos::Close(begun.handle);
  begun.handle = dos::kNoHandle;
}

uint32_t StageFile(const Text& source, const Text& destination, uint8_t* buffer,
                   uint32_t buffer_size, uint32_t* kept, const StageStart* begun) {
  dos::Handle in = dos::kNoHandle, out = dos::kNoHandle;
  uint32_t got = 0;
  if (kept != nullptr) {
    const StageStart s = begun != nullptr ? *begun : BeginStage(source, buffer, buffer_size);
    platform::Check(s.open, source.view());
    platform::Check(s.read, source.view());
    in = s.handle;
    got = s.got;
    buffer = s.buffer;
    if (got < buffer_size) {
      platform::Check(s.time, source.view());
      platform::Check(s.close, source.view());
      *kept = got;
      return s.stamp;
    }
    *kept = kNotKept;
  } else {
    platform::Check(dos::Open(source.view(), dos::kOpenRead, in), source.view());
  }
  platform::Check(dos::Create(destination.view(), out), destination.view());
  // A copy that fails half-way is removed, so that no cut-off copy passes for the file.
  auto check = [&](uint16_t code, const Text& what) {
    if (code == dos::kOk) return;
    dos::Close(out);
    dos::Delete(destination.view());
    platform::RunError(code, what.view());
  };
  // The buffer may hold the first block already.
  for (bool first = got > 0;; first = false) {
    if (!first) check(dos::Read(in, buffer, buffer_size, got), source);
    if (got == 0) break;
    check(dos::WriteAll(out, buffer, got), destination);
  }
  uint32_t stamp = 0;
  check(dos::GetFileTime(in, stamp), source);
  check(dos::SetFileTime(out, stamp), destination);
  // What the copy carries: a local time that does not exist (the hour skipped in spring) is
  // kept as the hour after.
  uint32_t carried = stamp;
  check(dos::GetFileTime(out, carried), destination);
  check(dos::Close(out), destination);
  platform::Check(dos::Close(in), source.view());
  return carried;
}
