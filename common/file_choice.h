// Which data files a backup takes: the one rule the backup run's file choice and --diff
// share, so that a comparison of a backup with the data directory looks at the files the
// next backup would take, no more and no fewer.
#pragma once

#include <string_view>

#include "screen/text.h"

// Whether the backup type (ZALOHA's argument 4, the descriptor's TYPEZAL) takes every file:
// "A" exactly; any other value takes the data tables only.
bool IsAllFilesType(std::string_view type);

// Whether the file choice takes a data-directory name: every file but .BAK/.X00/.ZAL ones
// with all files, else the data tables (.000/.T00) that are not journal files (J_).
bool IsBackedUp(const Text& name, bool all_files);

// Whether a staged file can be packed into an archive member: its packed name must differ
// from its own name and be found again by the member search "*.??_", which needs a
// three-character extension.
enum class PackProblem { kNone, kEndsInUnderscore, kShortExtension };
PackProblem PackNameProblem(const Text& name);

// Both together, for a DOS name as the directory search shows it (upper case): whether a
// backup of that type makes the file an archive member. Of the names that share a packed
// name (DATA.000 and DATA.001) the run keeps the first in search order; that choice belongs
// to the caller, who sees the names in order.
bool BecomesMember(const Text& name, bool all_files);
