// The store on a full disk: a small file system of its own (a tmpfs mounted
// in a private mount namespace of a child process) filled to the last block.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Makes `dir` a file system of `size` of this process's own: a private
// mount namespace (a user namespace too, for a user who is not root). ""
// when done, else why not.
std::string MountOwnTmpfs(const std::string& dir, const char* size) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNS): ") + std::strerror(errno);
    WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "the user namespace's identity maps cannot be written";
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making the mounts private: ") + std::strerror(errno);
  const std::string options = std::string("size=") + size;
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return std::string("mount -t tmpfs: ") + std::strerror(errno);
  return "";
}

// Writes a file until the disk has no block left; true when it got there.
bool FillDisk(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> block(4096, 'x');
  bool full = false;
  for (;;) {
    ssize_t n = ::write(fd, block.data(), block.size());
    if (n < 0) {
      full = errno == ENOSPC;
      break;
    }
  }
  ::close(fd);
  return full;
}

// What one registry call gave: its result and, on failure, its text.
std::string Outcome(LONG result) {
  return result == ERROR_SUCCESS ? "ok" : std::to_string(result) + " " + RegLastErrorText();
}

std::string ReadText(HKEY root, const char* key, const char* name) {
  HKEY k = 0;
  LONG e = RegOpenKeyExA(root, key, 0, KEY_READ, &k);
  if (e != ERROR_SUCCESS) return "open " + Outcome(e);
  char data[64] = {};
  DWORD size = sizeof data - 1;
  e = RegQueryValueExA(k, name, nullptr, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(k);
  return e == ERROR_SUCCESS ? std::string(data, size) : "query " + Outcome(e);
}

LONG WriteText(const char* key, const char* name, const std::string& text) {
  HKEY k = 0;
  LONG e = RegCreateKeyExA(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS, &k, nullptr);
  if (e != ERROR_SUCCESS) return e;
  e = RegSetValueExA(k, name, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()));
  RegCloseKey(k);
  return e;
}

// Runs `steps` in a child process whose `dir` is a tmpfs of its own; each
// step is reported as a line "name=outcome". A step runs on a new thread
// when asked, so that it opens the store afresh.
struct Step {
  const char* name;
  bool freshThread;
  std::function<std::string()> run;
};
std::map<std::string, std::string> RunOnOwnTmpfs(const std::string& dir, const std::vector<Step>& steps,
                                                  std::string* skipped) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string report;
    if (std::string why = MountOwnTmpfs(dir, "512k"); !why.empty()) {
      report = "skip=" + why + "\n";
    } else {
      for (const Step& s : steps) {
        std::string result;
        if (s.freshThread) std::thread([&] { result = s.run(); }).join();
        else result = s.run();
        for (char& c : result)
          if (c == '\n') c = ' ';
        report += std::string(s.name) + "=" + result + "\n";
      }
    }
    ssize_t ignored = ::write(out[1], report.data(), report.size());
    (void)ignored;
    _exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::map<std::string, std::string> results;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) results[line.substr(0, eq)] = line.substr(eq + 1);
    start = end == std::string::npos ? text.size() : end + 1;
  }
  if (results.count("skip")) *skipped = results["skip"];
  return results;
}

// A store on a disk that has filled up is read as it was; a change fails
// as one of a store that cannot be written, and says the disk is full;
// with room again, changes are made. The same holds for a store opened
// before the disk filled and for one opened afterwards, and a store that
// did not exist reads as empty.
TEST(RegistryFullDisk, AStoreOnAFullDiskIsReadAndSaysWhyItCannotBeChanged) {
  test::TempDir dir;
  const std::string home = dir.File("home");
  const std::string fill = dir.File("fill");
  const std::string full = "is full (";
  auto fullWrite = [&](LONG e) {
    return e == ERROR_WRITE_PROTECT && RegLastErrorText().find(full) != std::string::npos ? "refused as full"
                                                                                        : Outcome(e);
  };
  // Steps on a thread of their own open the store afresh and close it when
  // the thread ends (with no connection left, the journal files go).
  const std::vector<Step> steps = {
      {"made", true,
       [&] {
         setenv("SCROLLSNAP_HOME", home.c_str(), 1);
         return Outcome(WriteText("Software\Kept", "Name", "as it was"));
       }},
      {"filled", false, [&] { return FillDisk(fill) ? std::string("ok") : std::string("not full"); }},
      {"read afresh", true, [&] { return ReadText(HKEY_CURRENT_USER, "Software\Kept", "Name"); }},
      {"written afresh", true, [&] { return fullWrite(WriteText("Software\Kept", "Name", "new")); }},
      {"key made afresh", true, [&] { return fullWrite(WriteText("Software\Other", "Name", "new")); }},
      {"opened with room", false,
       [&] {
         unlink(fill.c_str());
         std::string read = ReadText(HKEY_CURRENT_USER, "Software\Kept", "Name");
         return FillDisk(fill) ? read : std::string("not full");
       }},
      {"written while open", false,
       [&] { return fullWrite(WriteText("Software\Kept", "Big", std::string(200000, 'b'))); }},
      {"key made while open", false, [&] { return fullWrite(WriteText("Software\Other", "Name", "new")); }},
      {"read while open", false, [&] { return ReadText(HKEY_CURRENT_USER, "Software\Kept", "Name"); }},
      {"new store read", true,
       [&] {
         setenv("SCROLLSNAP_HOME", (home + "2").c_str(), 1);
         HKEY k = 0;
         LONG e = RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k);
         if (k) RegCloseKey(k);
         return e == ERROR_FILE_NOT_FOUND ? std::string("empty") : Outcome(e);
       }},
      {"new store written", true, [&] { return fullWrite(WriteText("Software\Kept", "Name", "new")); }},
      {"room again", false,
       [&] {
         setenv("SCROLLSNAP_HOME", home.c_str(), 1);
         return std::string(unlink(fill.c_str()) == 0 ? "ok" : std::strerror(errno));
       }},
      {"written with room", true,
       [&] {
         LONG e = WriteText("Software\Kept", "Name", "changed");
         return e == ERROR_SUCCESS ? ReadText(HKEY_CURRENT_USER, "Software\Kept", "Name") : Outcome(e);
       }},
  };
  std::string skipped;
  std::map<std::string, std::string> r = RunOnOwnTmpfs(dir.path(), steps, &skipped);
  if (!skipped.empty()) GTEST_SKIP() << "no file system of the test's own can be mounted here: " << skipped;
  EXPECT_EQ(r["made"], "ok");
  ASSERT_EQ(r["filled"], "ok");
  EXPECT_EQ(r["read afresh"], "as it was");
  EXPECT_EQ(r["written afresh"], "refused as full");
  EXPECT_EQ(r["key made afresh"], "refused as full");
  EXPECT_EQ(r["opened with room"], "as it was");
  EXPECT_EQ(r["written while open"], "refused as full");
  EXPECT_EQ(r["key made while open"], "refused as full");
  EXPECT_EQ(r["read while open"], "as it was");
  EXPECT_EQ(r["new store read"], "empty");
  EXPECT_EQ(r["new store written"], "refused as full");
  EXPECT_EQ(r["room again"], "ok");
  EXPECT_EQ(r["written with room"], "changed");
}

}  // namespace
}  // namespace ss
