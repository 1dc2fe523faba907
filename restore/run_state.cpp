/*
 * Reports a restore's final message, then halts.
 */
#include "restore/run_state.h"

#include "dialogs/boxes.h"
#include "platform/console.h"
#include "platform/runtime.h"

void EndRestore(const Text& message, int exit_code) {
  con::WriteLine(message.view());
  ErrorBox(message);
  // Must not return, since the declaration is [[noreturn]].
  platform::Halt(exit_code);
}
