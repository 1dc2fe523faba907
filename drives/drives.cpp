// Drive services (current drive, selection, list, removable test) and the disk-cache flush.
#include "drives/drives.h"

#include <string_view>

#include "platform/console.h"
#include "platform/dos.h"

void SelectDrive(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter < 'A' || letter > 'Z') return;
  dos::SelectDrive(static_cast<uint8_t>(letter - 'A'));
}

char CurrentDriveLetter() {
  return static_cast<char>('A' + dos::CurrentDrive());
}

Text DriveLetters() {
  uint8_t noted = dos::CurrentDrive();
  Text letters;
  // Selecting only changes the default drive: no medium is read, so an empty diskette drive
  // is listed without a not-ready error.
  for (uint8_t d = 0; d < 26; ++d) {
    dos::SelectDrive(d);
    if (dos::CurrentDrive() == d) letters += static_cast<char>('A' + d);
  }
  dos::SelectDrive(noted);
  return letters;
}

bool IsRemovableDrive(char letter) {
  // Not upper-cased on purpose: a lower-case letter names no drive and answers false.
  auto drive = static_cast<uint8_t>(static_cast<uint8_t>(letter) - 64);
  return dos::IoctlRemovable(drive) == 0;
}

// One request to the operating system writes every buffered file out; it goes with the
// first of the five requests, the others have nothing left to do.
void FlushSmartdrvCache() {
  dos::FlushBuffers();
}
void FlushQuickCache() {}
void FlushPcKwikCache() {}
void FlushPcCache() {}
void FlushNortonCache() {}

namespace {
void ClearLine() {
  con::GotoXY(1, con::WhereY());
  con::ClearToEol();
}
}  // namespace

void FlushDiskCaches() {
  struct Step {
    std::string_view text;
    void (*flush)();
  };
  static constexpr Step kSteps[] = {
      {"Flush SMARTDRV cache", FlushSmartdrvCache}, {"Flush QUICK cache", FlushQuickCache},
      {"Flush PC-KWIK cache", FlushPcKwikCache},    {"Flush PC-cache", FlushPcCache},
      {"Flush NORTON cache", FlushNortonCache},
  };
  for (const Step& step : kSteps) {
    ClearLine();
    con::Write(step.text);
    step.flush();
  }
  ClearLine();
}
