// TAVRO.EXE: the backup tool.
#include "backup/dispatch.h"
#include "common/shell.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  // --help and the like are answered before anything else, the host check included.
  if (const auto code = shell::AnswerOption(Tool::kBackup, argc, argv)) return *code;
  platform::Start(argc, argv);
  RunBackupTool();
}
