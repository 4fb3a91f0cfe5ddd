#include "output/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_home.h"

namespace ss {
namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplacementFileTest, TheTargetChangesOnlyOnCommit) {
  test::TempDir dir;
  const std::string target = dir.File("picture.png");
  test::WriteFile(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Create(target));
    ASSERT_EQ(::write(file.fd(), "new", 3), 3);
    EXPECT_EQ(test::ReadFile(target), "old") << "not before the commit";
    EXPECT_EQ(file.tempPath().rfind(dir.path() + "/", 0), 0u) << "in the target's folder";
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(test::ReadFile(target), "new");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions stay";

  // Through a stream, abandoned: the target is kept and nothing is left.
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Create(target));
    std::FILE* f = file.Stream();
    ASSERT_NE(f, nullptr);
    std::fputs("half", f);
  }
  EXPECT_EQ(test::ReadFile(target), "new");
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Create(dir.File("fresh.txt")));
    std::fputs("made", file.Stream());
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(test::ReadFile(dir.File("fresh.txt")), "made");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"fresh.txt", "picture.png"}));
}

TEST(ReplacementFileTest, FailuresLeaveNothingBehind) {
  test::TempDir dir;
  ReplacementFile missing;
  EXPECT_FALSE(missing.Create(dir.File("no/such/folder/x.bmp")));
  EXPECT_FALSE(missing.Commit());

  // A folder cannot be replaced by a file: the commit fails, the new file goes.
  std::filesystem::create_directory(dir.File("folder.png"));
  ReplacementFile file;
  ASSERT_TRUE(file.Create(dir.File("folder.png")));
  ASSERT_EQ(::write(file.fd(), "x", 1), 1);
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.png")));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"folder.png"}));
}

}  // namespace
}  // namespace ss
