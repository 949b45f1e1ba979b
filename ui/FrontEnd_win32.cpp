#include <windows.h>

#include "ui/FrontEnd.h"
#include "ui/Win32View.h"

namespace qvu {

FrontEnd ChooseFrontEnd() {
  // A process started without handles gets none (or an invalid one); the NUL device and
  // other character devices are neither a console nor a place for the lines the terminal
  // writes, and get the window too.
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return FrontEnd::kWindow;
  switch (GetFileType(output)) {
    case FILE_TYPE_PIPE:
    case FILE_TYPE_DISK:
      return FrontEnd::kTerminal;
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      return GetConsoleMode(output, &mode) ? FrontEnd::kTerminal : FrontEnd::kWindow;
    }
    default:
      return FrontEnd::kWindow;
  }
}

std::unique_ptr<View> CreateWindowView(int&, char**) { return CreateWin32View(); }

void ShowWindowAlreadyRunning(int&, char**, const std::string& text, const std::string& caption) {
  ShowWin32AlreadyRunning(text, caption);
}

}  // namespace qvu
