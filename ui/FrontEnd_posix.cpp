/*
 * Chooses between the Qt window and the terminal by probing the display, and passes the window's
 * side on to the Qt view functions.
 */
#include <cstdio>

#include "ui/DisplayProbe.h"
#include "ui/FrontEnd.h"
#include "ui/QtView.h"
#include "ui/TerminalView.h"

namespace qvu {

FrontEnd ChooseFrontEnd() {
  const DisplayProbe display = ProbeDisplay();
  if (display.state == DisplayProbe::State::kUnreachable)
    std::fprintf(stderr, "ディスプレイ %s を開けないため、端末で続けます\n", TerminalLine(display.name).c_str());
  // Any state other than kReachable gives the terminal; only kUnreachable also prints the notice.
  return display.state == DisplayProbe::State::kReachable ? FrontEnd::kWindow : FrontEnd::kTerminal;
}

std::unique_ptr<View> CreateWindowView(int& argc, char** argv) { return CreateQtView(argc, argv); }

void ShowWindowAlreadyRunning(int& argc, char** argv, const std::string& text, const std::string& caption) {
  ShowQtAlreadyRunning(argc, argv, text, caption);
}

}  // namespace qvu
