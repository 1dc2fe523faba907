// How many processors a CPU quota allows: the helper threads of the packer are sized by it,
// and a helper more than the processors there are slows the packer down.
#include <gtest/gtest.h>
#include <sched.h>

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

}  // namespace
