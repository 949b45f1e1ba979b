// The main window's side of a window test: counts what the window asked of it. The close
// button's handler asks for the close, as TMainFrm's does; duringUpdate stands for the work
// of the update run.
#pragma once

#include <functional>

#include "ui/View.h"

namespace qvu {

struct CountingEvents : ViewEvents {
  View* view = nullptr;
  bool canClose = true;
  int closeClicks = 0;
  int updateClicks = 0;
  int closeQuestions = 0;
  std::function<void()> duringUpdate;

  void CloseClicked() override {
    ++closeClicks;
    view->Close();
  }
  void UpdateClicked() override {
    ++updateClicks;
    if (duringUpdate) duringUpdate();
  }
  bool CanClose() override {
    ++closeQuestions;
    return canClose;
  }
};

}  // namespace qvu
