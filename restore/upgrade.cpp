/*
 * Checks the one-record data file upgrade.000 stage by stage and turns its version fields into
 * text for the console and the caller. UpgradeCheck tests presence, sharing, opening, record count
 * and record length in that order, then reads the record. A stage that fails goes to Fail, which
 * does not return, so the code after it can rely on what was tested. The version bytes pass
 * through FixedPointValue and then VersionText.
 */
#include "restore/upgrade.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>

#include "common/exit_codes.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "restore/datafile.h"
#include "screen/files.h"
#include "screen/status.h"
#include "screen/texthelp.h"

namespace {

constexpr uint16_t kShortRecord = 59;  // no host version: the data run on host version 3.0
constexpr uint16_t kLongRecord = 64;
constexpr std::size_t kVersionBytes = 3;
constexpr std::size_t kHostVersionAt = 9;
constexpr std::size_t kHostVersionChars = 5;

[[noreturn]] void Fail(const Text& message, int exit_code) {
  con::WriteLine(message.view());
  ShowStatusMessage(message);
  platform::Halt(exit_code);
}

}  // namespace

// Rounds first and splits afterwards: 1.23 becomes 1230, which gives 1 and 230, hence 1.230. The
// zero padding in the format keeps 5 thousandths as 0.005 instead of 0.5.
Text VersionText(double version) {
  // Thousandths as an integer, so that the text does not depend on how a double is printed.
  const long long thousandths = std::llround(version * 1000);
  char digits[32];
  const int n =
      std::snprintf(digits, sizeof digits, "%lld.%03lld", thousandths / 1000, thousandths % 1000);
  return Text(std::string_view(digits, static_cast<std::size_t>(n)));
}

Text UpgradeCheck(bool must_exist) {
  const Text name = "upgrade.000";
  // The call also sets LastIOResult, which the sharing test below reads, so no other FileExists or
  // DeleteFile may come between them.
  if (!FileExists(name)) {
    if (!must_exist) return {};
    Fail("soubor Upgrade.000 neexistuje", exits::kUpgradeMissing);
  }
  // FileExists counts a held file as there; only the open result tells it apart.
  if (LastIOResult == dos::kSharingViolation)
    Fail("soubor Upgrade.000 je blokovan, asi bezi program TAVRO.RDB", exits::kUpgradeHeld);

  const int16_t handle = OpenDataFile(name);
  if (handle < 1)
    Fail("(1) soubor Upgrade.000 je poskozen (kod: " + NumText(handle, 1) + ")",
         exits::kUpgradeCannotOpen);
  if (DataRecordCount(handle) != 1)
    Fail("(2) soubor Upgrade.000 je poskozen", exits::kUpgradeRecordCount);

  // Sized for the longer form; a short record fills only the first 59 bytes.
  std::array<uint8_t, kLongRecord> record{};
  const uint16_t length = DataRecordLength(handle);
  if (length == kShortRecord) {
    if (!ReadDataRecord(handle, std::span(record).first(kShortRecord)))
      Fail("soubor Upgrade.000 je necitelny (1)", exits::kUpgradeUnreadableShort);
  } else if (length == kLongRecord) {
    if (!ReadDataRecord(handle, std::span(record)))
      Fail("soubor Upgrade.000 je necitelny (2)", exits::kUpgradeUnreadableLong);
  } else {
    Fail("(3) soubor Upgrade.000 je poskozen", exits::kUpgradeBadLength);
  }

  const std::span<const uint8_t> bytes(record);
  // The minimum takes bytes 0 to 2, the recommended version bytes 3 to 5.
  const auto minimum_bytes = bytes.first(kVersionBytes);
  const auto best_bytes = bytes.subspan(kVersionBytes, kVersionBytes);
  const Text minimum = VersionText(FixedPointValue(minimum_bytes, 3));
  const Text best = VersionText(FixedPointValue(best_bytes, 3));

  con::Write("Chcete-li zprovoznit tyto data, musite si sehnat verzi programu ");
  // Equal versions are shown once, but the returned text still holds both, as in 1.230,1.230.
  if (std::equal(minimum_bytes.begin(), minimum_bytes.end(), best_bytes.begin())) {
    con::WriteLine(minimum.view());
  } else {
    con::WriteLine();
    con::WriteLine(("minimalne:" + minimum).view());
    con::WriteLine(("nejlepe  :" + best).view());
  }
  if (length == kShortRecord) {
    con::WriteLine("Provozovani programu je mozne pouze ve verzi Vornu 3.0");
  } else {
    // Bytes 9 to 13, taken with an explicit length because no terminator is looked for.
    const auto host = bytes.subspan(kHostVersionAt, kHostVersionChars);
    con::WriteLine(("Provozovani programu bude vhodne ve verzi Vornu " +
                    Text(std::string_view(reinterpret_cast<const char*>(host.data()), host.size())))
                       .view());
  }

  CloseDataFile(handle);
  return minimum + "," + best;
}
