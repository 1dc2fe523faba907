#include "platform/terminal.h"

namespace term {

// First form: the screen lives in memory only; the terminal renderer replaces this.
void Init() {}
void Restore() {}
bool Active() {
  return false;
}
void MaybeRefresh() {}
void Refresh() {}
int InputFd() {
  return -1;
}
void Beep() {}

}  // namespace term
