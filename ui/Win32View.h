// The Win32 window front end. Nothing of Windows shows here, so the entry point that picks a
// front end needs no system header.
#pragma once

#include <memory>
#include <string>

#include "ui/View.h"

namespace qvu {

// The main window, not yet shown; the application's window (the taskbar's) is made with it.
std::unique_ptr<View> CreateWin32View();

// The warning of a second copy, shown before anything else exists: a box owned by the
// application with the exclamation icon and one OK button (message box flags 0x30).
void ShowWin32AlreadyRunning(const std::string& text, const std::string& caption);

}  // namespace qvu
