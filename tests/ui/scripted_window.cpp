// The Win32 window with the main window's part played as TMainFrm plays it, for
// window_driver to drive from outside: four candidates listed and the update button
// offered; on update both buttons hidden, transfers moving the bar while messages are
// pumped (the close box refused meanwhile), the applied files listed, the summary, the
// close. A stand-in for the program where the program itself cannot run.
#include <windows.h>

#include <string>
#include <vector>

#include "ui/Win32MainWindow.h"

namespace {

using namespace qvu;

class ScriptedMainFrm : public ViewEvents {
 public:
  explicit ScriptedMainFrm(Win32MainWindow& window) : window_(window) {
    window_.SetOuterSize(kOuterWidth, kOuterHeight);
    for (const char* line : {"app.exe Ver 1.2.0.5", "お知らせ.txt Ver 1", "booking.txt Ver 3", "images"})
      window_.ListBox1Add(line);
    window_.SetUpdateButtonVisible(true);
  }

  void CloseClicked() override { window_.Close(); }

  void UpdateClicked() override {
    running_ = true;
    window_.SetUpdateButtonVisible(false);
    window_.SetCloseButtonVisible(false);
    for (int i = 0; i < window_.ListBox1Count(); ++i) {
      window_.ListBox1Select(i);
      window_.SetProgressMax(4096);
      for (int64_t done = 0; done <= 4096; done += 512) {
        window_.SetProgressPosition(done);  // as IdHTTP1Work does for each block
        window_.ProcessMessages();
        window_.Repaint();
        Sleep(20);
      }
    }
    for (int i = 0; i < window_.ListBox1Count(); ++i) {
      wchar_t line[128] = {};
      SendMessageW(window_.Control(kIdListBox1), LB_GETTEXT, i, reinterpret_cast<LPARAM>(line));
      SendMessageW(window_.Control(kIdListBox2), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    running_ = false;
    window_.ShowInfo(std::to_string(window_.ListBox1Count()) + "件中 " +
                     std::to_string(window_.ListBox2Count()) + "件更新しました");
    window_.Close();
  }

  bool CanClose() override { return !running_; }

 private:
  Win32MainWindow& window_;
  bool running_ = false;
};

}  // namespace

int main() {
  Win32MainWindow window;
  ScriptedMainFrm mainFrm(window);
  window.SetEvents(&mainFrm);
  window.Run();
  return 0;
}
