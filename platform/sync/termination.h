// The end of the process on a signal, as every part of it sees it.
//
// The host's signal thread marks the process as ending. Code that makes a
// file which is only partial until it is finished (a picture being written
// beside its target, the copy an upload sends, an empty file that holds a
// name for a picture) makes it through this service, so that the file is
// removed before the process ends; work that has to stop first (an upload,
// which then deletes its partial file on the server) adds a hook. One
// registry for the process: the host, the module and the skins share it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace ss {

// Marks the process as ending because of `signal`. From then on no partial
// file can be made and none can take its final name.
void BeginTermination(int signal);
bool TerminationRequested();
// The signal that ends the process; 0 while it is not ending.
int TerminationSignal();

// Creates `path` exclusively (write only, close-on-exec, `mode` before the
// umask) and registers it as partial. The descriptor, or -1 with errno set
// (EEXIST when the name is taken, ECANCELED when the process is ending).
//
// While a file is partial the process holds a lock on it (flock, on a
// descriptor of the registry's own), so that another process can tell a
// file being written from one left behind by a process that was killed
// (IsAbandonedFile, RemoveAbandonedPartialFile).
int CreatePartialFile(const std::string& path, mode_t mode);
// Takes over an empty regular file that nobody holds (a name that a killed
// process held for its picture) as this process's partial file, as
// CreatePartialFile would have made it. False with errno set when it cannot
// (EEXIST: there is something else there, or its writer still runs).
bool AdoptAbandonedFile(const std::string& path);
// True when `path` is an empty regular file that no process holds as
// partial: no picture, and nobody is writing it.
bool IsAbandonedFile(const std::string& path);
// Removes `path`, a partial file that the process `writer` made, when that
// process is gone and nobody holds the file (a process that was killed
// while writing it). True when it was removed.
bool RemoveAbandonedPartialFile(const std::string& path, pid_t writer);
// The file is no longer partial (it is complete where it is, or its owner
// has moved it): it is not removed at the end.
void ForgetPartialFile(const std::string& path);
// The file is complete where it is, and this process's own from now on (a
// picture it saved): it is forgotten as partial, and IsOwnFile tells so.
void KeepPartialFile(const std::string& path);
// True when this process made the file: a partial file it holds, or one it
// kept. A run never replaces such a file with another picture.
bool IsOwnFile(const std::string& path);
// Removes a partial file now (and forgets it). A name that is not
// registered (a file made complete, or removed as the process ends) is left
// alone.
void RemovePartialFile(const std::string& path);
// Renames a partial file to `to`, replacing a file of that name. `from` is
// forgotten; `to` stays as it was (a partial file itself when its owner
// registered it: a temporary copy, a name held for a picture). Done under
// the lock the end takes, so a file never takes its final name once the
// partial files have been removed. False with errno set (ECANCELED when the
// process is ending); the file then stays partial.
bool RenamePartialFile(const std::string& from, const std::string& to);
// Removes every registered partial file (the host, as the process ends).
void RemovePartialFiles();
// How many partial files are registered (for tests).
std::size_t PartialFileCount();

// A call made on the host's signal thread when the process is ending,
// before the partial files are removed, for as long as the object lives.
// The call may wait (briefly) for the work it stops to clean up. The
// destructor waits for a call under way on another thread to return, so
// what the call uses may be destroyed right after it.
class TerminationHook {
 public:
  explicit TerminationHook(std::function<void()> call);
  ~TerminationHook();
  TerminationHook(const TerminationHook&) = delete;
  TerminationHook& operator=(const TerminationHook&) = delete;

 private:
  int id_;
};

// Runs every hook once (the host's signal thread).
void RunTerminationHooks();

}  // namespace ss
