#include <windows.h>

#include <cstdio>
#include <vector>

#include "support/Filesystem.h"
#include "support/PeVersion.h"
#include "support/WideText_win32.h"

namespace qvu {
namespace {

// The few ranges the completeness check asks for, read at their offsets.
class FileImage : public ImageBytes {
 public:
  FileImage(HANDLE file, uint64_t size) : file_(file), size_(size) {}
  bool Read(uint64_t offset, void* out, size_t size) const override {
    if (offset > size_ || size > size_ - offset || size > MAXDWORD) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return ReadFile(file_, out, static_cast<DWORD>(size), &got, &at) && got == size;
  }

 private:
  HANDLE file_;
  uint64_t size_;
};

// Whether the file holds all of every section of its image. The system's reader maps the
// file and finds a version resource in whatever part of an image arrived; a download cut
// short must not pass for the program it names.
bool WholeImage(const std::wstring& name) {
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  const bool whole = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
                     PeSectionsComplete(FileImage(file, static_cast<uint64_t>(size.QuadPart)));
  CloseHandle(file);
  return whole;
}

}  // namespace

// The version resource through the system's own reader: size, block, the root block "\".
std::string GetFileVersion(const std::string& fileName) {
  if (fileName.empty()) return "";
  try {
    std::wstring name = WidePath(fileName);
    if (!WholeImage(name)) return "";
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
    if (size == 0) return "";
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(name.c_str(), 0, size, block.data())) return "";
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || fixed == nullptr ||
        fixedSize < sizeof(VS_FIXEDFILEINFO))
      return "";
    char text[48];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
    return text;
  } catch (...) {  // out of memory for the block: no version
    return "";
  }
}

}  // namespace qvu
