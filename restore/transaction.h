// The restore's files as one transaction: every member unpacked into a staged file beside its
// target and expanded there, and only when all are staged and on the medium, renamed over
// their targets together after a journal that names every rename (common/restore_journal.h).
// Any failure before the renames throws the staged files away and leaves the installed data
// as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/checksum_file.h"
#include "common/restore_journal.h"
#include "platform/dos.h"
#include "screen/text.h"

class RestoreTransaction {
 public:
  // Takes the journal of the current directory and holds it until the transaction is done.
  // Ends the run (66 when another run holds it, 67 when it cannot be made) before anything
  // else is written.
  RestoreTransaction();
  RestoreTransaction(const RestoreTransaction&) = delete;
  RestoreTransaction& operator=(const RestoreTransaction&) = delete;

  // Removes the staged files and the journal, then ends the run with the message (a console
  // line and the error box) and the exit code.
  [[noreturn]] void Fail(const Text& message, int exit_code);
  // The same for a checked step that failed: the run-time error notice and its number.
  [[noreturn]] void FailStep(uint16_t code, const Text& what);
  // Fail with the message of a file that could not be written or read, exit 67.
  [[noreturn]] void FailFile(uint16_t code, const Text& name);

  // A new staged file for a member's packed bytes, open for writing; its name comes back.
  // Ends the run through Fail (67) when it cannot be made.
  restore_journal::ShortName Create(dos::Handle& handle, const Text& member);
  // Expands the packed bytes a staged file holds, in their place (a stream too long to be
  // held in memory goes to a new staged file, whose name comes back), and gives the file the
  // time stamp and, when given, the attributes. A failure ends the run through Fail: 67 for a
  // read or write that fails, 62 for a packed stream that ends inside a token. `size` is the
  // packed stream's, as it was unpacked.
  restore_journal::ShortName Expand(const restore_journal::ShortName& staged, uint32_t size,
                                    const Text& member, uint32_t stamp,
                                    std::optional<uint8_t> attributes);
  // A staged file the commit is to put in place of `target`. With `expected` (the member of the
  // checksum file, which outlives the transaction) the file is read back before the commit.
  void Plan(const restore_journal::ShortName& staged, const restore_journal::ShortName& target,
            const checksum::Member* expected = nullptr);
  // Removes a staged file that is not to be kept; ends the run through Fail when it cannot.
  void Remove(const Text& name);

  // Writes every staged file out in one pass, reads back from the disk each one planned with
  // its member of the checksum file (its cached pages dropped first, so that the read is of
  // what the disk holds) and compares it, then writes the journal and renames them all; the
  // console line of the commit comes before the renames. A staged file that differs ends the
  // run through Fail, 68, naming the file it was to replace. A rename that fails ends the run
  // with 66; the journal stays, and the next start finishes the commit.
  void Commit();
  // After the commit: the journal removed.
  void Finish();

 private:
  // Removes what the transaction wrote; the journal too when everything else went.
  void Abandon();
  // Reads every staged file planned with its member back from the disk; fails the run at the
  // first that is not what its member gives.
  void ReadBack();

  dos::Handle journal_ = dos::kNoHandle;
  uint32_t next_ = 0;
  std::vector<restore_journal::Rename> renames_;
  std::vector<const checksum::Member*> expected_;  // beside renames_
  std::vector<uint8_t> packed_;                    // the packed stream being expanded in place
};

// Removes a file whatever its attributes; a DOS code.
uint16_t RemoveFileOfRestore(const Text& name);
