// The packer's file wrapper: progress dots and the statistics lines on the console.
#include <cstdio>
#include <string>

#include "common/lzss_files.h"
#include "common/lzss_open.h"
#include "platform/console.h"

namespace {

int64_t last_input_size = 0;

void Dot(void*) {
  con::Write(".");
}

// The ratio as a real number right-aligned in 5 characters with 2 decimals, rounded half
// up; computed on integers so that the rounding is exact.
std::string RatioField(int64_t output, int64_t input) {
  const int64_t hundredths = (output * 200 + input) / (2 * input);
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
  std::string s = text;
  return s.size() >= 5 ? s : std::string(5 - s.size(), ' ') + s;
}

// Packs what `source` gives into the output of `files`, with the dots and the statistics.
uint16_t Pack(lzss_files::Opened& files, lzss::Source source, const uint32_t* stamp) {
  const lzss::PackCounts counts =
      lzss::Pack(source, {lzss_files::WriteHandle, &files.output}, Dot, nullptr);
  lzss_files::last_packed_size = counts.output_bytes;
  last_input_size = counts.input_bytes;
  if (counts.input_bytes > 0) {
    con::WriteLine();
    con::WriteLine("Vstup : " + std::to_string(counts.input_bytes) + " bytu,");
    con::WriteLine("Vystup: " + std::to_string(counts.output_bytes) + " bytu,");
    con::WriteLine("Kompresni pomer: " + RatioField(counts.output_bytes, counts.input_bytes));
    con::WriteLine();
  }
  if (stamp != nullptr) dos::SetFileTime(files.output.handle, *stamp);
  return lzss_files::CloseBoth(files);
}

}  // namespace

uint16_t PackFile(const Text& input, const Text& output, const uint32_t* stamp) {
  lzss_files::Opened files = lzss_files::OpenBoth(input, output, lzss_files::Output::kInPlace);
  return Pack(files, {lzss_files::ReadHandle, &files.input}, stamp);
}

uint16_t PackBuffer(const uint8_t* data, uint32_t size, const Text& output, const uint32_t* stamp) {
  lzss_files::Opened files{{}, {}, lzss_files::Output::kInPlace, output};
  lzss_files::CreateOutput(files);
  lzss::MemoryReader memory{data, size};
  return Pack(files, {lzss::ReadMemory, &memory}, stamp);
}

int64_t LastInputSize() {
  return last_input_size;
}
