/*
 * POSIX side of the tree backup: each folder made with its source's mode bits and given back its
 * times after filling, each file hard-linked or else copied.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "app/TreeBackup.h"

namespace qvu::tree_backup {

namespace fs = std::filesystem;

bool CopyFolder(const fs::path& from, const fs::path& to, const std::function<bool()>& fillIn) {
  struct stat st {};
  // lstat reads the mode and times before fillIn adds entries; 07777 keeps the setuid, setgid and
  // sticky bits, though mkdir still applies the umask.
  if (lstat(from.c_str(), &st) != 0 || mkdir(to.c_str(), st.st_mode & 07777) != 0) return false;
  if (!fillIn()) return false;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(AT_FDCWD, to.c_str(), times, 0);
  return true;
}

bool LinkOrCopy(const fs::path& from, const fs::path& to) {
  if (link(from.c_str(), to.c_str()) == 0) return true;
  std::error_code ec;
  fs::copy_file(from, to, ec);
  return !ec;
}

}  // namespace qvu::tree_backup
