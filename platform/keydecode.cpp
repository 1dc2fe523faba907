#include "platform/keydecode.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/glyphs.h"

namespace keys {

namespace {

// Terminal bytes that are keys of their own.
constexpr char kEscByte = '\x1b';
constexpr uint8_t kDelByte = 0x7F;  // the Backspace key of most terminals
constexpr uint8_t kNulByte = 0;     // Ctrl+@ (Ctrl+Space)

// CSI sequences ending in a letter (xterm; modifier parameters are ignored) and the SS3
// forms the application keypad mode sends (ESC O letter).
struct FinalKey {
  char final;
  Key key;
};
constexpr FinalKey kCsiFinal[] = {
    {'A', kUp},       {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome}, {'F', kEnd},
    {'Z', kShiftTab}, {'P', kF1},   {'Q', kF2},    {'R', kF3},   {'S', kF4},
};
constexpr FinalKey kSs3Final[] = {
    {'A', kUp}, {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome},  {'F', kEnd},
    {'P', kF1}, {'Q', kF2},   {'R', kF3},    {'S', kF4},   {'M', kEnter},
};
// The Linux console's function keys: ESC [ [ A .. ESC [ [ E.
constexpr FinalKey kLinuxFinal[] = {
    {'A', kF1}, {'B', kF2}, {'C', kF3}, {'D', kF4}, {'E', kF5},
};
// VT220 editing and function keys: ESC [ number ~ (rxvt's 7 and 8 for Home and End).
struct TildeKey {
  int number;
  Key key;
};
constexpr TildeKey kTilde[] = {
    {1, kHome}, {2, kIns}, {3, kDel}, {4, kEnd},  {5, kPgUp}, {6, kPgDn}, {7, kHome},
    {8, kEnd},  {11, kF1}, {12, kF2}, {13, kF3},  {14, kF4},  {15, kF5},  {17, kF6},
    {18, kF7},  {19, kF8}, {20, kF9}, {21, kF10}, {23, kF11}, {24, kF12},
};

template <std::size_t N>
bool FindFinal(const FinalKey (&table)[N], char final, Key& key) {
  for (const FinalKey& f : table)
    if (f.final == final) {
      key = f.key;
      return true;
    }
  return false;
}

// Longest escape sequence worth waiting for; anything longer is not a key.
constexpr std::size_t kMaxSequence = 16;

// Result of looking at an escape sequence: its length and key, "need more bytes", or
// "not a key we know".
enum class Seq { kKey, kMore, kUnknown };

Seq DecodeCsi(std::string_view b, std::size_t& used, Key& key) {
  // b starts with ESC [.
  if (b.size() < 3) return Seq::kMore;
  if (b[2] == '[') {  // Linux console F1-F5
    if (b.size() < 4) return Seq::kMore;
    used = 4;
    return FindFinal(kLinuxFinal, b[3], key) ? Seq::kKey : Seq::kUnknown;
  }
  std::size_t i = 2;
  int first = -1;  // first numeric parameter
  int number = -1;
  int modifier = -1;  // the second parameter: 5 for Ctrl
  bool more_params = false;
  for (;; ++i) {
    if (i >= b.size()) return i >= kMaxSequence ? Seq::kUnknown : Seq::kMore;
    if (i >= kMaxSequence) return Seq::kUnknown;
    char c = b[i];
    if (c >= '0' && c <= '9') {
      number = (number < 0 ? 0 : number) * 10 + (c - '0');
      if (number > 999) return Seq::kUnknown;
    } else if (c == ';') {
      if (first < 0 && !more_params)
        first = number < 0 ? 1 : number;
      else if (modifier < 0)
        modifier = number;
      more_params = true;
      number = -1;
    } else if (c >= 0x20 && c <= 0x3F) {
      return Seq::kUnknown;  // private markers and intermediates: no key uses them
    } else {
      break;
    }
  }
  if (!more_params)
    first = number;
  else if (modifier < 0)
    modifier = number;
  char final = b[i];
  used = i + 1;
  Seq found = Seq::kUnknown;
  if (final == '~') {
    for (const TildeKey& t : kTilde)
      if (t.number == first) {
        key = t.key;
        found = Seq::kKey;
      }
  } else if (first <= 1 && FindFinal(kCsiFinal, final, key)) {
    // Letter keys carry no number, or 1 followed by the modifier (ESC [ 1 ; 5 A).
    found = Seq::kKey;
  }
  // Modifiers are dropped, but for Ctrl (5) with F3 and F4: the platform's medium keys.
  if (found == Seq::kKey && modifier == 5 && (key == kF3 || key == kF4))
    key = key == kF3 ? kCtrlF3 : kCtrlF4;
  return found;
}

Seq DecodeEscape(std::string_view b, std::size_t& used, Key& key) {
  if (b.size() < 2) return Seq::kMore;
  char second = b[1];
  if (second == '[') return DecodeCsi(b, used, key);
  if (second == 'O') {
    if (b.size() < 3) return Seq::kMore;
    used = 3;
    return FindFinal(kSs3Final, b[2], key) ? Seq::kKey : Seq::kUnknown;
  }
  // Alt with a letter or digit: Esc then the character.
  Key alt = AltLetter(second);
  if (alt == 0) alt = AltDigit(second);
  if (alt == 0) return Seq::kUnknown;
  used = 2;
  key = alt;
  return Seq::kKey;
}

}  // namespace

std::size_t DecodeKey(std::string_view bytes, bool complete, Key& key) {
  if (bytes.empty()) return 0;
  auto first = static_cast<uint8_t>(bytes[0]);
  if (first == static_cast<uint8_t>(kEscByte)) {
    std::size_t used = 0;
    switch (DecodeEscape(bytes, used, key)) {
      case Seq::kKey:
        return used;
      case Seq::kMore:
        if (!complete) return 0;
        [[fallthrough]];
      case Seq::kUnknown:
        key = kEsc;  // a lone Esc, or the start of a sequence we do not know
        return 1;
    }
  }
  if (first == kDelByte) {
    key = kBackspace;
    return 1;
  }
  if (first == kNulByte) {
    key = kCtrlAt;
    return 1;
  }
  if (first < 0x80) {
    key = Plain(first);
    return 1;
  }
  char32_t cp = 0;
  int n = glyphs::DecodeUtf8(bytes, cp);
  if (n == 0) {
    if (!complete) return 0;
    key = Plain(first);
    return 1;
  }
  if (n < 0) {  // not UTF-8: take the byte as a code page byte
    key = Plain(first);
    return 1;
  }
  int code = glyphs::FromCodePoint(cp);
  key = Plain(code < 0 ? static_cast<uint8_t>('?') : static_cast<uint8_t>(code));
  return static_cast<std::size_t>(n);
}

std::vector<uint8_t> DecodeAll(std::string_view bytes) {
  std::vector<uint8_t> codes;
  while (!bytes.empty()) {
    Key key = 0;
    std::size_t used = DecodeKey(bytes, true, key);
    codes.push_back(FirstCode(key));
    if (IsExtended(key)) codes.push_back(ScanCode(key));
    bytes.remove_prefix(used);
  }
  return codes;
}

namespace {

struct NamedKey {
  const char* name;
  Key key;
};
constexpr NamedKey kNamed[] = {
    {"enter", kEnter},    {"esc", kEsc}, {"tab", kTab},   {"bs", kBackspace}, {"space", kSpace},
    {"s-tab", kShiftTab}, {"up", kUp},   {"down", kDown}, {"left", kLeft},    {"right", kRight},
    {"home", kHome},      {"end", kEnd}, {"pgup", kPgUp}, {"pgdn", kPgDn},    {"ins", kIns},
    {"del", kDel},        {"f1", kF1},   {"f2", kF2},     {"f3", kF3},        {"f4", kF4},
    {"f5", kF5},          {"f6", kF6},   {"f7", kF7},     {"f8", kF8},        {"f9", kF9},
    {"f10", kF10},        {"f11", kF11}, {"f12", kF12},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ParseName(std::string_view raw, ScriptItem& item) {
  std::string name = Lower(raw);
  for (const NamedKey& k : kNamed)
    if (name == k.name) {
      item.key = k.key;
      return true;
    }
  // <C-x>: Ctrl with a letter.
  if (name.size() == 3 && name[0] == 'c' && name[1] == '-' && CtrlLetter(name[2]) != 0) {
    item.key = CtrlLetter(name[2]);
    return true;
  }
  // <NN>: a raw decimal code.
  if (!name.empty() && name.size() <= 3 &&
      name.find_first_not_of("0123456789") == std::string::npos) {
    int value = std::stoi(name);
    if (value > 255) return false;
    item.key = Plain(static_cast<uint8_t>(value));
    return true;
  }
  // <swap X>, <eject X>: medium events of drive X.
  for (auto [word, kind] :
       {std::pair{"swap ", ScriptItem::kSwap}, std::pair{"eject ", ScriptItem::kEject}}) {
    std::size_t len = std::strlen(word);
    if (name.size() == len + 1 && name.compare(0, len, word) == 0 && name[len] >= 'a' &&
        name[len] <= 'z') {
      item.kind = kind;
      item.drive = static_cast<char>(name[len] - 'a' + 'A');
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseScript(std::string_view script, std::vector<ScriptItem>& items, std::string& error) {
  items.clear();
  std::size_t i = 0;
  while (i < script.size()) {
    ScriptItem item;
    if (script[i] == '<') {
      if (i + 1 < script.size() && script[i + 1] == '<') {
        item.key = Plain('<');
        i += 2;
      } else {
        std::size_t close = script.find('>', i + 1);
        if (close == std::string_view::npos) {
          error = "unfinished key name at \"" + std::string(script.substr(i, 20)) + "\"";
          return false;
        }
        std::string_view name = script.substr(i + 1, close - i - 1);
        if (!ParseName(name, item)) {
          error = "unknown key <" + std::string(name) + ">";
          return false;
        }
        i = close + 1;
      }
    } else {
      char32_t cp = 0;
      int n = glyphs::DecodeUtf8(script.substr(i), cp);
      if (n <= 0) {  // not UTF-8: the byte is taken as a code page byte
        item.key = Plain(static_cast<uint8_t>(script[i]));
        ++i;
      } else {
        int code = glyphs::FromCodePoint(cp);
        if (code < 0) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
          error = std::string("no key code for the character ") + hex;
          return false;
        }
        item.key = Plain(static_cast<uint8_t>(code));
        i += static_cast<std::size_t>(n);
      }
    }
    items.push_back(item);
  }
  return true;
}

}  // namespace keys
