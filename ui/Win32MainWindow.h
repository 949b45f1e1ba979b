// The main window as a native Win32 window. Private to ui/ and its tests: the rest of the
// program reaches it only through View (see Win32View.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/MainWindowDesign.h"
#include "ui/View.h"
#include "ui/Win32MessageBox.h"

namespace qvu {

class Win32SpeedButton;

// The warning box of a second copy (see ShowWin32AlreadyRunning), with the test hooks of the
// window's own boxes.
void ShowAlreadyRunningBox(const std::string& text, const std::string& caption, bool autoAccept,
                           std::vector<Win32ShownDialog>* shown);

// The components' control ids, in the original's declaration order.
enum Win32ControlId : int {
  kIdSpeedButton1 = 101,
  kIdSpeedButton4,
  kIdListBox1,
  kIdListBox2,
  kIdImage1,
  kIdProgressBar1,
};

// The window's size is fixed and its components keep the places of the original design,
// in pixels of the client area, on any screen: the program declares itself unaware of the
// screen's pixel density (its manifest), so Windows lays it out at 96 dots per inch and
// stretches the whole window on denser screens, as it did the original.
class Win32MainWindow : public View {
 public:
  Win32MainWindow();
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  void SetEvents(ViewEvents* events) override;
  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  void SetOuterSize(int width, int height) override;
  void ListBox1Clear() override;
  void ListBox1Add(const std::string& line) override;
  int ListBox1Count() const override;
  void ListBox1Select(int index) override;
  void ListBox2Clear() override;
  void ListBox2Add(const std::string& line) override;
  int ListBox2Count() const override;
  void SetCloseButtonVisible(bool visible) override;
  void SetUpdateButtonVisible(bool visible) override;
  void SetProgressMax(int64_t max) override;
  void SetProgressPosition(int64_t position) override;
  void Repaint() override;
  void ProcessMessages() override;
  void Close() override;
  void Run() override;

  HWND Handle() const { return window_; }
  HWND Control(Win32ControlId id) const { return GetDlgItem(window_, id); }

  // Shows the window at its size in the centre of the desktop, without running a loop.
  void ShowCentred();

  // Test hooks: answer every box at once (and log it) instead of waiting for a person.
  void SetAutoAcceptDialogs(bool autoAccept) { autoAccept_ = autoAccept; }
  const std::vector<Win32ShownDialog>& ShownDialogs() const { return shownDialogs_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Press(int id);
  bool Dispatch(const MSG& message);
  HWND DialogOwner() const;
  void ListAdd(Win32ControlId id, const std::string& line);
  int ListCount(Win32ControlId id) const;
  void UpdateProgressBar();

  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  HBITMAP background_ = nullptr;
  std::unique_ptr<Win32SpeedButton> speedButton1_;
  std::unique_ptr<Win32SpeedButton> speedButton4_;

  ViewEvents* events_ = nullptr;
  int64_t progressMax_ = 100;
  int64_t progressPosition_ = 0;
  bool closeRequested_ = false;  // the program asked for the close
  bool closed_ = false;          // by the program or by an accepted close box
  bool autoAccept_ = false;
  bool inHandler_ = false;  // a button's handler is running
  std::vector<Win32ShownDialog> shownDialogs_;
};

}  // namespace qvu
