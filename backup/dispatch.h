// TAVRO.EXE from start-up to the end of its one command.
#pragma once

// After platform::Start: the screen library, the host check, the dispatch on the command word
// and the final exit code. Never returns.
[[noreturn]] void RunBackupTool();
