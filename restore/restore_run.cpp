// The first half of the restore run: the screen, the user's confirmation, the archive chosen
// in the file dialog, the backup's semaphore taken so that no backup runs meanwhile, the
// archive checked to be a backup of TAVRO.RDB, and the parts of a backup spread over media
// joined into one archive in the current directory.
#include "restore/restore_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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
#include "restore/checksums.h"
#include "restore/install.h"
#include "restore/run_state.h"
#include "screen/screen.h"
#include "screen/texthelp.h"
#include "screen/windows.h"

namespace {

using archive::kDescriptorSize;

constexpr const char* kMasks = "tavro*.zal;tavro*.001";
constexpr const char* kDialogTitle = "Obnova databaze TAVRO";
constexpr const char* kDialogPrompt = "Vyberte si soubor dulezity pro obnovu";
constexpr const char* kSemaphore = "ARCHIV\\BUSY.!!!";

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

// Reads the 256-byte descriptor block; a file that ends before it is a read error.
void ReadDescriptor(dos::Handle file, const Text& name, archive::Block& block) {
  uint32_t got = 0;
  platform::Check(dos::Read(file, block, kDescriptorSize, got), name.view());
  if (got != kDescriptorSize) platform::RunError(dos::kReadPastEnd, name.view());
}

// Opens the next part; returns only once it is open, asking for the medium that holds it
// as often as needed (with `ask_first`, before the first try too: the medium in the drive holds
// a file of that name that is not the part). Esc at a prompt ends the tool with 53.
dos::Handle OpenNextPart(const SplitName& split, int part, bool ask_first = false) {
  const Text name = split.directory + split.base + "." + NumText(part, 3);
  const char drive =
      split.directory.empty() ? CurrentDriveLetter() : static_cast<char>(split.directory[0]);
  for (bool asked = false;; asked = true) {
    dos::Handle handle = dos::kNoHandle;
    const uint16_t code = ask_first && !asked ? uint16_t{dos::kFileNotFound}
                                              : dos::Open(name.view(), dos::kOpenRead, handle);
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
      // A key with the same or another wrong medium in would otherwise only ask again, as
      // if the key had not been seen.
      if (asked)
        con::WriteLine(
            ("Na vlozenem disku soubor " + split.base + "." + NumText(part, 3) + " neni").view());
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

// The checksum file of the archive `path` names: its extension replaced by SUM.
Text SumsPath(const Text& path) {
  const SplitName split = Split(path);
  return split.directory + split.base + ".SUM";
}

// A part as it was read while joining, for a checksum file found only after the last part.
struct PartRead {
  Text name;
  int64_t size;
  checksum::Hash hash;
};

// Joins the parts into base + ".ZAL" in the current directory, the chosen first part being open
// after its descriptor block. Afterwards the joined archive is open after its block.
// With a checksum file beside the first part, each part is checked as soon as it has been
// read: one that is not the part of its place (damaged, of another backup, out of order) is
// named, and on a removable drive its medium is asked for again (the joined archive goes on
// from where that part began); elsewhere, or for the first part, the run ends with 68. A
// checksum file found only on the medium of the last part checks the parts then.
// The joined archive is written aside and takes its name only when every part is in: a join
// that ends early (Esc at a prompt, a part that cannot be read, an interrupt) leaves an
// archive that stood under that name as it was, or none, never a part-joined one that the
// file dialog would offer next time.
void JoinParts(RestoreRunState& run, const SplitName& split, const archive::Block& block,
               int32_t expected) {
  const Text joined_name = split.base + ".ZAL";
  dos::Handle joined = dos::kNoHandle;
  platform::Check(dos::CreateReplacement(joined_name.view(), joined), joined_name.view());
  platform::Check(dos::WriteAll(joined, block, kDescriptorSize), joined_name.view());

  const char drive =
      split.directory.empty() ? CurrentDriveLetter() : static_cast<char>(split.directory[0]);
  const bool removable = IsRemovableDrive(drive);
  int part = 1;
  int64_t remaining = expected;
  dos::Handle current = run.archive;
  Text current_name = run.archive_name;
  uint8_t* buffer = WorkBuffer();
  checksum::Hasher hasher;
  hasher.Add(block, kDescriptorSize);
  std::vector<PartRead> parts;
  con::WriteLine("slepovani casti zalozniho souboru");
  while (remaining > 0) {
    const int64_t at_start = remaining;
    con::Write(
        ("cast " + Number(part) + ". Je potreba nacist " + Number(remaining) + " bytu").view());
    while (remaining > 0) {
      const auto want = static_cast<uint32_t>(std::min<int64_t>(kWorkBufferSize, remaining));
      uint32_t got = 0;
      platform::Check(dos::Read(current, buffer, want, got), current_name.view());
      if (got == 0) break;  // this part is at its end
      remaining -= got;
      hasher.Add(buffer, got);
      platform::Check(dos::WriteAll(joined, buffer, got), joined_name.view());
    }
    con::WriteLine(("- po teto casti zbyva " + Number(remaining) + " bytu").view());
    platform::Check(dos::Close(current), current_name.view());
    const Text file_name = split.base + "." + NumText(part, 3);
    if (run.sums) {
      const Text problem = PartProblem(*run.sums, static_cast<std::size_t>(part - 1), file_name,
                                       hasher.count(), hasher.Value());
      hasher.Reset();
      if (!problem.empty()) {
        if (part == 1 || !removable) EndRestore(problem, exits::kContentsDiffer);
        con::WriteLine(problem.view());
        remaining = at_start;
        uint32_t position = 0;
        platform::Check(
            dos::Seek(joined, static_cast<int32_t>(kDescriptorSize + expected - remaining),
                      dos::kFromStart, position),
            joined_name.view());
        current = OpenNextPart(split, part, true);
        current_name = split.directory + file_name;
        continue;
      }
    } else {
      parts.push_back({file_name, hasher.count(), hasher.Value()});
      hasher.Reset();
    }
    ++part;
    if (remaining > 0) {
      current = OpenNextPart(split, part);
      current_name = split.directory + split.base + "." + NumText(part, 3);
    }
  }
  // On media the checksum file follows the last part, on its medium.
  if (!run.sums && LoadSums(run, SumsPath(run.archive_name), block))
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const Text problem = PartProblem(*run.sums, i, parts[i].name, parts[i].size, parts[i].hash);
      if (!problem.empty()) EndRestore(problem, exits::kContentsDiffer);
    }
  platform::Check(dos::CommitReplacement(joined), joined_name.view());

  // Read back from the disk under its name, as the rest of the run reads any archive.
  run.archive_name = Text(dos::FullPath(joined_name.view()));
  run.archive = dos::kNoHandle;
  platform::Check(dos::Open(joined_name.view(), dos::kOpenRead, run.archive), joined_name.view());
  ReadDescriptor(run.archive, joined_name, run.block);
}

// ---- The steps of the run

// The screen of the run and the user's confirmation; false when the user declined.
bool Confirmed(RestoreRunState& run) {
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
  return QuestionBox(
      "Opravdu chces zacit obnovovat databazi ???\r"
      "Akce nejde vratit !\r"
      "Vsechny zmeny od vytvoreni zalohy do teto chvile budou ztraceny !");
}

// The archive the user picks in the file dialog; false when none was picked.
bool Chosen(Text& chosen) {
  FileDialog(chosen, kMasks, kDialogTitle, kDialogPrompt);
  chosen = TrimRight(' ', chosen);
  if (DialogResult != 27) return true;
  InfoBox("Akce byla prerusena uzivatelem (nebyl vybran soubor)");
  con::WriteLine("... preruseno, neni soubor");
  return false;
}

// The backup's own semaphore, ARCHIV\BUSY.!!!, created and held as a backup holds it, for the
// rest of the run: a backup that starts meanwhile finds it held and ends as it does when
// another computer backs up, and a restore never mixes its files with those of a running
// backup. ARCHIV is made when it is missing, as the backup would make it. A backup that holds
// it ends the run before anything is written; any other failure is a failed checked step.
// The hold ends with the process, however the run ends.
dos::Handle TakeSemaphore() {
  dos::Handle semaphore = dos::kNoHandle;
  uint16_t code = dos::CreateHeld(kSemaphore, semaphore);
  if (code == dos::kPathNotFound) {
    platform::Check(dos::MakeDir("ARCHIV"), "ARCHIV");
    code = dos::CreateHeld(kSemaphore, semaphore);
  }
  if (code == dos::kSharingViolation)
    EndRestore("Nelze obnovovat - probiha zalohovani nebo jina obnova (ARCHIV\\BUSY.!!!)",
               exits::kBackupRunning);
  platform::Check(code, kSemaphore);
  return semaphore;
}

// At the end of a run that took it: the semaphore goes, as at the end of a backup.
void ReleaseSemaphore(dos::Handle semaphore) {
  dos::Close(semaphore);
  dos::Delete(kSemaphore);
}

// Opens the chosen file and checks that it is a backup of TAVRO.RDB: long enough for its
// descriptor block, and a descriptor text that begins with the program's key. Returns the
// file's size; the block is read, and the file is open after it.
uint32_t OpenAndCheck(RestoreRunState& run, const Text& chosen, archive::Block& block) {
  run.archive_name = chosen;
  platform::Check(dos::Open(chosen.view(), dos::kOpenRead, run.archive), chosen.view());
  uint32_t file_size = 0;
  platform::Check(dos::FileSize(run.archive, file_size), chosen.view());
  if (file_size < kDescriptorSize) {
    dos::Close(run.archive);
    EndRestore("Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (1)",
               exits::kBackupTooShort);
  }
  ReadDescriptor(run.archive, chosen, block);
  run.descriptor = archive::DescriptorOf(block);
  std::copy(std::begin(block), std::end(block), std::begin(run.block));
  if (run.descriptor.view().find("PROGRAM=TAVRO.RDB") != 0) {
    dos::Close(run.archive);
    EndRestore("Tato zaloha nepatri k programu TAVRO.RDB, nebo je poskozena (2)",
               exits::kBackupNotOurs);
  }
  run.data_only = Contains(run.descriptor, "TYPEZAL=D");
  return file_size;
}

// A descriptor with the SIZE key says how many bytes follow its block. A shorter first part
// of a spread backup is joined with the parts after it; any other shorter file ends the run.
// A file without the key is taken as the whole archive, and a longer one is not questioned.
void CheckSize(RestoreRunState& run, const Text& chosen, const archive::Block& block,
               uint32_t file_size) {
  const std::optional<int32_t> expected = archive::SizeBySearch(run.descriptor);
  if (!expected || int64_t{file_size} >= int64_t{*expected} + kDescriptorSize) return;
  const SplitName split = Split(chosen);
  if (split.extension != ".001")
    EndRestore(
        "velikost souboru nesouhlasi,ma byt " + Number(*expected) + " je " + Number(file_size),
        exits::kSizeMismatch);
  JoinParts(run, split, block, *expected);
}

}  // namespace

void RestoreRun() {
  // What an interrupted run leaves, said after it ends; the later steps say it anew.
  platform::SetInterruptNote("The installed data are unchanged.", platform::NoteShown::kAlways);
  RestoreRunState run;
  if (!Confirmed(run)) return;
  Text chosen;
  if (!Chosen(chosen)) return;
  // Nothing has been written yet: from here on the run writes (the join, the unpacking).
  const dos::Handle semaphore = TakeSemaphore();
  archive::Block block;
  const uint32_t file_size = OpenAndCheck(run, chosen, block);
  // Beside the chosen file (a whole archive, or a first part on a fixed disk); on media it
  // follows the last part, and the join looks for it there.
  const Text sums_path = SumsPath(chosen);
  LoadSums(run, sums_path, block);
  CheckSize(run, chosen, block, file_size);
  if (!run.sums) SayUnchecked(sums_path);
  InstallBackup(run);
  ReleaseSemaphore(semaphore);
}
