/*
 * Makes the Win32 main window behind View, and shows the second-copy warning through the shared
 * message box code.
 */
#include "ui/Win32View.h"

#include "ui/DialogAutoAnswer.h"
#include "ui/Win32Application.h"
#include "ui/Win32MainWindow.h"
#include "ui/Win32MessageBox.h"

namespace qvu {

std::unique_ptr<View> CreateWin32View() { return std::make_unique<Win32MainWindow>(); }

void ShowWin32AlreadyRunning(const std::string& text, const std::string& caption) {
  // Whether the box answers itself comes from the environment. Nothing is logged here.
  ShowAlreadyRunningBox(text, caption, AutoAcceptFromEnvironment(), nullptr);
}

void ShowAlreadyRunningBox(const std::string& text, const std::string& caption, bool autoAccept,
                           std::vector<Win32ShownDialog>* shown) {
  // The application's window owns the box.
  ShowMessageBox(ApplicationWindow(), text, caption, MB_OK | MB_ICONEXCLAMATION, autoAccept,
                 shown);
}

}  // namespace qvu
