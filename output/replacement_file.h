// A file written beside the one it replaces and renamed over it only when it
// is complete: a failure part way (a full disk, a file-size limit, a library
// error) leaves the old file untouched and no partial file behind. The new
// file is registered as partial (platform/sync/termination.h): a signal that
// ends the process removes it, and it never takes the target's name after.
//
// Such a file of a process that was killed (a power cut, out of memory)
// stays behind: the first new file this process makes in a folder sweeps
// that folder's files of processes that are gone and that nobody holds.
#pragma once

#include <cstdio>
#include <string>

namespace ss {

// Why the calling thread's last replacement file failed: the step, the
// error number and the target (a file-system path). Set by a failed Create
// or Commit, and by a Discard of a stream that failed; cleared by Create.
struct ReplacementFailure {
  enum Step { None, Creating, Writing } step = None;
  int error = 0;
  std::string target;
};
ReplacementFailure LastReplacementFailure();
void ClearReplacementFailure();

// Removes the new files that processes which are gone left in `folder` and
// that nobody holds; how many. Create does it once per folder and process.
int SweepAbandonedReplacements(const std::string& folder);

class ReplacementFile {
 public:
  ReplacementFile() = default;
  // Removes the new file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates a new, empty file in the folder of `target` (a file-system
  // path). False when it cannot be made (errno tells why); nothing is then
  // created. An existing target keeps its permission bits in the new file.
  bool Create(const std::string& target);

  // The new file's descriptor (owned by this object; -1 before Create).
  int fd() const { return fd_; }
  // A stdio stream on the new file ("wb"); it takes over the descriptor,
  // and this object still closes it. Null when no stream can be made.
  std::FILE* Stream();

  // Flushes the stream, syncs the file to the disk, closes it and renames it
  // over the target. False on any failure, and the new file is removed.
  bool Commit();
  // Closes and removes the new file (nothing happens after a commit).
  void Discard();

  // The path of the new file while it exists.
  const std::string& tempPath() const { return temp_; }

 private:
  bool Close();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
};

}  // namespace ss
