// The DOS_* settings: what each parser takes and what it refuses with which message, the
// whole environment at once, the checks against the file system, and a setting read again
// inside a running process.
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using settings::DriveSetting;
using settings::FaultSetting;
using settings::Parsed;

// The error a bad text of a plain value gives: the text quoted, then why.
std::string Refused(const std::string& text, const std::string& why) {
  // An empty `why` gives an empty string, so a table can send good and bad rows through the same
  // call. For the text "1." and the reason "not a decimal number" the result is "1." in quotes, a
  // colon and the reason.
  return why.empty() ? "" : "\"" + text + "\": " + why;
}

// A good text gives no error and `want`; a bad one gives exactly `error`.
template <class T>
void ExpectParsed(const Parsed<T>& got, const std::string& text, const std::string& error,
                  const T& want) {
  // The whole message is compared, not a part of it, so a change of wording in a parser has to be
  // made in these tables too.
  EXPECT_EQ(got.error, error) << "text: \"" << text << "\"";
  if (error.empty()) {
    // The value counts only where no error is expected. In the refused rows the value column is a
    // filler, and nothing is claimed about what a parser leaves in `value` then. The comparison is
    // exact, for doubles too.
    EXPECT_EQ(got.value, want) << "text: \"" << text << "\"";
  }
}

// The form is judged apart from the range. A point needs digits on both sides, and signs, blanks
// and exponents are refused as form, while twenty nines are a well-formed number and so get "above
// 1000". The limit itself is accepted: 1000 passes and 1000.5 does not.
TEST(Settings, DelayIsADecimalNumberUpTo1000) {
  struct Case {
    std::string text;
    // Compared without a tolerance, so the parser has to arrive at the same double as the literal
    // here, even for 0.001, which binary cannot hold exactly.
    double factor;
    std::string why;
  } cases[] = {
      {"0", 0, ""},
      {"0.5", 0.5, ""},
      {"2", 2, ""},
      {"12.25", 12.25, ""},
      {"0.001", 0.001, ""},
      {"1000", 1000, ""},
      {"0x10", 0, "not a decimal number"},
      {"inf", 0, "not a decimal number"},
      {"nan", 0, "not a decimal number"},
      {"1e3", 0, "not a decimal number"},
      {"-1", 0, "not a decimal number"},
      {"+1", 0, "not a decimal number"},
      {" 1", 0, "not a decimal number"},
      {"1 ", 0, "not a decimal number"},
      {".5", 0, "not a decimal number"},
      {"1.", 0, "not a decimal number"},
      {"1.2.3", 0, "not a decimal number"},
      {"1,5", 0, "not a decimal number"},
      {"fast", 0, "not a decimal number"},
      {"", 0, "not a decimal number"},
      {"1000.5", 0, "above 1000"},
      {"99999999999999999999", 0, "above 1000"},
  };
  for (const Case& c : cases)
    ExpectParsed(settings::ParseDelay(c.text), c.text, Refused(c.text, c.why), c.factor);
}

// Each refused row has one kind of flaw: the form, the year range, the date or the time of day.
// The leap rows cover the century rule: 2000-02-29 exists because 2000 divides by 400, and
// 2100-02-29 does not. Fields have fixed widths, so "2001-2-3T4:5:6" fails on its form although
// the date is a real one.
TEST(Settings, ClockIsExactlyYearMonthDayTHourMinuteSecond) {
  struct Case {
    std::string text;
    // The weekday is not in the text, so the parser has to work it out: 1998-03-05 was a Thursday,
    // hence the 4 between the day and the hour. Refused rows leave the whole struct empty.
    platform::DateTime when;  // day_of_week: 0 = Sunday
    std::string why;
  } cases[] = {
      {"1998-03-05T14:07:09", {1998, 3, 5, 4, 14, 7, 9, 0}, ""},
      {"2024-02-29T23:59:59", {2024, 2, 29, 4, 23, 59, 59, 0}, ""},
      {"2000-02-29T00:00:00", {2000, 2, 29, 2, 0, 0, 0, 0}, ""},
      {"1980-01-01T00:00:00", {1980, 1, 1, 2, 0, 0, 0, 0}, ""},
      {"2107-12-31T23:59:59", {2107, 12, 31, 6, 23, 59, 59, 0}, ""},
      {"2001-2-3T4:5:6", {}, "not YYYY-MM-DDTHH:MM:SS"},
      {"1998-03-05 14:07:09", {}, "not YYYY-MM-DDTHH:MM:SS"},
      {"1998-03-05t14:07:09", {}, "not YYYY-MM-DDTHH:MM:SS"},
      {"1998-03-05T14:07:09Z", {}, "not YYYY-MM-DDTHH:MM:SS"},
      {" 1998-03-05T14:07:09", {}, "not YYYY-MM-DDTHH:MM:SS"},
      {"+998-03-05T14:07:09", {}, "not YYYY-MM-DDTHH:MM:SS"},
      {"1998-03-05T14:07", {}, "not YYYY-MM-DDTHH:MM:SS"},
      {"", {}, "not YYYY-MM-DDTHH:MM:SS"},
      {"1979-12-31T23:59:59", {}, "the year is not within 1980-2107"},
      {"2108-01-01T00:00:00", {}, "the year is not within 1980-2107"},
      {"2023-02-29T10:00:00", {}, "no such date"},
      {"2100-02-29T10:00:00", {}, "no such date"},
      {"1998-04-31T10:00:00", {}, "no such date"},
      {"1998-13-01T10:00:00", {}, "no such date"},
      {"1998-00-10T10:00:00", {}, "no such date"},
      {"1998-03-00T10:00:00", {}, "no such date"},
      {"1998-03-05T24:00:00", {}, "no such time"},
      {"1998-03-05T23:60:00", {}, "no such time"},
      {"1998-03-05T23:59:60", {}, "no such time"},
  };
  for (const Case& c : cases)
    ExpectParsed(settings::ParseClock(c.text), c.text, Refused(c.text, c.why), c.when);
}

// The four words are matched exactly, without folding case or trimming blanks. An empty text is
// refused as well; it does not stand for "off".
TEST(Settings, TerminalIsOffOrOn) {
  struct Case {
    std::string text;
    bool use_terminal;
    std::string why;
  } cases[] = {
      {"off", false, ""},
      {"0", false, ""},
      {"on", true, ""},
      {"1", true, ""},
      {"OFF", false, "not off, 0, on or 1"},
      {"yes", false, "not off, 0, on or 1"},
      {" off", false, "not off, 0, on or 1"},
      {"", false, "not off, 0, on or 1"},
  };
  for (const Case& c : cases)
    ExpectParsed(settings::ParseTerminal(c.text), c.text, Refused(c.text, c.why), c.use_terminal);
}

// The largest 64-bit signed value is taken, and one more is "too large" instead of wrapping round
// to a negative number. A minus sign is refused as not being a digit, so "-5" gets the message
// about form, not one about range.
TEST(Settings, HeapFreeIsANonNegativeWholeNumber) {
  struct Case {
    std::string text;
    int64_t bytes;
    std::string why;
  } cases[] = {
      {"0", 0, ""},
      {"4096", 4096, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"abc", 0, "not a whole number"},
      {"-5", 0, "not a whole number"},
      {"+5", 0, "not a whole number"},
      {" 5", 0, "not a whole number"},
      {"5k", 0, "not a whole number"},
      {"1.5", 0, "not a whole number"},
      {"", 0, "not a whole number"},
      {"9223372036854775808", 0, "too large"},
  };
  for (const Case& c : cases)
    ExpectParsed(settings::ParseHeapFree(c.text), c.text, Refused(c.text, c.why), c.bytes);
}

// The limit is inclusive: 5000 passes and 5001 fails. A number too long for an integer type gets
// the same message as 5001, so overflow must not show up as a different error or as a small value.
TEST(Settings, EscapeWaitIsWholeMillisecondsUpToFiveSeconds) {
  struct Case {
    std::string text;
    int ms;
    std::string why;
  } cases[] = {
      {"0", 0, ""},
      {"100", 100, ""},
      {"250", 250, ""},
      {"5000", 5000, ""},
      {"5001", 0, "too large (at most 5000 milliseconds)"},
      {"99999999999999999999", 0, "too large (at most 5000 milliseconds)"},
      {"-1", 0, "not a whole number"},
      {"0.5", 0, "not a whole number"},
      {"100ms", 0, "not a whole number"},
      {" 100", 0, "not a whole number"},
      {"", 0, "not a whole number"},
  };
  for (const Case& c : cases)
    ExpectParsed(settings::ParseEscapeWait(c.text), c.text, Refused(c.text, c.why), c.ms);
}

// Here the letter after the @ must be a capital, unlike DOS_DRIVES and the key events, which take
// small letters too. The kind is case-sensitive as well.
TEST(Settings, FaultIsKindColonCountWithAnOptionalDrive) {
  using dos::Fault;
  struct Case {
    std::string text;
    // Kind, count and drive. The drive counts from A as 0, so @C gives 2 and @Z gives 25; -1 means
    // that no drive was named. The count runs from 1 to 4294967295, the largest 32-bit unsigned
    // value, and the next number is "too large".
    FaultSetting fault;
    // The full message, not just the reason: it quotes the faulty part first and then the whole
    // text it stands in, which Refused cannot build.
    std::string error;
  } cases[] = {
      {"write:1", {Fault::kShortWrite, 1, -1}, ""},
      {"corrupt:7", {Fault::kCorruptWrite, 7, -1}, ""},
      {"open:1@C", {Fault::kOpen, 1, 2}, ""},
      {"read:4294967295@Z", {Fault::kRead, 4294967295u, 25}, ""},
      {"notready:2@D", {Fault::kNotReady, 2, 3}, ""},
      {"write", {}, "\"write\": not KIND:N or KIND:N@X"},
      {"short:1",
       {},
       "\"short\" in \"short:1\": unknown kind (write, corrupt, open, read, notready)"},
      {"Write:1",
       {},
       "\"Write\" in \"Write:1\": unknown kind (write, corrupt, open, read, notready)"},
      {":1", {}, "\"\" in \":1\": unknown kind (write, corrupt, open, read, notready)"},
      {"write:", {}, "\"\" in \"write:\": not a whole number"},
      {"write:1x", {}, "\"1x\" in \"write:1x\": not a whole number"},
      {"write:-1", {}, "\"-1\" in \"write:-1\": not a whole number"},
      {"write:0", {}, "\"0\" in \"write:0\": must be 1 or more"},
      {"write:4294967296", {}, "\"4294967296\" in \"write:4294967296\": too large"},
      {"write:1@c", {}, "\"c\" in \"write:1@c\": not a drive letter A-Z"},
      {"write:1@", {}, "\"\" in \"write:1@\": not a drive letter A-Z"},
      {"write:1@CD", {}, "\"CD\" in \"write:1@CD\": not a drive letter A-Z"},
  };
  for (const Case& c : cases) ExpectParsed(settings::ParseFault(c.text), c.text, c.error, c.fault);
}

// The default arguments are what the parser must give for options that are left out: a fixed
// drive, size 0 and clusters of 512. Size 0 can only mean "not given", since "size=0" in the text
// is refused.
DriveSetting Drive(char letter, std::vector<std::string> media, std::string entry,
                   bool removable = false, int64_t size = 0, int64_t cluster = 512) {
  DriveSetting d;
  // The letter is expected as a capital even when the entry was typed with a small one:
  // "c=rel/dir" gives 'C'.
  d.letter = letter;
  d.media = std::move(media);
  // The entry is kept as typed, small letter included but without leading blanks or the semicolon,
  // because later messages, such as those of CheckHost, quote it.
  d.entry = std::move(entry);
  d.removable = removable;
  d.size = size;
  d.cluster = cluster;
  return d;
}

// Semicolons part the entries, commas the options and bars the directories of one drive. An error
// names only the entry at fault, so "C=/x;D" complains about "D" alone, and a faulty option is
// quoted before its entry. Options may come in any order but each only once. The size limit,
// 4611686018427387904, is 2 to the 62nd power, and 5000000000 checks that a size beyond 32 bits
// survives.
TEST(Settings, DrivesAreLetterEqualsDirectoriesWithOptions) {
  struct Case {
    std::string text;
    // Expected in the order of the text, not sorted by letter: the C and A row keeps C first.
    std::vector<DriveSetting> drives;
    std::string error;
  } cases[] = {
      {"C=/x", {Drive('C', {"/x"}, "C=/x")}, ""},
      {"c=rel/dir", {Drive('C', {"rel/dir"}, "c=rel/dir")}, ""},
      {"C=/srv;A=/m1|/m2,removable,size=1457664",
       {Drive('C', {"/srv"}, "C=/srv"),
        Drive('A', {"/m1", "/m2"}, "A=/m1|/m2,removable,size=1457664", true, 1457664)},
       ""},
      {"A=/a,cluster=1024,removable,size=10240",
       {Drive('A', {"/a"}, "A=/a,cluster=1024,removable,size=10240", true, 10240, 1024)},
       ""},
      {"B=/big,size=5000000000,cluster=4096",
       {Drive('B', {"/big"}, "B=/big,size=5000000000,cluster=4096", false, 5000000000, 4096)},
       ""},
      // Blanks before an entry and an empty entry (a trailing ';') are passed over.
      {" C=/x;\tD=/y;", {Drive('C', {"/x"}, "C=/x"), Drive('D', {"/y"}, "D=/y")}, ""},
      {"", {}, "no drive given"},
      {";", {}, "no drive given"},
      {"C", {}, "entry \"C\": not LETTER=DIRECTORY"},
      {"CC=/x", {}, "entry \"CC=/x\": not LETTER=DIRECTORY"},
      {"C=/x;D", {}, "entry \"D\": not LETTER=DIRECTORY"},
      {"1=/tmp", {}, "\"1\" in entry \"1=/tmp\": not a drive letter A-Z"},
      {"C=/x;c=/y", {}, "entry \"c=/y\": drive C is given twice"},
      {"C=", {}, "entry \"C=\": no directory"},
      {"C=,removable", {}, "entry \"C=,removable\": no directory"},
      {"A=/x||/y,removable", {}, "entry \"A=/x||/y,removable\": an empty directory in the list"},
      {"A=|/x,removable", {}, "entry \"A=|/x,removable\": an empty directory in the list"},
      {"C=/x,size=abc", {}, "\"size=abc\" in entry \"C=/x,size=abc\": not a whole number"},
      {"C=/x,size=", {}, "\"size=\" in entry \"C=/x,size=\": not a whole number"},
      {"C=/x,size=-5", {}, "\"size=-5\" in entry \"C=/x,size=-5\": not a whole number"},
      {"C=/x,size=1k", {}, "\"size=1k\" in entry \"C=/x,size=1k\": not a whole number"},
      {"C=/x,size=0", {}, "\"size=0\" in entry \"C=/x,size=0\": must be 1 or more"},
      {"C=/x,size=4611686018427387905",
       {},
       "\"size=4611686018427387905\" in entry \"C=/x,size=4611686018427387905\": too large (at "
       "most 4611686018427387904)"},
      {"C=/x,cluster=-1", {}, "\"cluster=-1\" in entry \"C=/x,cluster=-1\": not a whole number"},
      {"C=/x,cluster=0", {}, "\"cluster=0\" in entry \"C=/x,cluster=0\": must be 1 or more"},
      {"C=/x,size=2,size=3", {}, "\"size=3\" in entry \"C=/x,size=2,size=3\": given twice"},
      {"A=/x,removable,removable",
       {},
       "\"removable\" in entry \"A=/x,removable,removable\": given twice"},
      {"C=/x,Removable",
       {},
       "\"Removable\" in entry \"C=/x,Removable\": unknown option (removable, size=N, cluster=N)"},
      {"C=/x,", {}, "entry \"C=/x,\": an empty option"},
      {"C=/x,,removable", {}, "entry \"C=/x,,removable\": an empty option"},
  };
  for (const Case& c : cases)
    ExpectParsed(settings::ParseDrives(c.text), c.text, c.error, c.drives);
}

// The script as text again, one word per item: the key codes or the event.
std::string Items(const std::vector<keys::ScriptItem>& items) {
  std::string out;
  for (const keys::ScriptItem& i : items) {
    if (!out.empty()) out += ' ';
    // An extended key is written as its two codes joined by a comma, so <Up> becomes "0,72" and
    // stays one word. With that, "a<Enter><Up>" reads "97 13 0,72".
    if (i.kind == keys::ScriptItem::kKey)
      out += std::to_string(keys::FirstCode(i.key)) +
             (keys::IsExtended(i.key) ? "," + std::to_string(keys::ScanCode(i.key)) : "");
    else
      out += std::string(i.kind == keys::ScriptItem::kSwap ? "swap" : "eject") + i.drive;
  }
  return out;
}

// Events are checked against the drives while the script is parsed, so a wrong drive is refused
// before any key is typed. The drive letter is folded to a capital: <eject a> comes out as
// "ejectA".
TEST(Settings, KeyEventsNameARemovableDrive) {
  // One fixed and one removable drive are enough for both refusals: C is there but cannot be
  // swapped, while Q and B are not there at all.
  const auto drives = settings::ParseDrives("C=/c;A=/a,removable").value;
  struct Case {
    std::string text;
    std::string items;
    std::string error;
  } cases[] = {
      {"", "", ""},
      {"a<Enter><Up>", "97 13 0,72", ""},
      {"<swap A>x<eject a>", "swapA 120 ejectA", ""},
      {"<Foo>", "", "unknown key <Foo>"},
      {"<swap Q>", "", "\"<swap Q>\": there is no drive Q"},
      {"x<eject B>", "", "\"<eject B>\": there is no drive B"},
      {"<swap C>", "", "\"<swap C>\": drive C is not removable"},
  };
  for (const Case& c : cases) {
    auto got = settings::ParseKeys(c.text, drives);
    EXPECT_EQ(got.error, c.error) << c.text;
    // The items are looked at only for an accepted script; in the refused rows the empty `items`
    // is a filler.
    if (c.error.empty()) {
      EXPECT_EQ(Items(got.value), c.items) << c.text;
    }
  }
}

// Parse takes the variables as a map, so these rows leave the process environment alone. With two
// bad values only one is reported, and the order is the parser's own, not the map's alphabetical
// one: DOS_DELAY is named before DOS_CLOCK, and DOS_HEAP_FREE before DOS_ESC_WAIT. An empty
// DOS_SCREEN or DOS_KEYS is accepted, but an empty DOS_DRIVES is an error.
TEST(Settings, TheWholeEnvironmentNamesTheFirstBadVariable) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string error;
  } cases[] = {
      {{}, ""},
      {{{"DOS_SCREEN", ""}, {"DOS_KEYS", ""}}, ""},
      {{{"DOS_DRIVES", "C=/;A=/m,removable"}, {"DOS_KEYS", "<swap A>"}}, ""},
      // Unset, DOS_DRIVES is drive C only.
      {{{"DOS_KEYS", "<swap A>"}}, "DOS_KEYS: \"<swap A>\": there is no drive A"},
      {{{"DOS_DRIVES", ""}}, "DOS_DRIVES: no drive given"},
      {{{"DOS_DELAY", "fast"}, {"DOS_CLOCK", "now"}}, "DOS_DELAY: \"fast\": not a decimal number"},
      {{{"DOS_CLOCK", "now"}, {"DOS_FAULT", "x"}}, "DOS_CLOCK: \"now\": not YYYY-MM-DDTHH:MM:SS"},
      {{{"DOS_TERMINAL", "no"}}, "DOS_TERMINAL: \"no\": not off, 0, on or 1"},
      {{{"DOS_FAULT", "write:0"}}, "DOS_FAULT: \"0\" in \"write:0\": must be 1 or more"},
      {{{"DOS_HEAP_FREE", "-1"}}, "DOS_HEAP_FREE: \"-1\": not a whole number"},
      {{{"DOS_KEYS", "<Foo>"}}, "DOS_KEYS: unknown key <Foo>"},
      {{{"DOS_ESC_WAIT", "fast"}}, "DOS_ESC_WAIT: \"fast\": not a whole number"},
      {{{"DOS_HEAP_FREE", "x"}, {"DOS_ESC_WAIT", "x"}}, "DOS_HEAP_FREE: \"x\": not a whole number"},
  };
  for (const Case& c : cases) {
    auto got = settings::Parse(c.environment);
    EXPECT_EQ(got.error, c.error);
  }
  // What unset variables mean, and values taken through.
  auto unset = settings::Parse({});
  // The default drive carries an entry text too, as if "C=/" had been typed, so it equals a parsed
  // one in every field.
  EXPECT_EQ(unset.value.drives, (std::vector<DriveSetting>{Drive('C', {"/"}, "C=/")}));
  EXPECT_FALSE(unset.value.keys.has_value());
  EXPECT_EQ(unset.value.screen_file, "");
  EXPECT_EQ(unset.value.delay, 1.0);
  EXPECT_FALSE(unset.value.clock.has_value());
  EXPECT_TRUE(unset.value.terminal);
  EXPECT_EQ(unset.value.fault, FaultSetting{});
  // 256 times 1024 bytes.
  EXPECT_EQ(unset.value.heap_free, 262144);
  EXPECT_EQ(unset.value.escape_wait, 100);
  auto set = settings::Parse({{"DOS_SCREEN", "s.txt"},
                              {"DOS_KEYS", ""},
                              {"DOS_DELAY", "0"},
                              {"DOS_CLOCK", "1998-03-05T14:07:09"},
                              {"DOS_TERMINAL", "off"},
                              {"DOS_FAULT", "read:2@D"},
                              {"DOS_HEAP_FREE", "4095"},
                              {"DOS_ESC_WAIT", "300"}});
  // Stops here on an error, since the values checked below would then mean nothing.
  ASSERT_EQ(set.error, "");
  EXPECT_EQ(set.value.screen_file, "s.txt");
  ASSERT_TRUE(set.value.keys.has_value());
  EXPECT_TRUE(set.value.keys->empty());  // an empty script, not none
  EXPECT_EQ(set.value.delay, 0.0);
  // Has to be an ASSERT, because the next line reads through the optional.
  ASSERT_TRUE(set.value.clock.has_value());
  EXPECT_EQ(set.value.clock->year, 1998);
  EXPECT_FALSE(set.value.terminal);
  // From "read:2@D": the second read, on drive D, which is 3 counting from A as 0.
  EXPECT_EQ(set.value.fault, (FaultSetting{dos::Fault::kRead, 2, 3}));
  EXPECT_EQ(set.value.heap_free, 4095);
  EXPECT_EQ(set.value.escape_wait, 300);
}

// Parse judges the text alone; CheckHost then asks the file system. A missing directory is
// accepted for a removable drive, where it can stand for an absent medium, but refused for the one
// directory a fixed drive uses.
TEST(Settings, HostCheckWantsFixedDirectoriesAndAFileForSnapshots) {
  testing_support::TempDir dir;
  const std::string d = dir.path().string();
  // Of the names in the table only "c" is a directory. "none" is never made, and FILE is a plain
  // file, used both as a drive and as the parent of a snapshot file.
  fs::create_directories(dir / "c");
  testing_support::WriteFile(dir / "FILE", "x");
  testing_support::WriteFile(dir / "s.txt", "kept");
  struct Case {
    std::string screen, drives, error;
  } cases[] = {
      {"", "C=" + d + "/c;A=" + d + "/none,removable", ""},
      {d + "/new.txt", "C=" + d + "/c", ""},
      {d + "/s.txt", "C=" + d + "/c", ""},
      // A fixed drive's other directories are never used.
      {"", "C=" + d + "/c|" + d + "/none", ""},
      {"", "C=" + d + "/none",
       "DOS_DRIVES: \"" + d + "/none\" in entry \"C=" + d + "/none\": no such directory"},
      {"", "C=" + d + "/c;D=" + d + "/FILE",
       "DOS_DRIVES: \"" + d + "/FILE\" in entry \"D=" + d + "/FILE\": not a directory"},
      {d + "/none/s.txt", "C=" + d + "/c",
       "DOS_SCREEN: \"" + d + "/none/s.txt\": cannot be created: No such file or directory"},
      {d + "/FILE/s.txt", "C=" + d + "/c", "DOS_SCREEN: \"" + d + "/FILE/s.txt\": Not a directory"},
      {d, "C=" + d + "/c", "DOS_SCREEN: \"" + d + "\": is a directory"},
  };
  for (const Case& c : cases) {
    // Parsed afresh for each row, as CheckHost rewrites the names in the settings it is given.
    auto parsed = settings::Parse({{"DOS_SCREEN", c.screen}, {"DOS_DRIVES", c.drives}});
    ASSERT_EQ(parsed.error, "") << c.drives;
    EXPECT_EQ(settings::CheckHost(parsed.value), c.error) << c.screen << " " << c.drives;
  }
  // The check neither creates the snapshot file nor touches one that is there.
  EXPECT_FALSE(fs::exists(dir / "new.txt"));
  // Opening the file for writing as a trial would have emptied it; the old contents show that this
  // did not happen.
  EXPECT_EQ(testing_support::ReadFile(dir / "s.txt"), "kept");
}

// Relative names are resolved against the directory that is current when CheckHost runs, so the
// settings stay right when the process changes directory later.
TEST(Settings, HostCheckMakesEveryNameAbsolute) {
  testing_support::TempDir dir;
  fs::create_directories(dir / "c");
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The current directory belongs to the whole process, so it has to be put back for the tests
  // that follow and before the temporary directory goes away.
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  auto parsed =
      settings::Parse({{"DOS_SCREEN", "s.txt"}, {"DOS_DRIVES", "C=c;A=link|gone,removable"}});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(settings::CheckHost(parsed.value), "");
  // Put back before the names are compared, so they have to hold without the directory they were
  // resolved in.
  fs::current_path(saved);
  // The temporary directory may itself be reached through a link, and the expected names need the
  // resolved path, as the checked settings have it.
  const std::string here = fs::canonical(dir.path()).string();
  EXPECT_EQ(parsed.value.screen_file, here + "/s.txt");
  // Guards the two index accesses below.
  ASSERT_EQ(parsed.value.drives.size(), 2u);
  EXPECT_EQ(parsed.value.drives[0].media, (std::vector<std::string>{here + "/c"}));
  // Links are resolved where the directory exists; a missing medium keeps its name.
  EXPECT_EQ(parsed.value.drives[1].media,
            (std::vector<std::string>{here + "/real", here + "/gone"}));
}

// Inside a running process a bad value is reported to the caller and the process goes on.
using dos_test::DosTest;

// The steps build on each other: the drives are broken and then mended, and only then come the
// keys and the snapshot file. Each bad variable is replaced or unset before the next step, so that
// one error does not hide another.
TEST_F(DosTest, SettingReadAgainReportsABadValueAndLeavesNoDrive) {
  setenv("DOS_DRIVES", "C=", 1);
  // The error comes back as text, with the variable's name in front, instead of ending the run as
  // it does at program start.
  EXPECT_EQ(dos::InitDrives(), "DOS_DRIVES: entry \"C=\": no directory");
  // Drives count from 1 here, so 3 is C, whereas a fault setting has C as 2. After the refused
  // value there is no drive C at all; the earlier one is not kept.
  EXPECT_EQ(dos::IoctlRemovable(3), dos::kInvalidDrive);
  dos::Handle h;
  EXPECT_EQ(dos::Create("C:\\NEW.TXT", h), dos::kInvalidDrive);
  // The keys check below needs a drive C that exists but is fixed, or its message would be a
  // different one.
  UseDrives("C=" + C().string(), C());
  // 1 is the answer for a fixed drive: the entry has no "removable" option.
  EXPECT_EQ(dos::IoctlRemovable(3), 1);

  setenv("DOS_KEYS", "<swap C>", 1);
  EXPECT_EQ(kbd::Init(), "DOS_KEYS: \"<swap C>\": drive C is not removable");
  unsetenv("DOS_KEYS");
  EXPECT_EQ(kbd::Init(), "");

  setenv("DOS_SCREEN", (tmp_ / "none" / "s.txt").c_str(), 1);
  // Only the variable's name is looked for, since the rest of the message holds the temporary
  // path. The name is well formed, so the refusal has to come from the check against the file
  // system, which Reread therefore includes.
  EXPECT_NE(settings::Reread("DOS_SCREEN").find("DOS_SCREEN: "), std::string::npos);
  // The refused name must not stay behind in the current settings.
  EXPECT_EQ(settings::Current().screen_file, "");
  unsetenv("DOS_SCREEN");
  EXPECT_EQ(settings::Reread("DOS_SCREEN"), "");
}

}  // namespace
