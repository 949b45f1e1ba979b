/*
 * Puts a folder's last-write time back by whole days through a handle opened with backup
 * semantics, which CreateFileW needs in order to open a folder.
 */
#include <windows.h>

#include "support/WideText_win32.h"
#include "tests/app/FolderAge.h"

namespace qvu::testing {

bool AgeFolder(const std::string& utf8Path, int days) {
  HANDLE folder = CreateFileW(WidePath(utf8Path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  FILETIME written{};
  bool ok = GetFileTime(folder, nullptr, nullptr, &written) != 0;
  ULARGE_INTEGER t{};
  t.LowPart = written.dwLowDateTime;
  t.HighPart = written.dwHighDateTime;
  // A day is 864000000000 units of 100 ns; joining both FILETIME halves into one 64-bit value lets
  // the subtraction borrow across them.
  t.QuadPart -= static_cast<ULONGLONG>(days) * 864000000000ULL;  // 100 ns units
  written.dwLowDateTime = t.LowPart;
  written.dwHighDateTime = t.HighPart;
  ok = ok && SetFileTime(folder, nullptr, nullptr, &written) != 0;
  CloseHandle(folder);
  return ok;
}

}  // namespace qvu::testing
