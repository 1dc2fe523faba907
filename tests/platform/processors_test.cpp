// How many processors a CPU quota allows: the helper threads of the packer are sized by it,
// and a helper more than the processors there are slows the packer down. And a helper thread
// kept off its caller's processor.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

#include "platform/runtime.h"

namespace {

TEST(Processors, QuotaLinesOfBothCgroupVersions) {
  const struct {
    const char* cpu_max;
    int processors;
  } lines[] = {{"max 100000", 0},   {"200000 100000", 2},   {"150000 100000", 2},
               {"50000 100000", 1}, {"400000 100000\n", 4}, {"", 0},
               {"garbage", 0},      {"0 100000", 0}};
  for (const auto& c : lines) {
    SCOPED_TRACE(c.cpu_max);
    EXPECT_EQ(platform::ProcessorsOfQuota(c.cpu_max), c.processors);
  }
  EXPECT_EQ(platform::ProcessorsOfQuota(-1, 100000), 0);
  EXPECT_EQ(platform::ProcessorsOfQuota(300000, 100000), 3);
  EXPECT_EQ(platform::ProcessorsOfQuota(100000, 0), 0);
}

TEST(Processors, FollowTheProcessorsThisThreadMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_GE(platform::UsableProcessors(), 1);
  EXPECT_LE(platform::UsableProcessors(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(platform::UsableProcessors(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// Among two processors the caller keeps the one it is on and the helper gets the other, until
// the split ends; with one, nothing changes.
TEST(Processors, ASplitGivesTheCallerAndItsHelperProcessorsOfTheirOwn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, found = 0; found < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++found;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  std::atomic<bool> done{false};
  std::thread helper([&] {
    while (!done) std::this_thread::yield();
  });
  auto helper_set = [&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(pthread_getaffinity_np(helper.native_handle(), sizeof set, &set), 0);
    return set;
  };
  auto caller_set = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    return set;
  };

  {
    const platform::ProcessorSplit split(helper);
    const cpu_set_t mine = caller_set(), theirs = helper_set();
    EXPECT_EQ(CPU_COUNT(&mine), 1);
    EXPECT_TRUE(CPU_ISSET(sched_getcpu(), &mine));
    EXPECT_EQ(CPU_COUNT(&theirs), 1);
    cpu_set_t both;
    CPU_OR(&both, &mine, &theirs);
    EXPECT_TRUE(CPU_EQUAL(&both, &two));
  }
  cpu_set_t after = caller_set();
  EXPECT_TRUE(CPU_EQUAL(&after, &two));

  ASSERT_EQ(pthread_setaffinity_np(helper.native_handle(), sizeof two, &two), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  {
    const platform::ProcessorSplit split(helper);
    const cpu_set_t theirs = helper_set();
    EXPECT_TRUE(CPU_EQUAL(&theirs, &two));
  }
  after = caller_set();
  EXPECT_TRUE(CPU_EQUAL(&after, &one));

  done = true;
  helper.join();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
