// EXPAND's container reader on arbitrary bytes: it stays inside its buffers, hands out only
// bare DOS names, never more data than the container holds, and says "truncated" exactly
// when the bytes run out inside an entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/archive_format.h"

namespace {

struct Check {
  uint64_t data_bytes = 0;
  uint64_t promised = 0;
  int open = 0;
  bool last_complete = true;
};

void Begin(void* context, const archive::Entry& e) {
  auto& c = *static_cast<Check*>(context);
  if (c.open != 0) std::abort();
  c.open = 1;
  if (e.name_ok) {
    const std::string_view n = e.name.view();
    if (n.empty() || n.size() > 12) std::abort();
    if (n.find_first_of(":\\/*?") != std::string_view::npos) std::abort();
    c.promised += e.size;
  }
}

void Data(void* context, const archive::Entry& e, const uint8_t* bytes, uint32_t count) {
  auto& c = *static_cast<Check*>(context);
  if (!e.name_ok || c.open != 1 || count == 0) std::abort();
  volatile uint8_t sink = 0;
  for (uint32_t i = 0; i < count; ++i) sink = sink ^ bytes[i];
  c.data_bytes += count;
}

void End(void* context, const archive::Entry&, bool complete) {
  auto& c = *static_cast<Check*>(context);
  if (c.open != 1) std::abort();
  c.open = 0;
  c.last_complete = complete;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lzss::MemoryReader in{data, size, 0, size > 0 ? 1u + data[0] % 50 : 1u};
  uint8_t buffer[100];
  Check check;
  const archive::Handler handler{&check, Begin, Data, End};
  const archive::Result r = archive::Walk({lzss::ReadMemory, &in}, buffer, sizeof buffer, handler);
  if (check.data_bytes > size || check.data_bytes > check.promised) std::abort();
  if (check.open != 0) std::abort();
  if (in.pos != size) std::abort();  // everything was read, nothing more was asked
  if (r == archive::Result::kDone && !check.last_complete) std::abort();
  return 0;
}
