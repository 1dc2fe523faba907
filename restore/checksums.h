// The restore's checks against the checksum file beside the backup (TAVROn.SUM, see
// common/checksum_file.h and docs/archive-format.md). The archive has no room for a checksum,
// so this file is what tells a sound backup from a spoilt one before anything is trusted:
// its identity against the archive's descriptor, each part as it is read while joining, the
// archive as it is unpacked, and every staged file as it is read back from the disk before the
// commit. A backup without the file restores as it always did, with one console line saying so.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/archive_format.h"
#include "common/checksum_file.h"
#include "restore/run_state.h"
#include "screen/text.h"

// Reads the checksum file `path` into run.sums when there is one (false when there is none).
// A file that is damaged, or whose descriptor is not the archive's (`block`, the chosen file's
// descriptor block), ends the run with exits::kChecksumFileUnusable before anything is
// written: the user moves it away to restore the backup unchecked.
bool LoadSums(RestoreRunState& run, const Text& path, const archive::Block& block);

// The console line of a backup whose contents cannot be checked.
void SayUnchecked(const Text& sums_path);

// What is wrong with part `index` (0-based) read under `name` as `size` bytes of hash `hash`:
// empty when it is the part of its place.
Text PartProblem(const checksum::Sums& sums, std::size_t index, const Text& name, int64_t size,
                 const checksum::Hash& hash);

// The descriptor block as the checksum file's archive hash takes it: a first part's block (with
// the SIZE key) becomes the block of the whole archive.
void WholeArchiveBlock(const checksum::Sums& sums, const archive::Block& block,
                       archive::Block& whole);

// The checksum file's members by their names in upper case, as the restore names its members;
// of a name held twice the later one, whose copy stands.
std::unordered_map<std::string, const checksum::Member*> StandingMembers(
    const checksum::Sums& sums);
