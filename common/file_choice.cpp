/*
 * Decides by name alone which data files a backup takes: the name must pass the selection and also
 * have a packable form.
 */
#include "common/file_choice.h"

#include "screen/texthelp.h"

bool IsAllFilesType(std::string_view type) {
  return type == "A";
}

bool IsBackedUp(const Text& name, bool all_files) {
  if (all_files)
    return !Contains(name, ".BAK") && !Contains(name, ".X00") && !Contains(name, ".ZAL");
  if (!Contains(name, ".000") && !Contains(name, ".T00")) return false;
  // The size test keeps name[1] in range for a one-character name.
  return !(name.size() >= 2 && (name[0] == 'j' || name[0] == 'J') && name[1] == '_');
}

PackProblem PackNameProblem(const Text& name) {
  if (!name.empty() && name[name.size() - 1] == '_') return PackProblem::kEndsInUnderscore;
  std::size_t dot = name.view().rfind('.');
  // The npos test matters: for a dotless "ABC", 3 - npos - 1 wraps round to 3 and would pass.
  if (dot == std::string_view::npos || name.size() - dot - 1 != 3)
    return PackProblem::kShortExtension;
  return PackProblem::kNone;
}

bool BecomesMember(const Text& name, bool all_files) {
  return IsBackedUp(name, all_files) && PackNameProblem(name) == PackProblem::kNone;
}
