// The two texts the tools read back from a disk they do not own: the checksum file beside an
// archive and the restore's journal in a data directory. On any bytes the readers must stay
// inside them; what a reader takes must be exactly what the writer would write for it (each
// has one spelling only), and a checksum file written from what the bytes describe must read
// back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/checksum_file.h"
#include "common/restore_journal.h"

namespace {

bool SameSums(const checksum::Sums& a, const checksum::Sums& b) {
  if (a.descriptor != b.descriptor || a.archive_size != b.archive_size ||
      !(a.archive == b.archive) || a.members.size() != b.members.size() ||
      a.parts.size() != b.parts.size())
    return false;
  for (std::size_t i = 0; i < a.members.size(); ++i)
    if (a.members[i].name != b.members[i].name ||
        a.members[i].plain_size != b.members[i].plain_size ||
        !(a.members[i].plain == b.members[i].plain))
      return false;
  for (std::size_t i = 0; i < a.parts.size(); ++i)
    if (a.parts[i].name != b.parts[i].name || a.parts[i].size != b.parts[i].size ||
        !(a.parts[i].hash == b.parts[i].hash))
      return false;
  return true;
}

// Sums described by the bytes: a descriptor, members and parts cut from them.
checksum::Sums SumsOf(std::string_view bytes) {
  checksum::Sums sums;
  const std::size_t cut = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]) % 64;
  sums.descriptor = std::string(bytes.substr(0, cut));
  bytes.remove_prefix(std::min(cut, bytes.size()));
  sums.archive = checksum::HashOf(bytes.data(), bytes.size());
  sums.archive_size = 256 + static_cast<int64_t>(bytes.size());
  for (std::size_t at = 0; at + 1 < bytes.size() && sums.members.size() < 40; at += 13) {
    const std::size_t length = 1 + static_cast<uint8_t>(bytes[at]) % 12;
    checksum::Member m;
    m.name = std::string(bytes.substr(at + 1, length));
    m.plain_size = static_cast<uint8_t>(bytes[at]) * 1000;
    m.plain = checksum::HashOf(m.name.data(), m.name.size());
    sums.members.push_back(m);
  }
  if (!bytes.empty() && bytes[0] % 2 == 1) {
    // Two parts that add up to the archive's size.
    const int64_t first = sums.archive_size / 2;
    sums.parts.push_back({"TAVRO1.001", first, sums.archive});
    sums.parts.push_back({"TAVRO1.002", sums.archive_size - first, sums.archive});
  }
  return sums;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string problem;
  if (const auto sums = checksum::Parse(bytes, problem)) {
    if (checksum::FileText(*sums) != bytes) std::abort();
  } else if (problem.empty()) {
    std::abort();  // a refusal always says why
  }

  const checksum::Sums made = SumsOf(bytes);
  const std::string text = checksum::FileText(made);
  if (const auto back = checksum::Parse(text, problem)) {
    if (!SameSums(*back, made)) std::abort();
  }

  if (const auto renames = restore_journal::ParseJournal(bytes)) {
    if (restore_journal::JournalText(*renames) != bytes) std::abort();
  }
  return 0;
}
