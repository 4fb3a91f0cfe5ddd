/*
 * Converts between a Windows-style command line and an argument vector, and runs a program as a
 * child through posix_spawn. CommandLineToArgv reads the name with ProgramName and the rest with
 * SplitArguments, while ArgvToCommandLine, with AppendQuotedArgument, writes a line that those two
 * read back the same. ChildProcess holds one child's pid and, once Collect has reaped the child,
 * its cached exit code; Running, Wait, Terminate, GetExitCode and Close each go through Collect.
 * Close, the destructor and a new Start hand a child that is still running to a detached thread
 * that reaps it.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace ss {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The arguments after the program name, by the rules of CommandLineToArgv.
void SplitArguments(std::string_view s, std::vector<std::string>& out) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  // Each pass skips blanks and then reads one argument, so blanks at the end give no empty
  // argument.
  for (;;) {
    while (i < n && IsBlank(s[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool inQuote = false;
    while (i < n) {
      char c = s[i];
      if (!inQuote && IsBlank(c)) break;
      // A run of backslashes counts only before a quote: 2n backslashes and a quote give n
      // backslashes and a grouping quote, and 2n+1 give n and a literal quote. E.g. a, three
      // backslashes, a quote, b gives a\"b, while backslashes elsewhere are all kept.
      if (c == '\\') {
        std::size_t slashes = 0;
        while (i < n && s[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && s[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // With an even count the quote is handled below as a grouping quote.
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Outside quotes, "" just opens and closes, so a lone "" gives an empty argument.
        if (inQuote && i + 1 < n && s[i + 1] == '"') {
          arg += '"';  // "" inside quotes: one literal quote
          i += 2;
        } else {
          inQuote = !inQuote;
          ++i;
        }
        continue;
      }
      arg += c;
      ++i;
    }
    out.push_back(std::move(arg));
  }
}

// The program name: up to the first blank or tab outside double quotes,
// quotes removed, backslashes plain. Sets *rest to what follows.
std::string ProgramName(std::string_view s, std::string_view* rest) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  std::string name;
  bool inQuote = false;
  // E.g. "/opt/my app/run" -v gives /opt/my app/run, with " -v" left as the rest; an unclosed
  // quote runs to the end.
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      inQuote = !inQuote;
      continue;
    }
    if (!inQuote && IsBlank(c)) break;
    name += c;
  }
  *rest = s.substr(i);
  return name;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// True when `name` would start a program: a path to an executable file, or a
// bare name found in PATH.
bool NamesProgram(const std::string& name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) return IsExecutableFile(name);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    // E.g. PATH /bin::/usr/bin tries /bin/name, then ./name, then /usr/bin/name, and a trailing
    // colon adds ./name at the end.
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir.push_back('.');  // an empty entry is the current folder
    dir += '/';
    dir += name;
    if (IsExecutableFile(dir)) return true;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return false;
}

// Maps a posix_spawn error number to a Win32 error code, and any number not listed becomes the
// general failure.
LONG ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC: return 193;  // ERROR_BAD_EXE_FORMAT
    default: return 31;        // ERROR_GEN_FAILURE
  }
}

// Gives a descriptor that becomes readable when the child ends, or -1 where the system call is
// missing or fails; close-on-exec keeps it out of programs started by exec.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  return -1;
}

}  // namespace

std::vector<std::string> CommandLineToArgv(std::string_view commandLine) {
  std::vector<std::string> argv;
  std::string_view rest;
  std::string name = ProgramName(commandLine, &rest);
  // An empty line, or one of only blanks and tabs, has no program name and gives an empty vector;
  // otherwise the name is kept even when empty, so "" x gives {"", "x"}.
  bool onlyBlanks = true;
  for (char c : commandLine)
    if (!IsBlank(c)) onlyBlanks = false;
  if (onlyBlanks) return argv;
  argv.push_back(std::move(name));
  SplitArguments(rest, argv);
  return argv;
}

namespace {

// One argument after the program name, quoted only when it has to be.
void AppendQuotedArgument(const std::string& arg, std::string& out) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
    out += arg;  // backslashes not followed by a quote are plain characters
    return;
  }
  out += '"';
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * slashes + 1, '\\');  // the run doubled, then \" for the quote
    } else {
      out.append(slashes, '\\');
    }
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, '\\');  // doubled before the closing quote
  out += '"';
}

}  // namespace

bool ArgvToCommandLine(const std::vector<std::string>& argv, std::string* commandLine) {
  // Refused: no words, any word with a NUL, and a program name with a quote, since ProgramName has
  // no escape for one.
  if (argv.empty()) return false;
  for (const std::string& word : argv)
    if (word.find('\0') != std::string::npos) return false;
  const std::string& name = argv.front();
  if (name.find('"') != std::string::npos) return false;
  std::string line;
  // The name's backslashes are written as they are, since ProgramName reads them plainly.
  bool quoteName = name.empty() || name.find_first_of(" \t") != std::string::npos;
  if (quoteName) line += '"';
  line += name;
  if (quoteName) line += '"';
  for (std::size_t i = 1; i < argv.size(); ++i) {
    line += ' ';
    AppendQuotedArgument(argv[i], line);
  }
  *commandLine = std::move(line);
  return true;
}

ChildProcess::~ChildProcess() { Close(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

// other is left with pid 0, so its Close and its destructor leave the child alone.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Close();
    pid_ = other.pid_;
    ended_ = other.ended_;
    exitCode_ = other.exitCode_;
    terminated_ = other.terminated_;
    terminateCode_ = other.terminateCode_;
    other.pid_ = 0;
    other.ended_ = false;
    other.exitCode_ = STILL_ACTIVE;
    other.terminated_ = false;
  }
  return *this;
}

HRESULT ChildProcess::Start(const std::vector<std::string>& argv) {
  // A child still held is let go first, so on any failure below this object holds none.
  Close();
  if (argv.empty() || argv[0].empty()) return HResultFromWin32(ERROR_FILE_NOT_FOUND);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return HResultFromWin32(ERROR_NOT_ENOUGH_MEMORY);
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return HResultFromWin32(ERROR_NOT_ENOUGH_MEMORY);
  }
  // Only standard input, output and error go to the program; it starts with
  // default signal handling and nothing blocked, whatever the caller set.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  // A name with a slash is taken as a path, and a bare name is looked up in PATH.
  int err = argv[0].find('/') != std::string::npos
                ? posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ)
                : posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return HResultFromWin32(ErrorFromErrno(err));

  pid_ = pid;
  ended_ = false;
  exitCode_ = STILL_ACTIVE;
  terminated_ = false;
  terminateCode_ = 0;
  return S_OK;
}

HRESULT ChildProcess::StartCommandLine(std::string_view commandLine) {
  std::vector<std::string> argv = CommandLineToArgv(commandLine);
  if (argv.empty()) return HResultFromWin32(ERROR_FILE_NOT_FOUND);

  std::size_t lead = 0;
  while (lead < commandLine.size() && IsBlank(commandLine[lead])) ++lead;
  std::string_view text = commandLine.substr(lead);
  if (!text.empty() && text[0] != '"' && !NamesProgram(argv[0])) {
    // An unquoted path with blanks: try each longer run of words.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && !IsBlank(text[i])) continue;
      std::string candidate(text.substr(0, i));
      // Each candidate ends at a blank or at the end of the text, and it must hold a slash and be
      // longer than the first word. E.g. for /opt/my app/run -v, where /opt/my is no program,
      // /opt/my is skipped, and /opt/my app/run is tried and, if it is executable, runs with -v.
      if (candidate.find('/') == std::string::npos || candidate.size() <= argv[0].size()) continue;
      if (IsExecutableFile(candidate)) {
        std::vector<std::string> resolved{candidate};
        SplitArguments(text.substr(i), resolved);
        return Start(resolved);
      }
    }
  }
  // When nothing is found, the words are used as split, and posix_spawn may then refuse them.
  return Start(argv);
}

bool ChildProcess::Collect(bool block) {
  // Returns true once the child has been reaped and its code recorded, and later calls return the
  // cached result; a non-blocking call returns false while the child runs.
  if (pid_ <= 0) return false;
  if (ended_) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  ended_ = true;
  if (r < 0) {
    exitCode_ = 0;  // collected elsewhere (children ignored by the host)
  } else if (WIFEXITED(status)) {
    exitCode_ = static_cast<DWORD>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    // A child killed by a signal reports 128 plus the signal's number, e.g. signal 15 gives 143.
    // The exception is Terminate's SIGKILL, which reports the code passed to Terminate.
    exitCode_ = terminated_ && WTERMSIG(status) == SIGKILL ? terminateCode_
                                                            : static_cast<DWORD>(128 + WTERMSIG(status));
  }
  return true;
}

bool ChildProcess::Running() const {
  if (pid_ <= 0 || ended_) return false;
  return !const_cast<ChildProcess*>(this)->Collect(false);
}

ProcessWait ChildProcess::Wait(DWORD milliseconds) {
  if (pid_ <= 0) return ProcessWait::Failed;
  if (Collect(false)) return ProcessWait::Exited;
  // Blocks in waitpid until the child ends.
  if (milliseconds == kProcessWaitInfinite) return Collect(true) ? ProcessWait::Exited : ProcessWait::Failed;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  int fd = OpenPidFd(pid_);
  if (fd >= 0) {
    // poll returns 1 once the child has ended and 0 at the deadline; an interrupted poll is
    // retried with the time left worked out again.
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds(0);
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      ::close(fd);
      if (r < 0) return ProcessWait::Failed;
      // At the deadline, one last non-blocking look catches a child that ended just then.
      if (r == 0) return Collect(false) ? ProcessWait::Exited : ProcessWait::TimedOut;
      return Collect(true) ? ProcessWait::Exited : ProcessWait::Failed;
    }
  }
  // Without process descriptors: look every few milliseconds.
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    if (Collect(false)) return ProcessWait::Exited;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return ProcessWait::TimedOut;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    std::this_thread::sleep_for(std::min(step, left));
    // Sleeps 1, 2, 4, 8 and 16 ms, then 32 ms on each later pass, and never past the deadline.
    if (step < std::chrono::milliseconds(20)) step *= 2;
  }
}

bool ChildProcess::Terminate(UINT exitCode) {
  // Fails when there is no child or the child has already been reaped.
  if (pid_ <= 0 || Collect(false)) return false;
  if (::kill(pid_, SIGKILL) != 0) return false;
  // Recorded so that Collect reports this code rather than 128 plus SIGKILL; the result is true
  // once the signal is sent, before the child is reaped.
  terminated_ = true;
  terminateCode_ = exitCode;
  return true;
}

bool ChildProcess::GetExitCode(DWORD* code) {
  if (pid_ <= 0) return false;
  Collect(false);
  // While the child runs, the code is STILL_ACTIVE and the result is still true; the result is
  // false only when there is no child.
  if (code) *code = ended_ ? exitCode_ : STILL_ACTIVE;
  return true;
}

void ChildProcess::Close() {
  if (pid_ <= 0) return;
  if (!Collect(false)) {
    // Still running: collect it in the background when it ends, so that it
    // never lingers as a zombie.
    pid_t pid = pid_;
    try {
      std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (...) {
      // No thread to spare: the program is collected when the process ends.
    }
  }
  // Afterwards this object holds no child, and every method that needs one fails until the next
  // Start.
  pid_ = 0;
  ended_ = false;
  exitCode_ = STILL_ACTIVE;
  terminated_ = false;
}

}  // namespace ss
