// The first half of the restore run: the screen, the user's confirmation, the archive chosen
// in the file dialog and checked to be a backup of TAVRO.RDB, and the parts of a backup
// spread over media joined into one archive in the current directory.
#include "restore/restore_run.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "common/archive_format.h"
#include "common/exit_codes.h"
#include "common/work_buffer.h"
#include "dialogs/boxes.h"
#include "dialogs/engine.h"
#include "dialogs/file_dialog.h"
#include "drives/drives.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keycodes.h"
#include "platform/runtime.h"
#include "screen/screen.h"
#include "screen/texthelp.h"
#include "screen/windows.h"

namespace {

using archive::kDescriptorSize;

constexpr const char* kMasks = "tavro*.zal;tavro*.001";
constexpr const char* kDialogTitle = "Obnova databaze TAVRO";
constexpr const char* kDialogPrompt = "Vyberte si soubor dulezity pro obnovu";

Text Number(int64_t value) {
  return Text(std::to_string(value));
}

bool Contains(const Text& text, std::string_view part) {
  return text.view().find(part) != std::string_view::npos;
}

// The chosen file's name split as DOS splits it: drive and directory with the final
// backslash, the base name (at most 8 characters), the extension with its dot.
struct SplitName {
  Text directory, base, extension;
};

SplitName Split(const Text& path) {
  SplitName split;
  split.directory = Text(dos::DirectoryPart(path.view()));
  const Text name = path.substr(split.directory.size());
  const std::size_t dot = name.view().find('.');
  split.base = name.substr(0, std::min<std::size_t>(dot, 8));
  if (dot != std::string_view::npos) split.extension = name.substr(dot, 4);
  return split;
}

// The SIZE value as a signed 32-bit decimal number: leading blanks are skipped, and a value
// that does not read as a whole number (or does not fit) counts as 0.
int32_t SizeValue(const Text& value) {
  std::string_view digits = value.view();
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  // from_chars reads a minus sign but no plus sign.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  int32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return number;
}

// Reads the 256-byte descriptor block; a file that ends before it is a read error.
void ReadDescriptor(dos::Handle file, const Text& name, archive::Block& block) {
  uint32_t got = 0;
  platform::Check(dos::Read(file, block, kDescriptorSize, got), name.view());
  if (got != kDescriptorSize) platform::RunError(dos::kReadPastEnd, name.view());
}

// Opens the next part; returns only once it is open, asking for the medium that holds it
// as often as needed. Esc at a prompt ends the tool with 53.
dos::Handle OpenNextPart(const SplitName& split, int part) {
  const Text name = split.directory + split.base + "." + NumText(part, 3);
  const char drive =
      split.directory.empty() ? CurrentDriveLetter() : static_cast<char>(split.directory[0]);
  for (;;) {
    dos::Handle handle = dos::kNoHandle;
    const uint16_t code = dos::Open(name.view(), dos::kOpenRead, handle);
    if (code == dos::kOk) return handle;
    Text prompt;
    if (code == dos::kFileNotFound) {
      if (!IsRemovableDrive(drive)) {
        const Text message =
            "Soubory se zalohou nejsou vsechny v jednom adresari,\r\n obnova nemuze pokracovat";
        ErrorBox(message);
        con::WriteLine(message.view());
        platform::Halt(exits::kPartMissing);
      }
      prompt = "Vloz disk obsahujici soubor ";
    } else if (code == dos::kDriveNotReady) {
      if (!IsRemovableDrive(drive)) EndRestore("Disk neni pripraven !", exits::kPartDriveNotReady);
      prompt = "Neni vlozen disk v mechanice ! Vloz disk se souborem ";
    } else {
      const Text message = "Doslo k chybe c." + NumText(code, 1) + ", obnova nemuze pokracovat";
      ErrorBox(message);
      con::WriteLine(message.view());
      platform::Halt(code);
    }
    con::WriteLine((prompt + split.base + "." + NumText(part, 3) + " a stlac klavesu").view());
    con::WriteLine("klavesa ESC ukonci obnovovani");
    LastKey = GetKey();
    if (LastKey == keys::kEsc) platform::Halt(exits::kPartMissing);
    con::WriteLine();
    con::WriteLine("Obnova pokracuje ...");
  }
}

// Joins the parts into base + ".ZAL" in the current directory, the chosen first part being open
// after its descriptor block. Afterwards the joined archive is open after its block.
void JoinParts(RestoreRunState& run, const SplitName& split, const archive::Block& block,
               int32_t expected) {
  const Text joined_name = split.base + ".ZAL";
  dos::Handle joined = dos::kNoHandle;
  platform::Check(dos::Create(joined_name.view(), joined), joined_name.view());
  platform::Check(dos::WriteAll(joined, block, kDescriptorSize), joined_name.view());

  int part = 1;
  int64_t remaining = expected;
  dos::Handle current = run.archive;
  Text current_name = run.archive_name;
  uint8_t* buffer = WorkBuffer();
  con::WriteLine("slepovani casti zalozniho souboru");
  while (remaining > 0) {
    con::Write(
        ("cast " + Number(part) + ". Je potreba nacist " + Number(remaining) + " bytu").view());
    while (remaining > 0) {
      const auto want = static_cast<uint32_t>(std::min<int64_t>(kWorkBufferSize, remaining));
      uint32_t got = 0;
      platform::Check(dos::Read(current, buffer, want, got), current_name.view());
      if (got == 0) break;  // this part is at its end
      remaining -= got;
      platform::Check(dos::WriteAll(joined, buffer, got), joined_name.view());
    }
    con::WriteLine(("- po teto casti zbyva " + Number(remaining) + " bytu").view());
    platform::Check(dos::Close(current), current_name.view());
    ++part;
    if (remaining > 0) {
      current = OpenNextPart(split, part);
      current_name = split.directory + split.base + "." + NumText(part, 3);
    }
  }
  platform::Check(dos::Close(joined), joined_name.view());

  run.archive_name = Text(dos::FullPath(joined_name.view()));
  run.archive = dos::kNoHandle;
  platform::Check(dos::Open(joined_name.view(), dos::kOpenRead, run.archive), joined_name.view());
  archive::Block again;
  ReadDescriptor(run.archive, joined_name, again);
}

// The value of a key found by plain text search in the descriptor text, as the application
// reads it: from after the first occurrence of `key` (which ends with its "=") up to the next
// ";" or the end. `found` tells whether the key is there.
Text SearchedValue(const Text& text, std::string_view key, bool& found) {
  const std::size_t at = text.view().find(key);
  found = at != std::string_view::npos;
  if (at == std::string_view::npos) return {};
  const std::size_t from = at + key.size();
  const std::size_t end = std::min(text.view().find(';', from), text.size());
  return text.substr(from, end - from);
}

}  // namespace

void EndRestore(const Text& message, int exit_code) {
  con::WriteLine(message.view());
  ErrorBox(message);
  platform::Halt(exit_code);
}

void RestoreRun() {
  RestoreRunState run;
  CurrentAttr = 7;
  if (platform::ParamStr(2) == "STRICT") {
    run.strict = true;
    // The run's console lines scroll inside a frame.
    DrawFrame(4, static_cast<uint8_t>(ScreenRows() - 3), 1,
              static_cast<uint8_t>(ScreenColumns() - 1), 2, false);
    con::Window(2, 5, ScreenColumns() - 1, ScreenRows() - 4);
  }
  con::WriteLine("Obnovovani dat ...");
  PushKeys("\t");  // the focus starts on "Ne"
  if (!QuestionBox("Opravdu chces zacit obnovovat databazi ???\r"
                   "Akce nejde vratit !\r"
                   "Vsechny zmeny od vytvoreni zalohy do teto chvile budou ztraceny !"))
    return;

  Text chosen;
  FileDialog(chosen, kMasks, kDialogTitle, kDialogPrompt);
  chosen = TrimRight(' ', chosen);
  if (DialogResult == 27) {
    InfoBox("Akce byla prerusena uzivatelem (nebyl vybran soubor)");
    con::WriteLine("... preruseno, neni soubor");
    return;
  }
  run.archive_name = chosen;
  platform::Check(dos::Open(chosen.view(), dos::kOpenRead, run.archive), chosen.view());

  uint32_t file_size = 0;
  platform::Check(dos::FileSize(run.archive, file_size), chosen.view());
  if (file_size < kDescriptorSize) {
    dos::Close(run.archive);
    EndRestore("Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (1)",
               exits::kBackupTooShort);
  }
  archive::Block block;
  ReadDescriptor(run.archive, chosen, block);
  run.descriptor = archive::DescriptorOf(block);
  if (run.descriptor.view().find("PROGRAM=TAVRO.RDB") != 0) {
    dos::Close(run.archive);
    EndRestore("Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (2)",
               exits::kBackupNotOurs);
  }
  run.data_only = Contains(run.descriptor, "TYPEZAL=D");
  const SplitName split = Split(chosen);

  bool has_size = false;
  const Text size_text = SearchedValue(run.descriptor, "SIZE=", has_size);
  if (has_size) {
    const int32_t expected = SizeValue(size_text);
    if (int64_t{file_size} < int64_t{expected} + kDescriptorSize) {
      if (split.extension != ".001")
        EndRestore(
            "velikost souboru nesouhlasi,ma byt " + Number(expected) + " je " + Number(file_size),
            exits::kSizeMismatch);
      JoinParts(run, split, block, expected);
    }
  }
  InstallBackup(run);
}
