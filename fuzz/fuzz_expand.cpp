// The expander on arbitrary bytes: it must stay inside its buffers, give the same output
// whatever the read sizes, and never write more than 18 bytes per input byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/lzss_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> stream(data, data + size);
  const std::vector<uint8_t> whole = lzss::ExpandBytes(stream);
  if (whole.size() > size * lzss::kMaxMatch) std::abort();

  // Short reads of a size taken from the data itself.
  lzss::MemoryReader in{data, size, 0, size > 0 ? 1u + data[0] % 23 : 1u};
  std::vector<uint8_t> pieces;
  const int64_t written = lzss::Expand({lzss::ReadMemory, &in}, {lzss::AppendToVector, &pieces});
  if (pieces != whole || written != static_cast<int64_t>(whole.size())) std::abort();
  return 0;
}
