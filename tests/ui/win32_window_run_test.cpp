// One update run in the Win32 window, with the main window's part played as TMainFrm plays
// it: the candidates listed, the update button pressed by a posted click, both buttons
// hidden, transfers moving the bar while messages are pumped (a close box and a second
// press arrive meanwhile and change nothing), the applied files listed, the summary, the
// close. Under tests/ui/photographed.sh the screen is taken before and after the run.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "tests/ui/ScreenRequest.h"
#include "ui/Win32MainWindow.h"

namespace qvu {
namespace {

const std::vector<std::string> kCandidates = {"app.exe Ver 1.2.0.5", "お知らせ.txt Ver 1",
                                              "booking.txt Ver 3", "images"};

struct ScriptedMainFrm : ViewEvents {
  explicit ScriptedMainFrm(Win32MainWindow& w) : window(w) {}

  Win32MainWindow& window;
  bool running = false;
  int updateClicks = 0;
  int refusedCloses = 0;
  bool buttonsHiddenDuringRun = false;
  bool stillShownAfterCloseBox = false;
  std::vector<int> barPositions;
  bool pictureAfter = false;

  void Prepare() {
    window.SetOuterSize(kOuterWidth, kOuterHeight);
    window.SetUpdateButtonVisible(false);
    for (const std::string& line : kCandidates) window.ListBox1Add(line);
    window.SetUpdateButtonVisible(true);
  }

  void CloseClicked() override { window.Close(); }

  void UpdateClicked() override {
    ++updateClicks;
    running = true;
    window.SetUpdateButtonVisible(false);
    window.SetCloseButtonVisible(false);
    buttonsHiddenDuringRun = !IsWindowVisible(window.Control(kIdSpeedButton1)) &&
                             !IsWindowVisible(window.Control(kIdSpeedButton4));
    // What a user might do meanwhile: the close box, and the update button's place again.
    PostMessageW(window.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(window.Control(kIdSpeedButton4), BM_CLICK, 0, 0);
    for (int i = 0; i < static_cast<int>(kCandidates.size()); ++i) {
      window.ListBox1Select(i);
      window.SetProgressMax(4096);
      for (int64_t done = 0; done <= 4096; done += 1024) {
        window.SetProgressPosition(done);  // IdHTTP1Work
        window.ProcessMessages();
        window.Repaint();
        barPositions.push_back(static_cast<int>(
            SendMessageW(window.Control(kIdProgressBar1), PBM_GETPOS, 0, 0)));
      }
      if (i == 0) stillShownAfterCloseBox = IsWindowVisible(window.Handle());
    }
    for (const std::string& line : kCandidates) window.ListBox2Add(line);
    pictureAfter = RequestScreenshot(window, "after");
    running = false;
    window.SetProgressPosition(0);
    window.ShowInfo(std::to_string(window.ListBox1Count()) + "件中 " +
                    std::to_string(window.ListBox2Count()) + "件更新しました");
    window.Close();
  }

  bool CanClose() override {
    if (running) ++refusedCloses;
    return !running;
  }
};

TEST(Win32WindowRun, UpdateRunsWithTheButtonsHiddenAndTheCloseBoxRefused) {
  Win32MainWindow window;
  window.SetAutoAcceptDialogs(true);
  ScriptedMainFrm mainFrm(window);
  window.SetEvents(&mainFrm);
  mainFrm.Prepare();

  // Shown by the loop; the picture before the run is taken once the window is up, then the
  // update button is pressed as a user would.
  window.ShowCentred();
  const bool pictureBefore = RequestScreenshot(window, "before");
  PostMessageW(window.Control(kIdSpeedButton4), BM_CLICK, 0, 0);
  window.Run();

  EXPECT_EQ(mainFrm.updateClicks, 1);
  EXPECT_TRUE(mainFrm.buttonsHiddenDuringRun);
  EXPECT_EQ(mainFrm.refusedCloses, 1);
  EXPECT_TRUE(mainFrm.stillShownAfterCloseBox);
  EXPECT_EQ(mainFrm.barPositions.size(), kCandidates.size() * 5);
  EXPECT_EQ(mainFrm.barPositions.back(), 4096);
  EXPECT_EQ(SendMessageW(window.Control(kIdListBox1), LB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(window.ListBox2Count(), 4);
  ASSERT_EQ(window.ShownDialogs().size(), 1u);
  EXPECT_EQ(window.ShownDialogs()[0].text, "4件中 4件更新しました");
  EXPECT_EQ(window.ShownDialogs()[0].flags, static_cast<UINT>(MB_OK));
  EXPECT_FALSE(IsWindowVisible(window.Handle()));
  if (std::getenv("QVU_SCREENSHOT_DIR") != nullptr) {
    EXPECT_TRUE(pictureBefore);
    EXPECT_TRUE(mainFrm.pictureAfter);
  }
}

}  // namespace
}  // namespace qvu
