// A fresh simulated screen and library state for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/bios.h"
#include "screen/codepage.h"
#include "screen/reset.h"
#include "screen/screen.h"
#include "screen/windows.h"

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreenLibrary();
    // A recognisable background: every cell 'X' in attribute 0x17.
    Fill('X', 0x17);
  }
  void TearDown() override { ResetScreenLibrary(); }

  static void Fill(uint8_t ch, uint8_t attr) {
    uint8_t* m = ScreenMemory();
    for (int i = 0; i < 80 * 25; ++i) {
      m[i * 2] = ch;
      m[i * 2 + 1] = attr;
    }
  }
  static uint8_t Char(int column, int row) {
    return ScreenMemory()[((row - 1) * 80 + (column - 1)) * 2];
  }
  static uint8_t Attr(int column, int row) {
    return ScreenMemory()[((row - 1) * 80 + (column - 1)) * 2 + 1];
  }
  // Characters of a row from `column` on, `count` cells.
  static std::string Chars(int column, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(Char(column + i, row));
    return s;
  }
  static std::string Snapshot() {
    return std::string(reinterpret_cast<const char*>(ScreenMemory()), 80 * 25 * 2);
  }
};
