// The staging calls of the backup run: the block copy with time stamp, and the copy of a file
// that is to be packed, with its first steps made ahead of it.
#include "backup/staging.h"

#include "platform/runtime.h"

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
  // The read ends with the stat that tells the end of a small file and its stamp, and that
  // stat also tells which file the handle is, for the comparison after it. Reading `unless`
  // (a packed file not yet written) has no effect: what was read is given up with it.
  bool stamped = false;
  s.read = dos::ReadToEnd(s.handle, buffer, buffer_size, s.got, s.stamp, stamped);
  if (unless != dos::kNoHandle && dos::SameFile(s.handle, unless)) {
    DropStage(s);
    s.begun = false;
    s.read = dos::kOk;
    s.got = 0;
    return s;
  }
  // A read shorter than the buffer is the whole file: it stays where it is.
  if (s.read != dos::kOk || s.got >= buffer_size) return s;
  if (!stamped) s.time = dos::GetFileTime(s.handle, s.stamp);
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
