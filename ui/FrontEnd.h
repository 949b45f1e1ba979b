// Which front end a start of the program gets, and the window's side of it, so that the entry
// point names neither a toolkit nor a system header (FrontEnd_posix.cpp, FrontEnd_win32.cpp).
//
// The rule, independent of the command line:
//  - Linux: the window when the display named by WAYLAND_DISPLAY or DISPLAY answers; the
//    terminal otherwise, with a word on standard error when a display was named but does not
//    answer, since the user expected a window.
//  - Windows: the terminal when the process was handed a standard output that is a console, a
//    pipe or a disk file (started from a console program, a script or a test, with its
//    output taken); the window otherwise (started from the desktop, a shortcut or the shop
//    program, which hand no standard handles). The program is a window program, so a console
//    window it was typed into does not hand it its handles: it opens the window and the
//    console is free at once, as for any window program. (Wine gives a program started from
//    a Linux terminal a console of that terminal: there it is the terminal front end.)
#pragma once

#include <memory>
#include <string>

#include "ui/View.h"

namespace qvu {

enum class FrontEnd { kWindow, kTerminal };

FrontEnd ChooseFrontEnd();

// The main window, not yet shown. argc and argv must outlive the view.
std::unique_ptr<View> CreateWindowView(int& argc, char** argv);

// The warning of a second copy in a box of the window's toolkit: the exclamation icon and
// one OK button, shown before anything else exists.
void ShowWindowAlreadyRunning(int& argc, char** argv, const std::string& text, const std::string& caption);

}  // namespace qvu
