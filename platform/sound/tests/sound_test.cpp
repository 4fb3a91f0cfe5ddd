#include "platform/sound/sound.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/test_home.h"

namespace ss {
namespace {

// A "player" that records the file it was asked to play.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = dir_.File("player.sh");
    test::WriteFile(player_, "#!/bin/sh\necho \"$1\" > '" + dir_.File("played") + "'\n");
    chmod(player_.c_str(), 0755);
    setenv("SCROLLSNAP_SOUND_PLAYER", player_.c_str(), 1);
  }
  void TearDown() override { unsetenv("SCROLLSNAP_SOUND_PLAYER"); }
  test::TempDir dir_;
  std::string player_;
};

TEST_F(SoundTest, PlaysAnExistingFileThroughThePlayer) {
  std::string wav = dir_.File("done.wav");
  test::WriteFile(wav, "RIFF");
  EXPECT_EQ(SoundPlayer(), player_);
  EXPECT_TRUE(PlaySoundA(wav.c_str(), nullptr, SND_FILENAME | SND_SYNC));
  EXPECT_EQ(test::ReadFile(dir_.File("played")), wav + "\n");
}

TEST_F(SoundTest, MissingFileOrPlayerPlaysNothing) {
  EXPECT_FALSE(PlaySoundA(dir_.File("absent.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_FALSE(test::FileExists(dir_.File("played")));
  std::string wav = dir_.File("done.wav");
  test::WriteFile(wav, "RIFF");
  setenv("SCROLLSNAP_SOUND_PLAYER", "/nonexistent/player", 1);
  EXPECT_FALSE(PlaySoundA(wav.c_str(), nullptr, SND_FILENAME | SND_SYNC));
}

TEST_F(SoundTest, ThePlayerStartsWithNoSignalBlocked) {
  // The host blocks its ending signals on every thread; the player must not
  // inherit that, or it could never be stopped.
  // (A shell would clear the mask itself and hide the fault: python does not.)
  test::WriteFile(player_, "#!/usr/bin/python3\n"
                           "line = [l for l in open('/proc/self/status') if l.startswith('SigBlk')][0]\n"
                           "open('" + dir_.File("played") + "', 'w').write(line)\n");
  std::string wav = dir_.File("done.wav");
  test::WriteFile(wav, "RIFF");
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  bool played = PlaySoundA(wav.c_str(), nullptr, SND_FILENAME | SND_SYNC);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(played);
  EXPECT_EQ(test::ReadFile(dir_.File("played")), "SigBlk:\t0000000000000000\n");
}

}  // namespace
}  // namespace ss
