// A flat picture button, as the original's speed buttons were: an owner-drawn button that
// shows the ground picture under it and its glyph, raised while the pointer is over it and
// sunk while it is held down.
#pragma once

#include <windows.h>

#include "ui/MainWindowDesign.h"

namespace qvu {

class Win32SpeedButton {
 public:
  // ground is the picture under the button, drawn at the parent's client origin; it must
  // outlive the button. The glyph is a 32-bit bitmap resource with transparency.
  Win32SpeedButton(HWND parent, int id, const Place& place, int glyphResource, HBITMAP ground);
  ~Win32SpeedButton();
  Win32SpeedButton(const Win32SpeedButton&) = delete;
  Win32SpeedButton& operator=(const Win32SpeedButton&) = delete;

  HWND Handle() const { return window_; }
  // The parent passes on its WM_DRAWITEM for this button.
  void Draw(const DRAWITEMSTRUCT& item) const;

 private:
  static LRESULT CALLBACK TrackPointer(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR self);

  HWND window_ = nullptr;
  HBITMAP glyph_ = nullptr;
  HBITMAP ground_;
  Place place_;
  bool hot_ = false;
};

}  // namespace qvu
