// The main window as it was designed, shared by the Qt window and the Win32 window so that
// both put the same components at the same places. Sizes are pixels of the client area;
// neither window scales them with the screen's pixel density.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace qvu {

// The taskbar title (the application's), also the caption of the information boxes.
inline constexpr const char* kApplicationTitle = "バージョンアップ";
inline constexpr const char* kWindowCaption = "QueltaVersionUp";
inline constexpr const char* kErrorCaption = "エラー";

struct Place {
  int left, top, width, height;
  friend bool operator==(const Place&, const Place&) = default;
};

// Frame included.
inline constexpr int kOuterWidth = 647;
inline constexpr int kOuterHeight = 427;

inline constexpr Place kImage1Place{0, 0, 640, 400};
inline constexpr Place kSpeedButton1Place{464, 311, 81, 81};  // close
inline constexpr Place kSpeedButton4Place{352, 311, 81, 81};  // update
inline constexpr Place kListBox1Place{56, 120, 241, 185};
inline constexpr Place kListBox2Place{350, 120, 241, 185};
inline constexpr Place kProgressBarPlace{56, 328, 241, 21};

inline constexpr int kListItemHeight = 14;
// Tahoma 9 point is 12 pixels at 96 dots per inch; the font keeps 12 pixels on any screen, as
// the places above do.
inline constexpr int kFontPixels = 12;

// A progress bar counts in int while transfers count bytes in 64 bits: both figures are
// shifted down together until the maximum fits, which keeps the share drawn. A position
// outside 0..max is drawn at the nearer end (a bar would ignore it and stay where it was);
// with no maximum the bar is empty (range 0..1 at 0).
struct BarFigures {
  int max;
  int position;
};

inline BarFigures ScaleProgress(int64_t max, int64_t position) {
  if (max <= 0) return {1, 0};
  int shift = 0;
  while ((max >> shift) > INT_MAX) ++shift;
  const int64_t clamped = std::clamp<int64_t>(position, 0, max);
  return {static_cast<int>(max >> shift), static_cast<int>(clamped >> shift)};
}

}  // namespace qvu
