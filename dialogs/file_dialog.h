// The file selection dialog: drives, the subdirectories of the current directory and the
// files the masks find there, side by side, with "OK" and "Cancel".
#pragma once

#include "screen/text.h"

// Lets the user pick a file. `masks` is one or more masks separated by ";", listed mask after
// mask. Afterwards DialogResult is 27 when the user cancelled (or there was no file to pick)
// and `result` is empty; otherwise `result` is the chosen file's full path in upper case, in
// the directory the user ended in. The current drive, and the current directory of the drive
// that was current, are back as they were.
void FileDialog(Text& result, const Text& masks, const Text& title, const Text& prompt);
