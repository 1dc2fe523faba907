// The archive stage of the backup run: the archive (a 256-byte descriptor, then one directory
// entry record and the packed bytes per packed file), its copy to a target directory, and its
// spread over as many removable media as it needs.
#include "backup/archive.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "backup/zaloha.h"
#include "compress/packed.h"
#include "drives/drives.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "screen/screen.h"
#include "screen/status.h"
#include "screen/texthelp.h"

namespace {

// The target directory with a backslash added when it is not empty and has none at its end.
Text WithBackslash(const Text& directory) {
  if (directory.empty() || directory[directory.size() - 1] == '\\') return directory;
  return directory + "\\";
}

constexpr uint32_t kDescriptorSize = 256;

// A descriptor block: the text with its length byte in front, zeros after it.
void FillDescriptor(uint8_t (&block)[kDescriptorSize], const Text& text) {
  std::memset(block, 0, sizeof block);
  block[0] = static_cast<uint8_t>(text.size());
  std::memcpy(block + 1, text.data(), text.size());
}

Text Number(int64_t value) {
  return Text(std::to_string(value));
}

// A count that runs in place at the start of the current console line.
void ShowCount(int64_t value) {
  con::GotoXY(1, con::WhereY());
  con::Write(PadLeft(Number(value), 10, ' '));
  con::GotoXY(1, con::WhereY());
}

uint8_t DriveNumber(char letter) {
  return static_cast<uint8_t>(static_cast<unsigned char>(letter) - 64);
}

// An archive that could not be completed is removed, so that nothing half-written can pass
// for a backup.
[[noreturn]] void FailArchive(dos::Handle archive, const Text& name, uint16_t code) {
  if (archive != dos::kNoHandle) dos::Close(archive);
  dos::Delete(name);
  FailWrite(code, "Zaloha se nepodarila - archiv nelze vytvorit nebo zapsat");
}

// Joins the packed files of ARCHIV into the archive; returns its size.
int64_t BuildArchive(const Text& name) {
  dos::Handle archive = dos::kNoHandle;
  uint16_t code = dos::Create(name, archive);
  if (code != dos::kOk) FailArchive(dos::kNoHandle, name, code);

  uint8_t block[kDescriptorSize];
  FillDescriptor(block, DescriptorText(Run.data_version, Run.number, Run.type));
  code = dos::WriteAll(archive, block, kDescriptorSize);
  if (code != dos::kOk) FailArchive(archive, name, code);
  int64_t size = kDescriptorSize;

  uint8_t* buffer = WorkBuffer();
  dos::SearchRec rec{};
  for (uint16_t found = dos::FindFirst("*.??_", dos::kAnyEntry, rec); found == dos::kOk;
       found = dos::FindNext(rec)) {
    if (rec.attributes() & (dos::kDirectory | dos::kVolumeLabel)) continue;
    Text member = rec.name();
    // The member is opened before its record goes out: a record whose bytes never follow
    // would shift every later entry of the archive.
    dos::Handle in = dos::kNoHandle;
    code = dos::Open(member, dos::kOpenRead, in);
    if (code != dos::kOk) FailArchive(archive, name, code);
    code = dos::WriteAll(archive, rec.bytes, sizeof rec.bytes);
    int64_t copied = 0;
    while (code == dos::kOk) {
      uint32_t got = 0;
      code = dos::Read(in, buffer, kWorkBufferSize, got);
      if (code != dos::kOk || got == 0) break;
      code = dos::WriteAll(archive, buffer, got);
      copied += got;
      Run.packed_total -= got;
      ShowCount(Run.packed_total);
    }
    dos::Close(in);
    // The size field tells the reader where the next entry starts; bytes that do not match
    // it (the file changed under the run) would make the rest unreadable.
    if (code == dos::kOk && copied != rec.size()) code = dos::kReadPastEnd;
    if (code != dos::kOk) FailArchive(archive, name, code);
    size += static_cast<int64_t>(sizeof rec.bytes) + copied;
    dos::Delete(member);
  }
  code = dos::Close(archive);
  if (code != dos::kOk) FailArchive(dos::kNoHandle, name, code);
  con::Write("Zaverecna faze - ");
  return size;
}

// Copies the archive to the target directory of the target drive; a target that is ARCHIV
// itself keeps the archive where it is.
void CopyToDirectory(const Text& name, int64_t size) {
  con::WriteLine("zkopirovani do ciloveho adresare");
  int32_t free_bytes;
  while ((free_bytes = dos::DiskFree(DriveNumber(Run.drive))) < 0) {
    if (AskYesNo("Disk neni pripraven ! Zkusit znovu ?")) continue;
    dos::ChangeDir("..");
    ShowStatusMessage("Zaloha byla po chybe media prerusena uzivatelem");
    platform::Halt(kExitTargetNotReady);
  }
  if (size > free_bytes) {
    ShowStatusMessage("Na cilovem disku nejni dost mista");
    platform::Halt(kExitNoSpace);
  }
  Text source = dos::FullPath(name);
  Text destination =
      dos::FullPath(Text(std::string(1, Run.drive)) + ":" + WithBackslash(Run.target) + name);
  if (source == destination) return;

  // Every step of the copy is checked. A copy that fails half-way is removed first, so that
  // no cut-off archive in the target directory can pass for the backup; a write that comes
  // back short (the disk filled up after all) is the disk write error.
  dos::Handle in = dos::kNoHandle, out = dos::kNoHandle;
  platform::Check(dos::Open(source, dos::kOpenRead, in), source);
  platform::Check(dos::Create(destination, out), destination);
  auto check = [&](uint16_t code, const Text& what) {
    if (code == dos::kOk) return;
    dos::Close(out);
    dos::Close(in);
    dos::Delete(destination);
    platform::RunError(code, what);
  };
  uint8_t* buffer = WorkBuffer();
  for (;;) {
    uint32_t got = 0;
    check(dos::Read(in, buffer, kWorkBufferSize, got), source);
    if (got == 0) break;
    check(dos::WriteAll(out, buffer, got), destination);
  }
  uint32_t stamp = 0;
  check(dos::GetFileTime(in, stamp), source);
  check(dos::SetFileTime(out, stamp), destination);
  check(dos::Close(out), destination);
  out = dos::kNoHandle;
  platform::Check(dos::Close(in), source);
  dos::Delete(name);
}

// A part that cannot be made or written ends the backup; a half-written part is removed so
// that joining the parts cannot give a damaged archive.
[[noreturn]] void FailPart(dos::Handle archive, dos::Handle part, const Text& part_name,
                           uint16_t code) {
  dos::Close(archive);
  if (part != dos::kNoHandle) {
    dos::Close(part);
    dos::Delete(part_name);
  }
  FailWrite(code, "Zaloha se nepodarila - na medium nelze zapsat");
}

Text Column7(int64_t value) {
  return PadLeft(Number(value), 7, ' ');
}

// Spreads the archive over media: each medium takes as many bytes as its free count says.
void CopyToMedia(const Text& name) {
  con::WriteLine("rozkopirovani na media");
  dos::Handle archive = dos::kNoHandle;
  uint32_t archive_size = 0;
  if (dos::Open(name, dos::kOpenRead, archive) != dos::kOk ||
      dos::FileSize(archive, archive_size) != dos::kOk)
    FailWrite(dos::kFileNotOpen, "Zaloha se nepodarila - archiv nelze precist");
  int64_t remaining = archive_size;
  uint8_t drive = DriveNumber(Run.drive);
  uint8_t* buffer = WorkBuffer();
  int index = 1;
  while (remaining > 0) {
    CurrentAttr = 7;
    FlushDiskCaches();
    ShowStatusMessage(index == 1 ? Text("Vlozte prosim prvni medium")
                                 : "Vlozte prosim medium c." + NumText(index, 1));
    int64_t total = dos::DiskSize(drive);
    int64_t free_bytes = dos::DiskFree(drive);
    if (total < 0 || free_bytes < 0) {
      CurrentAttr = 0x3F;
      if (AskYesNo("Medium v mechanice neni pripraveno ! Pokracovat ?")) continue;
      dos::Close(archive);
      dos::ChangeDir("..");
      ShowStatusMessage("Zaloha byla po chybe media prerusena uzivatelem");
      platform::Halt(kExitMediaNotReady);
    }
    if (free_bytes == 0) {
      ShowStatusMessage("Medium je plne, vlozte prosim jine");
      continue;
    }
    if (free_bytes < total &&
        !AskYesNo("Medium neni prazdne, nebo je poskozene, Pokracovat timto mediem ?"))
      continue;
    con::WriteLine("Medium c." + NumText(index, 1));
    con::WriteLine(" l=" + Column7(remaining));
    con::WriteLine("lf=" + Column7(free_bytes));
    con::WriteLine("ls=" + Column7(total));

    Text part_name =
        PartName(Run.drive, Run.target, Run.number, index, index == 1 && free_bytes > remaining);
    dos::Handle part = dos::kNoHandle;
    uint16_t code = dos::Create(part_name, part);
    if (code != dos::kOk) FailPart(archive, dos::kNoHandle, part_name, code);
    if (index == 1) {
      uint8_t block[kDescriptorSize] = {};
      uint32_t got = 0;
      code = dos::Read(archive, block, kDescriptorSize, got);
      if (code == dos::kOk && got != kDescriptorSize) code = dos::kReadPastEnd;
      if (code != dos::kOk) FailPart(archive, part, part_name, code);
      remaining -= kDescriptorSize;
      Text text(std::string_view(reinterpret_cast<const char*>(block + 1), block[0]));
      text += ";SIZE=" + Number(remaining);
      FillDescriptor(block, text);
      code = dos::WriteAll(part, block, kDescriptorSize);
      if (code != dos::kOk) FailPart(archive, part, part_name, code);
    }
    free_bytes = dos::DiskFree(drive);
    while (remaining > 0 && free_bytes > 0) {
      int64_t want = std::min<int64_t>({remaining, kWorkBufferSize, free_bytes});
      uint32_t got = 0;
      code = dos::Read(archive, buffer, static_cast<uint32_t>(want), got);
      // The archive was measured when opened; running dry early means it cannot be read.
      if (code == dos::kOk && got == 0) code = dos::kReadPastEnd;
      if (code != dos::kOk) FailPart(archive, part, part_name, code);
      remaining -= got;
      free_bytes -= got;
      // The free count said the bytes fit, so a short write is a failing medium.
      code = dos::WriteAll(part, buffer, got);
      if (code != dos::kOk) FailPart(archive, part, part_name, code);
      ShowCount(remaining);
    }
    con::WriteLine();
    code = dos::Close(part);
    if (code != dos::kOk) FailPart(archive, dos::kNoHandle, part_name, code);
    ++index;
  }
  dos::Close(archive);
  dos::Delete(name);
}

}  // namespace

Text ArchiveName(const Text& number) {
  return "tavro" + number + ".ZAL";
}

Text DescriptorText(const Text& data_version, const Text& number, const Text& type) {
  return "PROGRAM=TAVRO.RDB;VERZEDAT=" + data_version + ";CISLO=" + number + ";TYPEZAL=" + type;
}

Text PartName(char drive, const Text& directory, const Text& number, int index, bool whole) {
  Text name = Text(std::string(1, drive)) + ":" + WithBackslash(directory) + "tavro" + number;
  return whole ? name + ".ZAL" : name + "." + NumText(index, 3);
}

void FailWrite(uint16_t code, const Text& message) {
  if (con::WhereX() > 1)
    con::WriteLine();
  else
    con::ClearToEol();
  con::WriteLine("chyba " + NumText(code, 1));
  ShowStatusMessage(message);
  ReleaseSemaphore();
  dos::ChangeDir("..");
  platform::Halt(kExitWriteFailed);
}

void ArchiveStage() {
  Text name = ArchiveName(Run.number);
  int64_t size = BuildArchive(name);
  if (Run.media)
    CopyToMedia(name);
  else
    CopyToDirectory(name, size);
}
