/*
 * Puts a folder's last-write time back by whole days through stat and utimensat, keeping its
 * access time as read.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "tests/app/FolderAge.h"

namespace qvu::testing {

bool AgeFolder(const std::string& utf8Path, int days) {
  struct stat st {};
  if (stat(utf8Path.c_str(), &st) != 0) return false;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec -= static_cast<time_t>(days) * 86400;
  return utimensat(AT_FDCWD, utf8Path.c_str(), times, 0) == 0;
}

}  // namespace qvu::testing
