// The entry point: one copy per machine, the two long-lived objects, the message loop.
#include <exception>
#include <memory>
#include <string>

#include "app/MainFrm.h"
#include "app/Process.h"
#include "app/SingleInstance.h"
#include "net/XmlMod.h"
#include "ui/FrontEnd.h"
#include "ui/TerminalView.h"

int main(int argc, char** argv) {
  using namespace qvu;
  // Chosen before anything else, so that even the warning of a second copy appears where
  // the user looks (ui/FrontEnd.h has the rule).
  const bool gui = ChooseFrontEnd() == FrontEnd::kWindow;

  SingleInstance instance("QueltaVersionUp");
  if (!instance.Held()) {
    if (gui)
      ShowWindowAlreadyRunning(argc, argv, "既に起動しています", "起動チェック");
    else
      ShowTerminalAlreadyRunning("既に起動しています");
    return 1;
  }

  std::unique_ptr<View> view =
      gui ? CreateWindowView(argc, argv) : std::unique_ptr<View>(std::make_unique<TerminalView>());
  ProgramContext context{ProgramArguments(argc, argv), RunningProgramFile(argv[0])};
  try {
    TXmlMod xmlMod;
    TMainFrm mainFrm(xmlMod, *view, std::move(context));
    if (startAborted) {
      instance.Release();
      return 0;
    }
    view->Run();
  } catch (const std::exception& e) {
    view->ShowError(e.what());
  } catch (...) {
    view->ShowError("");
  }
  instance.Release();
  return 0;
}
