// The second half of the restore run.
//
// Nothing installed is touched before the whole archive has been read: unpacking writes only
// packed files, so an archive that ends early is found out while the installed data are
// still as they were.
#include "restore/install.h"

#include <string>

#include "common/archive_format.h"
#include "common/checked_reader.h"
#include "common/exit_codes.h"
#include "common/packed.h"
#include "common/packed_names.h"
#include "common/verze.h"
#include "common/work_buffer.h"
#include "dialogs/boxes.h"
#include "drives/drives.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "restore/run_state.h"
#include "restore/upgrade.h"
#include "screen/files.h"
#include "screen/screen.h"
#include "screen/status.h"
#include "screen/texthelp.h"

namespace {

constexpr const char* kPackedMask = "*.??_";
constexpr const char* kOwnPacked = "OBNOV.EX_";
constexpr const char* kOwnProgram = "OBNOV.EXE";
constexpr const char* kOldProgram = "OBNOV.OLD";

// ---- Versions

// The minimum part of a version text: up to and including its first ","; empty without one.
Text MinimumPart(const Text& version) {
  const std::size_t comma = version.view().find(',');
  return comma == std::string_view::npos ? Text() : version.substr(0, comma + 1);
}

void CheckVersions(const RestoreRunState& run) {
  const Text installed = UpgradeCheck(false);
  const Text backup = archive::VersionBySearch(run.descriptor);
  if (run.strict && MinimumPart(installed) != MinimumPart(backup)) {
    ErrorBox("Data ze zalohy jsou ve verzi " + backup + "\rprogram je ve verzi " + installed +
             "\rZ programu TAVRO.RDB tato data nelze obnovit\rPouzijte externi program");
    platform::Halt(exits::kStrictVersionDiffers);
  }
  if (installed.empty()) {
    if (FileExists("tavro.rdb") && FileExists("tavro.ttt") &&
        !QuestionBox("Nepodarilo se zjistit aktualni verzi programu TAVRO.RDB,\r"
                     "coz muze zpusobit problemy\r"
                     "(obnovovana data maji verzi " +
                     backup + ")\rOPRAVDU POKRACOVAT ?!?!?"))
      platform::Halt(exits::kVersionDeclined);
    return;
  }
  if (backup == installed) return;
  if (run.data_only) {
    PushKeys("\t");  // the focus starts on "Ne"
    if (!QuestionBox("Pozor !\rVe vybrane zaloze jsou data pro verzi " + backup +
                     "\rale aktualni program TAVRO.RDB ocekava verzi " + installed +
                     "\rChcete-li v obnove pokracovat musite mit spravnou verzi TAVRO.RDB"
                     "\rOPRAVDU CHCETE POKRACOVAT V OBNOVE ?!?!?"))
      platform::Halt(exits::kVersionDeclined);
    return;
  }
  const char* word = backup < installed ? "starsi" : "novejsi";
  if (!QuestionBox("Obnovena data budou mit " + Text(word) + " verzi dat nez je aktualni" +
                   "\raktualni verze:" + installed + "\robnovov. verze:" + backup +
                   "\rPokracovat ?"))
    platform::Halt(exits::kVersionDeclined);
}

// The application holds its tavro.rdb while it runs (the DOS layer's held-file lock), so
// opening it for writing is refused with 150. Absent (2) or read-only (5) is no sign of it.
void CheckNotRunning() {
  dos::Handle handle = dos::kNoHandle;
  const uint16_t code = dos::Open("tavro.rdb", dos::kOpenReadWrite, handle);
  if (code == dos::kOk) dos::Close(handle);
  if (code == dos::kOk || code == dos::kFileNotFound || code == dos::kAccessDenied) return;
  EndRestore(
      "Nejprve ukoncete program TAVRO.RDB ! Obnova nebude pokracovat-kod " + NumText(code, 1),
      exits::kDatabaseHeld);
}

// ---- Packed files

bool IsPlainFile(const dos::SearchRec& rec) {
  return (rec.attributes() & (dos::kDirectory | dos::kVolumeLabel)) == 0;
}

// Removes every packed file of the current directory. The search goes on after the name it
// found last, so removing that file does not upset it.
void RemovePackedFiles() {
  dos::SearchRec rec{};
  for (uint16_t code = dos::FindFirst(kPackedMask, dos::kAnyEntry, rec); code == dos::kOk;
       code = dos::FindNext(rec))
    if (IsPlainFile(rec)) ClearAndDelete(Text(rec.name()));
}

// True for a name the packed-file search finds: an extension of three characters, the last
// one "_".
bool IsPackedName(const Text& name) {
  const std::size_t dot = name.view().find('.');
  return dot != std::string_view::npos && name.size() - dot == 4 && name[name.size() - 1] == '_';
}

// ---- Unpacking

struct Unpacking {
  const RestoreRunState* run;
  dos::Handle out = dos::kNoHandle;
};

void BeginMember(void* context, const archive::Entry& entry) {
  auto& unpacking = *static_cast<Unpacking*>(context);
  unpacking.out = dos::kNoHandle;
  // Only packed files are written here. A name with a drive or a directory part, or one
  // that is no DOS name, could land outside the data directory; a plain name would replace
  // an installed file before the archive is known to be whole, and would never be removed;
  // the archive's own name would replace the archive while it is read. Their bytes are read
  // and dropped.
  if (!entry.name_ok || !IsPackedName(entry.name) ||
      dos::SameFile(entry.name.view(), unpacking.run->archive_name.view())) {
    con::WriteLine("Soubor \"" + archive::ShownName(entry) + "\" preskocen - neplatne jmeno");
    return;
  }
  platform::Check(dos::Create(entry.name.view(), unpacking.out), entry.name.view());
}

void MemberData(void* context, const archive::Entry& entry, const uint8_t* bytes, uint32_t count) {
  auto& unpacking = *static_cast<Unpacking*>(context);
  if (unpacking.out == dos::kNoHandle) return;
  platform::Check(dos::WriteAll(unpacking.out, bytes, count), entry.name.view());
}

void EndMember(void* context, const archive::Entry& entry, bool complete) {
  auto& unpacking = *static_cast<Unpacking*>(context);
  if (unpacking.out == dos::kNoHandle) return;
  const dos::Handle out = unpacking.out;
  unpacking.out = dos::kNoHandle;
  if (!complete) {
    dos::Close(out);  // removed with the run's other packed files
    return;
  }
  dos::SetFileTime(out, entry.record.time());
  platform::Check(dos::Close(out), entry.name.view());
  dos::SetAttributes(entry.name.view(), entry.record.attributes());
}

// Unpacks every member into a packed file of the current directory; returns false when the
// archive ended inside a record or a member's bytes.
bool Unpack(RestoreRunState& run) {
  CheckedReader reader{run.archive, run.archive_name};
  Unpacking unpacking{&run};
  const archive::Handler handler{&unpacking, BeginMember, MemberData, EndMember};
  const archive::Result result =
      archive::Walk(reader.Source(), WorkBuffer(), kWorkBufferSize, handler);
  platform::Check(dos::Close(run.archive), run.archive_name.view());
  run.archive = dos::kNoHandle;
  return result == archive::Result::kDone;
}

// ---- Expanding

// The plain name for a packed one by the restore run's table; empty when its extension is
// not in it.
Text TargetOf(const Text& base, const Text& extension) {
  const ExtensionRow* row = FindExtension(kRestoreRunTable, extension.view());
  return row == nullptr ? Text() : base + row->plain;
}

void ExpandMember(const Text& packed, const Text& target) {
  con::WriteLine(("rozbaluji " + target).view());
  // A failed read or write (a full disk) is a checked step inside: the installed file keeps
  // its contents and the run ends with the error's number. The expansion gives the target
  // the packed file's time stamp; nothing after it touches the stamp of either, since
  // attributes live apart from it.
  ExpandPackedFile(packed, target, Tool::kRestore);
  // The restore tool's expansion leaves the attributes the target was created with: the
  // member's own come from the packed file, which took them from the archive's record.
  uint8_t attributes = 0;
  if (dos::GetAttributes(packed.view(), attributes) == dos::kOk)
    dos::SetAttributes(target.view(), attributes);
}

// The restore tool as it was when the backup was made. The older of the two is asked with
// VERZE how its version compares with this one's; only a newer copy replaces this program.
void RestoreOwnProgram(const Text& packed) {
  con::WriteLine("rozbaluji puvodni OBNOV.EXE");
  ExpandPackedFile(packed, kOldProgram, Tool::kRestore);
  con::WriteLine("Testuji, zda puvodni OBNOV neni novejsi");
  if (RunProgram(kOldProgram, "VERZE " + Text(kToolVersion)) != dos::kOk) {
    con::WriteLine("Puvodni OBNOV.EXE je prejmenovan na OBNOV.OLD");
    con::WriteLine("Bohuzel neslo automaticky rozhodnout, ktera z verzi je novejsi");
    con::WriteLine("Po dokonceni obnovy dat toto proved podle navodu sam ...");
    ShowStatusMessage("po precteni stlac klavesu F10");
    return;
  }
  const uint16_t status = ChildExitStatus;
  if (status == exits::kVersionSmaller) {
    // The newer copy takes the program's name in one step, so that the directory never
    // lacks an OBNOV.EXE: when the rename fails, the old one is still there. The running
    // program goes on from the file it was started from; the next start runs the new one.
    dos::SetAttributes(kOwnProgram, 0);
    platform::Check(dos::RenameReplacing(kOldProgram, kOwnProgram), kOwnProgram);
    return;
  }
  con::WriteLine("soubor OBNOV.EXE nebude obnoven, prepsal by se aktualni program -");
  if (status == exits::kVersionSame)
    con::WriteLine("- obe verze programu jsou stejne");
  else if (status == exits::kVersionGreater)
    con::WriteLine("- obnovovana verze ma nizsi verzi");
  else
    con::WriteLine(
        ("- obnovovana verze je chybna nebo velmi stara, kod (" + NumText(status, 1) + ")").view());
  ClearAndDelete(kOldProgram);
}

void ExpandAll() {
  dos::SearchRec rec{};
  for (uint16_t code = dos::FindFirst(kPackedMask, dos::kAnyEntry, rec); code == dos::kOk;
       code = dos::FindNext(rec)) {
    if (!IsPlainFile(rec)) continue;
    const Text found(rec.name());
    const std::size_t dot = std::min(found.view().find('.'), found.size());
    const Text base = found.substr(0, dot);
    const Text extension = found.substr(dot);
    Text target = TargetOf(base, extension);
    if (target.empty()) {
      const Text message = "S priponou (" + extension + ") si nevim rady, soubor nebude zpracovan";
      con::WriteLine(message.view());
      ShowStatusMessage(message);
    }
    const bool own_program = UpperText(found) == kOwnPacked;
    if (own_program) target = Text();
    if (!target.empty())
      ExpandMember(found, target);
    else if (!own_program)
      con::WriteLine(
          ("soubor " + found + " nebude obnoven - dle pripony toto neni potrebny soubor").view());
    if (own_program) RestoreOwnProgram(found);
    ClearAndDelete(found);
  }
}

}  // namespace

void InstallBackup(RestoreRunState& run) {
  CheckVersions(run);
  if (!run.strict) CheckNotRunning();

  con::WriteLine("Promazani souboru po predchozich obnovach...");
  RemovePackedFiles();

  FlushDiskCaches();
  con::WriteLine("Rozbaleni velkeho baliku...");
  const bool whole = Unpack(run);
  FlushDiskCaches();
  if (!whole) {
    // Every packed file here is this run's: the leftovers went before the unpacking.
    RemovePackedFiles();
    EndRestore("Zaloha je neuplna nebo poskozena, data nebyla obnovena", exits::kBackupTruncated);
  }

  ExpandAll();

  con::WriteLine("Promazani zbytku nepotrebnych souboru...");
  RemovePackedFiles();
  FlushDiskCaches();
}
