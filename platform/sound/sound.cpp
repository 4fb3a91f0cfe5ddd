/*
 * Plays a sound file by starting an external command-line player as a child process. SoundPlayer
 * chooses the player: the SCROLLSNAP_SOUND_PLAYER variable if set, otherwise the first of paplay,
 * pw-play and aplay found on PATH. PlaySoundA checks that the file is a regular file and spawns
 * the player with a cleared signal mask and default handlers. It then either waits for the
 * player's exit status or leaves a detached thread to reap it.
 */
#include "platform/sound/sound.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace ss {
namespace {

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Empty PATH entries are skipped by the end > start test, so "/usr/bin::/bin" searches only two
// folders. The start <= size bound still reaches the last entry. Returns an empty string when
// nothing is executable.
std::string FindInPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && IsExecutable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace

const char* SoundPlayer() {
  // thread_local keeps the returned pointer valid until the next call on the same thread.
  thread_local std::string player;
  const char* chosen = std::getenv("SCROLLSNAP_SOUND_PLAYER");
  if (chosen && *chosen) {
    // A name without a leading slash is searched on PATH; if it is not found, the result is empty
    // and no sound plays.
    player = chosen[0] == '/' ? chosen : FindInPath(chosen);
    return player.c_str();
  }
  for (const char* name : {"paplay", "pw-play", "aplay"}) {
    player = FindInPath(name);
    if (!player.empty()) return player.c_str();
  }
  player.clear();
  return player.c_str();
}

BOOL PlaySoundA(const char* sound, void*, DWORD flags) {
  // Only file names are handled; any other request returns 0.
  if (!sound || !(flags & SND_FILENAME)) return 0;
  struct stat st;
  if (stat(sound, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::string player = SoundPlayer();
  if (player.empty()) return 0;
  std::string file = sound;
  // argv needs non-const char*, hence the mutable copies above.
  char* argv[] = {player.data(), file.data(), nullptr};
  pid_t pid = 0;
  // The player starts with no signal blocked and default handlers, whatever
  // the calling thread blocks (the host blocks its ending signals).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawn(&pid, player.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return 0;
  if (flags & SND_ASYNC) {
    // Reap the player when it ends, without holding the caller.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return 1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A synchronous play succeeds only when the player exits normally with status 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ss
