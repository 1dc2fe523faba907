// A data drive with the DOS services of this process on it, a fresh screen, and the key
// script and screen snapshots of the platform layer: what the list controls and the file
// dialog need to run in-process. The list files go to C:\TMP unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/engine.h"
#include "dialogs/list_files.h"
#include "dialogs/temp_dir.h"
#include "platform/keyboard.h"
#include "platform/settings.h"
#include "tests/screen/screen_fixture.h"
#include "tests/support/data_drive.h"

class ListsTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    std::filesystem::create_directories(drive_.root() / "TMP");
    UseDrives("");
    saved_temp_ = TempDir;
    TempDir = "C:\\TMP\\";
    Set("DOS_SCREEN", (scratch_ / "screens.txt").string());
    Set("DOS_DELAY", "0");
  }
  void TearDown() override {
    DeleteListFiles();
    ControlList.clear();
    DialogLevel = 0;
    DialogResult = 0;
    FocusMove = 0;
    RedrawRequested = false;
    TempDir = saved_temp_;
    dos::SetFault(dos::Fault::kNone, 0);
    for (const char* name : {"DOS_SCREEN", "DOS_DELAY"}) {
      unsetenv(name);
      EXPECT_EQ(settings::Reread(name), "");
    }
    unsetenv("DOS_KEYS");
    EXPECT_EQ(kbd::Init(), "");
    drives_.reset();
    ScreenTest::TearDown();
  }

  // The drives: C over the fixture's drive with C:\DATA current, then `more` (";D=...").
  void UseDrives(const std::string& more) {
    drives_.reset();
    drives_.emplace(drive_.Drives(more), drive_.data());
  }
  // A directory beside the drive, for the host directory of another drive.
  std::filesystem::path Beside(const std::string& name) {
    std::filesystem::create_directories(scratch_ / name);
    return scratch_ / name;
  }

  // The keys typed at the waits from now on; a wait beyond them ends the process.
  void Keys(const std::string& script) {
    setenv("DOS_KEYS", script.c_str(), 1);
    ASSERT_EQ(kbd::Init(), "") << script;
  }
  // The screens at every key wait so far.
  std::vector<testing_support::Screen> Screens() const {
    return testing_support::ParseScreens(testing_support::ReadFile(scratch_ / "screens.txt"));
  }

  // Files on the drive, by host path below its root.
  void Put(const std::string& rel, const std::string& bytes = "x") const {
    std::filesystem::create_directories((drive_.root() / rel).parent_path());
    testing_support::WriteFile(drive_.root() / rel, bytes);
  }
  void Dir(const std::string& rel) const {
    std::filesystem::create_directories(drive_.root() / rel);
  }
  std::filesystem::path Host(const std::string& rel) const { return drive_.root() / rel; }

  // The names of a list file as its records give them, or nullopt when it does not exist.
  std::optional<std::vector<std::string>> Records(const std::string& host_name) const {
    std::filesystem::path p = drive_.root() / "TMP" / host_name;
    if (!std::filesystem::exists(std::filesystem::symlink_status(p))) return std::nullopt;
    std::string bytes = testing_support::ReadFile(p);
    std::vector<std::string> names;
    for (std::size_t at = 0; at + 13 <= bytes.size(); at += 13)
      names.push_back(bytes.substr(at + 1, static_cast<uint8_t>(bytes[at])));
    EXPECT_EQ(bytes.size() % 13, 0u) << host_name;
    return names;
  }
  std::optional<std::vector<std::string>> FileRecords() const { return Records("~FILE.TMP"); }
  std::optional<std::vector<std::string>> DirRecords() const { return Records("~ADRES.TMP"); }

  // Row `row` of a list, `width` columns from `column`, as characters.
  static std::string Cells(int column, int row, int width) { return Chars(column, row, width); }

  static void Set(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    ASSERT_EQ(settings::Reread(name), "") << name;
  }

  testing_support::DataDrive drive_{"DATA"};
  testing_support::TempDir scratch_;
  std::optional<testing_support::InProcessDrives> drives_;
  Text saved_temp_;
};
