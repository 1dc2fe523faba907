/*
 * Turns a source's read request into one DOS read, checked before its byte count is returned.
 */
#include "common/checked_reader.h"

#include "platform/runtime.h"

uint32_t CheckedReader::Read(void* context, uint8_t* buffer, uint32_t count) {
  auto& reader = *static_cast<CheckedReader*>(context);
  uint32_t done = 0;
  platform::Check(dos::Read(reader.handle, buffer, count, done), reader.name.view());
  return done;
}
