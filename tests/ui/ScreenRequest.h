// Pictures of the screen in the middle of a test, taken by the script that runs the test
// (tests/ui/photographed.sh, with ImageMagick's import) while the test waits. Without
// QVU_SCREENSHOT_DIR in the environment nothing is taken.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace qvu {

// Writes NAME.request into the folder and waits (at most a minute) for NAME.png there,
// calling whileWaiting meanwhile (a window of the test's own keeps painting through it).
inline bool RequestScreenshot(const std::string& name, const std::function<void()>& whileWaiting) {
  const char* folder = std::getenv("QVU_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') return false;
  const std::filesystem::path base = std::filesystem::path(folder) / name;
  std::filesystem::path picture = base;
  picture += ".png";
  std::filesystem::path request = base;
  request += ".request";
  std::error_code ignored;
  std::filesystem::remove(picture, ignored);
  std::ofstream(request).put('\n');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(picture, ignored)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    whileWaiting();
    Sleep(50);
  }
  return true;
}

}  // namespace qvu
