// Files through the DOS services: names, creation, reading and writing, errors.
#include <gtest/gtest.h>

#include "tests/platform/dos_fixture.h"

namespace dos_test {
namespace {

TEST_F(DosTest, CreateWritesUpperCaseNameAndReadsBack) {
  dos::Handle h;
  ASSERT_EQ(dos::Create("data.txt", h), 0);
  uint32_t done = 0;
  ASSERT_EQ(dos::Write(h, "hello", 5, done), 0);
  EXPECT_EQ(done, 5u);
  ASSERT_EQ(dos::Close(h), 0);
  EXPECT_TRUE(fs::exists(C("DATA.TXT")));
  EXPECT_FALSE(fs::exists(C("data.txt")));
  EXPECT_EQ(Slurp("Data.Txt"), "hello");
}

}  // namespace
}  // namespace dos_test
