/*
 * Helpers for tests that start programs and look at the process table through /proc. Processes
 * lists the numeric /proc entries, ReadStat parses state, parent and group from a stat line, and
 * CommandLine reads the NUL-separated argument text; the public searches combine these to find
 * processes naming a string, a Chromium started by a pid, or its renderers. A process can end
 * between listing and reading, so the readers give false or an empty string rather than throwing.
 */
#include "tests/support/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// The current environment, which Spawn copies for the child.
extern char** environ;

namespace ss::test {
namespace {

struct ProcessStat {
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
};

bool ReadStat(pid_t pid, ProcessStat* out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // The command name in parentheses may contain spaces or ')', so parsing starts after the last
  // ')', where state, parent and group come in that order.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  long ppid = 0, pgrp = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &out->state, &ppid, &pgrp) != 3) return false;
  out->parent = static_cast<pid_t>(ppid);
  out->group = static_cast<pid_t>(pgrp);
  return true;
}

// (Read by the stream's own insertion: a process that ends meanwhile gives
// "" rather than an exception.)
std::string CommandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<pid_t> Processes() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    // Only all-digit names are processes; entries such as "self" are skipped.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
      out.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
  }
  return out;
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& stdoutPath, const std::string& stderrPath) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : extraEnv)
      replaced |= entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // argp and envp point into these local copies, which must outlive posix_spawn.
  std::vector<std::string> args = argv;
  std::vector<char*> argp, envp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // argp[0] is taken as a path and not searched in PATH; -1 on failure.
  if (posix_spawn(&pid, argp[0], &fa, nullptr, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  // Retries on EINTR; any other waitpid error, or an end by signal, gives -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<pid_t> ProcessesNaming(const std::string& text) {
  std::vector<pid_t> out;
  for (pid_t p : Processes())
    if (CommandLine(p).find(text) != std::string::npos) out.push_back(p);
  return out;
}

pid_t ChromiumStartedBy(pid_t parent) {
  for (pid_t p : Processes()) {
    ProcessStat st;
    // Zombies are skipped: an ended but unreaped child still names its parent.
    if (ReadStat(p, &st) && st.parent == parent && st.state != 'Z' &&
        CommandLine(p).find("--remote-debugging-pipe") != std::string::npos)
      return p;
  }
  return 0;
}

std::vector<pid_t> RenderersOf(pid_t browser) {
  std::vector<pid_t> out;
  if (browser <= 0) return out;
  for (pid_t p : Processes()) {
    ProcessStat st;
    // Only processes in the group whose id equals the browser's pid count as its renderers.
    if (p != browser && ReadStat(p, &st) && st.group == browser && st.state != 'Z' &&
        CommandLine(p).find("--type=renderer") != std::string::npos)
      out.push_back(p);
  }
  return out;
}

int KillRenderers(pid_t browser) {
  std::vector<pid_t> renderers = RenderersOf(browser);
  // The count is of renderers found; kill results are not checked.
  for (pid_t p : renderers) kill(p, SIGKILL);
  return static_cast<int>(renderers.size());
}

bool ProcessRuns(pid_t pid) {
  ProcessStat st;
  // A zombie counts as not running.
  return pid > 0 && ReadStat(pid, &st) && st.state != 'Z';
}

}  // namespace ss::test
