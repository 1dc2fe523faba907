// OBNOV.EXE: the restore tool.
#include "common/shell.h"
#include "platform/runtime.h"
#include "restore/dispatch.h"

int main(int argc, char** argv) {
  // --help and the like are answered before anything else, the host check included.
  if (const auto code = shell::AnswerOption(Tool::kRestore, argc, argv)) return *code;
  platform::Start(argc, argv);
  RunRestoreTool();
}
