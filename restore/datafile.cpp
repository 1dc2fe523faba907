#include "restore/datafile.h"

#include <array>
#include <memory>

#include "platform/dos.h"
#include "platform/runtime.h"

namespace {

constexpr std::size_t kHandles = 255;
constexpr uint32_t kHeaderBytes = 6;

struct Slot {
  dos::Handle file = dos::kNoHandle;
  Text name;  // for the run-time error notice
  int32_t count = 0;
  uint16_t length = 0;
};

struct Table {
  std::array<std::unique_ptr<Slot>, kHandles> entries;  // entry i holds handle i + 1
  uint8_t open = 0;
};

// Made by the first open, dropped when the last data file is closed.
std::unique_ptr<Table> g_table;

Slot* Find(int16_t handle) {
  if (!g_table || g_table->open == 0 || handle < 1 || handle > static_cast<int16_t>(kHandles))
    return nullptr;
  return g_table->entries[static_cast<std::size_t>(handle - 1)].get();
}

void Release(int16_t handle) {
  g_table->entries[static_cast<std::size_t>(handle - 1)].reset();
  if (--g_table->open == 0) g_table.reset();
}

// Reads exactly bytes.size() bytes; the end of the file before that is the run-time error of
// reading past the end.
void ReadChecked(const Slot& slot, std::span<uint8_t> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    uint32_t done = 0;
    platform::Check(
        dos::Read(slot.file, bytes.data() + got, static_cast<uint32_t>(bytes.size() - got), done),
        slot.name.view());
    if (done == 0) platform::RunError(dos::kReadPastEnd, slot.name.view());
    got += done;
  }
}

// The size test is made in 32-bit signed arithmetic: a header whose count times length passes
// 2^31 wraps round to a small or negative need and passes it. Its records are then refused by
// the checked reads, so nothing is ever taken from beyond the end of the file.
int32_t Wrapped32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

}  // namespace

int16_t OpenDataFile(const Text& name) {
  if (!g_table) g_table = std::make_unique<Table>();
  std::size_t free = 0;
  while (free < kHandles && g_table->entries[free]) ++free;
  if (free == kHandles) return kNoFreeDataHandle;
  const auto handle = static_cast<int16_t>(free + 1);
  ++g_table->open;
  auto& slot = g_table->entries[free];
  slot = std::make_unique<Slot>();
  slot->name = name;

  uint16_t code = dos::Open(name.view(), dos::kOpenReadWrite, slot->file);
  if (code != dos::kOk) {
    Release(handle);
    return static_cast<int16_t>(-static_cast<int32_t>(code));
  }

  std::array<uint8_t, kHeaderBytes> header{};
  ReadChecked(*slot, std::span(header).first(4));
  ReadChecked(*slot, std::span(header).subspan(4, 2));
  slot->count = static_cast<int32_t>(
      static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
      static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24);
  slot->length = static_cast<uint16_t>(header[4] | header[5] << 8);

  uint32_t size = 0;
  platform::Check(dos::FileSize(slot->file, size), name.view());
  const int32_t needed =
      Wrapped32(int64_t{slot->count} * int64_t{slot->length} + int64_t{kHeaderBytes});
  if (Wrapped32(size) < needed) {
    dos::Close(slot->file);
    Release(handle);
    return kDataFileTooShort;
  }
  return handle;
}

int32_t DataRecordCount(int16_t handle) {
  const Slot* slot = Find(handle);
  return slot ? slot->count : 0;
}

uint16_t DataRecordLength(int16_t handle) {
  const Slot* slot = Find(handle);
  return slot ? slot->length : 0;
}

bool ReadDataRecord(int16_t handle, std::span<uint8_t> record) {
  const Slot* slot = Find(handle);
  if (!slot) return false;
  ReadChecked(*slot, record);
  return true;
}

void CloseDataFile(int16_t handle) {
  const Slot* slot = Find(handle);
  if (!slot) return;
  if (slot->count > 0) {
    const auto count = static_cast<uint32_t>(slot->count);
    const uint8_t header[kHeaderBytes] = {
        static_cast<uint8_t>(count),        static_cast<uint8_t>(count >> 8),
        static_cast<uint8_t>(count >> 16),  static_cast<uint8_t>(count >> 24),
        static_cast<uint8_t>(slot->length), static_cast<uint8_t>(slot->length >> 8)};
    uint32_t position = 0;
    platform::Check(dos::Seek(slot->file, 0, dos::kFromStart, position), slot->name.view());
    platform::Check(dos::WriteAll(slot->file, header, kHeaderBytes), slot->name.view());
  }
  platform::Check(dos::Close(slot->file), slot->name.view());
  Release(handle);
}

double FixedPointValue(std::span<const uint8_t> bytes, uint8_t decimals) {
  double sum = 0;
  double factor = 1;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    sum += bytes[i] * factor;
    factor *= 256;
  }
  double divisor = 1;
  for (uint8_t i = 0; i < decimals; ++i) divisor *= 10;
  return sum / divisor;
}
