// ExpandPackedFile, and the ROZBAL and EXPAND commands of both tools.
#include "common/packed.h"

#include "common/archive_format.h"
#include "common/checked_reader.h"
#include "common/exit_codes.h"
#include "common/lzss_files.h"
#include "common/work_buffer.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "screen/status.h"

namespace {

bool IsMask(const Text& name) {
  return name.view().find_first_of("*?") != std::string_view::npos;
}

// ------------------------------------------------------------------------------ EXPAND

struct ExpandRun {
  Text container;  // the container's name, which no entry may replace
  dos::Handle out = dos::kNoHandle;
  std::string out_name;
};

void BeginEntry(void* context, const archive::Entry& entry) {
  auto& run = *static_cast<ExpandRun*>(context);
  run.out = dos::kNoHandle;
  // Only bare names are created in the current directory: a drive or directory part, or a
  // field that is no DOS name at all, could reach outside it. An entry that names the
  // container itself (by its name or through a link) would replace it while it is being
  // read. The bytes are skipped.
  if (!entry.name_ok || dos::SameFile(entry.name.view(), run.container.view())) {
    con::WriteLine("Soubor \"" + archive::ShownName(entry) + "\" preskocen - neplatne jmeno");
    return;
  }
  run.out_name = entry.name.str();
  // Written aside and put in place only when whole: a container that ends inside the entry,
  // or a full disk, leaves a file of that name as it was.
  platform::Check(dos::CreateReplacement(entry.name.view(), run.out), run.out_name);
}

void EntryData(void* context, const archive::Entry&, const uint8_t* bytes, uint32_t count) {
  auto& run = *static_cast<ExpandRun*>(context);
  if (run.out == dos::kNoHandle) return;
  platform::Check(dos::WriteAll(run.out, bytes, count), run.out_name);
}

void EndEntry(void* context, const archive::Entry& entry, bool complete) {
  auto& run = *static_cast<ExpandRun*>(context);
  if (run.out == dos::kNoHandle) return;
  if (!complete) {
    // A cut-off file never takes the name: the replacement is thrown away.
    dos::Close(run.out);
    run.out = dos::kNoHandle;
    return;
  }
  dos::SetFileTime(run.out, entry.record.time());
  platform::Check(dos::CommitReplacement(run.out), run.out_name);
  run.out = dos::kNoHandle;
  // By name, so only once the file stands under it (a read-only one among them).
  dos::SetAttributes(entry.name.view(), entry.record.attributes());
}

}  // namespace

void ExpandPackedFile(const Text& packed_name, const Text& output_name, Tool tool) {
  if (output_name.empty()) {
    ShowStatusMessage("potrebuji jmeno vstupniho a vystupniho souboru");
    platform::Halt(exits::kUsage);
  }
  // A read or write that fails (a full disk) is a checked step; the output is left as it was.
  platform::Check(UnpackFile(packed_name, output_name), output_name.view());

  dos::Handle handle = dos::kNoHandle;
  uint32_t stamp = 0;
  uint8_t attributes = 0;
  platform::Check(dos::Open(packed_name.view(), dos::kOpenRead, handle), packed_name.view());
  const bool have_stamp = dos::GetFileTime(handle, stamp) == dos::kOk;
  const bool have_attributes =
      tool == Tool::kBackup && dos::GetAttributes(packed_name.view(), attributes) == dos::kOk;
  platform::Check(dos::Close(handle), packed_name.view());

  platform::Check(dos::Open(output_name.view(), dos::kOpenRead, handle), output_name.view());
  if (have_stamp) dos::SetFileTime(handle, stamp);
  if (have_attributes) dos::SetAttributes(output_name.view(), attributes);
  platform::Check(dos::Close(handle), output_name.view());
}

void RozbalCommand(Tool tool) {
  const Text argument(platform::ParamStr(2));
  if (!IsMask(argument)) {
    ExpandPackedFile(argument, Text(platform::ParamStr(3)), tool);
    return;
  }
  // The found names are bare; they are read and written in the directory the mask names, so
  // a mask for another directory expands the files it found, not namesakes in this one.
  const Text directory(dos::DirectoryPart(argument.view()));
  dos::SearchRec rec;
  for (uint16_t rc = dos::FindFirst(argument.view(), dos::kAnyEntry, rec); rc == dos::kOk;
       rc = dos::FindNext(rec)) {
    const Text found(rec.name());
    const Text plain = PlainName(found, tool);
    if (plain.empty()) {
      const Text message = "S priponou (" + ExtensionOf(found) + ") si nevim rady";
      con::WriteLine(message.view());
      ShowStatusMessage(message);
      platform::Halt(exits::kUsage);
    }
    ExpandPackedFile(directory + found, directory + plain, tool);
  }
}

void ExpandCommand() {
  const Text name(platform::ParamStr(2));
  if (name.empty()) {
    ShowStatusMessage("interni chyba - chybi jmeno vstupniho souboru");
    return;
  }
  // Container reads are checked steps: a failing read ends the tool with its error number.
  CheckedReader reader{dos::kNoHandle, name};
  platform::Check(dos::Open(name.view(), dos::kOpenRead, reader.handle), name.view());
  ExpandRun run;
  run.container = name;
  const archive::Handler handler{&run, BeginEntry, EntryData, EndEntry};
  const archive::Result result =
      archive::Walk(reader.Source(), WorkBuffer(), kWorkBufferSize, handler);
  platform::Check(dos::Close(reader.handle), name.view());
  if (result == archive::Result::kTruncated) {
    // Whatever was missing will not come: stop instead of waiting for it.
    ShowStatusMessage("Soubor " + name + " je neuplny - konci uprostred polozky");
    platform::Halt(exits::kTruncatedContainer);
  }
}
