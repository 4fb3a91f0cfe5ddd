#include "platform/ui/progress.h"
#include "platform/ui/progress_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ss {
namespace {

std::vector<std::string> g_seen;

void Record(const char* what, long long done, long long total) {
  g_seen.push_back(std::string(what) + " " + std::to_string(done) + "/" + std::to_string(total));
}

TEST(ProgressTest, ReachesTheSinkOnlyWhileOneIsSet) {
  g_seen.clear();
  ReportProgress("drawing", 1, 4);  // nobody listens: nothing happens
  SetProgressSink(&Record);
  ReportProgress("drawing", 2, 4);
  ReportProgress("drawing", 4, 4);
  SetProgressSink(nullptr);
  ReportProgress("drawing", 5, 4);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"drawing 2/4", "drawing 4/4"}));
}

TEST(BackgroundJobsTest, ACaptureWaitsForItsOwnJobsOnly) {
  // Two captures' uploads and a window of nobody's: each capture sees its
  // own job end, whatever the others do; the process waits for them all.
  const int before = RunningBackgroundJobs();
  BeginBackgroundJob(7);
  BeginBackgroundJob(8);
  BeginBackgroundJob();
  EXPECT_EQ(RunningBackgroundJobs(7), 1);
  EXPECT_EQ(RunningBackgroundJobs(9), 0);
  EndBackgroundJob(0, 7);
  EXPECT_EQ(RunningBackgroundJobs(7), 0);
  EXPECT_EQ(RunningBackgroundJobs(8), 1);
  EXPECT_EQ(RunningBackgroundJobs(), before + 2);
  EndBackgroundJob(2, 8);
  EndBackgroundJob(0);
  EXPECT_EQ(RunningBackgroundJobs(8), 0);
  EXPECT_EQ(WaitBackgroundJobs(), 2);
}

}  // namespace
}  // namespace ss
