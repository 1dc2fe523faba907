#include "common/verze.h"

#include "common/exit_codes.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "screen/status.h"
#include "screen/text.h"

void VerzeCommand(Tool tool) {
  if (platform::ParamCount() < 2) {
    ShowStatusMessage("Nevim, jakou verzi mam kontrolovat");
    platform::Halt(exits::kUsage);
  }
  Text asked(platform::ParamStr(2));
  Text ours(kToolVersion);

  if (tool == Tool::kBackup) {
    if (asked == ours) platform::Halt(exits::kOk);
    Text message = "Verze TAVRO.EXE neni spravna (ocekavana=" + asked + ", soucasna=" + ours + ")";
    con::WriteLine(message.view());
    ShowStatusMessage(message);
    platform::Halt(exits::kUsage);
  }

  // The restore run starts an older copy of this tool with its own version and keeps the
  // newer one; the order is that of texts, not of numbers, so 0.100 is below 0.70.
  if (asked != ours)
    con::WriteLine(
        ("Verze OBNOV.EXE je jina (ocekavana=" + asked + ", soucasna=" + ours + ")").view());
  auto order = asked <=> ours;
  platform::Halt(order == 0  ? exits::kVersionSame
                 : order < 0 ? exits::kVersionSmaller
                             : exits::kVersionGreater);
}
