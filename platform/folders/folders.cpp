/*
 * Works out the user's documents folder, Scrollsnap's data folder, module paths and user-typed
 * paths. It reads environment variables, the password database, user-dirs.dirs and /proc/self/exe,
 * and uses std::filesystem lexically, so links stay unresolved. HomeFolder and
 * StripTrailingSlashes feed most public functions, so most results carry no trailing slash except
 * the root "/". ScrollsnapHome ends by calling EnsurePrivateFolder, which relies on EnsureFolder
 * to create missing parents.
 */
#include "platform/folders/folders.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace ss {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Stops at one character, so "/" and "///" become "/" rather than an empty text.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Tries $HOME first, then the password entry of the real user id, then "/"; the result is
// therefore never empty.
std::string HomeFolder() {
  std::string home = Env("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  if (home.empty()) home = "/";
  return StripTrailingSlashes(home);
}

// Makes a path absolute against the current folder, without resolving links.
std::string Absolute(const std::string& path) {
  // Empty and absolute paths come back untouched; when the current folder cannot be read, the
  // relative path is returned as given.
  if (path.empty() || path[0] == '/') return path;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return abs.lexically_normal().string();
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: a shell-quoted
// text that is either absolute or starts with $HOME. "" when absent.
std::string ReadDocumentsDir(const std::string& file, const std::string& home) {
  // A missing or unreadable file gives "", which sends GetPersonalFolder to its $HOME/Documents
  // fallback.
  std::ifstream in(file);
  if (!in) return "";
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l.empty() || l.front() == '#') continue;
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    // The key must start the line after indentation, so a commented-out line or a differently
    // named assignment is skipped.
    if (l.substr(0, kKey.size()) != kKey) continue;
    l.remove_prefix(kKey.size());
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
    std::string value;
    // In a quoted value, text after the closing quote is dropped; a missing closing quote keeps
    // everything to the end of the line.
    if (!l.empty() && l.front() == '"') {
      // Double-quoted: backslash escapes the next character.
      for (std::size_t i = 1; i < l.size(); ++i) {
        char c = l[i];
        if (c == '\\' && i + 1 < l.size()) {
          value += l[++i];
        } else if (c == '"') {
          break;
        } else {
          value += c;
        }
      }
    } else {
      value = std::string(l);
    }
    // $HOME counts only when followed by "/" or the end. "$HOME/Docs" becomes home + "/Docs",
    // while "$HOMEWORK/x" fails both checks, is not absolute, and is skipped.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      value = home + value.substr(5);
    } else if (value.rfind("${HOME}", 0) == 0 && (value.size() == 7 || value[7] == '/')) {
      value = home + value.substr(7);
    } else if (value.empty() || value[0] != '/') {
      continue;  // neither absolute nor relative to $HOME: not a valid entry
    }
    found = value;  // the last valid assignment wins, as in the shell
  }
  return found.empty() ? found : StripTrailingSlashes(found);
}

}  // namespace

std::string GetPersonalFolder() {
  std::string home = HomeFolder();
  std::string config = Env("XDG_CONFIG_HOME");
  // An unset or relative XDG_CONFIG_HOME is replaced by ~/.config.
  if (config.empty() || config[0] != '/') config = home + "/.config";
  std::string docs = ReadDocumentsDir(StripTrailingSlashes(config) + "/user-dirs.dirs", home);
  if (!docs.empty()) return docs;
  // With home "/" this gives "/Documents" instead of "//Documents".
  return home == "/" ? "/Documents" : home + "/Documents";
}

std::string ScrollsnapHome() {
  std::string home = Env("SCROLLSNAP_HOME");
  if (home.empty()) {
    std::string data = Env("XDG_DATA_HOME");
    if (data.empty() || data[0] != '/') data = HomeFolder() + "/.local/share";
    home = StripTrailingSlashes(data) + "/scrollsnap";
  }
  // The path is made absolute against the current folder at call time, so a relative
  // SCROLLSNAP_HOME resolves differently after a change of folder.
  home = StripTrailingSlashes(Absolute(home));
  EnsurePrivateFolder(home);
  return home;
}

std::string ModuleFileNameOf(const void* address) {
  Dl_info info{};
  std::string name;
  // A null address or a failed dladdr lookup leaves the name empty, which leads to the
  // /proc/self/exe path below.
  if (address && dladdr(address, &info) != 0 && info.dli_fname) name = info.dli_fname;
  // The main program is reported by the name it was started with (possibly
  // relative or bare); the kernel knows its full path.
  if (name.empty() || name.find('/') == std::string::npos) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If /proc/self/exe cannot be read, the bare or empty name comes back as it is.
    return ec ? name : exe.string();
  }
  return Absolute(name);
}

std::string SharedDataFolder(const std::string& moduleFolder) {
  const std::string folder = StripTrailingSlashes(moduleFolder);
  constexpr std::string_view installed = "/lib/scrollsnap";
  // The leading slash in the suffix makes this match only a folder that ends in the components
  // lib/scrollsnap. For example, "/usr/lib/scrollsnap" gives "/usr/share/scrollsnap", and
  // "/lib/scrollsnap" gives "/share/scrollsnap".
  if (folder.size() >= installed.size() &&
      folder.compare(folder.size() - installed.size(), installed.size(), installed) == 0)
    return folder.substr(0, folder.size() - installed.size()) + "/share/scrollsnap";
  return folder;
}

bool EnsureFolder(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Success is judged by is_directory, not by create_directories. An existing folder passes, and a
  // path that names a file, or lies under one, fails.
  return std::filesystem::is_directory(path, ec);
}

bool EnsurePrivateFolder(const std::string& path) {
  if (path.empty()) return false;
  std::string folder = StripTrailingSlashes(path);
  struct stat st {};
  // Only a missing path is created: parents through EnsureFolder with the default mode, then the
  // last folder itself with 0700. EEXIST is accepted when the folder appeared in between, and the
  // second stat supplies the mode checked below.
  if (::stat(folder.c_str(), &st) != 0) {
    std::size_t slash = folder.rfind('/');
    // slash > 0 skips the parent step for a folder directly under "/".
    if (slash != std::string::npos && slash > 0 && !EnsureFolder(folder.substr(0, slash))) return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (::stat(folder.c_str(), &st) != 0) return false;
  }
  // A path that exists as a file fails, with errno set to ENOTDIR.
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  // A folder of ours that others may read is closed; a folder of someone
  // else (a shared SCROLLSNAP_HOME given on purpose) is left as it is.
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::chmod(folder.c_str(), st.st_mode & 0700);
  return true;
}

std::string AbsoluteUserPath(const std::string& path) {
  if (path.empty()) return path;
  std::string expanded = path;
  // Only a leading "~" expands. The text up to the first slash names the user, and an empty name
  // means the current one; "~name" without a slash takes the whole rest as the name.
  if (path[0] == '~') {
    std::size_t slash = path.find('/');
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    std::string base;
    if (user.empty()) {
      base = HomeFolder();
    } else if (const passwd* pw = getpwnam(user.c_str()); pw && pw->pw_dir) {
      base = StripTrailingSlashes(pw->pw_dir);
    }
    // An unknown user leaves the text as typed, so "~nobody-here/x" becomes a relative path under
    // the current folder. A home of "/" keeps "~/x" from turning into "//x".
    if (!base.empty()) expanded = (base == "/" && !rest.empty() ? std::string() : base) + rest;
  }
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(expanded, ec);
  if (ec) return expanded;
  std::string out = abs.lexically_normal().string();
  // lexically_normal keeps a trailing slash, as in "/abs/olute/". Stripping it, while "/" alone
  // stays as it is, gives "/abs/olute".
  return out.size() > 1 ? StripTrailingSlashes(out) : out;
}

}  // namespace ss
