// Backups of folders that an update merges into.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qvu {

// Makes `backup` a copy of the folder `source` in which every file is a hard link to the
// original (so nothing is copied and extended attributes come along), folders are new
// folders with the originals' permissions and times, and symbolic links are copied as links.
// Where a hard link is refused (another file system), the file is copied. Every folder of the
// copy is flushed to disk before it returns. False, with nothing left at `backup`, when the
// copy cannot be made, and for a `backup` inside `source` (or `source` itself).
bool BackupTree(const std::string& source, const std::string& backup);

// The levels of `folder` that do not exist yet, outermost first.
std::vector<std::string> MissingLevels(const std::string& folder);

// The operating system's side of BackupTree, in TreeBackup_posix.cpp and TreeBackup_win32.cpp.
namespace tree_backup {

// Makes the folder `to` with the permissions (attributes) of the folder `from`, runs fillIn
// to make its entries, and then gives `to` the times `from` had before: each entry made
// changes the new folder's times, and reading `from` its access time. False, with the times
// left as they are, when the folder cannot be made or fillIn fails.
bool CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                const std::function<bool()>& fillIn);
// A second name `to` for the file `from`; where the system refuses one (another file
// system), a copy.
bool LinkOrCopy(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tree_backup

}  // namespace qvu
