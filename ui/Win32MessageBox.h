// The Win32 window's dialogs: MessageBoxW with UTF-8 texts, and their automatic answer for
// runs that no person watches.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qvu {

// One box as it was put up.
struct Win32ShownDialog {
  HWND owner = nullptr;
  UINT flags = 0;  // as handed to MessageBoxW
  std::string caption;
  std::string text;
  // Read from the box itself while it was up, when it was answered automatically (-1 and
  // false otherwise): its push buttons and whether it showed an icon.
  int buttons = -1;
  bool icon = false;
};

// Puts the box up and waits for its answer. With autoAccept the box is answered with OK
// through its own button as soon as it is up, and when the environment asks for that
// (ui/DialogAutoAnswer.h) its text is written to standard error (an error's or a warning's)
// or standard output. The box is logged in shown when that is given.
void ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags,
                    bool autoAccept, std::vector<Win32ShownDialog>* shown);

}  // namespace qvu
