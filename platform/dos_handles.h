// The handle table of the file services (dos_handles.cpp): the open files behind the handles,
// the directories kept open where files were last created, and the descriptors of files last
// read, kept a while after their handles are closed. Not for use outside platform/.
#pragma once

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace dos::internal {

// Handles 0-4 are DOS's standard devices; files get 5 and up, as many as DOS's FILES=40.
constexpr int kFirstHandle = 5;
constexpr int kMaxOpenFiles = 35;

struct OpenFile {
  int fd = -1;
  int drive = 0;
  bool can_read = false;
  bool can_write = false;
  bool held = false;
  // The file its path named when it was opened (0 when not known): a hint, to be checked on
  // the descriptor, of which open file a path names, unless `checked`: a stat of the
  // descriptor itself said so.
  dev_t dev = 0;
  ino_t ino = 0;
  bool checked = false;
  // The file position may have left the start (a read or a seek).
  bool moved = false;
  // Removed through the layer while open.
  bool removed = false;
  // Opened under a name that is a symbolic link: the file is what the link points to, whose
  // time stamp is not set through it.
  bool through_link = false;
  // A replacement: the file is written under `temp` in the directory open as `dir` and takes
  // `final_name` only when committed. Plain arrays, so that a signal handler can remove it.
  int dir = -1;
  char temp[64] = {};
  char final_name[NAME_MAX + 1] = {};
  // A replacement's bytes written since its dirty pages were last handed to the disk.
  uint32_t unsent = 0;
  // The file under `final_name` when the replacement was made, while its cached pages are
  // still to be dropped (0 when there is none, or it has other names too), and how far they
  // have been.
  ino_t replaced = 0;
  off_t replaced_dropped = 0;
};

extern OpenFile g_files[kMaxOpenFiles];

// The open file of a handle, or nullptr.
inline OpenFile* FileOf(Handle h) {
  if (h < kFirstHandle || h >= kFirstHandle + kMaxOpenFiles) return nullptr;
  OpenFile* f = &g_files[h - kFirstHandle];
  return f->fd >= 0 ? f : nullptr;
}

// The index of a free entry of the table, or -1 when every one is in use.
int FreeSlot();

// Removes the file of an uncommitted replacement and closes everything it holds. Only
// async-signal-safe calls: a fatal signal ends the run through here too.
void Discard(OpenFile& f);
// Discard outside a signal handler: the directory's listing is kept in step.
void DiscardNoted(OpenFile& f);

// A descriptor of this process's own that is open on the file `st` tells of, or -1.
int OpenOn(const struct stat& st);

// Closes every handle (an uncommitted replacement is removed), every kept directory and every
// kept descriptor.
void CloseEverything();

// ---- Kept directories

// Opens the directory a resolved path lives in, so that its last component is created,
// replaced and removed relative to it: a directory on the way swapped for a link after the
// path was resolved cannot move the file out of the drive. -1 with errno set on failure.
int OpenParentDir(const Resolved& r);

// The kept directory when the resolution found it as the parent of its path, or -1.
int KeptParentDir(const Resolved& r);

// Keeps a directory opened by OpenParentDir in place of the one used longest ago; false when
// it cannot be told (the caller closes it then).
bool KeepDir(int dir);

// A descriptor of its own of the directory a resolved path lives in, for a replacement: a
// copy of a kept one the resolution has just found, or one opened and checked (which is kept
// too when a later resolution can find it: one that stats the parent on its way, not the
// drive's root). -1 with errno set on failure. `found` tells whether it is a copy of a kept
// one, which the resolution's stat of the parent describes.
int OwnParentDir(const Resolved& r, bool& found);

// ---- Descriptors kept after their close

// The kept descriptor of the file `st` tells of, checked to be one of that file, or -1. It
// stays kept.
int CheckedClosedOn(const struct stat& st);

// Closes the kept descriptor of the file `st` tells of, if there is one.
void DropClosed(const struct stat& st);

// The kept descriptor of the file `st` tells of, at the start of the file and no longer kept,
// or -1.
int TakeClosed(const struct stat& st);

// Keeps the descriptor of a read-only handle being closed, in place of the one used longest
// ago; false when it is not such a one (the caller closes it). Which file it is is checked
// when it is wanted again, if no stat of it has said so yet.
bool KeepClosed(const OpenFile& f);

}  // namespace dos::internal
