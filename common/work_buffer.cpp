/*
 * Returns the same static buffer each time, so its users overwrite one another.
 */
#include "common/work_buffer.h"

uint8_t* WorkBuffer() {
  static uint8_t buffer[kWorkBufferSize];
  return buffer;
}
