// The screen library as a whole put back as a run starts with it, for tests: it sits above
// every part of the library (screen output, windows, code pages, file helpers), which know
// nothing of it.
#pragma once

// Puts the library's state back as a run starts with it (the attribute, the key queue, the
// idle clock, the code conversion, no saved areas, the file helpers' results), on a fresh
// simulated screen (bios::ResetForTests).
void ResetScreenLibrary();
