// The archive stage of the backup run: the archive (a 256-byte descriptor, then one directory
// entry record and the packed bytes per packed file), its copy to a target directory, and its
// spread over as many removable media as it needs; beside every copy the checksum file, made
// from hashes taken while the bytes went by.
#include "backup/archive.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/archive_format.h"
#include "common/checksum_file.h"
#include "common/exit_codes.h"
#include "common/work_buffer.h"
#include "drives/drives.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "screen/screen.h"
#include "screen/status.h"
#include "screen/texthelp.h"

namespace {

using archive::kDescriptorSize;

// A count that runs in place at the start of the current console line.
void ShowCount(int64_t value) {
  con::GotoXY(1, con::WhereY());
  con::Write(PadLeft(Number(value), 10, ' '));
  con::GotoXY(1, con::WhereY());
}

uint8_t DriveNumber(char letter) {
  return static_cast<uint8_t>(static_cast<unsigned char>(letter) - 64);
}

// An archive that could not be completed never takes its name (closing the replacement
// throws it away), so nothing half-written can pass for a backup, and an archive of that
// name left by an earlier run stays as it was.
[[noreturn]] void FailArchive(BackupRun& run, dos::Handle archive, uint16_t code) {
  if (archive != dos::kNoHandle) dos::Close(archive);
  FailWrite(run, code, "Zaloha se nepodarila - archiv nelze vytvorit nebo zapsat");
}

// Creates the archive, which takes its name only once it is complete, and writes its
// descriptor block; `sums` gets its text, `hasher` its bytes.
dos::Handle StartArchive(BackupRun& run, const Text& name, checksum::Sums& sums,
                         checksum::Hasher& hasher) {
  dos::Handle archive = dos::kNoHandle;
  uint16_t code = dos::CreateReplacement(name, archive);
  if (code != dos::kOk) FailArchive(run, dos::kNoHandle, code);
  platform::SetInterruptNote("The backup of that number that stood before is unchanged.");
  archive::Block block;
  const Text text = archive::DescriptorText(run.data_version, run.number, run.type);
  archive::FillDescriptor(block, text);
  code = dos::WriteAll(archive, block, kDescriptorSize);
  if (code != dos::kOk) FailArchive(run, archive, code);
  sums.descriptor = text.str();
  hasher.Add(block, kDescriptorSize);
  return archive;
}

// Writes the member's directory entry record and then its bytes, from `in`, into the archive;
// `copied` counts the member's bytes, `hasher` takes every byte written. Returns the code of
// the first step that failed.
uint16_t CopyMember(BackupRun& run, dos::Handle in, dos::Handle archive, const dos::SearchRec& rec,
                    int64_t& copied, checksum::Hasher& hasher) {
  // The record goes out with the member's first bytes in one write. The reads ask for the
  // bytes the record says are left; the end must be found after them. A member that fits the
  // buffer with a byte to spare is asked for that byte more in its one read: coming short,
  // the read tells the end by the file's size (ReadToEnd), and the stat that did so tells the
  // layer which file the handle is when the member is removed.
  uint8_t* buffer = WorkBuffer();
  std::memcpy(buffer, rec.bytes, sizeof rec.bytes);
  uint32_t head = sizeof rec.bytes;
  uint16_t code = dos::kOk;
  bool ended = false;
  while (code == dos::kOk && !ended) {
    const int64_t left = rec.size() - copied;
    const uint32_t room = kWorkBufferSize - head;
    const uint32_t want = left > 0 ? static_cast<uint32_t>(std::min<int64_t>(room, left)) : room;
    uint32_t got = 0;
    if (copied == 0 && left >= 0 && left < room) {
      uint32_t stamp = 0;
      code = dos::ReadToEnd(in, buffer + head, static_cast<uint32_t>(left) + 1, got, stamp, ended);
    } else {
      code = dos::Read(in, buffer + head, want, got);
    }
    if (code != dos::kOk) break;
    if (got + head > 0) code = dos::WriteAll(archive, buffer, got + head);
    if (code == dos::kOk) hasher.Add(buffer, got + head);
    head = 0;
    if (got == 0) break;
    copied += got;
    run.packed_total -= got;
    ShowCount(run.packed_total);
  }
  // The size field tells the reader where the next entry starts; bytes that do not match
  // it (the file changed under the run) would make the rest unreadable.
  if (code == dos::kOk && copied != rec.size()) code = dos::kReadPastEnd;
  return code;
}

// Appends the entry of a member this run packed (found as `rec`) to an archive of `size`
// bytes, and removes the member from ARCHIV; returns the bytes the entry adds.
int64_t AppendMember(BackupRun& run, dos::Handle archive, const Text& member,
                     const dos::SearchRec& rec, int64_t size, checksum::Hasher& hasher) {
  // An archive that would pass its 32-bit size fields cannot be written right, so none is
  // written.
  if (!EntryFits(size, rec.size())) {
    dos::Close(archive);
    FailWrite(run, dos::kOk, "Zaloha se nepodarila - archiv by byl vetsi nez 2 GB",
              exits::kTooLarge);
  }
  // The member is opened before its record goes out: a record whose bytes never follow
  // would shift every later entry of the archive.
  dos::Handle in = dos::kNoHandle;
  uint16_t code = dos::Open(member, dos::kOpenRead, in);
  if (code != dos::kOk) FailArchive(run, archive, code);
  int64_t copied = 0;
  code = CopyMember(run, in, archive, rec, copied, hasher);
  if (code != dos::kOk) {
    dos::Close(in);
    FailArchive(run, archive, code);
  }
  // Removed before it is closed, so that the open file itself is asked whether another
  // program holds it.
  dos::Delete(member);
  dos::Close(in);
  return static_cast<int64_t>(sizeof rec.bytes) + copied;
}

// ---- The checksum file

// A checksum file written aside and read back, not yet under its name.
struct SumsFile {
  Text name;
  std::string text;
  dos::Handle file = dos::kNoHandle;
};

// Writes the checksum file aside, flushes it and reads it back; returns 0 or the code of the
// step that failed, and then nothing is left. `read_back` tells a failed read-back (and
// kInvalidFormat: it reads back otherwise) from a failed create or write.
uint16_t PrepareSums(SumsFile& sums, bool& read_back) {
  read_back = false;
  uint16_t code = dos::CreateReplacement(sums.name, sums.file);
  if (code != dos::kOk) {
    sums.file = dos::kNoHandle;
    return code;
  }
  const auto size = static_cast<uint32_t>(sums.text.size());
  code = dos::WriteAll(sums.file, sums.text.data(), size);
  if (code == dos::kOk) {
    read_back = true;
    code = VerifyCopy(sums.file, dos::kNoHandle, reinterpret_cast<const uint8_t*>(sums.text.data()),
                      size, size);
  }
  if (code != dos::kOk) {
    dos::Close(sums.file);
    sums.file = dos::kNoHandle;
  }
  return code;
}

// Puts a copy of the archive and its checksum file in place. The old checksum file of that
// name goes first, so that at no moment an archive stands beside a checksum file of another
// backup: a run cut off between the steps leaves an archive without one, which a reader
// takes as one it cannot check, never as a damaged one.
uint16_t CommitWithSums(dos::Handle archive, SumsFile& sums) {
  dos::Delete(sums.name);
  uint16_t code = dos::kOk;
  if (archive != dos::kNoHandle) code = dos::CommitReplacement(archive);
  if (code != dos::kOk) {
    dos::Close(sums.file);
  } else {
    code = dos::CommitReplacement(sums.file);
  }
  sums.file = dos::kNoHandle;
  return code;
}

// Ends a run whose checksum file could not be written (54, with `written_message`) or did
// not read back as written (61), as for a copy of the archive.
[[noreturn]] void FailSums(BackupRun& run, uint16_t code, bool read_back,
                           const Text& written_message) {
  if (!read_back) FailWrite(run, code, written_message);
  FailWrite(run, code,
            code == dos::kInvalidFormat
                ? Text("Zaloha se nepodarila - kopie kontrolnich souctu nesouhlasi")
                : Text("Zaloha se nepodarila - kopii kontrolnich souctu nelze precist"),
            exits::kVerifyFailed);
}

// Joins the packed files this run made in ARCHIV into the archive, with its checksum file
// beside it; returns its size. `sums` gets what the checksum file holds.
int64_t BuildArchive(BackupRun& run, const Text& name, checksum::Sums& sums) {
  checksum::Hasher hasher;
  const dos::Handle archive = StartArchive(run, name, sums, hasher);
  int64_t size = kDescriptorSize;
  dos::SearchRec rec{};
  for (uint16_t found = dos::FindFirst("*.??_", dos::kAnyEntry, rec); found == dos::kOk;
       found = dos::FindNext(rec)) {
    if (rec.attributes() & (dos::kDirectory | dos::kVolumeLabel)) continue;
    const Text member = rec.name();
    // Only what this run packed: a leftover stays in ARCHIV as it is, and the user is told.
    if (!run.packed.Contains(member)) {
      con::WriteLine("Vynechavam soubor " + member + " - neni z teto zalohy");
      continue;
    }
    size += AppendMember(run, archive, member, rec, size, hasher);
    const std::string key = UpperText(member).str();
    const auto plain = run.plain_sums.find(key);
    sums.members.push_back(plain != run.plain_sums.end() ? plain->second
                                                         : checksum::Member{key, 0, {}});
  }
  sums.archive_size = size;
  sums.archive = hasher.Value();
  SumsFile file{checksum::FileName(run.number), checksum::FileText(sums)};
  bool read_back = false;
  uint16_t code = PrepareSums(file, read_back);
  if (code != dos::kOk) {
    dos::Close(archive);
    FailSums(run, code, read_back, "Zaloha se nepodarila - kontrolni soucty nelze zapsat");
  }
  code = CommitWithSums(archive, file);
  if (code != dos::kOk) FailArchive(run, dos::kNoHandle, code);
  con::Write("Zaverecna faze - ");
  return size;
}

// The message of a copy that did not read back as written.
Text VerifyMessage(uint16_t code) {
  return code == dos::kInvalidFormat ? Text("Zaloha se nepodarila - kopie archivu nesouhlasi")
                                     : Text("Zaloha se nepodarila - kopii archivu nelze precist");
}

// Copies the archive and its checksum file to the target directory of the target drive; a
// target that is ARCHIV itself keeps them where they are.
void CopyToDirectory(BackupRun& run, const Text& name, int64_t size, const checksum::Sums& sums) {
  con::WriteLine("zkopirovani do ciloveho adresare");
  int32_t free_bytes;
  while ((free_bytes = dos::DiskFree(DriveNumber(run.drive))) < 0) {
    if (AskYesNo("Disk neni pripraven ! Zkusit znovu ?")) continue;
    dos::ChangeDir("..");
    ShowStatusMessage("Zaloha byla po chybe media prerusena uzivatelem");
    platform::Halt(exits::kTargetNotReady);
  }
  SumsFile sums_file{"", checksum::FileText(sums)};
  if (size + static_cast<int64_t>(sums_file.text.size()) > free_bytes) {
    ShowStatusMessage("Na cilovem disku nejni dost mista");
    platform::Halt(exits::kNoSpace);
  }
  Text source = dos::FullPath(name);
  Text destination = dos::FullPath(Text(std::string(1, run.drive)) + ":" +
                                   archive::WithBackslash(run.target) + name);
  if (source == destination || dos::SameFile(source, destination)) return;
  sums_file.name =
      dos::FullPath(Text(std::string(1, run.drive)) + ":" + archive::WithBackslash(run.target) +
                    checksum::FileName(run.number));

  // The copy is written aside, read back and compared, and only then takes the archive's
  // name in the target directory: the backup of that number that stood there stays whole
  // until a whole, checked one replaces it, whatever ends the run meanwhile. Every step is
  // checked; a failed one throws the copy away.
  dos::Handle in = dos::kNoHandle, out = dos::kNoHandle;
  platform::Check(dos::Open(source, dos::kOpenRead, in), source);
  platform::Check(dos::CreateReplacement(destination, out), destination);
  auto check = [&](uint16_t code, const Text& what) {
    if (code == dos::kOk) return;
    dos::Close(out);
    dos::Close(in);
    platform::RunError(code, what);
  };
  uint8_t* buffer = WorkBuffer();
  for (;;) {
    uint32_t got = 0;
    check(dos::Read(in, buffer, kWorkBufferSize, got), source);
    if (got == 0) break;
    check(dos::WriteAll(out, buffer, got), destination);
  }
  uint32_t stamp = 0, position = 0;
  check(dos::GetFileTime(in, stamp), source);
  check(dos::SetFileTime(out, stamp), destination);
  check(dos::Seek(in, 0, dos::kFromStart, position), source);
  const uint16_t verified = VerifyCopy(out, in, nullptr, 0, size);
  if (verified != dos::kOk) {
    dos::Close(out);
    dos::Close(in);
    FailWrite(run, verified, VerifyMessage(verified), exits::kVerifyFailed);
  }
  // The checksum file is checked as the copy is: a failed write is a checked step.
  bool read_back = false;
  const uint16_t prepared = PrepareSums(sums_file, read_back);
  if (prepared != dos::kOk && !read_back) check(prepared, sums_file.name);
  if (prepared != dos::kOk) {
    dos::Close(out);
    dos::Close(in);
    FailSums(run, prepared, read_back, "");
  }
  const uint16_t committed = CommitWithSums(out, sums_file);
  out = dos::kNoHandle;
  check(committed, destination);
  platform::Check(dos::Close(in), source);
  dos::Delete(name);
  dos::Delete(checksum::FileName(run.number));
}

// A part that cannot be made or written ends the backup; a half-written part is removed so
// that joining the parts cannot give a damaged archive.
[[noreturn]] void FailPart(BackupRun& run, dos::Handle archive, dos::Handle part,
                           const Text& part_name, uint16_t code) {
  dos::Close(archive);
  if (part != dos::kNoHandle) {
    dos::Close(part);
    dos::Delete(part_name);
  }
  FailWrite(run, code, "Zaloha se nepodarila - na medium nelze zapsat");
}

Text Column7(int64_t value) {
  return PadLeft(Number(value), 7, ' ');
}

// Asks for medium `index` until the drive holds one that takes a part: ready, with `need`
// free bytes, and empty or taken as it is; gives its total and free bytes. Ends the tool when the
// drive is not ready and the user gives up.
void AwaitMedium(dos::Handle archive, uint8_t drive, int index, int64_t& total, int64_t& free_bytes,
                 int64_t need = 1) {
  for (;;) {
    CurrentAttr = 7;
    FlushDiskCaches();
    ShowStatusMessage(index == 1 ? Text("Vlozte prosim prvni medium")
                                 : "Vlozte prosim medium c." + NumText(index, 1));
    total = dos::DiskSize(drive);
    free_bytes = dos::DiskFree(drive);
    if (total < 0 || free_bytes < 0) {
      CurrentAttr = 0x3F;
      if (AskYesNo("Medium v mechanice neni pripraveno ! Pokracovat ?")) continue;
      dos::Close(archive);
      dos::ChangeDir("..");
      ShowStatusMessage("Zaloha byla po chybe media prerusena uzivatelem");
      platform::Halt(exits::kMediaNotReady);
    }
    if (free_bytes < need) {
      ShowStatusMessage("Medium je plne, vlozte prosim jine");
      continue;
    }
    if (free_bytes < total &&
        !AskYesNo("Medium neni prazdne, nebo je poskozene, Pokracovat timto mediem ?"))
      continue;
    return;
  }
}

// One part being written onto a medium: the archive it is cut from, its file, and what the
// read-back compares.
struct Part {
  dos::Handle archive = dos::kNoHandle;
  Text name;
  dos::Handle file = dos::kNoHandle;
  uint32_t start = 0;       // where the part's bytes start in the archive
  archive::Block block{};   // the descriptor block that only the first part carries
  uint32_t head = 0;        // its size in this part: 0, or the whole block
  checksum::Hasher hasher;  // every byte written into the part
};

// The first part's descriptor: the archive's own with the SIZE key of the bytes behind it.
void WritePartDescriptor(BackupRun& run, Part& part, int64_t& remaining) {
  uint32_t got = 0;
  uint16_t code = dos::Read(part.archive, part.block, kDescriptorSize, got);
  if (code == dos::kOk && got != kDescriptorSize) code = dos::kReadPastEnd;
  if (code != dos::kOk) FailPart(run, part.archive, part.file, part.name, code);
  remaining -= kDescriptorSize;
  archive::FillDescriptor(part.block,
                          archive::WithSizeKey(archive::DescriptorOf(part.block), remaining));
  code = dos::WriteAll(part.file, part.block, kDescriptorSize);
  if (code != dos::kOk) FailPart(run, part.archive, part.file, part.name, code);
  part.hasher.Add(part.block, kDescriptorSize);
  part.start = kDescriptorSize;
  part.head = kDescriptorSize;
}

// Copies as many of the archive's bytes into the part as the medium's free count says;
// returns their number.
int64_t FillPart(BackupRun& run, Part& part, uint8_t drive, int64_t& remaining) {
  uint8_t* buffer = WorkBuffer();
  int64_t free_bytes = dos::DiskFree(drive);
  int64_t part_bytes = 0;
  while (remaining > 0 && free_bytes > 0) {
    int64_t want = std::min<int64_t>({remaining, kWorkBufferSize, free_bytes});
    uint32_t got = 0;
    uint16_t code = dos::Read(part.archive, buffer, static_cast<uint32_t>(want), got);
    // The archive was measured when opened; running dry early means it cannot be read.
    if (code == dos::kOk && got == 0) code = dos::kReadPastEnd;
    if (code != dos::kOk) FailPart(run, part.archive, part.file, part.name, code);
    remaining -= got;
    free_bytes -= got;
    part_bytes += got;
    // The free count said the bytes fit, so a short write is a failing medium.
    code = dos::WriteAll(part.file, buffer, got);
    if (code != dos::kOk) FailPart(run, part.archive, part.file, part.name, code);
    part.hasher.Add(buffer, got);
    ShowCount(remaining);
  }
  return part_bytes;
}

// The part is read back before the next medium is asked for: once this one is out of the
// drive, nothing can be mended on it. The read ends where the next part begins.
void CheckAndClosePart(BackupRun& run, const Part& part, int64_t part_bytes) {
  uint32_t position = 0;
  uint16_t code = dos::Seek(part.archive, part.start, dos::kFromStart, position);
  if (code == dos::kOk)
    code = VerifyCopy(part.file, part.archive, part.block, part.head, part.head + part_bytes);
  if (code != dos::kOk) {
    dos::Close(part.archive);
    dos::Close(part.file);
    dos::Delete(part.name);
    FailWrite(run, code, VerifyMessage(code), exits::kVerifyFailed);
  }
  code = dos::Close(part.file);
  if (code != dos::kOk) FailPart(run, part.archive, dos::kNoHandle, part.name, code);
}

// The file name of a part or checksum file without drive and directory, as the checksum file
// names the parts.
std::string BareName(const Text& path) {
  const std::string_view all = path.view();
  const std::size_t at = all.find_last_of(":\\");
  return UpperText(Text(at == std::string_view::npos ? all : all.substr(at + 1))).str();
}

// Writes part `index` onto the medium in the drive and reads it back; `remaining` counts the
// archive's bytes that are on no medium yet. The part's name, size and hash go into `sums`.
Text WritePart(BackupRun& run, dos::Handle archive, uint8_t drive, int index, int64_t free_bytes,
               int64_t& remaining, checksum::Sums& sums) {
  Part part;
  part.archive = archive;
  part.name = archive::PartName(run.drive, run.target, run.number, index,
                                index == 1 && free_bytes > remaining);
  uint16_t code = dos::Create(part.name, part.file);
  if (code != dos::kOk) FailPart(run, archive, dos::kNoHandle, part.name, code);
  code = dos::Seek(archive, 0, dos::kFromCurrent, part.start);
  if (code != dos::kOk) FailPart(run, archive, part.file, part.name, code);
  if (index == 1) WritePartDescriptor(run, part, remaining);
  const int64_t part_bytes = FillPart(run, part, drive, remaining);
  con::WriteLine();
  CheckAndClosePart(run, part, part_bytes);
  sums.parts.push_back({BareName(part.name), part.head + part_bytes, part.hasher.Value()});
  return part.name;
}

// The checksum file after the last part: on its medium when the room the part leaves takes
// it, else on one more medium, asked for as every medium is.
void WriteSumsOnMedia(BackupRun& run, dos::Handle archive, uint8_t drive, int index,
                      const Text& last_part, const checksum::Sums& sums) {
  SumsFile file{checksum::NameBeside(last_part), checksum::FileText(sums)};
  const auto need = static_cast<int64_t>(file.text.size());
  if (dos::DiskFree(drive) < need) {
    int64_t total = 0, free_bytes = 0;
    AwaitMedium(archive, drive, index, total, free_bytes, need);
    con::WriteLine("Medium c." + NumText(index, 1));
    file.name = archive::PartName(run.drive, run.target, run.number, index, true);
    file.name = checksum::NameBeside(file.name);
  }
  con::WriteLine("kontrolni soucty");
  bool read_back = false;
  uint16_t code = PrepareSums(file, read_back);
  if (code == dos::kOk) {
    read_back = false;
    code = CommitWithSums(dos::kNoHandle, file);
  }
  if (code != dos::kOk) {
    dos::Close(archive);
    FailSums(run, code, read_back, "Zaloha se nepodarila - na medium nelze zapsat");
  }
}

// Spreads the archive over media: each medium takes as many bytes as its free count says.
void CopyToMedia(BackupRun& run, const Text& name, checksum::Sums sums) {
  con::WriteLine("rozkopirovani na media");
  dos::Handle archive = dos::kNoHandle;
  uint64_t archive_size = 0;
  if (dos::Open(name, dos::kOpenRead, archive) != dos::kOk ||
      dos::FileSize(archive, archive_size) != dos::kOk)
    FailWrite(run, dos::kFileNotOpen, "Zaloha se nepodarila - archiv nelze precist");
  int64_t remaining = static_cast<int64_t>(archive_size);
  const uint8_t drive = DriveNumber(run.drive);
  Text last_part;
  int index = 1;
  for (; remaining > 0; ++index) {
    int64_t total = 0, free_bytes = 0;
    AwaitMedium(archive, drive, index, total, free_bytes);
    con::WriteLine("Medium c." + NumText(index, 1));
    con::WriteLine(" l=" + Column7(remaining));
    con::WriteLine("lf=" + Column7(free_bytes));
    con::WriteLine("ls=" + Column7(total));
    last_part = WritePart(run, archive, drive, index, free_bytes, remaining, sums);
  }
  WriteSumsOnMedia(run, archive, drive, index, last_part, sums);
  dos::Close(archive);
  dos::Delete(name);
  dos::Delete(checksum::FileName(run.number));
}

}  // namespace

uint16_t VerifyCopy(dos::Handle copy, dos::Handle original, const uint8_t* head, uint32_t head_size,
                    int64_t length) {
  uint16_t code = dos::Flush(copy);
  uint32_t position = 0;
  if (code == dos::kOk) code = dos::Seek(copy, 0, dos::kFromStart, position);
  if (code != dos::kOk) return code;
  constexpr uint32_t kHalf = kWorkBufferSize / 2;
  uint8_t* mine = WorkBuffer();
  uint8_t* theirs = WorkBuffer() + kHalf;
  int64_t done = 0;
  while (done < length) {
    const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kHalf, length - done));
    uint32_t got = 0;
    code = dos::Read(copy, mine, want, got);
    if (code != dos::kOk) return code;
    if (got != want) return dos::kInvalidFormat;  // the copy is shorter than written
    uint32_t from_head = 0;
    if (done < head_size) {
      from_head = std::min<uint32_t>(want, head_size - static_cast<uint32_t>(done));
      std::memcpy(theirs, head + done, from_head);
    }
    if (from_head < want) {
      uint32_t read = 0;
      code = dos::Read(original, theirs + from_head, want - from_head, read);
      if (code != dos::kOk) return code;
      if (read != want - from_head) return dos::kReadPastEnd;
    }
    if (std::memcmp(mine, theirs, want) != 0) return dos::kInvalidFormat;
    done += want;
  }
  uint32_t extra = 0;
  code = dos::Read(copy, mine, 1, extra);  // nothing may follow what was written
  if (code != dos::kOk) return code;
  return extra == 0 ? dos::kOk : dos::kInvalidFormat;
}

void ArchiveStage(BackupRun& run) {
  Text name = archive::FileName(run.number);
  checksum::Sums sums;
  int64_t size = BuildArchive(run, name, sums);
  if (run.media)
    CopyToMedia(run, name, std::move(sums));
  else
    CopyToDirectory(run, name, size, sums);
}
