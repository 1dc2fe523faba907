// The programs' own threads: how one is started so that no signal from outside reaches it, and
// the one thing they ask of the scheduler.
#pragma once

#include <functional>
#include <thread>

namespace platform {

// Starts `body` on a new thread that takes no signal sent to the process: the programs'
// handlers (the terminal put back, the replacements thrown away, the stop and the resize)
// expect to run on the main thread, and beside it they would race with what it does. Only the
// signals of a fault of the thread's own (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS)
// stay open: blocked, the kernel would end the process at once, with no terminal put back and
// no sanitizer report. The caller's own mask is as it was. Throws std::system_error when no
// thread can be started, as std::thread does.
std::thread StartThread(std::function<void()> body);

// Gives the processor to another thread that is ready to run on it, if there is one.
void YieldProcessor();

}  // namespace platform
