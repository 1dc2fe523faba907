// The second half of the restore run.
//
// Nothing installed is touched before every file of the backup stands staged on the medium:
// unpacking writes only packed files, so an archive that ends early is found out first; every
// name a file is to take is checked before anything is staged; staging writes new files
// under names of their own, and a damaged member, a full disk or any failure there removes
// them again. Only then are all of them renamed over their targets, after the journal that
// lets the next start finish the renames (restore/transaction.h).
#include "restore/install.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/archive_format.h"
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
#include "restore/checksums.h"
#include "restore/run_state.h"
#include "restore/transaction.h"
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

// Removes every packed file of the current directory; the first failure's code and name.
// The search goes on after the name it found last, so removing that file does not upset it.
uint16_t RemovePackedFiles(Text& failed) {
  dos::SearchRec rec{};
  for (uint16_t code = dos::FindFirst(kPackedMask, dos::kAnyEntry, rec); code == dos::kOk;
       code = dos::FindNext(rec)) {
    if ((rec.attributes() & (dos::kDirectory | dos::kVolumeLabel)) != 0) continue;
    const Text name(rec.name());
    const uint16_t rc = RemoveFileOfRestore(name);
    if (rc != dos::kOk) {
      failed = name;
      return rc;
    }
  }
  return dos::kOk;
}

// True for a name the packed-file search finds: an extension of three characters, the last
// one "_".
bool IsPackedName(const Text& name) {
  const std::size_t dot = name.view().find('.');
  return dot != std::string_view::npos && name.size() - dot == 4 && name[name.size() - 1] == '_';
}

// ---- Unpacking

// A member unpacked into its staged file: the name the member search would show it by, the
// staged file that holds its packed bytes, and what its record says of the file it stands
// for. The staged file gets the time stamp and attributes only once it is expanded.
struct Member {
  restore_journal::ShortName name;
  restore_journal::ShortName staged;
  uint32_t size;  // of the packed stream
  uint8_t attributes;
  uint32_t stamp;
  std::string_view Name() const { return name.view(); }
};

struct Unpacking {
  RestoreRunState* run = nullptr;
  RestoreTransaction* transaction = nullptr;
  dos::Handle out = dos::kNoHandle;
  std::vector<Member> members;
  uint16_t read_error = dos::kOk;
  // The archive's bytes as they are read, for a backup with a checksum file.
  std::optional<checksum::Hasher> hash;
};

uint32_t ReadArchive(void* context, uint8_t* buffer, uint32_t count) {
  auto& unpacking = *static_cast<Unpacking*>(context);
  uint32_t done = 0;
  unpacking.read_error = dos::Read(unpacking.run->archive, buffer, count, done);
  if (unpacking.read_error != dos::kOk) return 0;
  if (unpacking.hash) unpacking.hash->Add(buffer, done);
  return done;
}

// Whether a member's name is the archive's own, which a plain name in the data directory
// would replace while it is read.
bool IsTheArchive(const Unpacking& unpacking, const Text& name) {
  const Text& archive = unpacking.run->archive_name;
  const Text last = archive.substr(dos::DirectoryPart(archive.view()).size());
  return UpperText(last) == UpperText(name) && dos::SameFile(name.view(), archive.view());
}

void BeginMember(void* context, const archive::Entry& entry) {
  auto& unpacking = *static_cast<Unpacking*>(context);
  unpacking.out = dos::kNoHandle;
  // Only packed members are restored. A name with a drive or a directory part, or one that
  // is no DOS name, would stand for a file outside the data directory; a plain name would be
  // taken as the file itself and never expanded. Their bytes are read and dropped.
  if (!entry.name_ok || !IsPackedName(entry.name) || IsTheArchive(unpacking, entry.name)) {
    con::WriteLine("Soubor \"" + archive::ShownName(entry) + "\" preskocen - neplatne jmeno");
    return;
  }
  Member member{};
  member.name = UpperText(entry.name).view();
  member.staged = unpacking.transaction->Create(unpacking.out, entry.name);
  unpacking.members.push_back(member);
}

void MemberData(void* context, const archive::Entry& entry, const uint8_t* bytes, uint32_t count) {
  auto& unpacking = *static_cast<Unpacking*>(context);
  if (unpacking.out == dos::kNoHandle) return;
  const uint16_t rc = dos::WriteAll(unpacking.out, bytes, count);
  if (rc != dos::kOk) unpacking.transaction->FailFile(rc, entry.name);
}

void EndMember(void* context, const archive::Entry& entry, bool complete) {
  auto& unpacking = *static_cast<Unpacking*>(context);
  if (unpacking.out == dos::kNoHandle) return;
  const dos::Handle out = unpacking.out;
  unpacking.out = dos::kNoHandle;
  const uint16_t rc = dos::Close(out);
  if (!complete) return;  // the run ends: the archive is cut off
  if (rc != dos::kOk) unpacking.transaction->FailFile(rc, entry.name);
  Member& member = unpacking.members.back();
  member.size = entry.size;
  member.attributes = entry.record.attributes();
  member.stamp = entry.record.time();
}

// Unpacks every member into a staged file of the current directory and returns the members
// in the order the member search of packed files would find them; ends the run with 62 when
// the archive ended inside a record or a member's bytes. With a checksum file the archive is
// hashed as it is read, its one read, and checked before any member is expanded and before
// any target is looked at: an archive that differs (a byte changed in a record or a packed
// stream, cut at a member's end) ends the run with 68, its packed staged files removed.
std::vector<Member> Unpack(RestoreRunState& run, RestoreTransaction& transaction) {
  Unpacking unpacking;
  unpacking.run = &run;
  unpacking.transaction = &transaction;
  if (run.sums) {
    archive::Block whole;
    WholeArchiveBlock(*run.sums, run.block, whole);
    unpacking.hash.emplace();
    unpacking.hash->Add(whole, archive::kDescriptorSize);
  }
  const archive::Handler handler{&unpacking, BeginMember, MemberData, EndMember};
  const archive::Result result =
      archive::Walk({ReadArchive, &unpacking}, WorkBuffer(), kWorkBufferSize, handler);
  const uint16_t closed = dos::Close(run.archive);
  run.archive = dos::kNoHandle;
  if (unpacking.read_error != dos::kOk)
    transaction.FailStep(unpacking.read_error, run.archive_name);
  if (closed != dos::kOk) transaction.FailStep(closed, run.archive_name);
  if (result != archive::Result::kDone)
    transaction.Fail("Zaloha je neuplna nebo poskozena, data nebyla obnovena",
                     exits::kBackupTruncated);
  if (unpacking.hash &&
      !checksum::ArchiveSound(*run.sums, unpacking.hash->count(), unpacking.hash->Value()))
    transaction.Fail(
        "Zaloha se lisi od kontrolniho souboru " + run.sums_name + ", data nebyla obnovena",
        exits::kContentsDiffer);
  std::vector<Member>& members = unpacking.members;
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.Name() < b.Name(); });
  // A name the archive holds twice: the later copy stands, as it would in a packed file of
  // that name, and the earlier one goes.
  std::vector<Member> once;
  once.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].Name() == members[i].Name())
      transaction.Remove(Text(members[i].staged.view()));
    else
      once.push_back(members[i]);
  }
  return once;
}

// ---- Expanding

// What becomes of a member: the file it is expanded to by the restore run's table (none when
// its extension is not in it), and whether it is the restore tool itself.
struct Fate {
  Text found, base, extension, target;
  bool own_program;
};

Fate FateOf(const Member& member) {
  Fate fate;
  fate.found = Text(member.Name());
  const std::size_t dot = std::min(fate.found.view().find('.'), fate.found.size());
  fate.base = fate.found.substr(0, dot);
  fate.extension = fate.found.substr(dot);
  const ExtensionRow* row = FindExtension(kRestoreRunTable, fate.extension.view());
  if (row != nullptr) fate.target = fate.base + row->plain;
  fate.own_program = fate.found == kOwnPacked;
  return fate;
}

// Before anything is staged: every name a staged file is to take must be one it can take,
// so that the commit does not stop halfway. The restore tool's own copy may take either of
// two names.
void CheckTargets(const std::vector<Member>& members, RestoreTransaction& transaction) {
  auto check = [&](const Text& target) {
    const uint16_t rc = dos::Replaceable(target.view());
    if (rc == dos::kOk) return;
    if (rc == dos::kSharingViolation)
      transaction.Fail("Soubor " + target + " pouziva jiny program, data nebyla obnovena",
                       exits::kTargetRefused);
    transaction.Fail(
        "Soubor " + target + " nelze nahradit (chyba " + NumText(rc, 1) + "), data nebyla obnovena",
        exits::kTargetRefused);
  };
  for (const Member& member : members) {
    const Fate fate = FateOf(member);
    if (fate.own_program) {
      check(kOwnProgram);
      check(kOldProgram);
    } else if (!fate.target.empty()) {
      check(fate.target);
    }
  }
}

// The restore tool as it was when the backup was made. The older of the two is asked with
// VERZE how its version compares with this one's; only a newer copy replaces this program.
// Its staged copy is the program asked; the commit gives it its name.
void RestoreOwnProgram(const Member& member, const checksum::Member* sum,
                       RestoreTransaction& transaction) {
  con::WriteLine("rozbaluji puvodni OBNOV.EXE");
  const restore_journal::ShortName staged = transaction.Expand(
      member.staged, member.size, Text(member.Name()), member.stamp, std::nullopt);
  con::WriteLine("Testuji, zda puvodni OBNOV neni novejsi");
  if (RunProgram(Text(staged.view()), "VERZE " + Text(kToolVersion)) != dos::kOk) {
    con::WriteLine("Puvodni OBNOV.EXE je prejmenovan na OBNOV.OLD");
    con::WriteLine("Bohuzel neslo automaticky rozhodnout, ktera z verzi je novejsi");
    con::WriteLine("Po dokonceni obnovy dat toto proved podle navodu sam ...");
    ShowStatusMessage("po precteni stlac klavesu F10");
    transaction.Plan(staged, std::string_view(kOldProgram), sum);
    return;
  }
  const uint16_t status = ChildExitStatus;
  if (status == exits::kVersionSmaller) {
    // The newer copy takes the program's name in one step with the other files, so that the
    // directory never lacks an OBNOV.EXE. The running program goes on from the file it was
    // started from; the next start runs the new one.
    transaction.Plan(staged, std::string_view(kOwnProgram), sum);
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
  transaction.Remove(Text(staged.view()));
}

// Stages every member in the order the member search would find their packed files, with the
// lines the user follows; a member that is not restored has its staged file removed. With a
// checksum file each staged file goes with the plain size and hash its member has there, for
// the read-back before the commit.
void StageAll(const RestoreRunState& run, const std::vector<Member>& members,
              RestoreTransaction& transaction) {
  const auto standing = run.sums ? StandingMembers(*run.sums)
                                 : std::unordered_map<std::string, const checksum::Member*>();
  for (const Member& member : members) {
    const Fate fate = FateOf(member);
    const auto found = standing.find(std::string(member.Name()));
    const checksum::Member* sum = found == standing.end() ? nullptr : found->second;
    if (fate.target.empty()) {
      const Text message =
          "S priponou (" + fate.extension + ") si nevim rady, soubor nebude zpracovan";
      con::WriteLine(message.view());
      ShowStatusMessage(message);
    }
    if (fate.own_program) {
      RestoreOwnProgram(member, sum, transaction);
    } else if (!fate.target.empty()) {
      con::WriteLine(("rozbaluji " + fate.target).view());
      transaction.Plan(transaction.Expand(member.staged, member.size, fate.found, member.stamp,
                                          member.attributes),
                       fate.target.view(), sum);
    } else {
      con::WriteLine(
          ("soubor " + fate.found + " nebude obnoven - dle pripony toto neni potrebny soubor")
              .view());
      transaction.Remove(Text(member.staged.view()));
    }
  }
}

}  // namespace

void InstallBackup(RestoreRunState& run) {
  CheckVersions(run);
  if (!run.strict) CheckNotRunning();

  // From here on every file the run writes is its own until the commit: the journal, taken
  // first, tells the next start of either tool what to do with them should the run end
  // short of it.
  RestoreTransaction transaction;
  con::WriteLine("Promazani souboru po predchozich obnovach...");
  Text failed;
  uint16_t rc = RemovePackedFiles(failed);
  if (rc != dos::kOk) transaction.FailStep(rc, failed);

  FlushDiskCaches();
  con::WriteLine("Rozbaleni velkeho baliku...");
  const std::vector<Member> members = Unpack(run, transaction);
  CheckTargets(members, transaction);
  StageAll(run, members, transaction);
  transaction.Commit();

  // The data are the backup's now, and the journal has done its part. A packed file that
  // would not go (the restore wrote none: one of someone else's) is reported as before.
  transaction.Finish();
  con::WriteLine("Promazani zbytku nepotrebnych souboru...");
  rc = RemovePackedFiles(failed);
  FlushDiskCaches();
  if (rc != dos::kOk) platform::RunError(rc, failed.view());
}
