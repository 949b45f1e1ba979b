// The application's own window, as the original program's application object had one. It
// is never seen itself (it has no size), but it is the window the taskbar lists, with the
// application title and the program's icon; the main window and every message box are owned
// by it, so the main window's caption stays "QueltaVersionUp" while the taskbar says
// "バージョンアップ".
#pragma once

#include <windows.h>

namespace qvu {

// Made on first use, for the rest of the process; the common controls are loaded with it.
HWND ApplicationWindow();
// The window that the taskbar button's close asks (it decides whether it may close); none
// when nullptr.
void SetApplicationMainWindow(HWND window);
// A window class of the program, with its icon and the arrow cursor.
bool RegisterProgramWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background);
// Puts the taskbar button up: shown without a size and without taking the focus.
void ShowApplicationWindow();

HINSTANCE ProgramInstance();
// The program's icon at a size (16 or 32 pixels; Windows picks the nearest picture).
HICON ProgramIcon(int size);

}  // namespace qvu
