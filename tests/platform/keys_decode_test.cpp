// The terminal key decoder and the DOS_KEYS script parser, from byte strings.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keydecode.h"

namespace {

using Codes = std::vector<uint8_t>;

// One row of the decoder table: bytes as a terminal sends them and the flat list of codes they
// must give. A plain key takes one entry and a key known by its scan code takes two, 0 and then
// the scan code, so "\x1b[A" expects {0, 72}.
struct DecodeCase {
  // Also becomes the last part of the test's name, so it must be unique within the table and hold
  // only letters, digits and underscores.
  const char* name;
  // A string with its own length, because the ctrl_at row holds a single zero byte; converted from
  // a plain literal, that row would be empty.
  std::string bytes;
  Codes codes;
};
// A failure names the case, not a dump of its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

// Esc before each character: what a terminal sends for Alt with it.
std::string AltEach(std::string_view chars) {
  std::string bytes;
  // Appends both characters at once: "ab" becomes 1B 61 1B 62.
  for (char c : chars) bytes += {'\x1b', c};
  return bytes;
}
// 0 before each scan code.
Codes ExtendedCodes(std::initializer_list<uint8_t> scans) {
  Codes codes;
  // {30, 48} becomes {0, 30, 0, 48}, the shape in which the decoder's codes are compared.
  for (uint8_t scan : scans) codes.insert(codes.end(), {0, scan});
  return codes;
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, GivesBiosCodes) {
  // The whole string is decoded as finished input, so a sequence cut off at its end still has to
  // come out as keys. Comparing complete lists catches extra codes as well as missing ones.
  EXPECT_EQ(keys::DecodeAll(GetParam().bytes), GetParam().codes) << GetParam().name;
}

// Some literals below are split after "\x1b" because a hex escape swallows every hex digit that
// follows: "\x1b" "A" is Esc and A, while "\x1bA" would be one oversized escape. Keep the split
// when adding rows whose next character is 0-9 or a-f in either case.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeTable,
    ::testing::Values(
        // Ordinary keys
        DecodeCase{"letters", "aZ9", {97, 90, 57}}, DecodeCase{"enter_cr", "\r", {13}},
        DecodeCase{"tab", "\t", {9}}, DecodeCase{"backspace_del", "\x7f", {8}},
        DecodeCase{"backspace_bs", "\x08", {8}}, DecodeCase{"ctrl_c", "\x03", {3}},
        DecodeCase{"lone_esc", "\x1b", {27}}, DecodeCase{"two_escs", "\x1b\x1b", {27, 27}},
        // xterm CSI
        DecodeCase{"csi_arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
        DecodeCase{"csi_home_end", "\x1b[H\x1b[F", {0, 71, 0, 79}},
        DecodeCase{"csi_shift_tab", "\x1b[Z", {0, 15}},
        DecodeCase{"csi_modified_arrow", "\x1b[1;5A", {0, 72}},
        DecodeCase{"csi_f1_f4", "\x1b[1;2P\x1b[S", {0, 59, 0, 62}},
        // VT220 ~ keys
        DecodeCase{"vt_edit",
                   "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
                   {0, 71, 0, 82, 0, 83, 0, 79, 0, 73, 0, 81}},
        DecodeCase{"rxvt_home_end", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
        DecodeCase{"vt_f1_f5",
                   "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
                   {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
        DecodeCase{"vt_f6_f10",
                   "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
                   {0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
        DecodeCase{"vt_modified_del", "\x1b[3;5~", {0, 83}},
        // Ctrl with F3 and F4 (the medium keys) keep their Ctrl; other modifiers of them do not.
        DecodeCase{"ctrl_f3", "\x1b[1;5R", {0, 96}}, DecodeCase{"ctrl_f4", "\x1b[1;5S", {0, 97}},
        DecodeCase{"vt_ctrl_f3", "\x1b[13;5~", {0, 96}},
        DecodeCase{"vt_ctrl_f4", "\x1b[14;5~", {0, 97}},
        DecodeCase{"shift_f4", "\x1b[1;2S", {0, 62}}, DecodeCase{"ctrl_f5", "\x1b[15;5~", {0, 63}},
        // SS3
        DecodeCase{"ss3_arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
        DecodeCase{"ss3_f1_f4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
        DecodeCase{"ss3_home_end_enter", "\x1bOH\x1bOF\x1bOM", {0, 71, 0, 79, 13}},
        // Linux console F1-F5
        DecodeCase{"linux_f1_f5",
                   "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
                   {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
        // Alt combinations
        DecodeCase{"alt_letters",
                   "\x1bx\x1b"
                   "A",
                   {0, 45, 0, 30}},
        DecodeCase{"alt_digits",
                   "\x1b"
                   "1\x1b"
                   "0",
                   {0, 120, 0, 129}},
        DecodeCase{"alt_every_letter", AltEach("abcdefghijklmnopqrstuvwxyz"),
                   ExtendedCodes({30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44})},
        DecodeCase{"alt_every_digit", AltEach("1234567890"),
                   ExtendedCodes({120, 121, 122, 123, 124, 125, 126, 127, 128, 129})},
        DecodeCase{"ctrl_at", std::string(1, '\0'), {0, 3}},
        // Sequences the table does not know arrive as plain keys, nothing dropped
        DecodeCase{"unknown_csi", "\x1b[99z", {27, '[', '9', '9', 'z'}},
        DecodeCase{"unknown_tilde", "\x1b[42~", {27, '[', '4', '2', '~'}},
        DecodeCase{"unknown_ss3", "\x1bOz", {27, 'O', 'z'}},
        DecodeCase{"mouse_report", "\x1b[<0;1;2M", {27, '[', '<', '0', ';', '1', ';', '2', 'M'}},
        DecodeCase{"cut_off_csi", "\x1b[1;5", {27, '[', '1', ';', '5'}},
        DecodeCase{"esc_then_punct", "\x1b.", {27, '.'}},
        // UTF-8 letters become Kamenicky codes
        DecodeCase{"czech_lower",
                   "\xc4\x8d\xc5\xa1\xc5\x99\xc5\xbe\xc3\xa1\xc5\xaf",
                   {0x87, 0xA8, 0xA9, 0x91, 0xA0, 0x96}},
        DecodeCase{"czech_upper",
                   "\xc4\x8c\xc5\xa0\xc5\x98\xc5\xbd\xc3\x9d\xc5\xae",
                   {0x80, 0x9B, 0x9E, 0x92, 0x9D, 0xA6}},
        DecodeCase{"section_sign", "\xc2\xa7", {0xAD}},
        DecodeCase{"no_kamenicky_glyph", "\xe2\x82\xac", {'?'}},
        DecodeCase{"not_utf8_byte", "\xff", {0xFF}}),
    [](const auto& info) { return std::string(info.param.name); });

// DecodeKey returns how many bytes it used, and 0 means it needs more. Its second argument says
// whether the input is complete, which settles a beginning that could still grow into a longer
// key.
TEST(KeyDecoder, WaitsForTheRestOfASequenceUnlessComplete) {
  keys::Key key = 0;
  for (std::string prefix : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1bO", "\x1b[[", "\xc4"}) {
    EXPECT_EQ(keys::DecodeKey(prefix, false, key), 0u) << prefix.size();
    // With no more input to come, just the first byte is used, even of the four in "\x1b[1;". The
    // rest stays for later calls, which is how the cut_off_csi row gets 27, '[', '1', ';', '5'.
    EXPECT_EQ(keys::DecodeKey(prefix, true, key), 1u);
  }
  ASSERT_EQ(keys::DecodeKey("\x1b", true, key), 1u);
  EXPECT_EQ(keys::FirstCode(key), 27);
  EXPECT_FALSE(keys::IsExtended(key));
  // A finished sequence does not wait even when more input may follow: the four bytes of "\x1b[3~"
  // are used and the x is left for the next call.
  ASSERT_EQ(keys::DecodeKey("\x1b[3~x", false, key), 4u);
  EXPECT_TRUE(keys::IsExtended(key));
  EXPECT_EQ(keys::ScanCode(key), 83);
}

TEST(KeyDecoder, EndlessSequenceIsNotAKey) {
  // A run of parameters with no final byte must not hold input back for ever.
  std::string long_csi = "\x1b[" + std::string(40, '1');
  keys::Key key = 0;
  // 42 bytes are pending and more may come, yet one byte is used and Esc is delivered. The exact
  // length at which waiting stops is not fixed here.
  EXPECT_EQ(keys::DecodeKey(long_csi, false, key), 1u);
  EXPECT_EQ(keys::FirstCode(key), 27);
}

// ---- Key scripts

struct ScriptCase {
  const char* name;
  std::string script;
  Codes codes;  // every key's codes in order; events show as 'S'/'E' + drive letter
};
// A failure names the case, not a dump of its bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

// Lays keys and drive events out in one byte list, in script order, so that a table row can state
// both with plain numbers and letters.
Codes Flatten(const std::vector<keys::ScriptItem>& items) {
  Codes out;
  for (const auto& item : items) {
    if (item.kind == keys::ScriptItem::kSwap) {
      // The drive is compared as a capital letter whatever the script used: "<eject b>" gives 'E',
      // 'B'.
      out.insert(out.end(), {'S', static_cast<uint8_t>(item.drive)});
    } else if (item.kind == keys::ScriptItem::kEject) {
      out.insert(out.end(), {'E', static_cast<uint8_t>(item.drive)});
    } else {
      // For an extended key this first code is 0 and the scan code follows, so <F10> gives 0, 68.
      // The raw code <0> is an ordinary key and adds a single 0.
      out.push_back(keys::FirstCode(item.key));
      if (keys::IsExtended(item.key)) out.push_back(keys::ScanCode(item.key));
    }
  }
  return out;
}

class ScriptTable : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptTable, Parses) {
  std::vector<keys::ScriptItem> items;
  std::string error;
  // Stops here on a refused script, showing the parser's message instead of comparing a list that
  // may be incomplete.
  ASSERT_TRUE(keys::ParseScript(GetParam().script, items, error)) << error;
  EXPECT_EQ(Flatten(items), GetParam().codes);
}

// "<<" types one '<', and pairs are taken from the left: "<<x<<<Enter>" reads as <<, x, << and
// <Enter>. A Ctrl name gives the letter's place in the alphabet in either case, so <C-Z> is 26 and
// <c-m> is 13, the same code as <Enter>.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScriptTable,
    ::testing::Values(
        ScriptCase{"plain", "ab 1", {'a', 'b', ' ', '1'}},
        ScriptCase{"ordinary_names", "<Enter><Esc><Tab><BS><C-c>", {13, 27, 9, 8, 3}},
        ScriptCase{"cursor_names",
                   "<Up><Down><Left><Right><Home><End><PgUp><PgDn><Ins><Del>",
                   {0, 72, 0, 80, 0, 75, 0, 77, 0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
        ScriptCase{"function_keys",
                   "<F1><F2><F3><F4><F5><F6><F7><F8><F9><F10>",
                   {0, 59, 0, 60, 0, 61, 0, 62, 0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
        ScriptCase{"more_function_keys", "<F11><F12><Space>", {0, 133, 0, 134, ' '}},
        ScriptCase{"ctrl_letters", "<C-a><C-Z><c-m>", {1, 26, 13}},
        ScriptCase{"shift_tab", "<S-Tab>", {0, 15}},
        ScriptCase{"any_case", "<ENTER><f10><pgdn>", {13, 0, 68, 0, 81}},
        ScriptCase{"raw_codes", "<0><65><255>", {0, 65, 255}},
        ScriptCase{"literal_lt", "<<x<<<Enter>", {'<', 'x', '<', 13}},
        ScriptCase{"gt_alone", "a>b", {'a', '>', 'b'}},
        ScriptCase{"events", "<swap A>y<eject b><Enter>", {'S', 'A', 'y', 'E', 'B', 13}},
        ScriptCase{"czech_letters", "\xc5\x99\xc3\xad\x7a", {0xA9, 0xA1, 'z'}},
        ScriptCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers an unknown name, a missing '>', a number above 255, a swap without a drive letter, an
// empty name and a character with no key code. The decoder turns that last one into '?', but a
// script containing it is refused.
TEST(KeyScript, RejectsWhatItCannotType) {
  for (std::string bad :
       {"<Foo>", "<Enter", "<256>", "<swap 1>", "<swap>", "x<>", "\xe2\x82\xac"}) {
    // Both are new for each script, so a message left by an earlier refusal cannot satisfy the
    // check that this one explains itself.
    std::vector<keys::ScriptItem> items;
    std::string error;
    EXPECT_FALSE(keys::ParseScript(bad, items, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
