// The platform's own DOS services inside a test process, over drives in temporary
// directories.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos.h"

namespace testing_support {

// While it lives, DOS calls in this process see the drives of `drives` (a DOS_DRIVES value)
// with `cwd` as the current directory, as another program on those drives would; afterwards
// the default drives and the former current directory are back. A value the drives setting
// refuses is a failure of the test (and leaves no drive).
class InProcessDrives {
 public:
  InProcessDrives(const std::string& drives, const std::filesystem::path& cwd)
      : saved_cwd_(std::filesystem::current_path()) {
    setenv("DOS_DRIVES", drives.c_str(), 1);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(dos::InitDrives(), "") << drives;
  }
  ~InProcessDrives() {
    std::filesystem::current_path(saved_cwd_);
    unsetenv("DOS_DRIVES");
    EXPECT_EQ(dos::InitDrives(), "");
  }
  InProcessDrives(const InProcessDrives&) = delete;
  InProcessDrives& operator=(const InProcessDrives&) = delete;

 private:
  std::filesystem::path saved_cwd_;
};

}  // namespace testing_support
