// Fixture of the DOS service tests: drives over a fresh temporary directory tree.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "tests/support/data_drive.h"
#include "tests/support/tool_run.h"

namespace dos_test {

namespace fs = std::filesystem;

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    saved_cwd_ = getcwd(buf, sizeof buf) ? buf : "/";
    UseDrives(drive_.Drives(), drive_.root());
  }
  void TearDown() override {
    if (chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved_cwd_;
    unsetenv("DOS_DRIVES");
    EXPECT_EQ(dos::InitDrives(), "");  // closes what a test left open
  }
  // Sets DOS_DRIVES and starts the drives over from the working directory `cwd`.
  void UseDrives(const std::string& drives, const fs::path& cwd) {
    setenv("DOS_DRIVES", drives.c_str(), 1);
    if (chdir(cwd.c_str()) != 0) ADD_FAILURE() << "cannot enter " << cwd;
    EXPECT_EQ(dos::InitDrives(), "") << drives;
  }
  fs::path C(const std::string& rel = "") const {
    return rel.empty() ? drive_.root() : drive_.root() / rel;
  }
  void Put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    testing_support::WriteFile(p, bytes);
  }
  // Whole contents through the DOS services; "" plus a failure when it cannot be read.
  std::string Slurp(std::string_view dos_path) {
    dos::Handle h;
    uint16_t rc = dos::Open(dos_path, dos::kOpenRead, h);
    EXPECT_EQ(rc, 0) << dos_path;
    if (rc != 0) return "";
    std::string out;
    char buf[4096];
    uint32_t done = 0;
    while (dos::Read(h, buf, sizeof buf, done) == 0 && done > 0) out.append(buf, done);
    EXPECT_EQ(dos::Close(h), 0);
    return out;
  }

  testing_support::DataDrive drive_;
  fs::path tmp_ = drive_.Outside("");
  std::string saved_cwd_;
};

}  // namespace dos_test
