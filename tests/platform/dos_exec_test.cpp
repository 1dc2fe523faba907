// Child programs: started by DOS path, arguments, environment, directory and exit status.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/platform/dos_fixture.h"

namespace dos_test {
namespace {

TEST_F(DosTest, ChildRunsInTheCurrentDirectoryWithArgumentsAndEnvironment) {
  // No execute bit: DOS has none, so the layer must not need it.
  Put(C("BIN/CHILD.EXE"),
      "#!/bin/sh\n"
      "printf '%s|' \"$#\" \"$@\" \"$TAVRO_CHILD_VAR\" > SEEN.TXT\n"
      "exit 7\n");
  fs::create_directories(C("DATA"));
  ASSERT_EQ(dos::ChangeDir("DATA"), 0);
  setenv("TAVRO_CHILD_VAR", "inherited", 1);
  uint16_t status = 0xFFFF;
  ASSERT_EQ(dos::Exec("C:\\bin\\child.exe", "  VERZE   0.70 ", status), 0);
  unsetenv("TAVRO_CHILD_VAR");
  EXPECT_EQ(status, 7);
  EXPECT_EQ(testing_support::ReadFile(C("DATA/SEEN.TXT")), "2|VERZE|0.70|inherited|");
  ASSERT_EQ(dos::Exec("..\\BIN\\CHILD.EXE", "", status), 0);
  EXPECT_EQ(testing_support::ReadFile(C("DATA/SEEN.TXT")), "0||");
}

TEST_F(DosTest, ExecReportsHowTheChildEndedOrWhyItCouldNotStart) {
  Put(C("ZERO.EXE"), "#!/bin/sh\nexit 0\n");
  Put(C("BIG.EXE"), "#!/bin/sh\nexit 255\n");
  Put(C("KILLED.EXE"), "#!/bin/sh\nkill -9 $$\n");
  Put(C("GARBAGE.EXE"), std::string("MZ\x90\x00\x03\x00\x00\x00", 8));
  fs::create_directories(C("DIR.EXE"));
  struct Case {
    const char* program;
    uint16_t rc;
    uint16_t status;
  } cases[] = {
      {"ZERO.EXE", 0, 0},
      {"BIG.EXE", 0, 255},
      {"KILLED.EXE", 0, 0x100 | 9},  // high byte: not a normal end
      {"MISSING.EXE", dos::kFileNotFound, 0},
      {"NODIR\\X.EXE", dos::kPathNotFound, 0},
      {"GARBAGE.EXE", dos::kInvalidFormat, 0},
      {"DIR.EXE", dos::kAccessDenied, 0},
  };
  for (const Case& c : cases) {
    uint16_t status = 0xEEEE;
    EXPECT_EQ(dos::Exec(c.program, "", status), c.rc) << c.program;
    EXPECT_EQ(status, c.status) << c.program;
  }
}

}  // namespace
}  // namespace dos_test
