#include "common/verze.h"

#include "platform/console.h"
#include "platform/runtime.h"
#include "screen/status.h"
#include "screen/text.h"

void VerzeCommand(Tool tool) {
  if (platform::ParamCount() < 2) {
    ShowStatusMessage("Nevim, jakou verzi mam kontrolovat");
    platform::Halt(1);
  }
  Text asked(platform::ParamStr(2));
  Text ours(kToolVersion);

  if (tool == Tool::kBackup) {
    if (asked == ours) platform::Halt(0);
    Text message = "Verze TAVRO.EXE neni spravna (ocekavana=" + asked + ", soucasna=" + ours + ")";
    con::WriteLine(message.view());
    ShowStatusMessage(message);
    platform::Halt(1);
  }

  // The restore run starts an older copy of this tool with its own version and keeps the
  // newer one; the order is that of texts, not of numbers, so 0.100 is below 0.70.
  if (asked != ours)
    con::WriteLine(
        ("Verze OBNOV.EXE je jina (ocekavana=" + asked + ", soucasna=" + ours + ")").view());
  auto order = asked <=> ours;
  platform::Halt(order == 0 ? 50 : order < 0 ? 51 : 52);
}
