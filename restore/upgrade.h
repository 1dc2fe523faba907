// The upgrade data check: which program version the data of the current directory need.
//
// UPGRADE.000 is a host data file with one record of 59 or 64 bytes: the minimum and the
// recommended program version as 3-byte fixed-point numbers with three decimals, and in the
// 64-byte form also the recommended version of the host environment (5 characters at offset
// 9). The check tells the user which versions to get and answers with the two program
// versions.
#pragma once

#include "screen/text.h"

// A version in text form: exactly three decimals, no padding, at least one digit before the
// point (1.234, 0.005, 12.500).
Text VersionText(double version);

// Reads upgrade.000 of the current directory, writes the versions it needs on the console and
// returns "minimum,recommended" in text form (1.230,1.450). A missing file is an error when
// `must_exist` (the UPGRADE.000 command) and gives the empty text otherwise (the restore run,
// which has nothing to compare then). A held, damaged or unreadable file ends the tool in
// both forms: a console line, the same text as a status message, an exit code 93 to 99.
Text UpgradeCheck(bool must_exist);
