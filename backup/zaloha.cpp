// ZALOHA: the backup run from the arguments to the ending: the screen, ARCHIV and its
// semaphore, the file choice with its look-ahead, staging and packing, the totals and the
// ending.
#include "backup/zaloha.h"

#include <cstdio>
#include <string>

#include "backup/archive.h"
#include "backup/pack_file.h"
#include "backup/run.h"
#include "backup/staging.h"
#include "common/exit_codes.h"
#include "common/packed.h"
#include "common/work_buffer.h"
#include "drives/drives.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "screen/screen.h"
#include "screen/status.h"
#include "screen/texthelp.h"
#include "screen/windows.h"

namespace {

// Argument i as a text; a missing one is the empty text.
Text Arg(int i) {
  return Text(platform::ParamStr(i));
}

Text ErrorLine(uint16_t code) {
  return "chyba " + NumText(code, 1);
}

void DrawScreen(const BackupRun& run) {
  SaveArea(1, 1, 80, 25);
  DrawWideFrame(1, 3);
  DrawWideFrame(4, 20);
  DrawWideFrame(21, 24);
  WriteInWindow(3, 2, "Zalohovani dat z programu TAVRO");
  WriteInWindow(35, 4, " Status ");
  WriteInWindow(30, 21, " nastaveni zalohovani ");
  if (run.own_backup) {
    WriteInWindow(3, 23, "Zalohuje uzivatel ve vlastni rezii");
  } else {
    WriteInWindow(3, 22, "zalohuje program TAVRO.EXE na");
    WriteInWindow(3, 23, Text(std::string(1, run.drive)) + ":" + run.target);
  }
}

// Into ARCHIV, making it when it is missing; ends with 53 when that cannot be done.
void EnterArchiv() {
  con::WriteLine("Kontroluji existenci adresare ARCHIV");
  uint16_t code = dos::ChangeDir("ARCHIV");
  if (code == dos::kOk) return;
  con::WriteLine(ErrorLine(code));
  con::WriteLine("Zkousim vytvorit adresar ARCHIV");
  code = dos::MakeDir("ARCHIV");
  if (code != dos::kOk) {
    con::WriteLine(ErrorLine(code));
    ShowStatusMessage("Nelze zalohovat - nelze vytvorit adresar ARCHIV");
    platform::Halt(exits::kNoArchivDir);
  }
  code = dos::ChangeDir("ARCHIV");
  if (code != dos::kOk) {
    con::WriteLine(ErrorLine(code));
    ShowStatusMessage("Nelze zalohovat - nelze prejit do adresare ARCHIV");
    platform::Halt(exits::kNoArchivDir);
  }
}

// Data files the DOS names cannot show are not in the backup; the user is told so.
void ReportHiddenNames(const BackupRun& run) {
  for (const std::string& name : dos::HiddenHostNames("..")) {
    Text shown(Printable(name, Shown::kAscii));
    if (!IsBackedUp(UpperText(shown), run.all_files)) continue;
    con::WriteLine("Nelze zalohovat soubor " + shown + " - jmeno nelze v DOS pouzit");
  }
}

// The copy in ARCHIV goes once it is packed, its attributes cleared first should they stop it.
// A copy that stays behind is only a leftover in ARCHIV, so a failure is not reported.
void RemoveStaged(const Text& name) {
  if (dos::Delete(name) == dos::kAccessDenied && dos::SetAttributes(name, 0) == dos::kOk)
    dos::Delete(name);
}

// Which data file keeps a packed name. Backed-up files that differ only in their last
// character (DATA.000 and DATA.001 both pack to DATA.00_) would share one member, the second
// packing silently replacing the first; the first that the file choice meets keeps it. The
// file choice meets the names in search order, DOS names in byte order, where the names that
// share a packed name stand next to each other (no 8.3 name with a three-character extension
// sorts between two of them): so the keeper of a packed name is the file that took the
// packed name last taken, if it is this one, and no list of names grows with the directory.
Text PackedNameKeeper(BackupRun& run, const Text& name, const Text& packed) {
  if (packed.view() == run.last_packed.view()) return run.last_packed_by;
  run.last_packed = packed;
  run.last_packed_by = name;
  return name;
}

// Whether the file choice takes a search entry.
bool Chosen(const BackupRun& run, const dos::SearchRec& rec) {
  return !(rec.attributes() & (dos::kDirectory | dos::kVolumeLabel)) &&
         IsBackedUp(UpperText(rec.name()), run.all_files);
}

// Whether the file choice takes the entry and stages it from the work buffer: a file that
// StageAndPack packs without a word, by its search record.
bool StagedFromMemory(const BackupRun& run, const dos::SearchRec& rec) {
  const Text name = rec.name();
  if (!Chosen(run, rec) || PackNameProblem(name) != PackProblem::kNone) return false;
  if (PackedName(name).view() == run.last_packed.view()) return false;
  return rec.size() >= 0 && rec.size() < static_cast<int32_t>(kWorkBufferSize);
}

// The buffer the next file is read into while the packer reads the work buffer.
uint8_t* SecondBuffer() {
  static uint8_t buffer[kWorkBufferSize];
  return buffer;
}

// The data directory's next search entry, looked up while the packer works on a file in
// memory beside the run (PackBufferBeside); and when that entry is a file that will be packed
// from memory as well, the first steps of its staging, into the buffer the packer is not
// reading. The file choice then goes on from there as if it made the search and the steps
// itself. Only what the run would do next anyway, with no word on the console and no ending
// of the tool (a step that fails is kept for StageFile to report).
class Lookahead final : public Meanwhile {
 public:
  explicit Lookahead(const BackupRun& run) : run_(run) {}

  // Before a packing from memory: the search stands at `rec`, and the packer reads `packing`.
  void Prepare(const dos::SearchRec& rec, const uint8_t* packing) {
    rec_ = rec;
    packing_ = packing;
  }

  NextBytes WhilePacking(dos::Handle packing_output) override {
    searched_ = true;
    code_ = dos::FindNext(rec_);
    if (code_ != dos::kOk || !StagedFromMemory(run_, rec_)) return {};
    uint8_t* buffer = packing_ == WorkBuffer() ? SecondBuffer() : WorkBuffer();
    // The file being packed is not yet written: a data file that reaches it (a link to the
    // packed file in ARCHIV) is left to be read once it is.
    stage_ = BeginStage("..\\" + Text(rec_.name()), buffer, kWorkBufferSize, packing_output);
    begun_ = stage_.begun;
    if (!stage_.Whole()) return {};
    return {stage_.buffer, stage_.got};
  }

  // The search step made ahead, if one was since the last call: its code and entry.
  bool TakeSearch(uint16_t& code, dos::SearchRec& rec) {
    if (!searched_) return false;
    searched_ = false;
    code = code_;
    rec = rec_;
    return true;
  }

  // The staging steps begun ahead, which belong to the entry the search gave last; null when
  // none were.
  StageStart* TakeBegun() {
    if (!begun_) return nullptr;
    begun_ = false;
    return &stage_;
  }

 private:
  const BackupRun& run_;
  const uint8_t* packing_ = nullptr;  // the bytes the packer reads
  bool searched_ = false;
  uint16_t code_ = dos::kOk;
  dos::SearchRec rec_{};
  bool begun_ = false;
  StageStart stage_;
};

// A file that cannot become an archive member is left out with a word, before anything is
// written: packing a name that already ends in "_" would overwrite the copy being read (or
// the packed file of its plain twin), and a packed name without a three-character extension
// is never taken into the archive. Steps begun ahead for a file whose packed name another
// keeps are given up; the look-ahead begins none for a name that cannot be packed.
bool TakesPackedName(BackupRun& run, const Text& name, StageStart* begun) {
  switch (PackNameProblem(name)) {
    case PackProblem::kNone:
      break;
    case PackProblem::kEndsInUnderscore:
      con::WriteLine("Nelze zalohovat soubor " + name + " - jmeno uz konci znakem _");
      return false;
    case PackProblem::kShortExtension:
      con::WriteLine("Nelze zalohovat soubor " + name + " - jmeno nema trimistnou priponu");
      return false;
  }
  Text keeper = PackedNameKeeper(run, name, PackedName(name));
  if (keeper.view() != name.view()) {
    if (begun != nullptr) DropStage(*begun);
    con::WriteLine("Nelze zalohovat soubor " + name + " - stejne zhustene jmeno jako " + keeper);
    return false;
  }
  return true;
}

// A data file staged for its packing: its bytes in memory, or its copy in ARCHIV.
struct Staged {
  const uint8_t* bytes = nullptr;  // with kept != kNotKept
  uint32_t kept = kNotKept;
  uint32_t stamp = 0;  // the time stamp the packed file takes
};

// The copy is what the packer reads, so that the data file is read once and quickly. A file
// that fits the work buffer is copied into it and packed from there; a larger one is copied
// into ARCHIV.
Staged Stage(const Text& name, const StageStart* begun) {
  Staged staged;
  staged.stamp = StageFile("..\\" + name, name, WorkBuffer(), kWorkBufferSize, &staged.kept, begun);
  staged.bytes = begun != nullptr ? begun->buffer : WorkBuffer();
  return staged;
}

// A file packed from memory has the next search step and the next file's reading made beside
// it.
PackResult PackStaged(const Staged& staged, const Text& name, const Text& packed,
                      const dos::SearchRec& rec, Lookahead& ahead) {
  if (staged.kept == kNotKept) return PackFile(name, packed, &staged.stamp);
  ahead.Prepare(rec, staged.bytes);
  return PackBufferBeside(staged.bytes, staged.kept, packed, &staged.stamp, ahead);
}

void StageAndPack(BackupRun& run, const dos::SearchRec& rec, Lookahead& ahead) {
  Text name = rec.name();
  // Steps begun ahead belong to this entry, which the search gave last.
  StageStart* begun = ahead.TakeBegun();
  if (!run.own_backup && !TakesPackedName(run, name, begun)) return;
  con::WriteLine("Kopiruji " + name);
  if (run.own_backup) {
    CopyFileWithTime("..\\" + name, name, WorkBuffer(), kWorkBufferSize);
    return;
  }
  const Staged staged = Stage(name, begun);
  con::WriteLine("zhustuji " + name);
  Text packed = PackedName(name);
  // The packed file takes the copy's time stamp. A packing that cannot read its copy or write
  // all of its packed file (a full disk) has already removed the cut-off packed file; the
  // backup cannot be whole and ends.
  const PackResult result = PackStaged(staged, name, packed, rec, ahead);
  if (result.code != dos::kOk)
    FailWrite(run, result.code, "Zaloha se nepodarila - soubor " + name + " nelze zhustit");
  run.packed.Add(packed);
  run.plain_sums[UpperText(packed).str()] = {UpperText(packed).str(), result.input_size,
                                             result.plain_hash};
  run.packed_total += result.packed_size;
  // The bytes the packer read: the search record shows a file over 2 GiB as 2 GiB.
  run.plain_total += result.input_size;
  if (staged.kept == kNotKept) RemoveStaged(name);
}

void ChooseAndStage(BackupRun& run) {
  ReportHiddenNames(run);
  Lookahead ahead(run);
  dos::SearchRec rec{};
  for (uint16_t code = dos::FindFirst("..\\*.*", dos::kAnyFile, rec); code == dos::kOk;) {
    if (Chosen(run, rec)) StageAndPack(run, rec, ahead);
    if (!ahead.TakeSearch(code, rec)) code = dos::FindNext(rec);
  }
}

void WriteTotals(const BackupRun& run) {
  if (run.packed_total <= 0) return;
  con::WriteLine("Celkova  velikost souboru:" + Text(std::to_string(run.plain_total)));
  con::WriteLine("Zhustena velikost souboru:" + Text(std::to_string(run.packed_total)));
  double ratio = run.plain_total > 0 ? static_cast<double>(run.packed_total) /
                                           static_cast<double>(run.plain_total) * 100.0
                                     : 0.0;
  char number[64];
  std::snprintf(number, sizeof number, "%2.2f", ratio);
  con::WriteLine("Vysledny komprimacni pomer je " + Text(number) + "%");
}

// The ending of every path that does not end the tool itself; the run is in ARCHIV.
void Ending(BackupRun& run) {
  ReleaseSemaphore(run);
  dos::ChangeDir("..");
  FlushDiskCaches();
  con::WriteLine("Hotovo");
  platform::Delay(5000);
  con::Window(1, 1, ScreenColumns(), ScreenRows());
  RestoreArea();
}

}  // namespace

void ZalohaCommand() {
  // A number whose archive name is no DOS name as it stands (a drive or directory part, a
  // character DOS names cannot hold, more than three characters) is refused like a missing
  // argument: it would put the archive elsewhere, or share a cut name with another number.
  if (platform::ParamCount() < 6 || !NumberFitsName(Arg(3))) {
    ShowStatusMessage("Nevim, co a jak mam zalohovat");
    platform::Halt(exits::kUsage);
  }
  BackupRun run;
  run.data_version = Arg(2);
  run.number = Arg(3);
  run.type = Arg(4);
  run.all_files = IsAllFilesType(platform::ParamStr(4));
  run.own_backup = platform::ParamStr(5) == "A";
  run.media = platform::ParamStr(6) == "A";
  std::string_view drive = platform::ParamStr(7);
  run.drive = drive.empty() ? 'A' : drive[0];
  run.target = Arg(8);

  DrawScreen(run);
  IdleFlags = kIdleClock | kIdleDate;
  ClockColumn = 40;
  ClockRow = 2;
  con::Window(2, 5, 79, 19);
  for (int i = 1; i <= platform::ParamCount(); ++i) con::WriteLine(NumText(i, 1) + ":" + Arg(i));
  con::WriteLine("Uvodni priprava");
  platform::Delay(1000);

  EnterArchiv();

  con::WriteLine("Vytvarim semafor");
  uint16_t code = dos::CreateHeld("BUSY.!!!", run.semaphore);
  if (code == dos::kSharingViolation) {
    // Another computer is backing up: its files are left alone and the run ends as a
    // normal one.
    con::WriteLine(ErrorLine(code));
    ShowStatusMessage("Nelze zalohovat, zalohuje jiny pocitac nebo jina chyba");
    Ending(run);
    return;
  }
  if (code != dos::kOk) {
    // Any other failure would stop every backup while the host is told they succeed.
    FailWrite(run, code, "Nelze zalohovat - semafor ARCHIV\\BUSY.!!! nelze vytvorit",
              exits::kNoSemaphore);
  }

  ChooseAndStage(run);
  WriteTotals(run);
  if (!run.own_backup) ArchiveStage(run);
  Ending(run);
}
