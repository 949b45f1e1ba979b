/*
 * Drives the Qt main window through its public calls and its child widgets, which are found by
 * object name. The tests check the fixed 647×427 frame, each component's place, the lists and how
 * selection moves focus, button visibility and clicks, how byte counts scale onto the bar, the
 * refused close box and the message boxes. Each fixture test builds a fresh window whose dialogs
 * answer themselves, joined both ways to a CountingEvents, so handlers can ask the window to close
 * and the counts show what reached the main window's side. main makes the one QApplication that
 * all tests share.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>

#include "tests/ui/CountingEvents.h"
#include "ui/QtMainWindow.h"
#include "ui/QtPictures.h"
#include "ui/QtView.h"

namespace qvu {
namespace {

using Events = CountingEvents;

class QtWindowTest : public ::testing::Test {
 protected:
  // Auto-accepted dialogs keep ShowError and ShowInfo from waiting for a user. events.view is set
  // before SetEvents so that CloseClicked, which calls view->Close(), never meets a null view.
  void SetUp() override {
    window = std::make_unique<QtMainWindow>();
    window->SetAutoAcceptDialogs(true);
    events.view = window.get();
    window->SetEvents(&events);
    // The size is set before any test shows the window; WindowIsFixedWithCloseBoxOnly reads these
    // numbers back as the frame size.
    window->SetOuterSize(647, 427);
  }
  // Searches all descendants for the object name. A missing widget is reported as a failure that
  // names it and comes back as null, so the caller chooses whether to stop.
  template <class T>
  T* Child(const char* name) {
    T* child = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  std::unique_ptr<QtMainWindow> window;
  // Holds the counters and the canClose answer that the tests read and set; the window keeps a
  // pointer to it.
  Events events;
};

TEST_F(QtWindowTest, WindowIsFixedWithCloseBoxOnly) {
  window->ShowCentred();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("QueltaVersionUp"));
  // Offscreen windows have no frame, so the outer size is the client size.
  EXPECT_EQ(window->frameGeometry().size(), QSize(647, 427));
  // Equal minimum and maximum sizes leave nothing for the user to resize.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(window->windowIcon().isNull());

  // Tahoma is accepted, and so is any family whose writing systems include Japanese, which the
  // list lines and dialogs contain.
  const QString family = window->font().family();
  EXPECT_TRUE(family == QStringLiteral("Tahoma") ||
              QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese))
      << family.toStdString();
  EXPECT_EQ(window->font().pixelSize(), 12);

  // Centred on the primary screen's available area to within one pixel, because halving an odd
  // width such as 647 cannot land exactly on a centre.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(window->frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(window->frameGeometry().center().y() - screen.center().y()), 1);
}

TEST_F(QtWindowTest, ComponentsKeepTheirPlaces) {
  window->ShowCentred();
  // Places are in the parent's coordinates. SpeedButton4, the update button, starts out hidden.
  struct Case {
    const char* name;
    QRect place;
    bool visible;
  };
  const Case cases[] = {
      {"Image1", QRect(0, 0, 640, 400), true},
      {"SpeedButton1", QRect(464, 311, 81, 81), true},
      {"SpeedButton4", QRect(352, 311, 81, 81), false},
      {"ListBox1", QRect(56, 120, 241, 185), true},
      {"ListBox2", QRect(350, 120, 241, 185), true},
  };
  // SCOPED_TRACE names the widget in any failure; a missing widget stops the whole test through
  // ASSERT_NE.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Child<QWidget>(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.place);
    EXPECT_EQ(widget->isVisible(), c.visible);
  }
  // Only the bar's top-left corner and width are pinned here; its height is not checked.
  QProgressBar* bar = Child<QProgressBar>("cxProgressBar1");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->pos(), QPoint(56, 328));
  EXPECT_EQ(bar->width(), 241);
  EXPECT_FALSE(bar->isTextVisible());

  // The picture lies under every other component.
  EXPECT_EQ(window->childAt(60, 124), Child<QListWidget>("ListBox1")->viewport());
  EXPECT_EQ(Child<QLabel>("Image1")->pixmap().size(), QSize(640, 400));
  for (const char* name : {"ListBox1", "ListBox2"}) {
    EXPECT_EQ(Child<QListWidget>(name)->frameShape(), QFrame::NoFrame) << name;
  }
}

TEST_F(QtWindowTest, ListsShowTheirLinesAndSelectionTakesFocus) {
  window->ShowCentred();
  auto* list1 = Child<QListWidget>("ListBox1");
  auto* list2 = Child<QListWidget>("ListBox2");
  EXPECT_EQ(window->ListBox1Count(), 0);
  window->ListBox1Add("app.exe Ver 1.2.0.5");
  // The Japanese line must come back unchanged, as the read of item 1 below checks.
  window->ListBox1Add("データ.mdb Ver 2");
  window->ListBox2Add("app.exe Ver 1.2.0.5");
  EXPECT_EQ(window->ListBox1Count(), 2);
  EXPECT_EQ(window->ListBox2Count(), 1);
  EXPECT_EQ(list1->item(1)->text(), QStringLiteral("データ.mdb Ver 2"));
  // Rows are 14 pixels high in both lists, the same height the Win32 test asks for with
  // LB_GETITEMHEIGHT.
  EXPECT_EQ(list1->visualItemRect(list1->item(0)).height(), 14);
  EXPECT_EQ(list2->visualItemRect(list2->item(0)).height(), 14);

  // Focus goes to the other list first, so the check below shows that selecting moves focus to
  // ListBox1.
  list2->setFocus();
  window->ListBox1Select(1);
  EXPECT_EQ(list1->currentRow(), 1);
  EXPECT_EQ(window->focusWidget(), list1);
  // 2 is one past the last of the two lines, -2 is negative and INT_MAX is the extreme; each must
  // leave the current row at 1 rather than clear it.
  for (const int outside : {2, -2, INT_MAX}) {
    window->ListBox1Select(outside);
    EXPECT_EQ(list1->currentRow(), 1) << outside;
  }

  window->ListBox1Clear();
  window->ListBox2Clear();
  EXPECT_EQ(window->ListBox1Count(), 0);
  EXPECT_EQ(window->ListBox2Count(), 0);
}

TEST_F(QtWindowTest, ButtonsShowHideAndReachTheMainWindow) {
  window->ShowCentred();
  auto* close = Child<QToolButton>("SpeedButton1");
  auto* update = Child<QToolButton>("SpeedButton4");
  EXPECT_TRUE(close->autoRaise());
  EXPECT_FALSE(update->icon().isNull());
  window->SetUpdateButtonVisible(true);
  window->SetCloseButtonVisible(false);
  EXPECT_TRUE(update->isVisible());
  EXPECT_FALSE(close->isVisible());
  // A click that reaches the window while the run pumps messages starts nothing.
  events.duringUpdate = [update] { update->click(); };
  update->click();
  EXPECT_EQ(events.updateClicks, 1);
  window->SetCloseButtonVisible(true);
  // The click reaches CloseClicked, which calls view->Close() on this window.
  close->click();
  EXPECT_EQ(events.closeClicks, 1);
  EXPECT_FALSE(window->isVisible());  // the handler asked for the close
}

TEST_F(QtWindowTest, ProgressBarFollowsByteCounts) {
  auto* bar = Child<QProgressBar>("cxProgressBar1");
  struct Case {
    int64_t max, position;
    int barMax, barValue;
  };
  // Each case sets the maximum and then the position. Positions are clamped to 0..max, and a
  // maximum of zero or below gives the range 0..1 at 0. Values that fit in an int pass through
  // unchanged. For the last case the expected numbers are a right shift by 4, the fewest bits that
  // bring 6<<32 (0x600000000) under INT_MAX: it gives 0x60000000, and 3<<32 gives 0x30000000.
  const Case cases[] = {
      {100, 50, 100, 50},
      {100, 150, 100, 100},  // past the end: full, not left where it was
      {100, -5, 100, 0},
      {0, 10, 1, 0},  // nothing known: empty
      {-1, 10, 1, 0},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {int64_t{6} << 32, int64_t{3} << 32, 0x60000000, 0x30000000},  // over 2 GiB: shifted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.max << " " << c.position);
    window->SetProgressMax(c.max);
    window->SetProgressPosition(c.position);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), c.barMax);
    EXPECT_EQ(bar->value(), c.barValue);
  }

  // After the table the bar is painted for real: the middle pixel of a full bar must be pure
  // green, so a style that ignored the bar colour would fail.
  window->ShowCentred();
  window->SetProgressMax(100);
  window->SetProgressPosition(100);
  const QImage full = bar->grab().toImage();
  EXPECT_EQ(full.pixelColor(full.width() / 2, full.height() / 2), QColor(0, 255, 0));
}

TEST_F(QtWindowTest, CloseBoxIsRefusedWhileTheMainWindowSaysSo) {
  window->ShowCentred();
  events.canClose = false;
  window->close();  // what the title-bar close box does
  EXPECT_TRUE(window->isVisible());
  // canClose is asked exactly once for each press of the close box.
  EXPECT_EQ(events.closeQuestions, 1);
  events.canClose = true;
  window->close();
  EXPECT_FALSE(window->isVisible());

  // A close the program asks for is not put to the question.
  auto other = std::make_unique<QtMainWindow>();
  Events otherEvents;
  otherEvents.canClose = false;
  other->SetEvents(&otherEvents);
  other->ShowCentred();
  // Close bypasses CanClose: the window hides although canClose is false, and no question is
  // counted.
  other->Close();
  EXPECT_FALSE(other->isVisible());
  EXPECT_EQ(otherEvents.closeQuestions, 0);
}

TEST_F(QtWindowTest, RunEndsWhenTheWindowCloses) {
  // By the close button, whose handler asks for the close.
  QTimer::singleShot(0, window.get(), [this] { Child<QToolButton>("SpeedButton1")->click(); });
  window->Run();
  EXPECT_EQ(events.closeClicks, 1);
  EXPECT_FALSE(window->isVisible());

  // By the close box, refused once while the main window is busy.
  QtMainWindow second;
  Events secondEvents;
  // view is set so this window's CloseClicked would also reach it.
  secondEvents.view = &second;
  secondEvents.canClose = false;
  second.SetEvents(&secondEvents);
  // Both presses of the close box happen in one queued call. The first is refused and counted; the
  // second, after canClose turns true, closes the window and ends Run, which makes two questions.
  QTimer::singleShot(0, &second, [&] {
    second.close();
    secondEvents.canClose = true;
    second.close();
  });
  second.Run();
  EXPECT_EQ(secondEvents.closeQuestions, 2);
  EXPECT_FALSE(second.isVisible());

  // A close asked for before Run (the preparation failed) never shows the window.
  QtMainWindow third;
  third.Close();
  // Run must return at once here; if it waited for events the test would hang.
  third.Run();
  EXPECT_FALSE(third.isVisible());
}

TEST_F(QtWindowTest, DialogsHaveTheirKindAndOneOkButton) {
  // The already-running box is recorded in this vector, and the window's own boxes are appended
  // after it, so the expected order is already-running, error, info.
  std::vector<ShownDialog> shown;
  ShowAlreadyRunningBox("既に起動しています", "起動チェック", true, &shown);
  // The error is raised before the window is shown and must still be recorded.
  window->ShowError("引数の数に過不足があります");
  window->ShowCentred();
  window->ShowInfo("1件中 1件更新しました");
  const auto& own = window->ShownDialogs();
  shown.insert(shown.end(), own.begin(), own.end());
  struct Expected {
    QMessageBox::Icon icon;
    QString title;
    QString text;
  };
  const Expected expected[] = {
      {QMessageBox::Warning, QStringLiteral("起動チェック"), QStringLiteral("既に起動しています")},
      {QMessageBox::Critical, QStringLiteral("エラー"), QStringLiteral("引数の数に過不足があります")},
      {QMessageBox::NoIcon, QStringLiteral("バージョンアップ"),
       QStringLiteral("1件中 1件更新しました")},
  };
  ASSERT_EQ(shown.size(), std::size(expected));
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i].icon, expected[i].icon);
    EXPECT_EQ(shown[i].title, expected[i].title);
    EXPECT_EQ(shown[i].text, expected[i].text);
    // Each box offers only the OK button.
    EXPECT_EQ(shown[i].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
}

TEST(QtView, FactoryMakesTheWindowAndTheEnvironmentAnswersItsBoxes) {
  // This test builds its window through the factory, without the fixture. The variable is set
  // before anything is created and removed once the boxes have been shown.
  setenv(kAutoAcceptDialogsVariable, "1", 1);
  int argc = 1;
  char name[] = "qt_view_test";
  char* argv[] = {name, nullptr};
  std::unique_ptr<View> view = CreateQtView(argc, argv);
  auto* window = dynamic_cast<QtMainWindow*>(view.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("バージョンアップ"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("QueltaVersionUp"));

  // As the checks below expect, the error and already-running texts go to standard error and the
  // info text to standard output, each followed by a newline.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  view->ShowError("エラーの文");
  view->ShowInfo("お知らせの文");
  ShowQtAlreadyRunning(argc, argv, "既に起動しています", "起動チェック");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv(kAutoAcceptDialogsVariable);
  // The offscreen platform writes warnings of its own to standard error.
  const size_t error = err.find("エラーの文\n");
  EXPECT_NE(error, std::string::npos) << err;
  EXPECT_NE(err.find("既に起動しています\n", error), std::string::npos) << err;
  EXPECT_EQ(out, "お知らせの文\n");
  // Only the window's own two boxes are in its list; the already-running box is not.
  EXPECT_EQ(window->ShownDialogs().size(), 2u);
}

// The Windows program compiles in the pictures that tools/window_pictures.cpp wrote from this
// window's painting; a change to the painting without `make windows-pictures` would leave
// the two windows looking different.
double MeanDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int column = 0; column < x.width(); ++column) {
      const QRgb p = x.pixel(column, row);
      const QRgb q = y.pixel(column, row);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
    }
  }
  return sum / (4.0 * x.width() * x.height());
}

TEST(QtPictures, TheWindowsProgramsPicturesAreThisWindows) {
  // QVU_SOURCE_DIR is a compile-time string for the source tree, so the stored files are read from
  // there rather than from the build folder.
  const QString folder = QStringLiteral(QVU_SOURCE_DIR "/resources/windows/");
  const QString family = WindowFontFamily();
  struct Case {
    const char* file;
    QImage painted;
  };
  const Case cases[] = {
      {"background.bmp", PaintBackground(family).toImage()},
      {"update.bmp", PaintUpdateGlyph(family).toImage()},
      {"close.bmp", PaintCloseGlyph(family).toImage()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QImage stored(folder + QString::fromLatin1(c.file));
    ASSERT_FALSE(stored.isNull());
    // The sizes must match before MeanDifference runs, since it reads both images at the size of
    // the first.
    ASSERT_EQ(stored.size(), c.painted.size());
    EXPECT_EQ(stored.hasAlphaChannel(), c.painted.hasAlphaChannel());
    // Text drawn by another version of the font renderer may differ by a shade here and
    // there; another picture differs everywhere.
    EXPECT_LT(MeanDifference(stored, c.painted), 2.0);
  }

  QImageReader icon(folder + QStringLiteral("QueltaVersionUp.ico"));
  std::vector<int> sizes;
  // The painted icon is rendered at each stored frame's size and compared with that frame.
  const QIcon painted = PaintWindowIcon();
  for (int i = 0; i < icon.imageCount(); ++i) {
    icon.jumpToImage(i);
    const QImage stored = icon.read();
    sizes.push_back(stored.width());
    EXPECT_LT(MeanDifference(stored, painted.pixmap(stored.size()).toImage()), 2.0) << stored.width();
  }
  // The icon file must hold frames 16, 32 and 48 pixels wide, in that order.
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));
}

}  // namespace
}  // namespace qvu

// The application object lives for the whole test program, as in the real one; listing the
// tests needs none, so discovery works without any platform.
int main(int argc, char** argv) {
  // InitGoogleTest removes the gtest flags from argc/argv before QApplication sees them.
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Offscreen is only the default; a QT_QPA_PLATFORM already set in the environment wins.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Lives on main's stack until RUN_ALL_TESTS returns, so it outlives every test's windows.
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
