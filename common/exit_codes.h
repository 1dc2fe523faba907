// Every exit code of both tools and what it means. The host application reads nothing else
// of a run, so each number is given once, here: every Halt takes its number from a name
// below, and README's table of exit codes is this table (a test compares the two). The same
// number may mean different things for different commands (51 for the restore tool's VERZE
// and for its restore run); the host knows which command it started.
#pragma once

#include "platform/runtime.h"

namespace exits {

// ---- Both tools
inline constexpr int kOk = 0;
// A required argument is missing; the backup tool also: DMLADDR is missing, VERZE with
// another version, a backup number that does not make an archive name of its own; ROZBAL: a
// packed extension not in the tool's table.
inline constexpr int kUsage = 1;
// The packer or expander cannot open its input or output, or the output is the input.
inline constexpr int kCannotOpen = 2;
// EXPAND: the container ends inside a record or inside an entry's data.
inline constexpr int kTruncatedContainer = 58;

// ---- ZALOHA, the backup run
inline constexpr int kMediaNotReady = 50;   // a medium is not ready and the user gives up
inline constexpr int kTargetNotReady = 51;  // the target drive is not ready, the user gives up
inline constexpr int kNoSpace = 52;         // the target disk is too small
inline constexpr int kNoArchivDir = 53;     // ARCHIV cannot be made or entered
// A file cannot be packed in full (a full disk in ARCHIV, a read error), or the archive or a
// part on a medium cannot be created or written. The data directory is left as it was.
inline constexpr int kWriteFailed = 54;
// The semaphore ARCHIV\BUSY.!!! cannot be made for another reason than a run that holds it.
inline constexpr int kNoSemaphore = 59;
// The archive would pass 2,147,483,647 bytes, the most its size fields hold.
inline constexpr int kTooLarge = 60;
// A copy of the archive read back from the target or a medium is not what was written, or
// cannot be read; the copy is removed and the archive stays in ARCHIV.
inline constexpr int kVerifyFailed = 61;

// ---- VERZE of the restore tool: how the version asked for compares with its own, as texts
inline constexpr int kVersionSame = 50;
inline constexpr int kVersionSmaller = 51;
inline constexpr int kVersionGreater = 52;

// ---- OBNOV, the restore run
inline constexpr int kBackupTooShort = 51;        // the chosen file is shorter than 256 bytes
inline constexpr int kBackupNotOurs = 52;         // its descriptor is not the application's
inline constexpr int kPartMissing = 53;           // a part is missing, or Esc at a medium prompt
inline constexpr int kSizeMismatch = 54;          // shorter than its descriptor says
inline constexpr int kVersionDeclined = 55;       // the user declined a version question
inline constexpr int kDatabaseHeld = 56;          // TAVRO.RDB is held by another program
inline constexpr int kStrictVersionDiffers = 57;  // strict mode: the minimum versions differ
// The archive ends inside a record or a member's bytes, or a member's packed stream ends
// inside a token: nothing installed was touched.
inline constexpr int kBackupTruncated = 62;
// A backup (or another restore) is running: it holds ARCHIV\BUSY.!!!; nothing was touched.
inline constexpr int kBackupRunning = 64;
// A file the restore would replace cannot be replaced (another program holds it, it is a
// directory, a link the programs cannot see or one that leaves the drive): found before
// anything was written, nothing installed touched. Also at the start of either tool when an
// interrupted restore cannot be finished for such a file (the journal is kept).
inline constexpr int kTargetRefused = 66;
// A file of the restore cannot be unpacked or expanded to its staged copy (a full disk, a
// write or read error): the restore's files are removed, nothing installed touched.
inline constexpr int kStagingFailed = 67;
// The backup differs from the checksum file beside it: a part (damaged, of another backup, out
// of order), the archive as a whole (a byte changed, cut at a member's end), or a file read
// back from the disk after staging. Nothing installed touched, the staged files removed.
inline constexpr int kContentsDiffer = 68;
// The checksum file beside the archive is damaged (cut, changed) or of another backup (its
// descriptor is not the archive's): the restore refuses; moving the file away restores the
// archive unchecked. Nothing has been touched.
inline constexpr int kChecksumFileUnusable = 69;
inline constexpr int kPartDriveNotReady = 152;  // a fixed disk holding a part is not ready

// ---- UPGRADE.000, the upgrade data check (the restore run ends with these too)
inline constexpr int kUpgradeHeld = 93;        // another program holds UPGRADE.000
inline constexpr int kUpgradeCannotOpen = 94;  // not opened for writing, or shorter than its header
inline constexpr int kUpgradeMissing = 95;     // the UPGRADE.000 command finds no file
inline constexpr int kUpgradeBadLength = 96;   // a record length other than 59 and 64
inline constexpr int kUpgradeUnreadableLong = 97;   // the 64-byte record cannot be read
inline constexpr int kUpgradeUnreadableShort = 98;  // the 59-byte record cannot be read
inline constexpr int kUpgradeRecordCount = 99;      // not exactly one record
// The whole range, for a caller that only needs to know that the check failed.
inline constexpr int kUpgradeFirst = kUpgradeHeld;
inline constexpr int kUpgradeLast = kUpgradeRecordCount;

// ---- --list, --test, --extract and --diff, for a person at a shell (the host never passes
// them)
// The archive is damaged: cut short, a part missing, a member whose name is no DOS name or
// whose packed stream ends inside a token, or no backup archive at all; with --test also a
// member, a part or the whole archive that differs from the checksum file, or a damaged one.
inline constexpr int kArchiveDamaged = 63;
// --extract: a name given is not a member of the archive (the others are written).
inline constexpr int kNameNotInArchive = 70;
// --extract: a file was left alone: one of its name is in the directory and --replace was
// not given, or the restore would not expand the member (an extension it does not know).
inline constexpr int kFilesLeftAlone = 71;
// --diff: the backup and the data directory differ (as diff and cmp end), and no archive or
// no data directory named.
inline constexpr int kDiffers = 1;
inline constexpr int kDiffUsage = 72;

// ---- The restore tool's dialogs
// A fault of the program, not of its data: a dialog was run that has no control to take the
// focus, which would otherwise wait for ever (a run-time error notice first).
inline constexpr int kDialogWithoutFocus = 204;

// ---- Any command, either tool
// The platform's own endings, whatever the command.
inline constexpr int kHeapOverflow = platform::kExitHeapOverflow;  // a heap request failed
inline constexpr int kBadSetting = platform::kExitBadSetting;      // a DOS_* setting cannot be used
inline constexpr int kInterrupted = platform::kExitInterrupted;    // Ctrl+\ at the terminal, SIGINT
static_assert(platform::kExitNoKeyboardInput == kBadSetting);      // keys wanted, none left

// Which tool a row concerns, for the exit codes each tool's --help lists.
enum class Tools { kBoth, kBackup, kRestore };

// README's table: one row a code (or a range), which tool or command, and when. A code may
// have several rows (one for both tools, one for a command of one tool); each tool's --help
// joins the rows of a code that concern it into one entry, so that it lists each code once.
struct Row {
  int code;
  int last;  // the end of a range of codes; code itself for one; -1: the codes of DOS errors
  const char* who;
  const char* when;
  Tools tools = Tools::kBoth;
};

inline constexpr Row kTable[] = {
    {kOk, kOk, "both",
     "the command ended normally; also: no arguments, a command word not in the table, EXPAND "
     "without a name, a ROZBAL mask that finds nothing"},
    {kOk, kOk, "ZALOHA", "another computer holds the semaphore", Tools::kBackup},
    {kOk, kOk, "OBNOV", "the user declined at its first question or left without a file",
     Tools::kRestore},
    {kUsage, kUsage, "both",
     "a required argument is missing; ROZBAL: a packed extension not in the tool's table"},
    {kUsage, kUsage, "TAVRO.EXE",
     "`DMLADDR` missing, VERZE with another version, a backup number whose archive name is not a "
     "DOS 8.3 name as it stands (at most three characters, no drive or directory part)",
     Tools::kBackup},
    {kCannotOpen, kCannotOpen, "both",
     "the packer or expander cannot open its input or output, or the output is the input (under "
     "any name or link)"},
    {kMediaNotReady, kMediaNotReady, "ZALOHA", "a medium is not ready and the user gives up",
     Tools::kBackup},
    {kTargetNotReady, kTargetNotReady, "ZALOHA",
     "the target drive is not ready and the user gives up", Tools::kBackup},
    {kNoSpace, kNoSpace, "ZALOHA", "the target disk is too small", Tools::kBackup},
    {kNoArchivDir, kNoArchivDir, "ZALOHA", "`ARCHIV` cannot be made or entered", Tools::kBackup},
    {kWriteFailed, kWriteFailed, "ZALOHA",
     "a file cannot be packed in full (a full disk in `ARCHIV`, a read error), or the archive or a "
     "part on a medium cannot be created or written; the data directory is left as it was",
     Tools::kBackup},
    {kTruncatedContainer, kTruncatedContainer, "EXPAND",
     "the container ends inside an entry; the files of that name keep their contents"},
    {kNoSemaphore, kNoSemaphore, "ZALOHA",
     "the semaphore `ARCHIV\\BUSY.!!!` cannot be made for another reason than a run that holds it "
     "(it is read-only, a directory, ...)",
     Tools::kBackup},
    {kTooLarge, kTooLarge, "ZALOHA",
     "the archive would pass 2,147,483,647 bytes, the most its size fields hold; nothing has left "
     "`ARCHIV`",
     Tools::kBackup},
    {kVerifyFailed, kVerifyFailed, "ZALOHA",
     "a copy of the archive read back from the target directory or a medium is not what was "
     "written, or cannot be read; that copy is removed and the archive stays in `ARCHIV`",
     Tools::kBackup},
    {kVersionSame, kVersionSame, "OBNOV.EXE VERZE",
     "the version given equals the tool's own, compared as texts", Tools::kRestore},
    {kVersionSmaller, kVersionSmaller, "OBNOV.EXE VERZE",
     "the version given is smaller than the tool's own, compared as texts", Tools::kRestore},
    {kVersionGreater, kVersionGreater, "OBNOV.EXE VERZE",
     "the version given is greater than the tool's own, compared as texts", Tools::kRestore},
    {kBackupTooShort, kBackupTooShort, "OBNOV", "the chosen file is shorter than 256 bytes",
     Tools::kRestore},
    {kBackupNotOurs, kBackupNotOurs, "OBNOV",
     "the chosen file's descriptor does not begin with `PROGRAM=TAVRO.RDB`", Tools::kRestore},
    {kPartMissing, kPartMissing, "OBNOV",
     "a part of a spread backup is missing from a fixed disk, or the user pressed Esc at a "
     "medium prompt",
     Tools::kRestore},
    {kSizeMismatch, kSizeMismatch, "OBNOV",
     "the chosen file is shorter than its descriptor's `SIZE` says and is no first part (`.001`)",
     Tools::kRestore},
    {kVersionDeclined, kVersionDeclined, "OBNOV", "the user declined a version question",
     Tools::kRestore},
    {kDatabaseHeld, kDatabaseHeld, "OBNOV",
     "`tavro.rdb` is held by another program: opening it for writing fails with another code "
     "than 2 and 5",
     Tools::kRestore},
    {kStrictVersionDiffers, kStrictVersionDiffers, "OBNOV",
     "strict mode: the backup's minimum data version differs from the installed one",
     Tools::kRestore},
    {kBackupTruncated, kBackupTruncated, "OBNOV",
     "the archive ends inside a member or its record, or a member's packed stream ends inside a "
     "token (damaged); the run's staged files are removed and the installed data are left as "
     "they were",
     Tools::kRestore},
    {kBackupRunning, kBackupRunning, "OBNOV",
     "a backup (or another restore) is running: it holds the semaphore `ARCHIV\\BUSY.!!!`, which "
     "the restore takes for its whole run; nothing has been touched",
     Tools::kRestore},
    {kTargetRefused, kTargetRefused, "OBNOV",
     "a file the restore would replace is held by another program, is a directory, or is a link "
     "the programs cannot see or one that leaves the drive: found before anything is written, "
     "the installed data are left as they were",
     Tools::kRestore},
    {kTargetRefused, kTargetRefused, "both",
     "at the start, before the command: an interrupted restore in the current directory cannot "
     "be finished, a file it would replace cannot be replaced; its journal stays for the next "
     "start"},
    {kStagingFailed, kStagingFailed, "OBNOV",
     "a file of the restore cannot be unpacked or expanded in full (a full disk, a write or read "
     "error); the restore's files are removed and the installed data are left as they were",
     Tools::kRestore},
    {kContentsDiffer, kContentsDiffer, "OBNOV",
     "the backup differs from its checksum file `TAVROn.SUM`: a part is damaged, of another "
     "backup or out of order (on a fixed disk; a medium is asked for again), the archive as a "
     "whole differs (a byte changed, cut at a member's end), or a restored file read back from "
     "the disk differs; the message names it, the restore's files are removed and the installed "
     "data are left as they were",
     Tools::kRestore},
    {kChecksumFileUnusable, kChecksumFileUnusable, "OBNOV",
     "the checksum file `TAVROn.SUM` beside the archive is damaged (cut, changed) or of another "
     "backup (its descriptor is not the archive's): nothing has been touched; moving the file "
     "away restores the archive unchecked",
     Tools::kRestore},
    {kUpgradeHeld, kUpgradeHeld, "OBNOV.EXE UPGRADE.000",
     "another program holds `UPGRADE.000` (the application has it in use)", Tools::kRestore},
    {kUpgradeCannotOpen, kUpgradeCannotOpen, "OBNOV.EXE UPGRADE.000",
     "`UPGRADE.000` cannot be opened for reading and writing (it is read-only, say) or is shorter "
     "than its header says; the message gives minus the DOS error code, or -99 for too short",
     Tools::kRestore},
    {kUpgradeMissing, kUpgradeMissing, "OBNOV.EXE UPGRADE.000",
     "there is no `UPGRADE.000` in the current directory", Tools::kRestore},
    {kUpgradeBadLength, kUpgradeBadLength, "OBNOV.EXE UPGRADE.000",
     "the record of `UPGRADE.000` is neither 59 nor 64 bytes long", Tools::kRestore},
    {kUpgradeUnreadableLong, kUpgradeUnreadableShort, "OBNOV.EXE UPGRADE.000",
     "the record of `UPGRADE.000`, of 64 bytes (97) or of 59 bytes (98), cannot be read",
     Tools::kRestore},
    {kUpgradeRecordCount, kUpgradeRecordCount, "OBNOV.EXE UPGRADE.000",
     "`UPGRADE.000` does not hold exactly one record", Tools::kRestore},
    {kInterrupted, kInterrupted, "both",
     "the user pressed Ctrl+\\ at the terminal, or SIGINT came: the run ends by SIGINT (a shell "
     "shows 130), the terminal put back, nothing half-written left in place of a file"},
    {kPartDriveNotReady, kPartDriveNotReady, "OBNOV", "a fixed disk holding a part is not ready",
     Tools::kRestore},
    {kUsage, kUsage, "`--list`, `--test`, `--extract`",
     "no archive named after the option; `--extract`: no `--to DIR`"},
    {kDiffers, kDiffers, "`--diff`",
     "the backup and the data directory differ: a member changed, only in the backup, or a "
     "data file only in the data directory"},
    {kCannotOpen, kCannotOpen, "`--list`, `--test`, `--extract`, `--diff`",
     "an archive, a part or the data directory named cannot be opened or read; `--extract`: "
     "`DIR` is a link or no directory, or a file cannot be written in it"},
    {kArchiveDamaged, kArchiveDamaged, "`--list`, `--test`, `--extract`, `--diff`",
     "the archive is damaged: it or a member is cut short, a part is missing, a member's name is "
     "not a packed DOS file name (`*.??_`), a packed stream ends inside a token, or it is no "
     "backup archive (shorter than 256 bytes, or its descriptor does not begin with "
     "`PROGRAM=TAVRO.RDB`); "
     "`--test`: a member, a part or the whole archive differs from the checksum file beside it, "
     "or that file is damaged; `--extract`: a member chosen is damaged or differs from the "
     "checksum file (it is not written), or that file is damaged"},
    {kNameNotInArchive, kNameNotInArchive, "`--extract`",
     "a name given is not a member of the archive; the others are written"},
    {kFilesLeftAlone, kFilesLeftAlone, "`--extract`",
     "a file was left alone: one of its name is in `DIR` and `--replace` was not given, or "
     "the restore would not expand the member (an extension it does not know)"},
    {kDiffUsage, kDiffUsage, "`--diff`", "no archive or no data directory named"},
    {kHeapOverflow, kHeapOverflow, "both", "a heap request failed"},
    {kDialogWithoutFocus, kDialogWithoutFocus, "OBNOV.EXE",
     "a fault of the program: a dialog was run without a control that can take the focus (a "
     "run-time error notice first)",
     Tools::kRestore},
    {kBadSetting, kBadSetting, "both",
     "a `DOS_*` setting cannot be used, the working directory lies on no drive of `DOS_DRIVES`, "
     "or a key is wanted and none is left (see `docs/settings.md`)"},
    {-1, -1, "both",
     "the DOS error code or I/O error number of a checked file step that failed (a run-time error "
     "notice first; 100 a read error, 101 a write error such as a full disk)"},
    {-1, -1, "RENAME", "the DOS error code of the rename", Tools::kBackup},
    {-1, -1, "OBNOV", "the DOS error code that opening the next part of a spread backup gave",
     Tools::kRestore},
};

}  // namespace exits
