// What the two halves of the restore run share: the state the first half (restore_run.cpp,
// the archive chosen, checked and joined) hands to the second (install.cpp, versions,
// unpacking and installing), and the ending of a run with a message, which both take.
#pragma once

#include <optional>

#include "common/archive_format.h"
#include "common/checksum_file.h"
#include "platform/dos.h"
#include "screen/text.h"

struct RestoreRunState {
  bool strict = false;     // argument 2 is "STRICT"
  bool data_only = false;  // the descriptor text holds "TYPEZAL=D": data tables only
  Text descriptor;         // the descriptor text
  // The archive being read, positioned after its descriptor block, and its name: the chosen
  // file, or the joined archive in the current directory.
  dos::Handle archive = dos::kNoHandle;
  Text archive_name;
  // Its descriptor block as read (a first part's, with the SIZE key, for a joined archive).
  archive::Block block = {};
  // The checksum file found beside the archive or its last part, and its name; none for a
  // backup whose contents cannot be checked (restore/checksums.h).
  std::optional<checksum::Sums> sums;
  Text sums_name;
};

// Ends the run with a message: a console line, the error box, then the exit code.
[[noreturn]] void EndRestore(const Text& message, int exit_code);
