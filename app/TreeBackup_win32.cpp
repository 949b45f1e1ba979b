#include <windows.h>

#include "app/TreeBackup.h"

namespace qvu::tree_backup {

namespace fs = std::filesystem;

namespace {

// A folder opens only with backup semantics.
HANDLE OpenFolder(const fs::path& folder, DWORD access) {
  return CreateFileW(folder.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool CopyFolder(const fs::path& from, const fs::path& to, const std::function<bool()>& fillIn) {
  FILETIME created{}, accessed{}, written{};
  HANDLE source = OpenFolder(from, FILE_READ_ATTRIBUTES);
  if (source == INVALID_HANDLE_VALUE) return false;
  const bool timesRead = GetFileTime(source, &created, &accessed, &written) != 0;
  CloseHandle(source);
  // The template folder lends its attributes (read-only, hidden, compressed).
  if (!timesRead || !CreateDirectoryExW(from.c_str(), to.c_str(), nullptr)) return false;
  if (!fillIn()) return false;
  HANDLE target = OpenFolder(to, FILE_WRITE_ATTRIBUTES);
  if (target != INVALID_HANDLE_VALUE) {
    SetFileTime(target, &created, &accessed, &written);
    CloseHandle(target);
  }
  return true;
}

bool LinkOrCopy(const fs::path& from, const fs::path& to) {
  if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return true;
  // FAT, a network drive, or the link limit of the file: a copy, which keeps the file's
  // times and attributes, and never over a file already there.
  return CopyFileW(from.c_str(), to.c_str(), TRUE) != 0;
}

}  // namespace qvu::tree_backup
