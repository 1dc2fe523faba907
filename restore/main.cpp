// OBNOV.EXE: the restore tool.
#include "platform/runtime.h"
#include "restore/dispatch.h"

int main(int argc, char** argv) {
  platform::Start(argc, argv);
  RunRestoreTool();
}
