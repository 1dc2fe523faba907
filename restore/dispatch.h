// OBNOV.EXE from start-up to the end of its one command.
#pragma once

// After platform::Start: the screen library and the dialog toolkit, the dispatch on the command
// word, the final cache flush and exit code. Never returns.
[[noreturn]] void RunRestoreTool();
