#include "restore/dispatch.h"

#include <string_view>

#include "common/exit_codes.h"
#include "common/packed.h"
#include "common/verze.h"
#include "dialogs/temp_dir.h"
#include "drives/drives.h"
#include "platform/runtime.h"
#include "restore/restore_run.h"
#include "screen/screen.h"
#include "screen/status.h"

namespace {

void Rozbal() {
  RozbalCommand(Tool::kRestore);
}
void Verze() {
  VerzeCommand(Tool::kRestore);
}

struct Command {
  const char* word;
  void (*run)();
};

// Compared in this order, exactly, case included.
constexpr Command kCommands[] = {
    {"EXPAND", ExpandCommand},
    {"ROZBAL", Rozbal},
    {"VERZE", Verze},
    {"OBNOV", RestoreRun},
};

}  // namespace

void RunRestoreTool() {
  ScreenInit();
  InitTempDir();

  if (platform::ParamCount() == 0) {
    ShowStatusMessage("OBNOV.EXE v0.70 - Nevim co mam delat");
    platform::Halt(exits::kOk);
  }

  // At most one row can match; a word that matches none still flushes and ends with 0.
  std::string_view word = platform::ParamStr(1);
  for (const Command& command : kCommands)
    if (word == command.word) command.run();
  FlushDiskCaches();
  platform::Halt(exits::kOk);
}
