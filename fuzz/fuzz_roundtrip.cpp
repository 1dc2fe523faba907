// Packing then expanding gives the input back, with the expected progress count, whatever
// the read sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/lzss_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  int steps = -1;
  const std::vector<uint8_t> packed = lzss::PackBytes(input, &steps);
  if (steps != static_cast<int>((size + 1023) / 1024)) std::abort();
  if (lzss::ExpandBytes(packed) != input) std::abort();
  // Every 8 items cost at most 17 bytes.
  if (packed.size() > (size + 7) / 8 * 17) std::abort();

  lzss::MemoryReader in{data, size, 0, size > 0 ? 1u + data[size - 1] % 31 : 1u};
  std::vector<uint8_t> again;
  lzss::Pack({lzss::ReadMemory, &in}, {lzss::AppendToVector, &again}, nullptr, nullptr);
  if (again != packed) std::abort();
  return 0;
}
