#include "backup/dispatch.h"

#include "backup/maintenance.h"
#include "backup/zaloha.h"
#include "common/exit_codes.h"
#include "common/packed.h"
#include "common/restore_journal.h"
#include "common/shell.h"
#include "common/verze.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "screen/screen.h"
#include "screen/status.h"

namespace {

void Verze() {
  VerzeCommand(Tool::kBackup);
}
void Rozbal() {
  RozbalCommand(Tool::kBackup);
}

struct Command {
  const char* word;
  void (*run)();
};

// Compared in this order, exactly, case included.
constexpr Command kCommands[] = {
    {"EXPAND", ExpandCommand}, {"ROZBAL", Rozbal},        {"VERZE", Verze},
    {"DELME", DelmeCommand},   {"WINKAM", WinkamCommand}, {"KAMWIN", KamwinCommand},
    {"ZALOHA", ZalohaCommand}, {"RENAME", RenameCommand},
};

}  // namespace

void RunBackupTool() {
  ScreenInit();

  // Only the host application may start the tool; it sets DMLADDR, whose value is not used.
  auto host = dos::GetEnv("DMLADDR");
  if (!host || host->empty()) {
    con::Bell();
    con::WriteLine("Program lze spoustet z PC VORNu 3.00 a vyssi prikazem EXEC !");
    shell::HintHostVariable();
    platform::Halt(exits::kUsage);
  }

  // A restore that was cut off in this directory is finished or undone before anything else.
  restore_journal::FinishInterruptedRestore();

  if (platform::ParamCount() == 0) {
    ShowStatusMessage("TAVRO.EXE v0.70 - Nevim co mam delat");
    platform::Halt(exits::kOk);
  }

  // Every row is tried; once a returning command has run, no later word can match the same
  // argument, so at most one command runs. A word that matches none ends with 0 (a person
  // at a terminal gets a hint on standard error).
  std::string_view word = platform::ParamStr(1);
  bool known = false;
  for (const Command& command : kCommands)
    if (word == command.word) {
      command.run();
      known = true;
    }
  if (!known) shell::HintUnknownWord(Tool::kBackup, word);
  platform::Halt(exits::kOk);
}
