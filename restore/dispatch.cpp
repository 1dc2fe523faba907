#include "restore/dispatch.h"

#include <string_view>

#include "common/exit_codes.h"
#include "common/packed.h"
#include "common/restore_journal.h"
#include "common/shell.h"
#include "common/verze.h"
#include "dialogs/temp_dir.h"
#include "drives/drives.h"
#include "platform/runtime.h"
#include "restore/restore_run.h"
#include "restore/upgrade.h"
#include "screen/screen.h"
#include "screen/status.h"
#include "screen/texthelp.h"

namespace {

void Rozbal() {
  RozbalCommand(Tool::kRestore);
}
void Verze() {
  VerzeCommand(Tool::kRestore);
}
void Upgrade() {
  UpgradeCheck(true);  // the lines on the console are the answer; the text is not needed
}

struct Command {
  const char* word;
  void (*run)();
  bool any_case = false;  // compared after UpperText of the argument
};

// Compared in this order, exactly, case included unless the row says otherwise.
constexpr Command kCommands[] = {
    {"EXPAND", ExpandCommand},      {"ROZBAL", Rozbal}, {"VERZE", Verze}, {"OBNOV", RestoreRun},
    {"UPGRADE.000", Upgrade, true},
};

}  // namespace

void RunRestoreTool() {
  ScreenInit();
  InitTempDir();
  // A restore that was cut off in this directory is finished or undone before anything else.
  restore_journal::FinishInterruptedRestore();

  if (platform::ParamCount() == 0) {
    ShowStatusMessage("OBNOV.EXE v0.70 - Nevim co mam delat");
    platform::Halt(exits::kOk);
  }

  // At most one row can match; a word that matches none still flushes and ends with 0 (a
  // person at a terminal gets a hint on standard error).
  std::string_view word = platform::ParamStr(1);
  bool known = false;
  for (const Command& command : kCommands)
    if ((command.any_case ? UpperText(word).view() : word) == command.word) {
      command.run();
      known = true;
    }
  if (!known) shell::HintUnknownWord(Tool::kRestore, word);
  FlushDiskCaches();
  platform::Halt(exits::kOk);
}
