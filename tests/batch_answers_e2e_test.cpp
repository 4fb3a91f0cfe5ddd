// Questions answered in batch mode, end to end: the built host drives a real
// Chromium, and the answer given on the command line decides the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_home.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

// Bounded, so that a run that keeps asking fails the test instead of hanging it.
test::CommandResult Host(const std::string& args) {
  return test::RunCommand("timeout 60 '" + test::BuildDir() + "/bin/scrollsnap' " + args);
}

std::string BandsPage(int height) {
  return "'file://" + test::SourceDir() + "/tests/fixtures/pages/bands.html?h=" + std::to_string(height) + "'";
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class BatchAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = dir_.File("out");
    fs::create_directories(out_);
    ASSERT_EQ(Host("register").status, 0);
    Set("ImageFilePath/BaseFolderPath", out_);
    Set("Destination", "File");
    Set("ImageFileFormat/FormatName", "PNG");
  }
  void Set(const std::string& key, const std::string& value) {
    test::CommandResult r = Host("config set " + key + " '" + value + "'");
    ASSERT_EQ(r.status, 0) << key << ": " << r.err;
  }
  test::TempHome home_;
  test::TempDir dir_;
  std::string out_;
};

// No to "already exists" with nobody to pick another name: one question,
// the run ends as stopped and the old file stays, with nothing beside it.
TEST_F(BatchAnswersTest, RefusedOverwriteEndsTheRun) {
  Set("ImageFilePath/ConfirmOverwrite", "1");
  const std::string file = out_ + "/Bands.png";
  test::WriteFile(file, "old");
  test::CommandResult r = Host("--ui batch --answer no capture " + BandsPage(300));
  EXPECT_EQ(r.status, 1) << r.err.substr(0, 400);
  EXPECT_EQ(Count(r.err, "Save As: Bands.png already exists."), 1u) << r.err.substr(0, 400);
  EXPECT_EQ(test::ReadFile(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1) << "no file but Bands.png";
}

// Without --answer and without a terminal the question is refused, in a
// single capture and in a batch alike: the file stays as it was.
TEST_F(BatchAnswersTest, NobodyToAnswerKeepsTheFile) {
  Set("ImageFilePath/ConfirmOverwrite", "1");
  const std::string file = out_ + "/Bands.png";
  test::WriteFile(file, "old");
  for (const std::string& targets : {BandsPage(300), BandsPage(300) + " " + BandsPage(400)}) {
    SCOPED_TRACE(targets);
    test::CommandResult r = Host("--ui batch capture " + targets + " < /dev/null");
    EXPECT_NE(r.status, 0) << r.err.substr(0, 400);
    EXPECT_NE(r.err.find("Save As: Bands.png already exists.\nDo you want to replace it?\nNot done: there is no "
                         "terminal to ask on."),
              std::string::npos)
        << r.err.substr(0, 600);
    EXPECT_TRUE(test::ReadFile(file) == "old") << "the file was replaced";
  }
}

// Cancel on a Yes/No question (the large-capture question) means No.
TEST_F(BatchAnswersTest, CancelOnAYesNoQuestionIsNo) {
  Set("AlertByCaptureSize", "1");
  Set("AlertByCaptureSizeMB", "1");
  test::CommandResult r = Host("--ui batch --answer cancel capture " + BandsPage(3000));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Confirm Capture Large Image: "), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(out_));
}

}  // namespace
}  // namespace ss
