// Drives a program's main window from outside, as a user would, and says what it saw: the
// candidates listed, the update button pressed by a posted click, the close box and a
// second press posted right behind it (both must come to nothing while the run works), the
// summary box over the still open window with both buttons hidden and every candidate
// applied, the box answered, the program ended. Under tests/ui/photographed.sh the screen
// is taken before the press and while the summary is up.
//
//   window_driver.exe PROGRAM [ARGUMENT...]
//
// The program is started without standard handles, as the desktop starts it, so that it
// shows its window. Exit code 0 when everything was seen as it should be; the first thing
// that was not is printed.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/WideText_win32.h"
#include "tests/ui/ScreenRequest.h"
#include "ui/MainWindowDesign.h"
#include "ui/Win32MainWindow.h"

namespace {

using namespace qvu;
using Clock = std::chrono::steady_clock;

struct Search {
  DWORD process;
  const wchar_t* cls;
  HWND found;
};

BOOL CALLBACK Match(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (owner == search->process && IsWindowVisible(window) && lstrcmpW(cls, search->cls) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// A visible top-level window of the process, waited for while the process lives.
HWND WaitForWindow(const PROCESS_INFORMATION& process, const wchar_t* cls, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    Search search{process.dwProcessId, cls, nullptr};
    EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

std::string Text(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return NarrowFrom(text);
}

std::vector<std::string> Lines(HWND list) {
  std::vector<std::string> lines;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring line(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
    lines.push_back(NarrowFrom(line.c_str()));
  }
  return lines;
}

// Where a component lies in its window's client area.
Place PlaceOf(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::string Describe(const Place& p) {
  return std::to_string(p.left) + "," + std::to_string(p.top) + " " + std::to_string(p.width) + "x" +
         std::to_string(p.height);
}

// The first component of the program's window that is not at its designed place, "" when
// all are.
std::string Misplaced(HWND main) {
  const std::pair<Win32ControlId, Place> design[] = {
      {kIdImage1, kImage1Place},         {kIdSpeedButton1, kSpeedButton1Place},
      {kIdSpeedButton4, kSpeedButton4Place}, {kIdListBox1, kListBox1Place},
      {kIdListBox2, kListBox2Place},     {kIdProgressBar1, kProgressBarPlace},
  };
  for (const auto& [id, place] : design) {
    HWND control = GetDlgItem(main, id);
    if (control == nullptr) return "component " + std::to_string(id) + " missing";
    if (!(PlaceOf(control) == place))
      return "component " + std::to_string(id) + " at " + Describe(PlaceOf(control)) + ", designed " + Describe(place);
  }
  RECT outer{};
  GetWindowRect(main, &outer);
  if (outer.right - outer.left != kOuterWidth || outer.bottom - outer.top != kOuterHeight)
    return "outer size " + std::to_string(outer.right - outer.left) + "x" + std::to_string(outer.bottom - outer.top);
  return "";
}

int Fail(const PROCESS_INFORMATION& process, const std::string& what) {
  std::printf("window_driver: %s\n", what.c_str());
  std::fflush(stdout);
  TerminateProcess(process.hProcess, 99);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_driver PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  std::wstring command;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command += L' ';
    command += L'"' + std::wstring(argv[i]) + L'"';
  }
  // No standard handles at all, as a program started from the desktop has.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::printf("window_driver: cannot start the program (%lu)\n", GetLastError());
    return 1;
  }
  const auto idle = [] {};

  HWND main = WaitForWindow(process, L"TMainFrm", 120);
  if (main == nullptr) return Fail(process, "no main window");
  if (Text(main) != kWindowCaption) return Fail(process, "caption " + Text(main));
  if (Text(GetWindow(main, GW_OWNER)) != kApplicationTitle)
    return Fail(process, "taskbar title " + Text(GetWindow(main, GW_OWNER)));
  HWND list1 = GetDlgItem(main, kIdListBox1);
  HWND list2 = GetDlgItem(main, kIdListBox2);
  HWND close = GetDlgItem(main, kIdSpeedButton1);
  HWND update = GetDlgItem(main, kIdSpeedButton4);
  const std::vector<std::string> candidates = Lines(list1);
  for (const std::string& line : candidates) std::printf("candidate: %s\n", line.c_str());
  if (candidates.empty()) return Fail(process, "no candidates");
  if (!IsWindowVisible(update) || !IsWindowVisible(close)) return Fail(process, "buttons not offered");
  if (const std::string misplaced = Misplaced(main); !misplaced.empty()) return Fail(process, misplaced);
  RequestScreenshot("before", idle);

  // The press, then a user's impatience right behind it: the close box, and the update
  // button's place again. The run works through them while it pumps messages.
  PostMessageW(update, BM_CLICK, 0, 0);
  PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  PostMessageW(update, BM_CLICK, 0, 0);

  HWND summary = WaitForWindow(process, L"#32770", 120);
  if (summary == nullptr) return Fail(process, "no summary box");
  HWND summaryText = GetDlgItem(summary, 0xFFFF);  // a message box's text
  const std::string said = Text(summaryText);
  std::printf("summary: %s\n", said.c_str());
  const std::string count = std::to_string(candidates.size());
  if (said != count + "件中 " + count + "件更新しました") return Fail(process, "summary " + said);
  if (!IsWindowVisible(main)) return Fail(process, "the close box closed the window during the run");
  if (IsWindowVisible(update) || IsWindowVisible(close)) return Fail(process, "buttons shown after the run");
  const std::vector<std::string> applied = Lines(list2);
  if (applied.size() != candidates.size())
    return Fail(process, std::to_string(applied.size()) + " of " + std::to_string(candidates.size()) + " applied");
  RequestScreenshot("after", idle);
  PostMessageW(summary, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

  if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) return Fail(process, "the program did not end");
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("exit code: %lu\n", code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code == 0 ? 0 : 1;
}
