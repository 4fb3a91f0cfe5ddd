// Processes of a test: programs started without waiting for them, and
// what tests find in /proc: the processes naming a text on their command
// line, the Chromium a process started and the renderers that belong to it
// (they run in its process group), to be killed as a crash would end them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ss::test {

// Starts a program (argv[0] a path) with this process's environment and
// `extraEnv` ("NAME=value" entries, replacing those of the same name), its
// stdin from /dev/null and its stdout and stderr into files; -1 when it
// cannot be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& stdoutPath, const std::string& stderrPath);
// Waits for a process this one started and gives its exit status (-1 when
// it did not exit normally).
int WaitExit(pid_t pid);

// Processes whose command line names `text`.
std::vector<pid_t> ProcessesNaming(const std::string& text);

// The Chromium (started with --remote-debugging-pipe) whose parent is
// `parent`; 0 when there is none.
pid_t ChromiumStartedBy(pid_t parent);
// The renderers of the Chromium `browser`.
std::vector<pid_t> RenderersOf(pid_t browser);
// Kills them with SIGKILL; how many there were.
int KillRenderers(pid_t browser);
// Whether a process still runs (a zombie does not count).
bool ProcessRuns(pid_t pid);

}  // namespace ss::test
