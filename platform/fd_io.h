// Plain calls on raw file descriptors and host paths, for the code that works beside the DOS
// layer rather than through it: whole writes and copies for the terminal, the console log and
// the ending, whether standard error is a terminal, and the reads of the archive listing a
// person runs at a shell, which takes host paths and runs before the DOS layer is set up.
// WriteAll and CopyFromStart are async-signal-safe (read, write, lseek only), so signal
// handlers use them.
#pragma once

#include <cstddef>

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

}  // namespace fdio
