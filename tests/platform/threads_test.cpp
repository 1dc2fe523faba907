// A thread the programs start takes no signal sent to the process, only those of its own
// faults, and its start leaves the caller's signal mask as it was.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

namespace {

TEST(Threads, AStartedThreadBlocksEverySignalButItsFaultsAndTheCallersMaskStays) {
  // The caller blocks one signal of its own, which must stay blocked after the start.
  sigset_t usr2, saved;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr2, &saved), 0);
  sigset_t before, inside, after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  sigemptyset(&inside);
  platform::StartThread([&] { pthread_sigmask(SIG_SETMASK, nullptr, &inside); }).join();
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);

  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGABRT, SIGWINCH, SIGTSTP, SIGCONT,
                  SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD}) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(sigismember(&inside, sig), 1);
  }
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(sigismember(&inside, sig), 0);
  }
  for (int sig = 1; sig < SIGRTMIN; ++sig) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig));
  }
}

}  // namespace
