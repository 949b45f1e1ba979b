/*
 * Writes a download to a ".part" file beside its final name and gives it that name only once it is
 * complete. Write appends and lets WriteBehind start write-back; Finish closes the file and marks
 * it finished; PlaceAll flushes the finished files, renames them in order, then flushes their
 * folders once. Discard, also run by the destructor, removes the temporary file while it is still
 * open or finished but not yet placed.
 */
#include "app/StagedFile.h"

#include <atomic>
#include <set>

#include "app/Process.h"
#include "support/Filesystem.h"

namespace qvu {

StagedFile::StagedFile(std::string finalPath) : final_(std::move(finalPath)) {
  static std::atomic<unsigned> counter{0};
  // The static counter keeps names of one process apart even for the same final path, since
  // CreateNew fails on an existing name: "/a/b.zip" in process 42 gives "/a/.b.zip.42.0.part",
  // then ".1.part".
  temp_ = PartialPrefix(final_, CurrentProcessId()) + std::to_string(counter++) + ".part";
  handle_ = CreateNew(temp_);
}

std::string StagedFile::PartialPrefix(const std::string& finalPath, uint32_t processId) {
  return ParentOf(finalPath) + PathSeparator() + "." + BaseName(finalPath) + "." + std::to_string(processId) + ".";
}

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Write(const char* data, size_t size) {
  if (handle_ == kNoFile) return false;
  if (size == 0) return true;
  if (!WriteAll(handle_, data, size)) {
    Discard();
    return false;
  }
  written_ += static_cast<int64_t>(size);
  WriteBehind();
  return true;
}

bool StagedFile::Finish() {
  if (handle_ == kNoFile) return false;
  const bool ok = CloseFile(handle_);
  handle_ = kNoFile;
  if (!ok) {
    RemoveFile(temp_);
    return false;
  }
  finished_ = true;
  return true;
}

void StagedFile::Discard() {
  if (handle_ != kNoFile) CloseFile(handle_);
  // A placed file has finished_ false, so its new name is left alone; after a failed Finish the
  // file is already removed.
  if (handle_ != kNoFile || finished_) RemoveFile(temp_);
  handle_ = kNoFile;
  finished_ = false;
}

size_t PlaceAll(const std::vector<StagedFile*>& files) {
  size_t flushed = 0;
  for (; flushed < files.size() && files[flushed]->finished_; ++flushed)
    if (!StagedFile::FlushToDisk(files[flushed]->temp_)) break;
  size_t placed = 0;
  std::set<std::string> folders;
  for (; placed < flushed; ++placed) {
    StagedFile& f = *files[placed];
    if (!StagedFile::RenameOver(f.temp_, f.final_)) break;
    f.finished_ = false;
    folders.insert(ParentOf(f.final_));
  }
  // Entries from the first failure on are discarded, including any after it never flushed.
  for (size_t i = placed; i < files.size(); ++i) files[i]->Discard();
  for (const std::string& folder : folders) FlushFolder(folder);
  return placed;
}

}  // namespace qvu
