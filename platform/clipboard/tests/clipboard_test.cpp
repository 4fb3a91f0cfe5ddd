/*
 * Tests the session clipboard: movable blocks and their lock counts, open, empty, set, get and
 * close on this thread against another thread and another process, the files the store keeps, and
 * the error text when the store cannot be made. Each ClipboardTest gets its own TempHome, so
 * stored formats never carry over between tests. The desktop test runs the binary again under a
 * virtual X server and checks that text and picture come out on the real Qt clipboard.
 */
#include "platform/clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/folders/folders.h"
#include "tests/support/test_home.h"

namespace ss {
namespace {

// Returns 0 when the block cannot be had; otherwise the bytes are copied in between one lock and
// its unlock, so the block ends with no locks held.
HGLOBAL BlockWith(const std::string& bytes) {
  HGLOBAL h = GlobalAlloc(GHND, bytes.size());
  if (!h) return 0;
  void* p = GlobalLock(h);
  std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

// Reads the block's whole GlobalSize, so trailing NUL bytes come back too.
std::string BlockBytes(HGLOBAL h) {
  const void* p = GlobalLock(h);
  std::string s(static_cast<const char*>(p), GlobalSize(h));
  GlobalUnlock(h);
  return s;
}

TEST(GlobalMemory, ZeroFilledLockCountsAndFree) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GlobalSize(h), 64u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;
  // A second lock returns the same address and adds a count, so the first unlock reports TRUE (one
  // lock left) and the second FALSE.
  EXPECT_EQ(GlobalLock(h), p) << "the address stays while the block lives";
  EXPECT_EQ(GlobalUnlock(h), 1) << "one lock remains";
  EXPECT_EQ(GlobalUnlock(h), 0);
  EXPECT_EQ(GlobalFree(h), 0u);
  EXPECT_EQ(GlobalFree(h), h) << "an unknown handle comes back";
  EXPECT_EQ(GlobalLock(h), nullptr);
  // A block of 2^62 bytes cannot be had, so GlobalAlloc returns 0.
  EXPECT_EQ(GlobalAlloc(GHND, static_cast<std::size_t>(1) << 62), 0u) << "no such memory";
}

class ClipboardTest : public ::testing::Test {
 protected:
  test::TempHome home_;
};

TEST_F(ClipboardTest, TextAndPictureAreKeptForTheSession) {
  ASSERT_EQ(OpenClipboard(0x77), 1);
  EXPECT_EQ(GetOpenClipboardWindow(), 0x77u);
  ASSERT_EQ(EmptyClipboard(), 1);
  // The text keeps its terminating NUL (8 bytes). The 44 bytes of 0x05 are no valid picture, and
  // the store keeps them as they are.
  const std::string text("snippet\0", 8);
  const std::string dib(40 + 4, '\x05');
  HGLOBAL t = BlockWith(text);
  HGLOBAL d = BlockWith(dib);
  EXPECT_EQ(SetClipboardData(CF_TEXT, t), t);
  EXPECT_EQ(SetClipboardData(CF_DIB, d), d);
  // A size of 0 shows the handle no longer names a live block once the clipboard has taken it.
  EXPECT_EQ(GlobalSize(t), 0u) << "the clipboard took the block";
  ASSERT_EQ(CloseClipboard(), 1);
  EXPECT_EQ(GetOpenClipboardWindow(), 0u);

  // Stored under the session's home, visible without opening.
  EXPECT_TRUE(test::FileExists(home_.path() + "/clipboard/1.data"));
  // The order is ascending by number (CF_TEXT 1, then CF_DIB 8), and the formats are read without
  // opening the clipboard.
  EXPECT_EQ(StoredClipboardFormats(), (std::vector<UINT>{CF_TEXT, CF_DIB}));
  EXPECT_EQ(IsClipboardFormatAvailable(CF_DIB), 1);
  std::string stored;
  ASSERT_TRUE(ReadStoredClipboardData(CF_DIB, &stored));
  EXPECT_EQ(stored, dib);

  ASSERT_EQ(OpenClipboard(0), 1);
  HGLOBAL got = GetClipboardData(CF_TEXT);
  ASSERT_NE(got, 0u);
  EXPECT_EQ(BlockBytes(got), text);
  // Only stored formats come back: CF_UNICODETEXT is not made from the stored CF_TEXT.
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), 0u);
  ASSERT_EQ(CloseClipboard(), 1);
  EXPECT_EQ(GlobalSize(got), 0u) << "blocks handed out end with the close";

  // Emptying removes every format.
  ASSERT_EQ(OpenClipboard(0), 1);
  ASSERT_EQ(EmptyClipboard(), 1);
  ASSERT_EQ(CloseClipboard(), 1);
  EXPECT_TRUE(StoredClipboardFormats().empty());
  EXPECT_EQ(IsClipboardFormatAvailable(CF_TEXT), 0);
}

TEST_F(ClipboardTest, CallsNeedTheClipboardOpenOnThisThread) {
  HGLOBAL t = BlockWith("x");
  EXPECT_EQ(EmptyClipboard(), 0);
  // Refused because the clipboard is not open; t stays the caller's and is freed at the end of the
  // test.
  EXPECT_EQ(SetClipboardData(CF_TEXT, t), 0u);
  EXPECT_EQ(GlobalSize(t), 1u) << "a refused block stays the caller's";
  EXPECT_EQ(GetClipboardData(CF_TEXT), 0u);
  EXPECT_EQ(CloseClipboard(), 0);

  ASSERT_EQ(OpenClipboard(0), 1);
  EXPECT_EQ(OpenClipboard(0), 1) << "again on the same thread";
  BOOL otherOpen = -1, otherSet = -1;
  // While this thread holds the clipboard, the other thread's open fails after its wait, so its
  // SetClipboardData is refused as well.
  std::thread other([&] {
    otherOpen = OpenClipboard(0);
    otherSet = SetClipboardData(CF_TEXT, t) != 0;
  });
  other.join();
  EXPECT_EQ(otherOpen, 0);
  EXPECT_EQ(otherSet, 0);
  // One close releases the clipboard even though it was opened twice, as the next thread's
  // successful open shows.
  ASSERT_EQ(CloseClipboard(), 1);

  std::thread after([&] {
    otherOpen = OpenClipboard(0);
    if (otherOpen) CloseClipboard();
  });
  after.join();
  EXPECT_EQ(otherOpen, 1);
  GlobalFree(t);
}

TEST_F(ClipboardTest, AnotherProcessHoldingItKeepsUsOut) {
  ASSERT_TRUE(EnsureFolder(home_.path() + "/clipboard"));
  const std::string lockFile = home_.path() + "/clipboard/.lock";
  // Another process takes the clipboard's lock for a second.
  test::RunCommand("flock -x '" + lockFile + "' -c 'touch \"" + lockFile + ".held\"; sleep 1' >/dev/null 2>&1 &");
  for (int i = 0; i < 200 && !test::FileExists(lockFile + ".held"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(test::FileExists(lockFile + ".held"));
  EXPECT_EQ(OpenClipboard(0), 0);
  EXPECT_EQ(ClipboardLastErrorText(), "the clipboard is in use by another program");
  // Once it lets go, we get in.
  bool opened = false;
  // Each failed open waits up to half a second, so 40 tries outlast the one-second hold.
  for (int i = 0; i < 40 && !opened; ++i) opened = OpenClipboard(0) == 1;
  EXPECT_TRUE(opened);
  if (opened) CloseClipboard();
}

TEST_F(ClipboardTest, NoDesktopBridgeWithoutADisplay) {
  // Tests run with the offscreen platform.
  EXPECT_FALSE(DesktopClipboardPresent());
}

// The desktop bridge needs a display: the test runs itself again under a
// virtual X server, where the second run checks the desktop clipboard.
TEST(DesktopClipboard, ContentReachesTheDesktopClipboard) {
  // In the parent run the binary runs itself again under xvfb-run with the child variable set, and
  // passes only if that run passed its one test.
  if (!std::getenv("SCROLLSNAP_DESKTOP_CHILD")) {
    if (test::RunCommand("command -v xvfb-run").status != 0) GTEST_SKIP() << "xvfb-run is not installed";
    char self[4096];
    // readlink writes no terminator, so one byte is kept free and the NUL is added by hand.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    test::CommandResult r = test::RunCommand(
        std::string("xvfb-run -a env SCROLLSNAP_DESKTOP_CHILD=1 QT_QPA_PLATFORM=xcb '") + self +
        "' --gtest_filter=DesktopClipboard.ContentReachesTheDesktopClipboard");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    return;
  }
  int argc = 1;
  char name[] = "clipboard_test";
  char* argv[] = {name, nullptr};
  // DesktopClipboardPresent needs a QGuiApplication in this process.
  QGuiApplication app(argc, argv);
  test::TempHome home;
  ASSERT_TRUE(DesktopClipboardPresent());

  // A 2 × 1 picture: left pixel red, right pixel blue (bottom-up rows of
  // blue, green, red bytes, padded to 8).
  std::string dib(40 + 8, '\0');
  // Header size 40, width 2, height 1 (positive, so rows run bottom-up), 1 plane, 24 bits.
  // Compression stays 0 from the zero-filled string, and a row is padded to 8 bytes.
  const unsigned char header[16] = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
  std::memcpy(dib.data(), header, sizeof header);
  // Each pixel is stored blue, green, red: 0,0,255 is red and 255,0,0 is blue.
  const unsigned char px[6] = {0, 0, 255, 255, 0, 0};
  std::memcpy(dib.data() + 40, px, sizeof px);
  ASSERT_EQ(OpenClipboard(0), 1);
  ASSERT_EQ(EmptyClipboard(), 1);
  ASSERT_NE(SetClipboardData(CF_TEXT, BlockWith(std::string("caf\xC3\xA9\0", 6))), 0u);
  ASSERT_NE(SetClipboardData(CF_DIB, BlockWith(dib)), 0u);
  ASSERT_EQ(CloseClipboard(), 1);
  // Gives the event loop a turn before the desktop clipboard is read back.
  QCoreApplication::processEvents();

  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "caf\xC3\xA9");
  const QImage image = QGuiApplication::clipboard()->image();
  ASSERT_EQ(image.width(), 2);
  ASSERT_EQ(image.height(), 1);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(1, 0), QColor(0, 0, 255));
}

TEST_F(ClipboardTest, AStoreThatCannotBeMadeIsSaidToBeSo) {
  // A file where the clipboard's folder belongs: not "in use", but the
  // store and the reason.
  test::WriteFile(home_.path() + "/clipboard", "x");
  EXPECT_EQ(OpenClipboard(0), 0);
  const std::string why = ClipboardLastErrorText();
  EXPECT_NE(why.find(home_.path() + "/clipboard"), std::string::npos) << why;
  EXPECT_NE(why.find("Not a directory"), std::string::npos) << why;
  EXPECT_EQ(why.find("in use"), std::string::npos) << why;
}

}  // namespace
}  // namespace ss
