/*
 * Builds the flat picture buttons. Each button's glyph is loaded with its colours premultiplied by
 * alpha, the button is made as an owner-drawn child, and it is subclassed so pointer moves set and
 * clear hot_. Draw later reads hot_ and the pressed state. The parent must pass its WM_DRAWITEM to
 * Draw. Draw composes the face colour, the ground picture's slice under the button, the glyph and
 * an edge off screen, then copies the result in one blit.
 */
#include "ui/Win32SpeedButton.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

#include "ui/Win32Application.h"

namespace qvu {

namespace {

// AlphaBlend wants the colours multiplied by their transparency; a bitmap file keeps them
// plain.
HBITMAP LoadGlyph(int resource) {
  // LR_CREATEDIBSECTION keeps the pixels reachable through bmBits, so they can be rewritten in
  // place below.
  auto* bitmap = static_cast<HBITMAP>(LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(resource),
                                                 IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  DIBSECTION dib{};
  // A failed load, or a bitmap that is not 32 bits per pixel, is handed back unchanged; Draw still
  // blends it, or skips it when it is null.
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib ||
      dib.dsBm.bmBitsPixel != 32 || dib.dsBm.bmBits == nullptr) {
    return bitmap;
  }
  auto* pixel = static_cast<BYTE*>(dib.dsBm.bmBits);
  // A top-down bitmap reports a negative height, hence the absolute value.
  const size_t count = static_cast<size_t>(dib.dsBm.bmWidth) * std::abs(dib.dsBm.bmHeight);
  for (size_t i = 0; i < count; ++i, pixel += 4) {
    const unsigned alpha = pixel[3];
    // Rounds to nearest: a channel of 200 at alpha 128 becomes (200*128+127)/255 = 100.
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<BYTE>((pixel[c] * alpha + 127) / 255);
  }
  return bitmap;
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0) return {0, 0};
  return {info.bmWidth, std::abs(info.bmHeight)};
}

}  // namespace

Win32SpeedButton::Win32SpeedButton(HWND parent, int id, const Place& place, int glyphResource,
                                   HBITMAP ground)
    : glyph_(LoadGlyph(glyphResource)), ground_(ground), place_(place) {
  window_ = CreateWindowExW(0, WC_BUTTONW, L"", WS_CHILD | WS_CLIPSIBLINGS | BS_OWNERDRAW,
                            place.left, place.top, place.width, place.height, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ProgramInstance(),
                            nullptr);
  // The subclass carries this pointer as its reference data, so the object must stay at one
  // address while the window lives; the destructor removes the subclass before the window goes.
  SetWindowSubclass(window_, TrackPointer, 0, reinterpret_cast<DWORD_PTR>(this));
}

Win32SpeedButton::~Win32SpeedButton() {
  if (window_ != nullptr) {
    RemoveWindowSubclass(window_, TrackPointer, 0);
    DestroyWindow(window_);
  }
  if (glyph_ != nullptr) DeleteObject(glyph_);
}

LRESULT CALLBACK Win32SpeedButton::TrackPointer(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam, UINT_PTR, DWORD_PTR self) {
  auto* button = reinterpret_cast<Win32SpeedButton*>(self);
  switch (message) {
    case WM_MOUSEMOVE:
      // Only the first move after entering arms TrackMouseEvent; WM_MOUSELEAVE clears hot_, so the
      // next entry arms it again.
      if (!button->hot_) {
        button->hot_ = true;
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        TrackMouseEvent(&track);
        InvalidateRect(window, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      button->hot_ = false;
      InvalidateRect(window, nullptr, FALSE);
      break;
    case WM_ERASEBKGND:
      return 1;  // the drawing covers every pixel
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

void Win32SpeedButton::Draw(const DRAWITEMSTRUCT& item) const {
  const RECT& area = item.rcItem;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // Drawn off the screen first, so the button never flickers while a transfer repaints.
  HDC canvas = CreateCompatibleDC(item.hDC);
  HBITMAP surface = CreateCompatibleBitmap(item.hDC, width, height);
  HGDIOBJ oldSurface = SelectObject(canvas, surface);
  const RECT whole{0, 0, width, height};
  FillRect(canvas, &whole, GetSysColorBrush(COLOR_BTNFACE));

  HDC source = CreateCompatibleDC(item.hDC);
  const SIZE groundSize = BitmapSize(ground_);
  if (ground_ != nullptr) {
    HGDIOBJ old = SelectObject(source, ground_);
    // The ground is copied from the button's own place. With a ground 400 wide, place.left 380 and
    // width 30, 20 columns are copied and the rest keeps the face colour; a ground that ends
    // before the place copies nothing.
    BitBlt(canvas, 0, 0, std::clamp<int>(groundSize.cx - place_.left, 0, width),
           std::clamp<int>(groundSize.cy - place_.top, 0, height), source, place_.left,
           place_.top, SRCCOPY);
    SelectObject(source, old);
  }
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  if (glyph_ != nullptr) {
    const SIZE glyphSize = BitmapSize(glyph_);
    // While held down, the glyph moves one pixel right and down.
    const int shift = pressed ? 1 : 0;
    HGDIOBJ old = SelectObject(source, glyph_);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // A glyph larger than the button gets a negative offset and is clipped by the canvas.
    AlphaBlend(canvas, (width - glyphSize.cx) / 2 + shift, (height - glyphSize.cy) / 2 + shift,
               glyphSize.cx, glyphSize.cy, source, 0, 0, glyphSize.cx, glyphSize.cy, blend);
    SelectObject(source, old);
  }
  DeleteDC(source);
  RECT edge = whole;
  if (pressed) {
    DrawEdge(canvas, &edge, BDR_SUNKENOUTER, BF_RECT);
  } else if (hot_) {
    DrawEdge(canvas, &edge, BDR_RAISEDINNER, BF_RECT);
  }

  BitBlt(item.hDC, area.left, area.top, width, height, canvas, 0, 0, SRCCOPY);
  // The surface is selected out before it is deleted, because GDI does not delete a bitmap that is
  // still selected into a device context.
  SelectObject(canvas, oldSurface);
  DeleteObject(surface);
  DeleteDC(canvas);
}

}  // namespace qvu
