#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/StagedFile.h"

namespace qvu {
namespace {

constexpr off_t kWriteBehindWindow = 8 << 20;

}  // namespace

intptr_t StagedFile::CreateNew(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  return fd >= 0 ? fd : kNoFile;
}

bool StagedFile::WriteAll(intptr_t handle, const char* data, size_t size) {
  const int fd = static_cast<int>(handle);
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool StagedFile::CloseFile(intptr_t handle) { return close(static_cast<int>(handle)) == 0; }

void StagedFile::WriteBehind() {
  if (written_ - flushedTo_ < kWriteBehindWindow) return;
  const int fd = static_cast<int>(handle_);
  // Start writing the new window out, and wait for the one before it: the disk keeps
  // pace with the network without the transfer ever waiting on the window it just wrote.
  sync_file_range(fd, flushedTo_, written_ - flushedTo_, SYNC_FILE_RANGE_WRITE);
  if (waitFrom_ < flushedTo_)
    sync_file_range(fd, waitFrom_, flushedTo_ - waitFrom_,
                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  waitFrom_ = flushedTo_;
  flushedTo_ = written_;
}

bool StagedFile::FlushToDisk(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

bool StagedFile::RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace qvu
