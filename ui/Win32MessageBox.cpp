#include "ui/Win32MessageBox.h"

#include <cstdio>

#include "support/WideText_win32.h"
#include "ui/DialogAutoAnswer.h"

namespace qvu {

namespace {

// The box being answered on this thread; boxes are modal, so there is one at a time.
struct PendingAnswer {
  Win32ShownDialog* record;
  bool answered;
};
thread_local PendingAnswer* pending = nullptr;

bool HasClass(HWND window, const wchar_t* name) {
  wchar_t cls[32];
  return GetClassNameW(window, cls, 32) > 0 && lstrcmpiW(cls, name) == 0;
}

bool Shows(HWND child) { return (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0; }

BOOL CALLBACK InspectChild(HWND child, LPARAM lParam) {
  auto* record = reinterpret_cast<Win32ShownDialog*>(lParam);
  if (!Shows(child)) return TRUE;
  const LONG style = GetWindowLongW(child, GWL_STYLE);
  if (HasClass(child, L"Button")) {
    const LONG type = style & BS_TYPEMASK;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) ++record->buttons;
  } else if (HasClass(child, L"Static") && (style & SS_TYPEMASK) == SS_ICON &&
             SendMessageW(child, STM_GETICON, 0, 0) != 0) {
    record->icon = true;
  }
  return TRUE;
}

// Runs after each message a window of this thread has handled. The box's own set-up is done
// when its WM_INITDIALOG returns: unused buttons are hidden and the icon is set by then, and
// the box has not yet started waiting for input.
LRESULT CALLBACK AfterWindowProc(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && pending != nullptr && !pending->answered &&
      message->message == WM_INITDIALOG && HasClass(message->hwnd, L"#32770")) {
    pending->answered = true;
    pending->record->buttons = 0;
    EnumChildWindows(message->hwnd, InspectChild, reinterpret_cast<LPARAM>(pending->record));
    // What the OK button sends when it is pressed.
    PostMessageW(message->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(message->hwnd, IDOK)));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags,
                    bool autoAccept, std::vector<Win32ShownDialog>* shown) {
  Win32ShownDialog record;
  record.owner = owner;
  record.flags = flags;
  record.caption = caption;
  record.text = text;
  const std::wstring wideText = WideFrom(text);
  const std::wstring wideCaption = WideFrom(caption);
  if (!autoAccept) {
    MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(), flags);
  } else {
    if (AutoAcceptFromEnvironment()) {
      // A person would have read it; a test reads it here, where the terminal puts it too.
      const UINT icon = flags & MB_ICONMASK;
      std::FILE* stream = (icon == MB_ICONERROR || icon == MB_ICONWARNING) ? stderr : stdout;
      std::fprintf(stream, "%s\n", text.c_str());
      std::fflush(stream);
    }
    PendingAnswer answer{&record, false};
    PendingAnswer* outer = pending;
    pending = &answer;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, AfterWindowProc, nullptr, GetCurrentThreadId());
    MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(), flags);
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    pending = outer;
  }
  if (shown != nullptr) shown->push_back(record);
}

}  // namespace qvu
