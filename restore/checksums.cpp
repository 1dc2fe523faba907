// The restore's checks against the checksum file; see checksums.h.
#include "restore/checksums.h"

#include <algorithm>
#include <string>

#include "common/exit_codes.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "screen/texthelp.h"

namespace {

// The name of a DOS path without its drive and directory.
Text LastName(const Text& path) {
  return path.substr(dos::DirectoryPart(path.view()).size());
}

// Reads a whole file of at most checksum::kMaxFileSize bytes. False with `problem` set when
// it cannot be read or is longer.
bool ReadWhole(dos::Handle file, std::string& text, std::string& problem) {
  // `rc` carries a failure of the size query past the read, so both calls report through the one
  // check further down.
  uint32_t size = 0;
  uint16_t rc = dos::FileSize(file, size);
  // Tested before the buffer is sized, so an oversized file costs no memory; a file of exactly the
  // limit is still accepted.
  if (rc == dos::kOk && size > checksum::kMaxFileSize) {
    problem = "longer than " + std::to_string(checksum::kMaxFileSize) + " bytes";
    return false;
  }
  text.resize(size);
  uint32_t got = 0;
  if (rc == dos::kOk) rc = dos::Read(file, text.data(), size, got);
  if (rc != dos::kOk) {
    problem = "read error " + std::to_string(rc);
    return false;
  }
  // A read may deliver fewer bytes than the size announced; cutting to `got` keeps the zero
  // padding of resize away from the parser.
  text.resize(got);
  return true;
}

}  // namespace

bool LoadSums(RestoreRunState& run, const Text& path, const archive::Block& block) {
  dos::Handle file = dos::kNoHandle;
  const uint16_t opened = dos::Open(path.view(), dos::kOpenRead, file);
  // Only these two codes mean there is no checksum file. Any other open error goes on to end the
  // run below, so a file that exists but cannot be opened is not taken for a missing one.
  if (opened == dos::kFileNotFound || opened == dos::kPathNotFound) return false;
  const Text name = LastName(path);
  std::string text, problem;
  bool read = opened == dos::kOk;
  if (!read) problem = "open error " + std::to_string(opened);
  if (read) {
    read = ReadWhole(file, text, problem);
    dos::Close(file);
  }
  if (read) run.sums = checksum::Parse(text, problem);
  // Failures to open, read and parse all meet here, with `problem` telling which. This relies on
  // run.sums being empty on entry: a value left from before would hide a failed open or read.
  if (!run.sums) {
    // The problem ("line 4: ...") goes to the console alone: the box says what to do.
    con::WriteLine(("Kontrolni soubor " + name + ": " + Text(problem)).view());
    con::WriteLine(
        ("Bez kontroly lze zalohu obnovit po presunuti souboru " + name + " jinam").view());
    // Must not return, as run.sums is dereferenced right after this block.
    EndRestore("Kontrolni soubor " + name + " je poskozen, data nebyla obnovena",
               exits::kChecksumFileUnusable);
  }
  const Text text_of_block = archive::DescriptorOf(block);
  const Text own(run.sums->descriptor);
  // Two forms are accepted: the descriptor of the whole archive, and the same one with a size key,
  // as a first part carries it, holding the archive size less the descriptor block.
  if (text_of_block != own &&
      text_of_block != archive::WithSizeKey(own, run.sums->archive_size - archive::kDescriptorSize))
    EndRestore("Popis zalohy neodpovida souboru " + name + ", data nebyla obnovena",
               exits::kChecksumFileUnusable);
  run.sums_name = name;
  return true;
}

void SayUnchecked(const Text& sums_path) {
  con::WriteLine(
      ("Kontrolni soubor " + LastName(sums_path) + " nenalezen, obsah zalohy nelze zkontrolovat")
          .view());
}

Text PartProblem(const checksum::Sums& sums, std::size_t index, const Text& name, int64_t size,
                 const checksum::Hash& hash) {
  const checksum::PartCheck check = checksum::CheckPart(sums, index, size, hash);
  // Indexes count from 0 and messages from 1: index 0 holding the part with `other` 2 is reported
  // as part 3, not 1.
  const Text place = Number(static_cast<int64_t>(index + 1));
  switch (check.verdict) {
    case checksum::PartVerdict::kSound:
      return Text();
    case checksum::PartVerdict::kOutOfPlace:
      return "Soubor " + name + " je " + Number(static_cast<int64_t>(check.other + 1)) +
             ". cast zalohy, ne " + place + ". (spatne poradi casti)";
    case checksum::PartVerdict::kDiffers:
      return "Soubor " + name + " neni " + place +
             ". cast teto zalohy (poskozen, nebo z jine zalohy)";
    case checksum::PartVerdict::kNoSuchPart:
      break;
  }
  return "Soubor " + name + " neni cast teto zalohy, ta ma casti " +
         Number(static_cast<int64_t>(sums.parts.size()));
}

void WholeArchiveBlock(const checksum::Sums& sums, const archive::Block& block,
                       archive::Block& whole) {
  // The full block is copied first, so `whole` is complete even when the descriptor already
  // matches and nothing is refilled.
  std::copy(std::begin(block), std::end(block), std::begin(whole));
  const Text own(sums.descriptor);
  if (archive::DescriptorOf(block) != own) archive::FillDescriptor(whole, own);
}

std::unordered_map<std::string, const checksum::Member*> StandingMembers(
    const checksum::Sums& sums) {
  std::unordered_map<std::string, const checksum::Member*> standing;
  standing.reserve(sums.members.size());
  // Assigning through operator[] lets a later member replace an earlier one whose name differs
  // only in case. The pointers lead into sums.members, so `sums` must outlive the map and its
  // member list stay unchanged.
  for (const checksum::Member& m : sums.members) standing[UpperText(Text(m.name)).str()] = &m;
  return standing;
}
