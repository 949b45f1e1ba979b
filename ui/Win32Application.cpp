/*
 * Creates a hidden, sizeless popup window once, loading the common controls and registering its
 * class along the way. Its procedure forwards a close to the window given to
 * SetApplicationMainWindow and hands activation on to its last active visible popup.
 * RegisterProgramWindowClass and ProgramIcon give the classes registered through them the
 * program's icon and the arrow cursor.
 */
#include "ui/Win32Application.h"

#include <commctrl.h>

#include "support/WideText_win32.h"
#include "ui/MainWindowDesign.h"
#include "ui/Win32ResourceIds.h"

namespace qvu {

namespace {

constexpr wchar_t kApplicationClass[] = L"TApplication";
// Set through SetApplicationMainWindow; while it is nullptr, a close of this window does nothing.
HWND mainWindow = nullptr;

LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      // Closing the taskbar button closes the main window, which decides whether it may.
      if (mainWindow != nullptr) PostMessageW(mainWindow, WM_CLOSE, 0, 0);
      // Returning without calling DefWindowProcW keeps this window from being destroyed.
      return 0;
    case WM_ACTIVATE:
      // The focus belongs to the main window (or a box), never to this empty one.
      if (LOWORD(wParam) != WA_INACTIVE) {
        // GetLastActivePopup returns the window itself when it owns no active popup, and the test
        // skips that case.
        HWND popup = GetLastActivePopup(window);
        if (popup != window && IsWindowVisible(popup)) SetActiveWindow(popup);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

HINSTANCE ProgramInstance() { return GetModuleHandleW(nullptr); }

// LR_SHARED leaves the icon to the system, so callers do not destroy it.
HICON ProgramIcon(int size) {
  return static_cast<HICON>(LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(QVU_IDI_WINDOW),
                                       IMAGE_ICON, size, size, LR_SHARED));
}

bool RegisterProgramWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = procedure;
  cls.hInstance = ProgramInstance();
  cls.hIcon = ProgramIcon(32);
  cls.hIconSm = ProgramIcon(16);
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.hbrBackground = background;
  cls.lpszClassName = name;
  return RegisterClassExW(&cls) != 0;
}

HWND ApplicationWindow() {
  // Initialised by the first call only, so the controls and the class are set up once.
  static const HWND window = [] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterProgramWindowClass(kApplicationClass, ApplicationProc, nullptr);
    const std::wstring title = WideFrom(kApplicationTitle);
    return CreateWindowExW(0, kApplicationClass, title.c_str(),
                           WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                           GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                           0, 0, nullptr, nullptr, ProgramInstance(), nullptr);
  }();
  return window;
}

void SetApplicationMainWindow(HWND window) { mainWindow = window; }

void ShowApplicationWindow() {
  HWND window = ApplicationWindow();
  if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOWNOACTIVATE);
}

}  // namespace qvu
