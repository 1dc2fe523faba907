// A fresh screen, screen library and dialog engine for every test, keys from a script, no
// pauses, and the screens of the key waits read back as bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/engine.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/glyphs.h"
#include "platform/keyboard.h"
#include "platform/settings.h"
#include "tests/screen/screen_fixture.h"
#include "tests/support/tool_run.h"

namespace dialog_tests {

// The screen byte a glyph stands for. Where two bytes share a glyph the printable one wins
// (a space is 0x20, not 0; § is the letter 0xAD, not the control byte 0x15).
inline int ByteOfGlyph(std::string_view glyph) {
  static const std::map<std::string, int> table = [] {
    std::map<std::string, int> t;
    auto add = [&t](int byte) {
      const glyphs::Utf8& u = glyphs::ToUtf8(static_cast<uint8_t>(byte));
      t.emplace(std::string(u.bytes, u.length), byte);
    };
    for (int b = 0x20; b <= 0xFF; ++b) add(b);
    for (int b = 0x00; b < 0x20; ++b) add(b);
    return t;
  }();
  auto it = table.find(std::string(glyph));
  return it == table.end() ? -1 : it->second;
}

// A UTF-8 text as the Kamenický bytes the programs hold, so that tests can be written in
// plain Czech. ASCII stands for itself, control bytes included; the glyph of a screen byte
// stands for that byte (◙ for a line feed, as a snapshot shows it).
inline std::string Kam(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    char32_t cp = 0;
    int n = glyphs::DecodeUtf8(utf8, cp);
    if (n <= 0) {
      ADD_FAILURE() << "not UTF-8";
      return out;
    }
    int byte = n == 1 ? static_cast<uint8_t>(utf8[0])
                      : ByteOfGlyph(utf8.substr(0, static_cast<std::size_t>(n)));
    if (byte < 0) ADD_FAILURE() << "no screen byte shows U+" << std::hex << uint32_t(cp);
    out += static_cast<char>(byte);
    utf8.remove_prefix(static_cast<std::size_t>(n));
  }
  return out;
}

// A screen of the DOS_SCREEN file as the bytes of the screen memory: its characters (back
// from their glyphs) and attributes, 80 x 25.
struct Cells {
  std::vector<std::string> chars;  // [row - 1], 80 bytes
  std::vector<std::string> attrs;  // [row - 1], 80 bytes
  uint8_t Char(int column, int row) const {
    return static_cast<uint8_t>(chars.at(row - 1).at(column - 1));
  }
  uint8_t Attr(int column, int row) const {
    return static_cast<uint8_t>(attrs.at(row - 1).at(column - 1));
  }
  std::string Chars(int column, int row, int count) const {
    return chars.at(row - 1).substr(column - 1, count);
  }
};

inline Cells CellsOf(const testing_support::Screen& screen) {
  Cells cells;
  for (int row = 1; row <= 25; ++row) {
    cells.chars.push_back(Kam(screen.Row(row)));
    std::string attrs;
    for (int column = 1; column <= 80; ++column)
      attrs += static_cast<char>(screen.Attr(column, row));
    cells.attrs.push_back(attrs);
  }
  return cells;
}

class DialogTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ResetDialogEngine();
    con::SetLogFd(-1);
    setenv("DOS_SCREEN", (dir_ / "screens.txt").c_str(), 1);
    ASSERT_EQ(settings::Reread("DOS_SCREEN"), "");
    setenv("DOS_DELAY", "0", 1);
    ASSERT_EQ(settings::Reread("DOS_DELAY"), "");
    Keys("");
  }
  void TearDown() override {
    for (const char* name : {"DOS_SCREEN", "DOS_DELAY"}) {
      unsetenv(name);
      EXPECT_EQ(settings::Reread(name), "");
    }
    unsetenv("DOS_KEYS");
    EXPECT_EQ(kbd::Init(), "");
    ResetDialogEngine();
    ScreenTest::TearDown();
  }

  // The keys of the run from now on, as a DOS_KEYS script; the key waits are counted again.
  void Keys(const std::string& script) {
    setenv("DOS_KEYS", script.c_str(), 1);
    EXPECT_EQ(kbd::Init(), "") << script;
  }
  // The screens of the key waits so far.
  std::vector<Cells> Waits() {
    std::vector<Cells> waits;
    if (!std::filesystem::exists(dir_ / "screens.txt")) return waits;
    for (const auto& screen :
         testing_support::ParseScreens(testing_support::ReadFile(dir_ / "screens.txt")))
      waits.push_back(CellsOf(screen));
    std::filesystem::remove(dir_ / "screens.txt");
    return waits;
  }

  // A background in which every cell differs from its neighbours, character and attribute,
  // so that a cell put back in the wrong place shows.
  static void FillPattern() {
    uint8_t* m = ScreenMemory();
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        int i = (row - 1) * 80 + (column - 1);
        m[i * 2] = static_cast<uint8_t>('a' + (column * 7 + row * 3) % 26);
        m[i * 2 + 1] = static_cast<uint8_t>(0x70 + (column + row) % 7);
      }
  }

  testing_support::TempDir dir_;
};

}  // namespace dialog_tests
