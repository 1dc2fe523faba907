// The maintenance commands DELME, RENAME, WINKAM and KAMWIN. Each reads its arguments with
// platform::ParamStr and either returns (exit code 0) or ends the tool with its own code.
#pragma once

void DelmeCommand();
void RenameCommand();
void WinkamCommand();
void KamwinCommand();
