// Plain calls on raw file descriptors and host paths, for the code that works beside the DOS
// layer rather than through it: whole writes and copies for the terminal, the console log and
// the ending, whether standard error is a terminal, and the reads of the archive listing a
// person runs at a shell, which takes host paths and runs before the DOS layer is set up.
// WriteAll and CopyFromStart are async-signal-safe (read, write, lseek only), so signal
// handlers use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fdio {

// Writes all `size` bytes, retrying short writes and interruptions. False when the
// descriptor stopped taking bytes (closed, full, gone).
bool WriteAll(int fd, const void* data, std::size_t size);

// Writes everything `from` holds, from its start, to `to` (a memory file kept back while the
// screen was up, shown once it is gone).
void CopyFromStart(int from, int to);

// Whether `fd` is a terminal.
bool IsTerminal(int fd);

// Whether a host path names anything at all (the host's stat succeeds).
bool Exists(const char* path);

// Opens a host file for reading, kept from child programs. The descriptor, or -1 with
// `error` set to the host's error number.
int OpenRead(const char* path, int& error);

// Reads up to `size` bytes, retrying interruptions. The count read (0 at the end), or -1 with
// `error` set to the host's error number.
long ReadSome(int fd, void* data, std::size_t size, int& error);

void Close(int fd);

// ---- Writing inside one directory, never through a link
//
// Files are written only inside a directory opened once, relative to its descriptor: each
// is created aside under a temporary name that no other file has (O_EXCL), never by a path
// that a link could lead elsewhere, and then renamed to its own name.

// Opens the directory `path` for the calls below, making it first when it is not there (its
// last component only). A link is not followed, at its last component: a `path` that is a
// link, or anything but a directory, is refused. The descriptor, or -1 with `error` set.
int OpenDirectory(const char* path, int& error);
// Whether `dir` holds an entry `name` of any kind (a link too, dangling or not).
bool HasEntry(int dir, const char* name);
// Creates the new file `name` in `dir` for writing: fails when any entry of that name is
// there. The descriptor, or -1 with `error` set.
int CreateNew(int dir, const char* name, int& error);
// Gives the open file `fd` a DOS time stamp (time low, date high, local time), unless
// `with_stamp` is false, and the DOS attributes R, H, S and A as the file services keep
// them. False with `error` set.
bool SetDosStampAndAttributes(int fd, bool with_stamp, uint32_t stamp, uint8_t attributes,
                              int& error);
// Puts the data of the open file `fd` on the disk, before it is renamed into place.
bool SyncData(int fd, int& error);
// Renames `from` to `to` inside `dir`. With `replace` an entry `to` is replaced (a link
// itself, not what it points at); without, it is left and the call fails with EEXIST.
// False with `error` set.
bool RenameInside(int dir, const char* from, const char* to, bool replace, int& error);
// Removes the file `name` of `dir` (a link itself, not what it points at).
void RemoveInside(int dir, const char* name);

// ---- Reading a directory

// A regular file of a directory, or a link to one: its host name and size.
struct FileEntry {
  std::string name;
  int64_t size;
};
// The regular files of the directory `path` (links followed; directories, devices and
// dangling links left out), in no order. False with `error` set when it cannot be read.
bool ListFiles(const char* path, std::vector<FileEntry>& files, int& error);

}  // namespace fdio
