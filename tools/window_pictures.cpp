// Writes the Qt window's pictures as the files the Windows program compiles in: the
// background and the two glyphs as bitmaps, the window icon as an icon file. Both windows
// show the same pictures; after a change to ui/QtPictures.cpp run `make windows-pictures`
// (the ui tests compare the files with the Qt window's painting).
//
//   window-pictures OUT-FOLDER
//
// Bitmaps with transparency carry a version 5 header with an alpha mask, which LoadImage
// keeps in a DIB section; the icon holds a 32-bit picture at each size, with an empty mask.
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ui/QtPictures.h"

namespace {

class Bytes {
 public:
  void U8(uint32_t v) { data_.push_back(static_cast<char>(v)); }
  void U16(uint32_t v) { for (int i = 0; i < 2; ++i) data_.push_back(static_cast<char>(v >> (8 * i))); }
  void U32(uint32_t v) { for (int i = 0; i < 4; ++i) data_.push_back(static_cast<char>(v >> (8 * i))); }
  void Raw(const char* p, size_t n) { data_.append(p, n); }
  void Zeros(size_t n) { data_.append(n, '\0'); }
  size_t Size() const { return data_.size(); }
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
};

constexpr uint32_t kPixelsPerMetre = 3780;  // 96 dots per inch

// The rows bottom-up, each padded to four bytes: 32 bits as B, G, R, A; 24 bits as B, G, R.
std::string DibPixels(const QImage& source, int bitsPerPixel) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const int rowBytes = (image.width() * bitsPerPixel / 8 + 3) & ~3;
  std::string pixels;
  for (int y = image.height() - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    std::string line;
    for (int x = 0; x < image.width(); ++x) {
      line.push_back(static_cast<char>(qBlue(row[x])));
      line.push_back(static_cast<char>(qGreen(row[x])));
      line.push_back(static_cast<char>(qRed(row[x])));
      if (bitsPerPixel == 32) line.push_back(static_cast<char>(qAlpha(row[x])));
    }
    line.resize(static_cast<size_t>(rowBytes), '\0');
    pixels += line;
  }
  return pixels;
}

std::string BitmapFile(const QImage& image, bool alpha) {
  const int bits = alpha ? 32 : 24;
  const std::string pixels = DibPixels(image, bits);
  const uint32_t headerSize = alpha ? 124 : 40;
  Bytes file;
  file.Raw("BM", 2);
  file.U32(static_cast<uint32_t>(14 + headerSize + pixels.size()));
  file.U32(0);
  file.U32(14 + headerSize);
  file.U32(headerSize);
  file.U32(static_cast<uint32_t>(image.width()));
  file.U32(static_cast<uint32_t>(image.height()));
  file.U16(1);
  file.U16(static_cast<uint32_t>(bits));
  file.U32(alpha ? 3 : 0);  // BI_BITFIELDS : BI_RGB
  file.U32(static_cast<uint32_t>(pixels.size()));
  file.U32(kPixelsPerMetre);
  file.U32(kPixelsPerMetre);
  file.U32(0);
  file.U32(0);
  if (alpha) {
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) file.U32(mask);
    file.U32(0x73524742);  // LCS_sRGB
    file.Zeros(36 + 12);   // end points, gamma
    file.U32(4);           // LCS_GM_IMAGES
    file.Zeros(12);        // no profile, reserved
  }
  file.Raw(pixels.data(), pixels.size());
  return file.Data();
}

std::string IconFile(const std::vector<QImage>& images) {
  std::vector<std::string> entries;
  for (const QImage& image : images) {
    Bytes entry;
    entry.U32(40);
    entry.U32(static_cast<uint32_t>(image.width()));
    entry.U32(static_cast<uint32_t>(image.height() * 2));  // the picture and its mask
    entry.U16(1);
    entry.U16(32);
    entry.Zeros(24);
    const std::string pixels = DibPixels(image, 32);
    entry.Raw(pixels.data(), pixels.size());
    const int maskRow = ((image.width() + 31) / 32) * 4;
    entry.Zeros(static_cast<size_t>(maskRow * image.height()));
    entries.push_back(entry.Data());
  }
  Bytes file;
  file.U16(0);
  file.U16(1);
  file.U16(static_cast<uint32_t>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    file.U8(static_cast<uint32_t>(images[i].width() % 256));  // 0 stands for 256
    file.U8(static_cast<uint32_t>(images[i].height() % 256));
    file.U16(0);  // no palette, reserved
    file.U16(1);
    file.U16(32);
    file.U32(static_cast<uint32_t>(entries[i].size()));
    file.U32(offset);
    offset += static_cast<uint32_t>(entries[i].size());
  }
  for (const std::string& entry : entries) file.Raw(entry.data(), entry.size());
  return file.Data();
}

bool Write(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) std::fprintf(stderr, "window-pictures: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT-FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  // The same pictures on every machine, with or without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);
  const QString family = qvu::WindowFontFamily();
  std::vector<QImage> icons;
  const QIcon icon = qvu::PaintWindowIcon();
  for (const int size : {16, 32, 48}) icons.push_back(icon.pixmap(size, size).toImage());
  const bool written =
      Write(folder + "background.bmp", BitmapFile(qvu::PaintBackground(family).toImage(), false)) &&
      Write(folder + "update.bmp", BitmapFile(qvu::PaintUpdateGlyph(family).toImage(), true)) &&
      Write(folder + "close.bmp", BitmapFile(qvu::PaintCloseGlyph(family).toImage(), true)) &&
      Write(folder + "QueltaVersionUp.ico", IconFile(icons));
  return written ? 0 : 1;
}
