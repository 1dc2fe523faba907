// The file dialog: its layout, the focus carried to the file list, and what it hands back.
#include "dialogs/file_dialog.h"

#include <string>

#include "dialogs/engine.h"
#include "dialogs/list_files.h"
#include "dialogs/lists.h"
#include "drives/drives.h"
#include "platform/dos.h"
#include "screen/screen.h"
#include "screen/texthelp.h"

namespace {
// "Adresář" in the Kamenický code page.
constexpr const char* kDirectoryLabel = "Adres\xA0\xA9";
constexpr uint8_t kOk = 13;
constexpr uint8_t kCancel = 27;
}  // namespace

void FileDialog(Text& result, const Text& masks, const Text& title, const Text& prompt) {
  const char drive = CurrentDriveLetter();
  std::string directory;
  dos::GetCurrentDir(0, directory);

  const uint8_t level = OpenDialog(12, 5, 68, 21, title);
  AddButton(35, 19, "OK", kOk);
  AddButton(46, 19, "Cancel", kCancel);
  AddText(14, 7, prompt);
  AddLabel(17, 9, "disk");
  AddDriveList(17, 10, 7);
  AddLabel(29, 9, kDirectoryLabel);
  AddDirList(25, 10, 7);
  AddLabel(46, 9, "soubor");
  MaskRecord& files = AddFileList(42, 10, 7, masks, kOk);
  // From "OK" past "Cancel" and the other two lists into the file list.
  PushKeys("\t\t\t\t");
  RunDialog(level, true);

  result = Text();
  if (DialogResult != kCancel) {
    // An empty file list leaves blanks under the highlight: there is nothing to pick.
    const Text name = TrimRight(' ', files.selected_name);
    if (name.empty())
      DialogResult = kCancel;
    else
      result = dos::FullPath(name.view());
  }

  DeleteListFiles();
  CloseDialog(level);
  SelectDrive(drive);
  dos::ChangeDir(std::string(1, drive) + ":\\" + directory);
}
