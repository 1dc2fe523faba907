// The fast packer against the plain step-by-step one on arbitrary input: the streams must be
// the same byte for byte, whatever the read sizes, and the progress counts the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/lzss_core.h"
#include "tests/compress/lzss_reference.h"

namespace {
void CountStep(void* context) {
  ++*static_cast<int*>(context);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  int dots = -1;
  const std::vector<uint8_t> expected = reference::Pack(input, &dots);
  // The first byte picks the read size, so short reads meet every point of the trees.
  lzss::MemoryReader in{data, size, 0, size > 0 ? 1u + data[0] % 64 : 1u};
  std::vector<uint8_t> packed;
  int steps = 0;
  lzss::Pack({lzss::ReadMemory, &in}, {lzss::AppendToVector, &packed}, CountStep, &steps);
  if (packed != expected || steps != dots) std::abort();
  return 0;
}
