// File-exists, delete and run-program services, and the checked removal of a file.
#include "screen/files.h"

#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/settings.h"

uint16_t LastIOResult = 0;
uint16_t ChildExitStatus = 0;
int64_t HeapFreeBytes = -1;

namespace {

constexpr uint32_t kMinFreeHeap = 4096;

int64_t FreeHeap() {
  if (HeapFreeBytes < 0) HeapFreeBytes = settings::Current().heap_free;
  return HeapFreeBytes;
}

}  // namespace

bool FileExists(const Text& name) {
  dos::Handle handle = dos::kNoHandle;
  LastIOResult = dos::Open(name.view(), dos::kOpenRead, handle);
  if (LastIOResult == dos::kOk) {
    dos::Close(handle);
    return true;
  }
  // Held by another program: it is there, and the caller can tell from LastIOResult.
  return LastIOResult == dos::kSharingViolation;
}

void DeleteFile(const Text& name) {
  if (FileExists(name)) dos::Delete(name.view());
}

void ClearAndDelete(const Text& name) {
  dos::Handle handle = dos::kNoHandle;
  platform::Check(dos::Open(name.view(), dos::kOpenRead, handle), name.view());
  dos::SetAttributes(name.view(), 0);  // read-only, hidden or system must not stop it
  platform::Check(dos::Close(handle), name.view());
  platform::Check(dos::Delete(name.view()), name.view());
}

uint16_t RunProgram(const Text& path, const Text& parameters) {
  if (FreeHeap() < kMinFreeHeap) return dos::kNotEnoughMemory;
  // The child runs as a process of its own, so no memory has to be handed back first.
  uint16_t status = 0;
  uint16_t result = dos::Exec(path.view(), parameters.view(), status);
  ChildExitStatus = result == dos::kOk ? status : 0;
  return result;
}
