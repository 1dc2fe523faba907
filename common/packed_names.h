// Packed-file names: the rule that makes a packed name, and the tables that turn a packed
// name back into the plain one. A packed file carries no mark inside; its name is what tells
// it apart.
//
// There are three tables, each compared in its order, exactly (upper case, dot included):
// ROZBAL's in each tool, and the restore run's, which knows more kinds of files. They stand
// here side by side so that a row is added where it belongs and nowhere else.
#pragma once

#include <span>
#include <string_view>

#include "screen/text.h"

// Which tool is running: the restore tool's ROZBAL knows ".DA_", and its expansion carries
// only the time stamp over.
enum class Tool { kBackup, kRestore };

// A packed extension and the plain extension it stands for, both with their dot.
struct ExtensionRow {
  std::string_view packed;
  std::string_view plain;
};

// ROZBAL of the backup tool.
inline constexpr ExtensionRow kBackupTable[] = {
    {".TT_", ".TTT"}, {".T0_", ".T00"}, {".00_", ".000"}, {".RD_", ".RDB"}, {".TX_", ".TXT"},
    {".EX_", ".EXE"}, {".PA_", ".PAS"}, {".CA_", ".CAT"}, {".BA_", ".BAT"},
};
// ROZBAL of the restore tool: the backup tool's rows with ".DA_" between ".CA_" and ".BA_".
inline constexpr ExtensionRow kRestoreTable[] = {
    {".TT_", ".TTT"}, {".T0_", ".T00"}, {".00_", ".000"}, {".RD_", ".RDB"}, {".TX_", ".TXT"},
    {".EX_", ".EXE"}, {".PA_", ".PAS"}, {".CA_", ".CAT"}, {".DA_", ".DAT"}, {".BA_", ".BAT"},
};
// The restore run's own table: the restore tool's ROZBAL rows and three more kinds of files
// that a backup of all files carries, ".DB_", ".DE_" and ".AR_".
inline constexpr ExtensionRow kRestoreRunTable[] = {
    {".TT_", ".TTT"}, {".T0_", ".T00"}, {".00_", ".000"}, {".RD_", ".RDB"}, {".TX_", ".TXT"},
    {".EX_", ".EXE"}, {".PA_", ".PAS"}, {".CA_", ".CAT"}, {".DA_", ".DAT"}, {".BA_", ".BAT"},
    {".DB_", ".DBF"}, {".DE_", ".DEL"}, {".AR_", ".ARJ"},
};

// ROZBAL's table of a tool.
std::span<const ExtensionRow> RozbalTable(Tool tool);

// The row of `table` for a packed extension (with its dot); none when no row has it.
const ExtensionRow* FindExtension(std::span<const ExtensionRow> table, std::string_view packed);

// The extension of a file name, with its dot: from the last dot of its last path component
// on; empty when that has none.
Text ExtensionOf(const Text& name);

// The file name with its last character replaced by "_".
Text PackedName(const Text& name);
// The plain name for a packed name by the tool's ROZBAL table (the extension after the last
// dot of the last path component); empty when not in it.
Text PlainName(const Text& packed_name, Tool tool);
