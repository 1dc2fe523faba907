// TAVRO.EXE: the backup tool.
#include "backup/dispatch.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  platform::Start(argc, argv);
  RunBackupTool();
}
