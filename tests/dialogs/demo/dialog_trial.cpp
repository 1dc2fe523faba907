// Tries the dialog boxes by hand on a terminal: a dialog whose buttons open an error box, a
// question, an information box and the file selection dialog over it. What was chosen is written to
// the log, which the terminal shows when the program ends.
//
//   build/default/tests/dialogs/demo/dialog_trial
#include <string>

#include "dialogs/boxes.h"
#include "dialogs/engine.h"
#include "dialogs/file_dialog.h"
#include "dialogs/temp_dir.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "screen/screen.h"
#include "screen/texthelp.h"
#include "screen/windows.h"

namespace {

// Something to stand under the dialogs, so that a cell not put back shows.
void DrawBackground() {
  CurrentAttr = 0x17;
  for (uint16_t row = 1; row <= 24; ++row)
    WriteAt(1, row, RepeatChar(static_cast<char>(0xB0 + row % 3), 80), true);
  CurrentAttr = 0x70;
  Text help = " Zkou\xA8ka dialog\x96  Tab, Shift+Tab, Enter, Esc, hork\xA0 p\xA1smena";
  WriteAt(1, 25, help + RepeatChar(' ', static_cast<uint8_t>(80 - help.size())), true);
}

}  // namespace

int main(int argc, char** argv) {
  platform::Start(argc, argv);
  ScreenInit();
  InitTempDir();
  SetCursorShape(0);
  DrawBackground();

  const uint8_t level = OpenDialog(12, 4, 66, 20, "Zkou\xA8ka dialog\x96");
  AddLabel(16, 7, "Vyberte okno:");
  AddText(16, 9, "Chyba se ukazuje p\xA9\xA1mo nad t\xA1mto dialogem.");
  AddButton(14, 16, "~Chyba", 1);
  AddButton(24, 16, "~Ot\xA0zka", 2);
  AddButton(35, 16, "~Informace", 3);
  AddButton(48, 16, "~Soubor", 5);
  AddButton(57, 16, "~Zav\xA9\xA1t", 4);

  std::string log;
  for (;;) {
    RunDialog(level, false);
    const uint8_t chosen = DialogResult;
    log += "dialog: " + std::to_string(chosen);
    if (chosen == 1) {
      ErrorBox("Disk v mechanice A: nen\xA1 p\xA9ipraven.");
      log += ", error box: " + std::to_string(DialogResult);
    } else if (chosen == 2) {
      const bool yes = QuestionBox(
          "Chcete obnovit data ze z\xA0lohy?\rP\x96vodn\xA1 data v adres\xA0\xA9i budou p\xA9"
          "eps\xA0na.");
      log += std::string(", question: ") + (yes ? "Ano" : "Ne") + " (" +
             std::to_string(DialogResult) + ")";
    } else if (chosen == 5) {
      Text file;
      FileDialog(file, "*.zal;*.txt", "Obnova databaze TAVRO",
                 "Vyberte si soubor dulezity pro obnovu");
      log += ", file dialog: " + std::to_string(DialogResult) + " " + file.str();
    } else if (chosen == 3) {
      InfoBox(
          "Nebyl vybr\xA0n \x91\xA0"
          "dn\x98 soubor.");
      log += ", information box: " + std::to_string(DialogResult);
    }
    con::LogLine(log);
    log.clear();
    RestoreArea();  // the dialog's own screen, kept while the box stood over it
    if (chosen == 4 || chosen == 27) break;
  }
  CloseDialog(level);
  platform::Halt(0);
}
