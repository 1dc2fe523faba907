/*
 * Each DOS_* variable goes from text through a pure parser into its field of a Settings, and
 * DOS_SCREEN and DOS_DRIVES are then also tested against the file system. Take picks the parser by
 * variable name and TakeChecked adds the file system part. Load runs that over kNames into a local
 * object and publishes it in g_current only when nothing failed, whereas Reread changes one field
 * of g_current in place. Parse and CheckHost do the two halves separately on a caller's object.
 * Errors are strings, empty when good, and DOS_DRIVES has to be taken before DOS_KEYS, whose
 * script is checked against the stored drives.
 */
#include "platform/settings.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/dos_internal.h"

namespace settings {

namespace {

// Current() returns a reference to this object, so a Load or Reread is seen by whoever holds that
// reference, and pointers kept into its strings or vectors may dangle afterwards.
Settings g_current;

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal digits only, no sign, no blanks, at most `max`. nullptr when good, else what is
// wrong.
const char* WholeNumber(std::string_view text, int64_t max, int64_t& out) {
  if (text.empty()) return "not a whole number";
  int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return "not a whole number";
    const int digit = c - '0';
    // Tested before the multiplication, so neither the limit nor int64_t is exceeded. With max
    // 5000, "5001" arrives here with value 500 and digit 1: 500 > 4999 / 10 = 499, too large.
    // "5000" passes, as 500 > 500 is false. This needs max to be at least 9, which holds for the
    // callers here.
    if (value > (max - digit) / 10) return "too large";
    value = value * 10 + digit;
  }
  // Written on success only, so after an error the caller's variable keeps what it had.
  out = value;
  return nullptr;
}

// Day of the week of a Gregorian date, 0 = Sunday.
uint8_t DayOfWeek(int year, int month, int day) {
  // Weekday shift of each month, for a year counted from March: January and February belong to the
  // year before, which puts the leap day at the end. 2024-02-29 is taken as year 2023: 2023 + 505
  // - 20 + 5 + 3 + 29 = 2545, and 2545 % 7 = 4, a Thursday.
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return static_cast<uint8_t>(
      (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7);
}

// One option of a drive entry; "" when it is good.
std::string DriveOption(std::string_view option, const std::string& entry, DriveSetting& drive,
                        bool& had_size, bool& had_cluster) {
  const std::string where = Quote(option) + " in entry " + Quote(entry) + ": ";
  if (option.empty()) return "entry " + Quote(entry) + ": an empty option";
  if (option == "removable") {
    if (drive.removable) return where + "given twice";
    drive.removable = true;
    return "";
  }
  // Both numeric options follow the same rules, so one loop serves them. The seen flags belong to
  // the caller and last for the whole entry; the value could not tell, since cluster already holds
  // 512 when nothing was given.
  for (auto [prefix, limit, value, seen] :
       {std::tuple{std::string_view("size="), kMaxMediumSize, &drive.size, &had_size},
        std::tuple{std::string_view("cluster="), kMaxCluster, &drive.cluster, &had_cluster}}) {
    if (option.substr(0, prefix.size()) != prefix) continue;
    if (*seen) return where + "given twice";
    *seen = true;
    // The limit is added by comparing the message text, so the words "too large" here and in
    // WholeNumber must stay the same.
    if (const char* bad = WholeNumber(option.substr(prefix.size()), limit, *value))
      return where + bad +
             (std::strcmp(bad, "too large") == 0 ? " (at most " + std::to_string(limit) + ")"
                                                 : std::string());
    // A size of 0 already means "not given", so a written 0 would be lost without a word.
    if (*value == 0) return where + "must be 1 or more";
    return "";
  }
  return where + "unknown option (removable, size=N, cluster=N)";
}

// One entry of DOS_DRIVES without its leading blanks; "" when it is good.
std::string DriveEntry(std::string_view text, bool (&seen)[26], DriveSetting& drive) {
  // Kept whole before text is cut down below, since the messages and DriveSetting::entry need the
  // entry as written.
  const std::string entry(text);
  if (text.size() < 2 || text[1] != '=') return "entry " + Quote(entry) + ": not LETTER=DIRECTORY";
  const char letter = dos::internal::Upper(text[0]);
  if (letter < 'A' || letter > 'Z')
    return Quote(text.substr(0, 1)) + " in entry " + Quote(entry) + ": not a drive letter A-Z";
  if (seen[letter - 'A'])
    return "entry " + Quote(entry) + ": drive " + std::string(1, letter) + " is given twice";
  // The range check above keeps this index within 0 to 25.
  seen[letter - 'A'] = true;
  drive = DriveSetting();
  drive.letter = letter;
  drive.entry = entry;
  text.remove_prefix(2);
  // The first comma ends the directory list, so a directory name cannot contain a comma.
  // "A=/x|/y,removable,size=1000" gives the media "/x" and "/y", then the options "removable" and
  // "size=1000". Without a comma, substr takes all that is left.
  const std::size_t comma = text.find(',');
  std::string_view dirs = text.substr(0, comma);
  if (dirs.empty()) return "entry " + Quote(entry) + ": no directory";
  for (;;) {
    const std::size_t bar = dirs.find('|');
    std::string_view one = dirs.substr(0, bar);
    // Also catches a bar at the end: after "/x|" the loop comes round once more with nothing left.
    if (one.empty()) return "entry " + Quote(entry) + ": an empty directory in the list";
    drive.media.emplace_back(one);
    if (bar == std::string_view::npos) break;
    dirs.remove_prefix(bar + 1);
  }
  if (comma == std::string_view::npos) return "";
  bool had_size = false, had_cluster = false;
  std::string_view options = text.substr(comma + 1);
  for (;;) {
    const std::size_t next = options.find(',');
    std::string error = DriveOption(options.substr(0, next), entry, drive, had_size, had_cluster);
    if (!error.empty()) return error;
    if (next == std::string_view::npos) return "";
    // After a trailing comma this leaves an empty text, which the next round hands to DriveOption
    // to be refused as an empty option.
    options.remove_prefix(next + 1);
  }
}

// The directory a file named by `path` would be created in.
std::string DirectoryOf(const std::string& path) {
  // "shots.txt" gives ".", "out/shots.txt" gives "out" and "/shots.txt" gives "/"; cutting the
  // last one at the slash would leave an empty name, which stat cannot find.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What stands in the way of appending snapshots to `file`; "" when nothing does.
std::string ScreenFileProblem(const std::string& file) {
  struct stat st;
  if (stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Quote(file) + ": is a directory";
    // Opened without writing, so the file is left as it is; never waits for a reader.
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    // A FIFO that nobody reads ends up here too: a non-blocking open for writing fails on it with
    // ENXIO.
    if (fd < 0) return Quote(file) + ": cannot be appended to: " + std::strerror(errno);
    close(fd);
    return "";
  }
  if (errno != ENOENT) return Quote(file) + ": " + std::strerror(errno);
  // Not there yet: its directory must let it be made. Not created now, so that a run which
  // writes no snapshot leaves no file.
  const std::string dir = DirectoryOf(file);
  // Three different checks share one message through err. A plain file in the directory's place
  // sets no errno, hence the explicit ENOTDIR, and making a file takes both write and search
  // permission on the directory.
  struct stat dst;
  int err = 0;
  if (stat(dir.c_str(), &dst) != 0)
    err = errno;
  else if (!S_ISDIR(dst.st_mode))
    err = ENOTDIR;
  else if (access(dir.c_str(), W_OK | X_OK) != 0)
    err = errno;
  if (err != 0) return Quote(file) + ": cannot be created: " + std::strerror(err);
  return "";
}

// "" when snapshots can be appended to the file (it need not exist yet); a relative name is
// then made absolute, so that snapshots go to the file checked wherever the run moves to.
std::string CheckScreenFile(std::string& file) {
  if (file.empty()) return "";
  if (std::string error = ScreenFileProblem(file); !error.empty()) return error;
  char here[PATH_MAX];
  // Done after the check, so that messages quote the name as written. In /home/work, "shots.txt"
  // becomes "/home/work/shots.txt"; when the working directory cannot be had, the name stays
  // relative.
  if (file[0] != '/' && getcwd(here, sizeof here) != nullptr) file = std::string(here) + "/" + file;
  return "";
}

// Makes every directory absolute; "" when each fixed drive's directory is there.
std::string CheckDrives(std::vector<DriveSetting>& drives) {
  for (DriveSetting& d : drives) {
    for (std::size_t i = 0; i < d.media.size(); ++i) {
      const std::string written = d.media[i];
      // A removable drive's medium may be missing: the drive is then not ready, as one
      // without its diskette. A fixed drive uses its first directory only.
      if (!d.removable && i == 0) {
        struct stat st;
        const char* bad = nullptr;
        if (stat(written.c_str(), &st) != 0)
          bad = errno == ENOENT ? "no such directory" : std::strerror(errno);
        else if (!S_ISDIR(st.st_mode))
          bad = "not a directory";
        // Leaves the list half converted, with the drives before this one already absolute.
        // TakeChecked empties the list in that case.
        if (bad) return Quote(written) + " in entry " + Quote(d.entry) + ": " + bad;
      }
      d.media[i] = dos::internal::CanonicalDir(written);
    }
  }
  return "";
}

// Puts the variable `name` with the text `text` (nullptr: unset) into `s`, pure. "" or the
// whole message; a bad value leaves the setting as if unset (DOS_DRIVES: no drive).
std::string Take(std::string_view name, const std::string* text, Settings& s) {
  const Settings defaults;
  std::string error;
  // On an error parsed.value may be half filled (ParseDrives keeps the entries before the bad
  // one), so the field gets `unset` instead. DOS_DELAY=2000 puts 1.0 into delay and returns
  // "DOS_DELAY: " followed by the parser's message.
  auto take = [&](auto parsed, auto& field, auto unset) {
    if (parsed.ok()) {
      field = std::move(parsed.value);
    } else {
      field = std::move(unset);
      error = std::move(parsed.error);
    }
  };
  if (name == "DOS_SCREEN") {
    s.screen_file = text ? *text : "";
  } else if (name == "DOS_DRIVES") {
    if (!text)
      s.drives = defaults.drives;
    else
      take(ParseDrives(*text), s.drives, std::vector<DriveSetting>());
  } else if (name == "DOS_KEYS") {
    // The script is checked against s.drives as it stands at this moment; storing other drives
    // later does not check it again.
    if (!text)
      s.keys.reset();
    else
      take(ParseKeys(*text, s.drives), s.keys, std::nullopt);
  } else if (name == "DOS_DELAY") {
    if (!text)
      s.delay = defaults.delay;
    else
      take(ParseDelay(*text), s.delay, defaults.delay);
  } else if (name == "DOS_CLOCK") {
    if (!text)
      s.clock.reset();
    else
      take(ParseClock(*text), s.clock, std::nullopt);
  } else if (name == "DOS_TERMINAL") {
    if (!text)
      s.terminal = defaults.terminal;
    else
      take(ParseTerminal(*text), s.terminal, defaults.terminal);
  } else if (name == "DOS_FAULT") {
    if (!text)
      s.fault = defaults.fault;
    else
      take(ParseFault(*text), s.fault, defaults.fault);
  } else if (name == "DOS_HEAP_FREE") {
    if (!text)
      s.heap_free = defaults.heap_free;
    else
      take(ParseHeapFree(*text), s.heap_free, defaults.heap_free);
  } else if (name == "DOS_ESC_WAIT") {
    if (!text)
      s.escape_wait = defaults.escape_wait;
    else
      take(ParseEscapeWait(*text), s.escape_wait, defaults.escape_wait);
  } else {
    // An unknown name changes nothing in s, and the caller gets it back in the message.
    error = "not a setting";
  }
  return error.empty() ? "" : std::string(name) + ": " + error;
}

// Take, then what the file system must hold for that variable; a value that fails there is
// left as if unset too.
std::string TakeChecked(std::string_view name, const std::string* text, Settings& s) {
  std::string error = Take(name, text, s);
  // The field already holds its fallback here, so there is nothing to look up in the file system.
  if (!error.empty()) return error;
  if (name == "DOS_SCREEN") error = CheckScreenFile(s.screen_file);
  if (name == "DOS_DRIVES") error = CheckDrives(s.drives);
  if (error.empty()) return "";
  if (name == "DOS_SCREEN") s.screen_file.clear();
  // Emptied rather than set to the default, which would put drive C on the host's root directory.
  if (name == "DOS_DRIVES") s.drives.clear();
  return std::string(name) + ": " + error;
}

}  // namespace

Parsed<std::vector<DriveSetting>> ParseDrives(std::string_view text) {
  Parsed<std::vector<DriveSetting>> out;
  // Shared by all entries, so that "C=/a;C=/b" is refused at the second one.
  bool seen[26] = {};
  for (;;) {
    const std::size_t semi = text.find(';');
    std::string_view entry = text.substr(0, semi);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
      entry.remove_prefix(1);
    // Blank entries are skipped, so "C=/a; ;" is one drive. Only leading blanks are removed: one
    // before the semicolon stays part of the directory or option.
    if (!entry.empty()) {
      DriveSetting drive;
      out.error = DriveEntry(entry, seen, drive);
      if (!out.ok()) return out;
      out.value.push_back(std::move(drive));
    }
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  // A variable that is set but empty, or holds only blanks and semicolons, is an error, unlike an
  // unset one, which means the default drive.
  if (out.value.empty()) out.error = "no drive given";
  return out;
}

Parsed<std::vector<keys::ScriptItem>> ParseKeys(std::string_view text,
                                                const std::vector<DriveSetting>& drives) {
  Parsed<std::vector<keys::ScriptItem>> out;
  if (!keys::ParseScript(text, out.value, out.error)) return out;
  for (const keys::ScriptItem& item : out.value) {
    // Plain keys name no drive; whatever is left is treated as a swap or an eject.
    if (item.kind == keys::ScriptItem::kKey) continue;
    const std::string event =
        std::string(item.kind == keys::ScriptItem::kSwap ? "<swap " : "<eject ") + item.drive + ">";
    const DriveSetting* drive = nullptr;
    for (const DriveSetting& d : drives)
      if (d.letter == item.drive) drive = &d;
    if (drive == nullptr) {
      out.error = Quote(event) + ": there is no drive " + item.drive;
      return out;
    }
    if (!drive->removable) {
      out.error = Quote(event) + ": drive " + item.drive + " is not removable";
      return out;
    }
  }
  return out;
}

Parsed<double> ParseDelay(std::string_view text) {
  Parsed<double> out;
  // Digits, optionally a point and more digits: nothing a C library would also take (hex,
  // exponents, inf, nan, signs, blanks).
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  bool good = i > 0;
  if (good && i < text.size() && text[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    // Digits are required on both sides of the point: "0.5" passes, while ".5" fails for want of a
    // leading digit and "5." because i has not moved past fraction.
    good = i > fraction;
  }
  good = good && i == text.size();
  // The scan has fixed the form, so from_chars can fail only on a figure outside the range of
  // double, which gets the same message. It takes the point whatever the locale is.
  if (!good ||
      std::from_chars(text.data(), text.data() + text.size(), out.value).ec != std::errc()) {
    out.error = Quote(text) + ": not a decimal number";
  } else if (out.value > 1000) {
    out.error = Quote(text) + ": above 1000";
  }
  return out;
}

Parsed<platform::DateTime> ParseClock(std::string_view text) {
  Parsed<platform::DateTime> out;
  static constexpr std::string_view kForm = "YYYY-MM-DDTHH:MM:SS";
  // The length is settled first, so that text[i] stays in range in the loop.
  bool form = text.size() == kForm.size();
  for (std::size_t i = 0; form && i < kForm.size(); ++i) {
    const char f = kForm[i];
    // The separators must match exactly; every other letter of kForm stands for a digit.
    form = f == '-' || f == ':' || (f == 'T' && i == 10) ? text[i] == f : IsDigit(text[i]);
  }
  if (!form) {
    out.error = Quote(text) + ": not YYYY-MM-DDTHH:MM:SS";
    return out;
  }
  // Needs no digit check of its own, as the form has been verified by now.
  auto field = [&](std::size_t at, std::size_t length) {
    int v = 0;
    for (std::size_t i = at; i < at + length; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const int y = field(0, 4), mo = field(5, 2), d = field(8, 2);
  const int h = field(11, 2), mi = field(14, 2), s = field(17, 2);
  // February is given 29 days, and the leap test below takes the last one back in ordinary years:
  // 2000-02-29 is accepted, 2100-02-29 is not. The month is tested before it is used as an index,
  // here and in DayOfWeek.
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1980 || y > 2107) {
    out.error = Quote(text) + ": the year is not within 1980-2107";
  } else if (mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || (mo == 2 && d == 29 && !leap)) {
    out.error = Quote(text) + ": no such date";
  } else if (h > 23 || mi > 59 || s > 59) {
    out.error = Quote(text) + ": no such time";
  } else {
    out.value = platform::DateTime{static_cast<uint16_t>(y), static_cast<uint8_t>(mo),
                                   static_cast<uint8_t>(d),  DayOfWeek(y, mo, d),
                                   static_cast<uint8_t>(h),  static_cast<uint8_t>(mi),
                                   static_cast<uint8_t>(s),  0};
  }
  return out;
}

Parsed<bool> ParseTerminal(std::string_view text) {
  Parsed<bool> out;
  // Matched exactly, so "Off" and an empty text are errors. term::Init sets "off" in the
  // environment for the programs this one starts, so that word must stay valid.
  if (text == "off" || text == "0")
    out.value = false;
  else if (text == "on" || text == "1")
    out.value = true;
  else
    out.error = Quote(text) + ": not off, 0, on or 1";
  return out;
}

Parsed<FaultSetting> ParseFault(std::string_view text) {
  Parsed<FaultSetting> out;
  // The message for an unknown kind lists these words by hand, so a new row needs its word there
  // as well.
  static const struct {
    std::string_view word;
    dos::Fault kind;
  } kinds[] = {{"write", dos::Fault::kShortWrite},
               {"corrupt", dos::Fault::kCorruptWrite},
               {"open", dos::Fault::kOpen},
               {"read", dos::Fault::kRead},
               {"notready", dos::Fault::kNotReady}};
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    out.error = Quote(text) + ": not KIND:N or KIND:N@X";
    return out;
  }
  const std::string_view word = text.substr(0, colon);
  const std::string in = " in " + Quote(text) + ": ";
  out.value.kind = dos::Fault::kNone;
  for (const auto& k : kinds)
    if (word == k.word) out.value.kind = k.kind;
  if (out.value.kind == dos::Fault::kNone) {
    out.error = Quote(word) + in + "unknown kind (write, corrupt, open, read, notready)";
    return out;
  }
  std::string_view rest = text.substr(colon + 1);
  // "write:3@B" gives the number "3" and the drive "B", stored as kShortWrite, nth 3, drive 1.
  // Without an @ the number is all of rest, and drive stays -1, meaning every drive.
  const std::size_t at = rest.find('@');
  const std::string_view number = rest.substr(0, at);
  int64_t nth = 0;
  // The limit is the largest uint32_t, so the cast below loses nothing.
  if (const char* bad = WholeNumber(number, 0xFFFFFFFF, nth)) {
    out.error = Quote(number) + in + bad;
    return out;
  }
  if (nth == 0) {
    out.error = Quote(number) + in + "must be 1 or more";
    return out;
  }
  out.value.nth = static_cast<uint32_t>(nth);
  if (at != std::string_view::npos) {
    const std::string_view drive = rest.substr(at + 1);
    // Capitals only. "write:1@" fails here too, with an empty drive.
    if (drive.size() != 1 || drive[0] < 'A' || drive[0] > 'Z') {
      out.error = Quote(drive) + in + "not a drive letter A-Z";
      return out;
    }
    out.value.drive = drive[0] - 'A';
  }
  return out;
}

Parsed<int64_t> ParseHeapFree(std::string_view text) {
  Parsed<int64_t> out;
  // Zero is accepted here, unlike in the drive options and the fault count.
  if (const char* bad = WholeNumber(text, INT64_MAX, out.value))
    out.error = Quote(text) + ": " + bad;
  return out;
}

Parsed<int> ParseEscapeWait(std::string_view text) {
  Parsed<int> out;
  int64_t ms = 0;
  if (const char* bad = WholeNumber(text, kMaxEscapeWait, ms))
    out.error = Quote(text) + ": " + bad +
                (std::strcmp(bad, "too large") == 0
                     ? " (at most " + std::to_string(kMaxEscapeWait) + " milliseconds)"
                     : std::string());
  else
    out.value = static_cast<int>(ms);
  return out;
}

Parsed<Settings> Parse(const std::map<std::string, std::string>& environment) {
  Parsed<Settings> out;
  for (const char* name : kNames) {
    // A missing variable becomes nullptr and gets its default, while one that is present but empty
    // goes to its parser: an empty DOS_DELAY is an error, an unset one means 1.0.
    auto it = environment.find(name);
    out.error = Take(name, it == environment.end() ? nullptr : &it->second, out.value);
    if (!out.ok()) break;
  }
  return out;
}

std::string CheckHost(Settings& s) {
  // Relative names are resolved from the working directory of this moment, so this has to run
  // before anything changes it.
  if (std::string e = CheckScreenFile(s.screen_file); !e.empty()) return "DOS_SCREEN: " + e;
  if (std::string e = CheckDrives(s.drives); !e.empty()) return "DOS_DRIVES: " + e;
  return "";
}

void Load() {
  Settings read;
  std::string error;
  for (const char* name : kNames) {
    const char* value = std::getenv(name);
    const std::string text = value ? value : "";
    error = TakeChecked(name, value ? &text : nullptr, read);
    if (!error.empty()) break;
  }
  if (error.empty()) {
    g_current = std::move(read);
    return;
  }
  // Nothing of a run with a bad setting takes effect; only its exit snapshot is written,
  // where DOS_SCREEN (checked first) asks for one.
  g_current = Settings();
  // Empty when DOS_SCREEN itself was the bad one, since Take or TakeChecked has cleared it. It
  // must be in place before Halt, or the exit snapshot has no file to go to.
  g_current.screen_file = read.screen_file;
  con::SendLog();
  std::fprintf(stderr, "%s\n", error.c_str());
  platform::Halt(platform::kExitBadSetting);
}

std::string NoDriveHolds(std::string_view directory, const std::vector<DriveSetting>& drives) {
  std::string map;
  // Joined from the entries as written, giving a text in the form of DOS_DRIVES such as
  // "C=/a;D=/b"; the media have been made absolute by now and would not match what was typed.
  for (const DriveSetting& d : drives) map += (map.empty() ? "" : ";") + d.entry;
  const std::string where = directory.empty()
                                ? std::string("the working directory, which cannot be named,")
                                : "the working directory " + Quote(directory);
  return "DOS_DRIVES: " + where + " lies on no drive of " + Quote(map);
}

const Settings& Current() {
  return g_current;
}

std::string Reread(std::string_view name) {
  // getenv needs a terminating zero, which a string_view does not promise, hence the copy of the
  // name.
  const char* value = std::getenv(std::string(name).c_str());
  const std::string text = value ? value : "";
  // Works directly on the settings in force: only this variable's field changes, and after an
  // error its fallback is already in effect when the message is returned.
  return TakeChecked(name, value ? &text : nullptr, g_current);
}

}  // namespace settings
