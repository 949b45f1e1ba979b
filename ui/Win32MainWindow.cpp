#include "ui/Win32MainWindow.h"

#include <commctrl.h>
#include <uxtheme.h>

#include "support/WideText_win32.h"
#include "ui/DialogAutoAnswer.h"
#include "ui/Win32Application.h"
#include "ui/Win32ResourceIds.h"
#include "ui/Win32SpeedButton.h"

namespace qvu {

namespace {

// The class names of the original's window and form, which tools that look for the
// program's window by class find as before.
constexpr wchar_t kMainClass[] = L"TMainFrm";

void RegisterMainClass(WNDPROC procedure) {
  static const bool registered = RegisterProgramWindowClass(
      kMainClass, procedure, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  (void)registered;
}

HWND MakeControl(HWND parent, Win32ControlId id, const wchar_t* cls, DWORD style,
                 const Place& place) {
  return CreateWindowExW(0, cls, L"", WS_CHILD | WS_CLIPSIBLINGS | style, place.left, place.top,
                         place.width, place.height, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ProgramInstance(),
                         nullptr);
}

// Flat: no border and no inner bevel; the item height is set after the font, which resets it.
HWND MakeListBox(HWND parent, Win32ControlId id, const Place& place, HFONT font) {
  HWND list = MakeControl(parent, id, WC_LISTBOXW,
                          WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                          place);
  SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageW(list, LB_SETITEMHEIGHT, 0, kListItemHeight);
  return list;
}

// Lime on the highlight colour of a button, flat and without text. Only the classic bar
// draws a colour of its own choosing, so the visual style is taken off this one control.
HWND MakeProgressBar(HWND parent) {
  HWND bar = MakeControl(parent, kIdProgressBar1, PROGRESS_CLASSW, WS_VISIBLE | PBS_SMOOTH,
                         kProgressBarPlace);
  SetWindowTheme(bar, L" ", L" ");
  // The control gives itself a sunken edge when it is made.
  SetWindowLongPtrW(bar, GWL_EXSTYLE,
                    GetWindowLongPtrW(bar, GWL_EXSTYLE) & ~(WS_EX_STATICEDGE | WS_EX_CLIENTEDGE));
  SetWindowPos(bar, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(0, 255, 0));
  SendMessageW(bar, PBM_SETBKCOLOR, 0, GetSysColor(COLOR_BTNHIGHLIGHT));
  SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  return bar;
}

}  // namespace

Win32MainWindow::Win32MainWindow() {
  HWND owner = ApplicationWindow();
  RegisterMainClass(WindowProc);
  const std::wstring caption = WideFrom(kWindowCaption);
  // A single border and the close box only: no sizing frame, no minimise or maximise box.
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kMainClass, caption.c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                            CW_USEDEFAULT, CW_USEDEFAULT, kOuterWidth, kOuterHeight, owner,
                            nullptr, ProgramInstance(), this);
  font_ = CreateFontW(-kFontPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  background_ = static_cast<HBITMAP>(LoadImageW(ProgramInstance(),
                                                MAKEINTRESOURCEW(QVU_IDB_BACKGROUND),
                                                IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));

  // In the original's declaration order; a control made later lies below the earlier ones.
  speedButton1_ = std::make_unique<Win32SpeedButton>(window_, kIdSpeedButton1, kSpeedButton1Place,
                                                     QVU_IDB_CLOSE_GLYPH, background_);
  speedButton4_ = std::make_unique<Win32SpeedButton>(window_, kIdSpeedButton4, kSpeedButton4Place,
                                                     QVU_IDB_UPDATE_GLYPH, background_);
  ShowWindow(speedButton1_->Handle(), SW_SHOWNA);  // SpeedButton4 stays hidden at creation
  MakeListBox(window_, kIdListBox1, kListBox1Place, font_);
  MakeListBox(window_, kIdListBox2, kListBox2Place, font_);
  // The picture sizes itself to the bitmap, aligned to the top, under every other control.
  HWND image = MakeControl(window_, kIdImage1, WC_STATICW, WS_VISIBLE | SS_BITMAP, kImage1Place);
  SendMessageW(image, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(background_));
  MakeProgressBar(window_);
  SetWindowPos(image, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  SetApplicationMainWindow(window_);
  autoAccept_ = AutoAcceptFromEnvironment();
}

Win32MainWindow::~Win32MainWindow() {
  SetApplicationMainWindow(nullptr);
  speedButton1_.reset();
  speedButton4_.reset();
  if (window_ != nullptr) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
  if (background_ != nullptr) DeleteObject(background_);
}

LRESULT CALLBACK Win32MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT Win32MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED &&
          (LOWORD(wParam) == kIdSpeedButton1 || LOWORD(wParam) == kIdSpeedButton4)) {
        Press(LOWORD(wParam));
        return 0;
      }
      break;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      for (const auto* button : {speedButton1_.get(), speedButton4_.get()}) {
        if (button != nullptr && item.hwndItem == button->Handle()) {
          button->Draw(item);
          return TRUE;
        }
      }
      break;
    }
    case WM_SETFOCUS:
      // The window itself takes no keys; its first list does.
      if (HWND list = Control(kIdListBox1)) SetFocus(list);
      return 0;
    case WM_CLOSE:
      // A close that the program asked for always goes through; the close box only while
      // the main window allows it, since a run half done would leave files half replaced.
      if (!closeRequested_ && events_ != nullptr && !events_->CanClose()) return 0;
      closed_ = true;
      ShowWindow(window_, SW_HIDE);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

// The handlers pump messages while they work; a click that arrives meanwhile (one queued
// before the buttons were hidden, or posted to a hidden button) must not start a second
// handler inside the first.
void Win32MainWindow::Press(int id) {
  if (events_ == nullptr || inHandler_) return;
  if (!IsWindowVisible(Control(static_cast<Win32ControlId>(id)))) return;
  inHandler_ = true;
  if (id == kIdSpeedButton1) {
    events_->CloseClicked();
  } else {
    events_->UpdateClicked();
  }
  inHandler_ = false;
}

void Win32MainWindow::SetEvents(ViewEvents* events) { events_ = events; }

// Before the window is up (the preparation) and after it has closed, the boxes belong to
// the application, as the original's did.
HWND Win32MainWindow::DialogOwner() const {
  return window_ != nullptr && IsWindowVisible(window_) ? window_ : ApplicationWindow();
}

void Win32MainWindow::ShowError(const std::string& text) {
  ShowMessageBox(DialogOwner(), text, kErrorCaption, MB_OK | MB_ICONERROR, autoAccept_,
                 &shownDialogs_);
}

void Win32MainWindow::ShowInfo(const std::string& text) {
  ShowMessageBox(DialogOwner(), text, kApplicationTitle, MB_OK, autoAccept_, &shownDialogs_);
}

void Win32MainWindow::SetOuterSize(int width, int height) {
  SetWindowPos(window_, nullptr, 0, 0, width > 0 ? width : 1, height > 0 ? height : 1,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainWindow::ListAdd(Win32ControlId id, const std::string& line) {
  const std::wstring wide = WideFrom(line);
  SendMessageW(Control(id), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

int Win32MainWindow::ListCount(Win32ControlId id) const {
  const LRESULT count = SendMessageW(Control(id), LB_GETCOUNT, 0, 0);
  return count > 0 ? static_cast<int>(count) : 0;
}

void Win32MainWindow::ListBox1Clear() { SendMessageW(Control(kIdListBox1), LB_RESETCONTENT, 0, 0); }
void Win32MainWindow::ListBox1Add(const std::string& line) { ListAdd(kIdListBox1, line); }
int Win32MainWindow::ListBox1Count() const { return ListCount(kIdListBox1); }

void Win32MainWindow::ListBox1Select(int index) {
  if (index < -1 || index >= ListBox1Count()) return;
  HWND list = Control(kIdListBox1);
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);  // scrolls it into view
  SetFocus(list);
}

void Win32MainWindow::ListBox2Clear() { SendMessageW(Control(kIdListBox2), LB_RESETCONTENT, 0, 0); }
void Win32MainWindow::ListBox2Add(const std::string& line) { ListAdd(kIdListBox2, line); }
int Win32MainWindow::ListBox2Count() const { return ListCount(kIdListBox2); }

void Win32MainWindow::SetCloseButtonVisible(bool visible) {
  ShowWindow(Control(kIdSpeedButton1), visible ? SW_SHOWNA : SW_HIDE);
}
void Win32MainWindow::SetUpdateButtonVisible(bool visible) {
  ShowWindow(Control(kIdSpeedButton4), visible ? SW_SHOWNA : SW_HIDE);
}

void Win32MainWindow::SetProgressMax(int64_t max) {
  progressMax_ = max;
  UpdateProgressBar();
}

void Win32MainWindow::SetProgressPosition(int64_t position) {
  progressPosition_ = position;
  UpdateProgressBar();
}

void Win32MainWindow::UpdateProgressBar() {
  const BarFigures figures = ScaleProgress(progressMax_, progressPosition_);
  HWND bar = Control(kIdProgressBar1);
  SendMessageW(bar, PBM_SETRANGE32, 0, figures.max);
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(figures.position), 0);
}

void Win32MainWindow::Repaint() {
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

bool Win32MainWindow::Dispatch(const MSG& message) {
  if (message.message == WM_QUIT) {
    // Someone ended the application's loop; it stays ended for the loop that runs next.
    PostQuitMessage(static_cast<int>(message.wParam));
    return false;
  }
  // Tab moves between the two lists, as in a dialog.
  if (window_ == nullptr || !IsDialogMessageW(window_, const_cast<MSG*>(&message))) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

void Win32MainWindow::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (!Dispatch(message)) return;
  }
}

void Win32MainWindow::Close() {
  closeRequested_ = true;
  closed_ = true;
  if (window_ != nullptr) ShowWindow(window_, SW_HIDE);
}

void Win32MainWindow::Run() {
  if (closed_) return;
  ShowCentred();
  MSG message;
  while (!closed_) {
    if (GetMessageW(&message, nullptr, 0, 0) == -1 || !Dispatch(message)) break;
  }
}

void Win32MainWindow::ShowCentred() {
  RECT outer{};
  GetWindowRect(window_, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  // The centre of the whole desktop, all screens together.
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN) +
                   (GetSystemMetrics(SM_CXVIRTUALSCREEN) - width) / 2;
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN) +
                  (GetSystemMetrics(SM_CYVIRTUALSCREEN) - height) / 2;
  SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowApplicationWindow();
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  UpdateWindow(window_);
}

}  // namespace qvu
