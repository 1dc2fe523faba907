// File-exists, delete and run-program services.
#include "screen/files.h"

#include <cstdlib>

#include "platform/dos.h"

uint16_t LastIOResult = 0;
uint16_t ChildExitStatus = 0;
int64_t HeapFreeBytes = -1;

namespace {

constexpr uint32_t kMinFreeHeap = 4096;
// What the programs may assume is free when nobody says otherwise: far more than a child
// start needs.
constexpr int64_t kDefaultFreeHeap = 256 * 1024;

int64_t FreeHeap() {
  if (HeapFreeBytes < 0) {
    HeapFreeBytes = kDefaultFreeHeap;
    if (const char* setting = std::getenv("DOS_HEAP_FREE")) {
      char* end = nullptr;
      long long value = std::strtoll(setting, &end, 10);
      if (end != setting && *end == '\0' && value >= 0) HeapFreeBytes = value;
    }
  }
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

uint16_t RunProgram(const Text& path, const Text& parameters) {
  if (FreeHeap() < kMinFreeHeap) return dos::kNotEnoughMemory;
  // The child runs as a process of its own, so no memory has to be handed back first.
  uint16_t status = 0;
  uint16_t result = dos::Exec(path.view(), parameters.view(), status);
  ChildExitStatus = result == dos::kOk ? status : 0;
  return result;
}
