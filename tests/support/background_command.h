// A command started in the background in a process group of its own, as a
// shell runs a job: tests signal it (alone, or its whole group as a
// terminal's Ctrl+C does) while it works, and read what it writes on
// stderr, through a pseudo-terminal when it is to write as to a terminal.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ss::test {

class BackgroundCommand {
 public:
  // Runs `commandLine` with /bin/sh (which execs the last command, so that
  // pid() is that command's); stdin is empty, stdout discarded.
  BackgroundCommand(const std::string& commandLine, bool terminal);
  // Ends the whole group if it still runs, and waits for it.
  ~BackgroundCommand();
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until `text` has appeared on stderr: false when the command ended
  // (or `timeoutMs` passed) without writing it.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  // A signal to the command, or to its whole process group.
  void Signal(int sig, bool group);
  // Waits for the end: the raw wait status, -1 when it did not end in time
  // (it is then killed).
  int Wait(int timeoutMs);
  // What it wrote on stderr (all of it once Wait has returned).
  std::string err();

 private:
  void Read(int fd);
  pid_t pid_ = -1;
  int status_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string err_;
  bool eof_ = false;
};

// Waits until a file whose name starts with `prefix` is made in `folder`
// (which exists), watching the folder; its name, or "" when none is made
// within `timeoutMs`.
std::string WaitForNewFile(const std::string& folder, const std::string& prefix, int timeoutMs);

}  // namespace ss::test
