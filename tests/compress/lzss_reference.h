// A plain, step-by-step packer and expander: byte loops, no buffering tricks. The fast core
// must produce exactly the same streams and outputs.
#pragma once

#include <cstdint>
#include <vector>

namespace reference {

// `dots` receives the number of progress dots the packer writes.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& input, int* dots = nullptr);
std::vector<uint8_t> Expand(const std::vector<uint8_t>& packed);

}  // namespace reference
