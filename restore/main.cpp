// OBNOV.EXE: the restore tool.
#include "platform/runtime.h"

int main(int argc, char** argv) {
  platform::Start(argc, argv);
  platform::Halt(0);
}
