#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <utility>

namespace platform {

namespace {

// What a fault of a thread's own raises on that thread.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// Blocks every signal but the faults' on the calling thread while it lives, so that a thread
// started meanwhile inherits that mask; then puts the caller's mask back.
class OutsideSignalsBlocked {
 public:
  OutsideSignalsBlocked() {
    sigset_t outside;
    sigfillset(&outside);
    for (int fault : kFaultSignals) sigdelset(&outside, fault);
    pthread_sigmask(SIG_SETMASK, &outside, &before_);
  }
  ~OutsideSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  OutsideSignalsBlocked(const OutsideSignalsBlocked&) = delete;
  OutsideSignalsBlocked& operator=(const OutsideSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

std::thread StartThread(std::function<void()> body) {
  const OutsideSignalsBlocked blocked;
  return std::thread(std::move(body));
}

void YieldProcessor() {
  sched_yield();
}

}  // namespace platform
