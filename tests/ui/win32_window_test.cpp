// The Win32 window, built for real and driven through its messages as a user and the main
// window's state would drive it. Needs a display (under Wine: an X server).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/WideText_win32.h"
#include "tests/ui/CountingEvents.h"
#include "ui/Win32Application.h"
#include "ui/Win32MainWindow.h"
#include "ui/Win32View.h"

namespace qvu {

// Lets gtest print a Place in failure messages as left,top widthxheight, for example 56,120
// 241x185.
void PrintTo(const Place& p, std::ostream* out) {
  *out << p.left << "," << p.top << " " << p.width << "x" << p.height;
}

namespace {

// The fixed 256-character buffer truncates longer titles; the titles read here are far shorter.
std::string WindowText(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return NarrowFrom(text);
}

// A control's place in its parent's client area, read back from the window system.
Place PlaceOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Each line's length is asked for first, so the wide string is sized to the line without its
// terminator.
std::vector<std::string> ListLines(HWND list) {
  std::vector<std::string> lines;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring line(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
    lines.push_back(NarrowFrom(line));
  }
  return lines;
}

using Events = CountingEvents;

class Win32WindowTest : public ::testing::Test {
 protected:
  // Set up as in the Qt fixture; the outer size comes from kOuterWidth and kOuterHeight, which the
  // first test expects to be 647×427.
  void SetUp() override {
    window = std::make_unique<Win32MainWindow>();
    window->SetAutoAcceptDialogs(true);
    events.view = window.get();
    window->SetEvents(&events);
    window->SetOuterSize(kOuterWidth, kOuterHeight);
  }
  HWND Control(Win32ControlId id) { return window->Control(id); }

  std::unique_ptr<Win32MainWindow> window;
  Events events;
};

TEST_F(Win32WindowTest, WindowIsFixedWithCloseBoxOnlyAndTheApplicationOnTheTaskbar) {
  window->ShowCentred();
  HWND main = window->Handle();
  EXPECT_EQ(WindowText(main), "QueltaVersionUp");
  const LONG_PTR style = GetWindowLongPtrW(main, GWL_STYLE);
  // A system menu with a caption gives the title bar and its close box; without a thick frame or
  // minimize and maximize boxes, nothing can resize the window.
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));

  RECT outer{};
  GetWindowRect(main, &outer);
  EXPECT_EQ(outer.right - outer.left, 647);
  EXPECT_EQ(outer.bottom - outer.top, 427);
  // The centre is taken over the whole virtual screen, which spans every monitor, not only the
  // primary one.
  const int centreX = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN) / 2;
  const int centreY = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN) / 2;
  EXPECT_LE(std::abs((outer.left + outer.right) / 2 - centreX), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) / 2 - centreY), 1);

  // The taskbar lists the application's window, which owns the main one and shows nothing.
  HWND application = GetWindow(main, GW_OWNER);
  EXPECT_EQ(application, ApplicationWindow());
  EXPECT_EQ(WindowText(application), "バージョンアップ");
  EXPECT_TRUE(IsWindowVisible(application));
  RECT none{};
  GetWindowRect(application, &none);
  EXPECT_TRUE(IsRectEmpty(&none));
  // Both window classes carry an icon, so the title bar and the taskbar button each have one.
  EXPECT_NE(GetClassLongPtrW(main, GCLP_HICON), 0);
  EXPECT_NE(GetClassLongPtrW(application, GCLP_HICON), 0);

  // Tahoma at 12 pixels, whatever the screen's density.
  for (Win32ControlId id : {kIdListBox1, kIdListBox2}) {
    LOGFONTW font{};
    // WM_GETFONT returns the font the list was given. A negative lfHeight is a character height in
    // pixels, so -12 means 12 pixels at any screen density.
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Control(id), WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_STREQ(font.lfFaceName, L"Tahoma");
  }
}

TEST_F(Win32WindowTest, ComponentsKeepTheirPlaces) {
  window->ShowCentred();
  struct Case {
    Win32ControlId id;
    Place place;
    bool visible;
  };
  // The places from the Qt test, plus the progress bar's full rectangle, 21 pixels high.
  const Case cases[] = {
      {kIdImage1, {0, 0, 640, 400}, true},
      {kIdSpeedButton1, {464, 311, 81, 81}, true},
      {kIdSpeedButton4, {352, 311, 81, 81}, false},
      {kIdListBox1, {56, 120, 241, 185}, true},
      {kIdListBox2, {350, 120, 241, 185}, true},
      {kIdProgressBar1, {56, 328, 241, 21}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HWND control = Control(c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(PlaceOf(control), c.place);
    EXPECT_EQ(IsWindowVisible(control) != 0, c.visible);
  }
  // Flat lists with rows of 14 pixels; the picture lies under every other component.
  for (Win32ControlId id : {kIdListBox1, kIdListBox2, kIdProgressBar1}) {
    // Neither a border style nor a sunken or static edge, so the lists and the bar sit flat on the
    // picture.
    EXPECT_FALSE(GetWindowLongPtrW(Control(id), GWL_STYLE) & WS_BORDER) << id;
    EXPECT_FALSE(GetWindowLongPtrW(Control(id), GWL_EXSTYLE) &
                 (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) << id;
  }
  for (Win32ControlId id : {kIdListBox1, kIdListBox2}) {
    EXPECT_EQ(SendMessageW(Control(id), LB_GETITEMHEIGHT, 0, 0), 14) << id;
  }
  // A point inside ListBox1 finds the list. The hidden update button's place finds the picture,
  // because CWP_SKIPINVISIBLE passes over hidden children.
  POINT insideList{60, 124};
  EXPECT_EQ(ChildWindowFromPointEx(window->Handle(), insideList, CWP_SKIPINVISIBLE), Control(kIdListBox1));
  POINT onUpdatePlace{360, 320};
  EXPECT_EQ(ChildWindowFromPointEx(window->Handle(), onUpdatePlace, CWP_SKIPINVISIBLE), Control(kIdImage1));
  // STM_GETIMAGE returns the bitmap the static control shows, which must match its 640×400 place.
  BITMAP picture{};
  GetObjectW(reinterpret_cast<HBITMAP>(SendMessageW(Control(kIdImage1), STM_GETIMAGE, IMAGE_BITMAP, 0)),
             sizeof picture, &picture);
  EXPECT_EQ(picture.bmWidth, 640);
  EXPECT_EQ(picture.bmHeight, 400);
  // Both buttons are owner-drawn, so the window paints their faces itself.
  for (Win32ControlId id : {kIdSpeedButton1, kIdSpeedButton4}) {
    EXPECT_EQ(GetWindowLongPtrW(Control(id), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW) << id;
  }
}

TEST_F(Win32WindowTest, ListsShowTheirLinesAndSelectionTakesFocus) {
  window->ShowCentred();
  window->ListBox1Add("app.exe Ver 1.2.0.5");
  window->ListBox1Add("データ.mdb Ver 2");
  window->ListBox2Add("app.exe Ver 1.2.0.5");
  EXPECT_EQ(window->ListBox1Count(), 2);
  EXPECT_EQ(window->ListBox2Count(), 1);
  EXPECT_EQ(ListLines(Control(kIdListBox1)),
            (std::vector<std::string>{"app.exe Ver 1.2.0.5", "データ.mdb Ver 2"}));

  // Focus goes to the other list first, so the check below shows that selecting moves focus.
  SetFocus(Control(kIdListBox2));
  window->ListBox1Select(1);
  EXPECT_EQ(SendMessageW(Control(kIdListBox1), LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(GetFocus(), Control(kIdListBox1));
  // 2 is one past the last of the two lines, -2 is negative and 1<<30 is far out; each must leave
  // the selection at 1.
  for (const int outside : {2, -2, 1 << 30}) {
    window->ListBox1Select(outside);
    EXPECT_EQ(SendMessageW(Control(kIdListBox1), LB_GETCURSEL, 0, 0), 1) << outside;
  }
  window->ListBox1Clear();
  window->ListBox2Clear();
  EXPECT_EQ(window->ListBox1Count(), 0);
  EXPECT_EQ(window->ListBox2Count(), 0);
}

TEST_F(Win32WindowTest, PostedClicksReachOnlyVisibleButtonsAndNeverNest) {
  window->ShowCentred();
  // BM_CLICK is posted, not sent, so it waits in the queue until ProcessMessages delivers it, as a
  // user's click would.
  auto click = [this](Win32ControlId id) {
    PostMessageW(Control(id), BM_CLICK, 0, 0);
    window->ProcessMessages();
  };
  // The button is hidden, so the click must not reach UpdateClicked and the count stays at 0.
  click(kIdSpeedButton4);  // hidden at creation
  EXPECT_EQ(events.updateClicks, 0);

  window->SetUpdateButtonVisible(true);
  EXPECT_TRUE(IsWindowVisible(Control(kIdSpeedButton4)));
  // A click that reaches the window while the run pumps messages starts nothing.
  events.duringUpdate = [&] {
    window->SetUpdateButtonVisible(true);
    // The button is shown first so that a hidden button cannot be why the click is dropped. The
    // click is posted as the WM_COMMAND the button sends its parent and pumped while UpdateClicked
    // still runs; updateClicks staying at 1 shows it was dropped.
    PostMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(kIdSpeedButton4, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Control(kIdSpeedButton4)));
    window->ProcessMessages();
  };
  click(kIdSpeedButton4);
  EXPECT_EQ(events.updateClicks, 1);

  // A hidden close button ignores the click, just as the update button did.
  window->SetCloseButtonVisible(false);
  click(kIdSpeedButton1);
  EXPECT_EQ(events.closeClicks, 0);
  window->SetCloseButtonVisible(true);
  click(kIdSpeedButton1);
  EXPECT_EQ(events.closeClicks, 1);
  EXPECT_FALSE(IsWindowVisible(window->Handle()));  // the handler asked for the close
}

TEST_F(Win32WindowTest, ProgressBarFollowsByteCountsInLime) {
  HWND bar = Control(kIdProgressBar1);
  struct Case {
    int64_t max, position;
    int barMax, barPosition;
  };
  const Case cases[] = {
      {100, 50, 100, 50},
      {100, 150, 100, 100},  // past the end: full, not left where it was
      {100, -5, 100, 0},
      {0, 10, 1, 0},  // nothing known: empty
      {int64_t{6} << 32, int64_t{3} << 32, 0x60000000, 0x30000000},  // over 2 GiB: shifted
  };
  // The rules are the ones in the Qt test; PBM_GETRANGE and PBM_GETPOS read back what the control
  // itself holds.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.max << " " << c.position);
    window->SetProgressMax(c.max);
    window->SetProgressPosition(c.position);
    PBRANGE range{};
    SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, c.barMax);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), c.barPosition);
  }

  // Lime on the system's button-highlight colour.
  EXPECT_EQ(SendMessageW(bar, PBM_GETBARCOLOR, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(SendMessageW(bar, PBM_GETBKCOLOR, 0, 0), static_cast<LRESULT>(GetSysColor(COLOR_BTNHIGHLIGHT)));
  // What is drawn, not only what was asked for: a themed bar would ignore the colour.
  window->ShowCentred();
  window->SetProgressMax(100);
  window->SetProgressPosition(100);
  // Repainting before reading makes the pixel the painted one; 120,10 lies near the middle of the
  // 241×21 bar.
  window->Repaint();
  HDC dc = GetDC(bar);
  const COLORREF drawn = GetPixel(dc, 120, 10);
  ReleaseDC(bar, dc);
  EXPECT_EQ(drawn, RGB(0, 255, 0));
}

TEST_F(Win32WindowTest, CloseBoxIsRefusedWhileTheMainWindowSaysSo) {
  window->ShowCentred();
  events.canClose = false;
  // SendMessageW runs the close box synchronously, so visibility can be checked on the next line.
  SendMessageW(window->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);  // the title-bar close box
  EXPECT_TRUE(IsWindowVisible(window->Handle()));
  EXPECT_EQ(events.closeQuestions, 1);
  events.canClose = true;
  SendMessageW(window->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindowVisible(window->Handle()));

  // A close the program asks for is not put to the question.
  Win32MainWindow other;
  Events otherEvents;
  otherEvents.canClose = false;
  other.SetEvents(&otherEvents);
  other.ShowCentred();
  // Close bypasses CanClose: the window hides although canClose is false, and no question is
  // counted.
  other.Close();
  EXPECT_FALSE(IsWindowVisible(other.Handle()));
  EXPECT_EQ(otherEvents.closeQuestions, 0);
}

// Globals, because a TimerProc gets no user data; they are set just before the timer starts.
Win32MainWindow* closeBoxTarget = nullptr;
Events* closeBoxEvents = nullptr;
bool visibleAfterRefusal = false;

// The timer is killed first so that this runs only once. The first press is refused because
// canClose is false, visibility is recorded, and the second press is accepted and ends Run.
void CALLBACK PressCloseBoxTwice(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  SendMessageW(closeBoxTarget->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  visibleAfterRefusal = IsWindowVisible(closeBoxTarget->Handle());
  closeBoxEvents->canClose = true;
  SendMessageW(closeBoxTarget->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

TEST_F(Win32WindowTest, RunEndsWhenTheWindowCloses) {
  // By the close button, whose handler asks for the close.
  PostMessageW(Control(kIdSpeedButton1), BM_CLICK, 0, 0);
  window->Run();
  EXPECT_EQ(events.closeClicks, 1);
  EXPECT_FALSE(IsWindowVisible(window->Handle()));

  // By the close box, refused once while the main window is busy: a timer of the loop
  // presses it twice.
  Win32MainWindow second;
  Events secondEvents;
  secondEvents.view = &second;
  secondEvents.canClose = false;
  second.SetEvents(&secondEvents);
  closeBoxTarget = &second;
  closeBoxEvents = &secondEvents;
  // A null window and id 0 make a new thread timer; its callback runs when Run's loop dispatches
  // the WM_TIMER, about 10 ms in.
  SetTimer(nullptr, 0, 10, PressCloseBoxTwice);
  second.Run();
  // Two questions: the refused one and the accepted one.
  EXPECT_EQ(secondEvents.closeQuestions, 2);
  EXPECT_TRUE(visibleAfterRefusal);
  EXPECT_FALSE(IsWindowVisible(second.Handle()));

  // A close asked for before Run (the preparation failed) never shows the window.
  Win32MainWindow third;
  third.Close();
  third.Run();
  EXPECT_FALSE(IsWindowVisible(third.Handle()));
}

TEST_F(Win32WindowTest, DialogsHaveTheirKindAndOneOkButton) {
  // The already-running box is recorded in this vector, and the window's boxes are appended after
  // it.
  std::vector<Win32ShownDialog> shown;
  ShowAlreadyRunningBox("既に起動しています", "起動チェック", true, &shown);
  window->ShowError("引数の数に過不足があります");
  window->ShowCentred();
  window->ShowInfo("1件中 1件更新しました");
  const auto& own = window->ShownDialogs();
  shown.insert(shown.end(), own.begin(), own.end());
  struct Expected {
    UINT flags;
    HWND owner;
    bool icon;
    const char* caption;
    const char* text;
  };
  // The already-running and error boxes are owned by the application window. The info box, shown
  // after the window, is owned by the main window and is the only one without an icon.
  const Expected expected[] = {
      {0x30, ApplicationWindow(), true, "起動チェック", "既に起動しています"},
      {MB_OK | MB_ICONERROR, ApplicationWindow(), true, "エラー", "引数の数に過不足があります"},
      {MB_OK, window->Handle(), false, "バージョンアップ", "1件中 1件更新しました"},
  };
  ASSERT_EQ(shown.size(), std::size(expected));
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i].flags, expected[i].flags);
    EXPECT_EQ(shown[i].owner, expected[i].owner);
    EXPECT_EQ(shown[i].caption, expected[i].caption);
    EXPECT_EQ(shown[i].text, expected[i].text);
    EXPECT_EQ(shown[i].buttons, 1);  // read from the box while it was up
    EXPECT_EQ(shown[i].icon, expected[i].icon);
  }
}

}  // namespace
}  // namespace qvu
