// DOS file, directory, drive and process services over POSIX.
//
// Drives are host directories (DOS_DRIVES); names are DOS names, case-insensitive, resolved
// one component at a time inside the drive; attributes live in the owner write bit and the
// user.DOSATTRIB extended attribute; time stamps are DOS packed local times. Every call
// answers with the DOS error code a DOS program would see (0 = success). See docs/ for how
// each DOS notion maps onto Linux.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// DOS error codes and the run-time I/O error numbers the programs report.
enum : uint16_t {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidFormat = 11,  // the program file cannot be run
  kInvalidAccess = 12,  // an open mode DOS does not know
  kInvalidDrive = 15,
  kCurrentDirectory = 16,  // attempt to remove a drive's current directory
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kSeekError = 25,  // seek before the start of a file
  kReadPastEnd = 100,
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  kSharingViolation = 150,  // the file is held by another program
  kDriveNotReady = 152,
};

// File attribute bits.
enum : uint8_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeLabel = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
  // A search mask that finds every entry: files, hidden, system, the volume label, directories.
  kAnyEntry = 0x3F,
  // A search mask that finds every file, hidden, system and read-only ones included, and no
  // directory (47).
  kAnyFile = 0x2F,
};

using Handle = int;
inline constexpr Handle kNoHandle = -1;

enum OpenMode : uint8_t { kOpenRead = 0, kOpenWrite = 1, kOpenReadWrite = 2 };

// Opens an existing file. A held file (another process holds it) fails with
// kSharingViolation; a directory or a read-only file opened for writing with kAccessDenied.
// Open, Create and CreateHeld leave `handle` at kNoHandle when they fail.
uint16_t Open(std::string_view path, OpenMode mode, Handle& handle);
// Creates a file for reading and writing, truncating an existing one (kAccessDenied when it
// is read-only). A new file gets an upper-case host name.
uint16_t Create(std::string_view path, Handle& handle);
// Creates a file and holds it exclusively until it is closed or the process ends; while it
// is held, opening or creating it through another open (another process included) fails
// with kSharingViolation. A file left behind by a process that ended is no obstacle.
uint16_t CreateHeld(std::string_view path, Handle& handle);
// Creates a file that takes the name `path` only once it is complete. The bytes go to a new
// file under a temporary name in the same directory, one that no search shows;
// CommitReplacement then puts it in place of `path` in one step, and Close without a commit
// throws it away, the file that stood under `path` untouched either way. The rules of Create
// apply to `path` (read-only or a directory 5, held 150). A run that ends in any way but a
// kill removes its uncommitted replacements; the temporary file of a killed run is removed by
// the next replacement made in that directory.
uint16_t CreateReplacement(std::string_view path, Handle& handle);
// Writes the replacement out to the medium, renames it over its final name (a link there is
// replaced, not written through) and closes the handle. On failure the replacement is
// removed, the old file stays and the handle is closed.
uint16_t CommitReplacement(Handle handle);
// Writes the file's data out to the medium and drops it from the cache, so that a read that
// follows comes from the medium (DOS's commit of a file).
uint16_t Flush(Handle handle);
// Drops the file's cached pages that are already on the medium, so that a read that follows
// comes from the medium, and has the system begin reading them again from it in the
// background; pages not yet written out stay. No flush of its own: after a flush of the whole
// file system it costs no write. A caller that does this a few files ahead of its reads has
// the medium's reads overlap.
uint16_t RereadFromMedium(Handle handle);
// True when both paths name one existing file: the same file whatever the names, links and
// directories that lead to it.
bool SameFile(std::string_view a, std::string_view b);
// True when `path` names the file open as `handle`.
bool SameFile(Handle handle, std::string_view path);
// Whether two open handles are the same file.
bool SameFile(Handle a, Handle b);
// Reads up to count bytes; `done` is what was read (0 at the end of the file).
uint16_t Read(Handle handle, void* buffer, uint32_t count, uint32_t& done);
// Read for a file read from its start to its end, with GetFileTime after it: when the file
// ends before `count` bytes, `stamped` is set and `stamp` is the time stamp GetFileTime would
// give now. The end is then told by the file's size after the read (a stat that is also the
// stamp's) instead of by one more read that finds no bytes. Otherwise as Read.
uint16_t ReadToEnd(Handle handle, void* buffer, uint32_t count, uint32_t& done, uint32_t& stamp,
                   bool& stamped);
// Writes count bytes; a full disk gives a short `done` and kOk, as DOS does.
uint16_t Write(Handle handle, const void* buffer, uint32_t count, uint32_t& done);
// Write for callers that need every byte written: a short write (a full disk, which DOS
// reports no error for) comes back as kDiskWriteError.
uint16_t WriteAll(Handle handle, const void* buffer, uint32_t count);
enum SeekFrom : uint8_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };
uint16_t Seek(Handle handle, int64_t offset, SeekFrom from, uint32_t& position);
uint16_t FileSize(Handle handle, uint32_t& size);  // at most 4 GiB - 1, as DOS counts
uint16_t FileSize(Handle handle, uint64_t& size);  // the whole size
uint16_t Close(Handle handle);

uint16_t Delete(std::string_view path);
// DOS rename: may move a file between directories of one drive; kAccessDenied when the new
// name exists, kNotSameDevice across drives.
uint16_t Rename(std::string_view old_path, std::string_view new_path);
// Puts the file old_path in place of new_path in one step (the host's rename, which replaces
// the name): new_path never goes missing, and on failure both files stay as they were. The
// rules of Create apply to new_path (a directory or read-only 5, held 150); a link there is
// replaced, not written through; kNotSameDevice across drives. A program that runs from
// new_path goes on running; the next start runs the new file.
uint16_t RenameReplacing(std::string_view old_path, std::string_view new_path);

// For a transaction that writes its new files under names of their own first and renames
// them over their targets together at the end (the restore run):
// Whether a file could later take the name `path` by RenameOver: 0 when it can (no entry
// there, a file, a read-only one included, or a link inside the drive, which is replaced
// itself); 5 for a directory or an entry the programs cannot see (a dangling link, a link
// that leaves the drive), 150 for a file another program holds; the codes of a path that
// cannot be resolved otherwise.
uint16_t Replaceable(std::string_view path);
// Puts the file old_path in place of new_path in one step, as RenameReplacing does, but a
// read-only file at new_path is replaced too (its successor carries its own attributes), no
// hold is asked about (Replaceable did that before the transaction began, and a transaction
// must not stop halfway), and the directory is not written out: FlushDirectory does that
// once for the whole batch.
uint16_t RenameOver(std::string_view old_path, std::string_view new_path);
// Writes a directory's entries out to the medium (the names renamed, created and removed
// in it); "" is the current directory.
uint16_t FlushDirectory(std::string_view path);

uint16_t GetAttributes(std::string_view path, uint8_t& attributes);
uint16_t SetAttributes(std::string_view path, uint8_t attributes);

// Time stamp of an open file: DOS packed time in the low 16 bits, packed date in the high.
uint16_t GetFileTime(Handle handle, uint32_t& stamp);
uint16_t SetFileTime(Handle handle, uint32_t stamp);

// The 43-byte record a directory search fills in (the programs store it in archives).
//   bytes 0-20  search state, bytes 21 attribute, 22-25 time stamp, 26-29 size (signed),
//   30-42 name as a length-prefixed text (length at most 12, NAME.EXT, upper case).
struct SearchRec {
  uint8_t bytes[43];

  uint8_t attributes() const { return bytes[21]; }
  uint32_t time() const;
  int32_t size() const;
  std::string name() const;  // at most 12 characters of the name field
};
static_assert(sizeof(SearchRec) == 43);

// Directory search with DOS wildcards and attribute mask. Plain files always match;
// hidden, system, directory and volume entries only when their bit is in the mask. Only
// host names that are valid 8.3 DOS names are seen. Returns kNoMoreFiles when nothing more
// matches (kFileNotFound / kPathNotFound as DOS does for the first call).
uint16_t FindFirst(std::string_view mask, uint8_t attribute_mask, SearchRec& rec);
uint16_t FindNext(SearchRec& rec);

// True when `name` is a bare file name this layer can create and show: a base of 1 to 8
// characters and an optional extension of 1 to 3 after one dot, of printable ASCII other than
// the characters DOS reserves ("*+,./:;<=>?[\]| and the blank). No drive, no directory part.
bool IsFileName(std::string_view name);

// Host names in a DOS directory that searches cannot show (not 8.3, or a case twin that
// lost to its twin), so a caller can tell the user they were left out.
std::vector<std::string> HiddenHostNames(std::string_view directory);

// Current directory of a drive (drive 0 = default, 1 = A), without drive and leading
// backslash, upper case, as DOS function 47h gives it.
uint16_t GetCurrentDir(uint8_t drive, std::string& directory);
uint16_t ChangeDir(std::string_view path);
uint16_t MakeDir(std::string_view path);
uint16_t RemoveDir(std::string_view path);
// Full-path expansion: drive letter, colon, path from the root, upper case.
std::string FullPath(std::string_view path);
// The DOS path of a host directory: the drive whose host directory holds it (the deepest one
// when several do), then the host names below that directory, as they are written there
// ("C:\Temp" for /srv/tavro/Temp with C=/srv/tavro; "C:\" for the drive's own directory).
// Links on the way are followed first; a relative host path is taken from the working
// directory. Removable drives are left out. nullopt when no fixed drive holds the directory
// or these services cannot reach it there as a directory (a missing one, a file).
std::optional<std::string> DosPathOfHostDir(std::string_view host);
// The drive and directory part of a path or mask, up to and including its last backslash,
// slash or colon; empty for a bare name. Search results are bare names: this is what makes
// them names in the directory that was searched.
std::string_view DirectoryPart(std::string_view path);

// Default drive: 0 = A. Selecting a drive that does not exist changes nothing.
uint8_t CurrentDrive();
void SelectDrive(uint8_t drive);
// Free and total bytes (drive 0 = default, 1 = A); -1 when the drive is not ready or does not
// exist; at most 2,147,483,647.
int32_t DiskFree(uint8_t drive);
int32_t DiskSize(uint8_t drive);
// Device control 4408h: 0 removable, 1 fixed, 15 (invalid drive) otherwise. drive 1 = A.
uint16_t IoctlRemovable(uint8_t drive);

// Removable media, driven by key-script events: the next medium of the drive's list goes in;
// Eject leaves the drive empty (not ready) until the next swap. letter is 'A'..'Z'.
void SwapMedium(char letter);
void EjectMedium(char letter);
// The removable drive the terminal's medium keys act on: the one the program last reached for
// (a path on it, its free space or size asked, ready or not), else the first in letter
// order; 0 when there is no removable drive.
char MediaKeyDrive();
// The medium a drive holds, counted from 1 (0: none, ejected), and how many it has.
int MediumNumber(char letter);
int MediaCount(char letter);

// Asks the operating system to write its buffers out (stands for the disk-cache flush).
void FlushBuffers();

std::optional<std::string> GetEnv(std::string_view name);

// EXEC: runs the program file named by a DOS path with a parameter text, waits for it.
// Returns the start's error code (0 when it ran); exit_status then holds the child's exit
// code in the low byte and how it ended in the high byte (0 = normal end).
uint16_t Exec(std::string_view program, std::string_view parameters, uint16_t& exit_status);

// Reads DOS_DRIVES again and sets up the drives from it, with the current drive and
// directory taken from the working directory: for a process that changes the setting while
// it runs (test harnesses; platform::Start sets the drives up from what it read at start).
// Open files and searches are dropped. Returns "" or the one-line message for a bad value
// ("DOS_DRIVES: ..."); the process goes on, with no drive at all, so that every file
// operation fails with kInvalidDrive instead of acting on some other directory. Callers
// check the result.
[[nodiscard]] std::string InitDrives();

// Fault injection, for tests (the DOS_FAULT setting): the nth call of a kind from now on
// fails: a write comes back short (half its bytes, as on a full disk) or is written with one
// byte spoilt, an open or create gives kAccessDenied, a read gives kReadPastEnd. With a drive
// (0 = A) only calls on files of that drive count. Counting starts when it is set; nth 0
// switches it off. FaultFired tells whether it has struck.
enum class Fault : uint8_t { kNone, kShortWrite, kCorruptWrite, kOpen, kRead, kNotReady };
void SetFault(Fault kind, uint32_t nth, int drive = -1);
bool FaultFired();

}  // namespace dos
