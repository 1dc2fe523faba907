// The one 32768-byte work buffer each tool has for its block copies.
#pragma once

#include <cstdint>

inline constexpr uint32_t kWorkBufferSize = 32768;
uint8_t* WorkBuffer();
