// Whole writes and copies on raw file descriptors, for the terminal, the console log and the
// ending. Both are async-signal-safe (read, write, lseek only), so signal handlers use them.
#pragma once

#include <cstddef>

namespace fdio {

// Writes all `size` bytes, retrying short writes and interruptions. False when the
// descriptor stopped taking bytes (closed, full, gone).
bool WriteAll(int fd, const void* data, std::size_t size);

// Writes everything `from` holds, from its start, to `to` (a memory file kept back while the
// screen was up, shown once it is gone).
void CopyFromStart(int from, int to);

}  // namespace fdio
