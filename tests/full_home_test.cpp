// A settings home on a full disk, as a user meets it: the commands and a
// capture read the settings kept there; changing them says the disk is full.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

test::CommandResult Host(const std::string& args) {
  return test::RunCommand(Quoted(test::BuildDir() + "/bin/scrollsnap") + " " + args);
}

// Runs the host with a copy of the home on a small file system of its own
// (a tmpfs in a private mount namespace), filled to its last block before
// the command starts.
class FullHome {
 public:
  FullHome(const std::string& home, const std::string& scratch, const std::string& size = "1m")
      : mountPoint_(scratch + "/full") {
    fs::create_directories(mountPoint_);
    script_ = scratch + "/full-home.sh";
    test::WriteFile(script_,
                    "mount -t tmpfs -o size=" + size + " tmpfs " + Quoted(mountPoint_) + " || exit 97\n"
                    "cp -a " + Quoted(home + "/.") + " " + Quoted(mountPoint_) + " || exit 97\n"
                    "export SCROLLSNAP_HOME=" + Quoted(mountPoint_) + "\n"
                    "dd if=/dev/zero of=" + Quoted(mountPoint_ + "/fill") + " bs=4096 2>/dev/null\n"
                    "[ \"$(df --output=avail " + Quoted(mountPoint_) + " | tail -1 | tr -d ' ')\" = 0 ] || exit 97\n"
                    "exec \"$@\"\n");
    // Root makes a mount namespace; anyone else a user namespace with one.
    unshare_ = geteuid() == 0 ? "unshare -m sh " : "unshare -rm sh ";
    test::CommandResult probe = test::RunCommand(unshare_ + Quoted(script_) + " true");
    usable_ = probe.status == 0;
    if (!usable_) why_ = "exit " + std::to_string(probe.status) + ": " + probe.err;
  }
  bool usable() const { return usable_; }
  const std::string& why() const { return why_; }
  // The folder on the full file system (the home there).
  const std::string& folder() const { return mountPoint_; }
  test::CommandResult Host(const std::string& args) const {
    return test::RunCommand(unshare_ + Quoted(script_) + " " + Quoted(test::BuildDir() + "/bin/scrollsnap") + " " +
                            args);
  }

 private:
  std::string mountPoint_;
  std::string script_;
  std::string unshare_;
  bool usable_ = false;
  std::string why_;
};

TEST(FullHomeTest, SettingsAreReadAndCapturesRunWhenTheDiskIsFull) {
  test::TempHome home;
  test::TempDir dir;
  const std::string out = dir.File("out");
  fs::create_directories(out);
  ASSERT_EQ(Host("register").status, 0);
  for (const char* set : {"config set Destination File", "config set ImageFileFormat/FormatName PNG"})
    ASSERT_EQ(Host(set).status, 0) << set;
  ASSERT_EQ(Host("config set ImageFilePath/BaseFolderPath " + Quoted(out)).status, 0);

  FullHome full(home.path(), dir.path());
  if (!full.usable()) GTEST_SKIP() << "no file system of the test's own can be mounted here: " << full.why();

  test::CommandResult get = full.Host("config get Destination");
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "File\n");
  EXPECT_EQ(get.err, "");

  test::CommandResult set = full.Host("config set Destination Clipboard");
  EXPECT_EQ(set.status, 2);
  EXPECT_NE(set.err.find("the settings cannot be changed: the disk of the registry database "), std::string::npos)
      << set.err;
  EXPECT_NE(set.err.find(" is full ("), std::string::npos) << set.err;
  EXPECT_EQ(set.err.find("move the file away"), std::string::npos) << set.err;

  // The capture reads the settings it runs with (a PNG file in `out`).
  test::CommandResult capture =
      full.Host("capture " + Quoted("file://" + test::SourceDir() + "/tests/fixtures/pages/as_wide_as_window.html"));
  EXPECT_EQ(capture.status, 0) << capture.err;
  EXPECT_TRUE(test::FileExists(out + "/As wide as its window.png")) << capture.err;

  EXPECT_EQ(Host("config get Destination").out, "File\n") << "the home itself is as it was";
}

TEST(FullHomeTest, APictureSavedFromTheClipboardToAFullDiskSaysTheDiskIsFull) {
  test::TempHome home;
  test::TempDir dir;
  ASSERT_EQ(Host("register").status, 0);
  ASSERT_EQ(Host("config set Destination Clipboard").status, 0);
  test::CommandResult capture =
      Host("capture " + Quoted("file://" + test::SourceDir() + "/tests/fixtures/pages/as_wide_as_window.html"));
  ASSERT_EQ(capture.status, 0) << capture.err;

  FullHome full(home.path(), dir.path(), "32m");  // room for the clipboard's picture
  if (!full.usable()) GTEST_SKIP() << "no file system of the test's own can be mounted here: " << full.why();
  const std::string saved = full.folder() + "/saved.bmp";
  test::CommandResult r = full.Host("clipboard save " + Quoted(saved));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("The disk is full: " + saved), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("check that its folder exists"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ss
