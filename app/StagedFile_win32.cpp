#include <windows.h>

#include <algorithm>

#include "app/StagedFile.h"
#include "support/WideText_win32.h"

namespace qvu {

intptr_t StagedFile::CreateNew(const std::string& path) {
  try {
    // No security attributes: the handle is not inherited by a program started meanwhile.
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<intptr_t>(file);
  } catch (...) {
    return kNoFile;
  }
}

bool StagedFile::WriteAll(intptr_t handle, const char* data, size_t size) {
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool StagedFile::CloseFile(intptr_t handle) { return CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0; }

// The system's cache manager writes behind on its own, and no call steers it.
void StagedFile::WriteBehind() {}

bool StagedFile::FlushToDisk(const std::string& path) {
  try {
    // Only a handle with write access may be flushed.
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return ok;
  } catch (...) {
    return false;
  }
}

bool StagedFile::RenameOver(const std::string& from, const std::string& to) {
  try {
    return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  } catch (...) {
    return false;
  }
}

}  // namespace qvu
