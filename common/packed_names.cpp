#include "common/packed_names.h"

#include <cstdint>

namespace {

// Where the extension of a file name starts (its dot); the size when it has none. Only the
// last path component counts.
std::size_t ExtensionStart(const Text& name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    const uint8_t c = name[i - 1];
    if (c == '.') return i - 1;
    if (c == '\\' || c == '/' || c == ':') break;
  }
  return name.size();
}

}  // namespace

std::span<const ExtensionRow> RozbalTable(Tool tool) {
  if (tool == Tool::kRestore) return kRestoreTable;
  return kBackupTable;
}

const ExtensionRow* FindExtension(std::span<const ExtensionRow> table, std::string_view packed) {
  for (const ExtensionRow& row : table)
    if (row.packed == packed) return &row;
  return nullptr;
}

Text ExtensionOf(const Text& name) {
  return name.substr(ExtensionStart(name));
}

Text PackedName(const Text& name) {
  if (name.empty()) return name;
  Text packed = name;
  packed.set(packed.size() - 1, '_');
  return packed;
}

Text PlainName(const Text& packed_name, Tool tool) {
  const std::size_t dot = ExtensionStart(packed_name);
  const ExtensionRow* row = FindExtension(RozbalTable(tool), packed_name.view().substr(dot));
  if (row == nullptr) return {};
  return packed_name.substr(0, dot) + row->plain;
}
