#include "app/TreeBackup.h"

#include <filesystem>
#include <system_error>

#include "support/Filesystem.h"
#include "support/Utf8Path.h"

namespace qvu {
namespace fs = std::filesystem;

namespace {

bool CopyLevel(const fs::path& from, const fs::path& to);

bool CopyEntries(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path src = it->path();
    const fs::path dst = to / src.filename();
    fs::file_status s = it->symlink_status(ec);
    if (ec) return false;
    if (fs::is_directory(s)) {
      if (!CopyLevel(src, dst)) return false;
    } else if (fs::is_symlink(s)) {
      fs::copy_symlink(src, dst, ec);
      if (ec) return false;
    } else if (!tree_backup::LinkOrCopy(src, dst)) {
      return false;
    }
  }
  return !ec;
}

bool CopyLevel(const fs::path& from, const fs::path& to) {
  if (!tree_backup::CopyFolder(from, to, [&] { return CopyEntries(from, to); })) return false;
  // The copy must be whole on disk before the merge changes the first name of the original.
  return FlushFolder(Utf8Text(to));
}

// The path as the file system resolves it, without a trailing separator.
fs::path Resolved(const std::string& path, std::error_code& ec) {
  fs::path p = fs::weakly_canonical(Utf8Path(path), ec);
  if (!p.empty() && p.filename().empty()) p = p.parent_path();
  return p;
}

bool IsWithin(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  for (auto i = inner.begin(); o != outer.end(); ++o, ++i)
    if (i == inner.end() || !SameEntryName(Utf8Text(*i), Utf8Text(*o))) return false;
  return true;
}

}  // namespace

bool BackupTree(const std::string& source, const std::string& backup) {
  const fs::path to = Utf8Path(backup);
  std::error_code ec;
  // A copy inside the folder it copies would copy itself until the path is too long.
  std::error_code ecFrom, ecInto;
  fs::path from = Resolved(source, ecFrom), into = Resolved(backup, ecInto);
  if (ecFrom || ecInto || IsWithin(into, from)) return false;
  fs::create_directories(to.parent_path(), ec);
  if (CopyLevel(Utf8Path(source), to) && FlushFolder(Utf8Text(to.parent_path()))) return true;
  DeleteDirectoryTree(backup);
  return false;
}

std::vector<std::string> MissingLevels(const std::string& folder) {
  std::vector<std::string> missing;
  fs::path p = Utf8Path(folder).lexically_normal();
  if (!p.empty() && p.filename().empty()) p = p.parent_path();  // a trailing separator
  std::error_code ec;
  while (!p.empty() && p != p.root_path() && !fs::exists(p, ec)) {
    missing.insert(missing.begin(), Utf8Text(p));
    p = p.parent_path();
  }
  return missing;
}

}  // namespace qvu
