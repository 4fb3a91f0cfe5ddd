// The upload's progress window as a Qt window, driven by a real upload to
// the test FTP server: Cancel pressed on the window while the picture is
// being sent.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/session.h"
#include "output/dispatch.h"
#include "output/upload_job.h"
#include "platform/resources/resources.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/qt_ui.h"
#include "tests/support/ftp_server.h"
#include "tests/support/test_home.h"
#include "tests/support/upload_session.h"

namespace ss {
namespace {

// The Qt windows, with one thing a person does: at the first bytes sent, a
// click on the window's Cancel button. The job's thread waits for the click,
// so it lands during the transfer.
class CancelAtFirstBytes : public UiBackend {
 public:
  CancelAtFirstBytes() : qt_(MakeQtUiBackend(PresetAnswer::Default)) {}
  bool Ready() const { return qt_ != nullptr; }
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    return qt_->MessageBox(owner, text, caption, type);
  }
  bool FileDialog(FileDialogRequest& request) override { return qt_->FileDialog(request); }
  bool Interactive() const override { return true; }
  std::unique_ptr<ProgressWindow> OpenProgressWindow(const ProgressWindowRequest& request) override;

  std::atomic<bool> clicked{false};
  std::atomic<long long> clickedAt{-1};
  // Every status the job gave the window, in order.
  std::mutex mu;
  std::vector<std::string> statuses;

 private:
  std::unique_ptr<UiBackend> qt_;
};

class ClickingWindow : public ProgressWindow {
 public:
  ClickingWindow(std::unique_ptr<ProgressWindow> inner, CancelAtFirstBytes& owner)
      : inner_(std::move(inner)), owner_(owner) {}
  HWND Window() const override { return inner_->Window(); }
  void SetStatus(const std::string& text, const std::string& details, bool finished) override {
    {
      std::lock_guard<std::mutex> lock(owner_.mu);
      owner_.statuses.push_back(text);
    }
    inner_->SetStatus(text, details, finished);
  }
  void SetCancelEnabled(bool enabled) override { inner_->SetCancelEnabled(enabled); }
  void SetTransferred(long long done, long long total) override {
    inner_->SetTransferred(done, total);
    if (owner_.clicked.exchange(true)) return;
    const HWND window = inner_->Window();
    RunOnGuiThread([window] {
      QWidget* w = QtWindowOf(window);
      auto* cancel = w ? w->findChild<QPushButton*>(QStringLiteral("cancel")) : nullptr;
      if (cancel) cancel->click();
    });
    owner_.clickedAt = done;
  }
  void Run() override { inner_->Run(); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<ProgressWindow> inner_;
  CancelAtFirstBytes& owner_;
};

std::unique_ptr<ProgressWindow> CancelAtFirstBytes::OpenProgressWindow(const ProgressWindowRequest& request) {
  return std::make_unique<ClickingWindow>(qt_->OpenProgressWindow(request), *this);
}

TEST(UploadWindow, CancelDuringTheTransfer) {
  test::TempHome home;
  test::TempDir tmp;
  test::FtpServer server;
  ASSERT_TRUE(server.running()) << server.why();
  SetLanguageOverride(Language::English);
  const char* oldTmp = getenv("TMPDIR");
  setenv("TMPDIR", tmp.path().c_str(), 1);
  CancelAtFirstBytes ui;
  // What the test changed is put back on every way out, so a failure here
  // leaves the tests after it as they would be.
  struct Restore {
    bool hadTmp;
    std::string tmp;
    ~Restore() {
      SetUiBackend(nullptr);
      if (hadTmp) setenv("TMPDIR", tmp.c_str(), 1);
      else unsetenv("TMPDIR");
      ClearLanguageOverride();
    }
  } restore{oldTmp != nullptr, oldTmp ? oldTmp : ""};
  ASSERT_TRUE(ui.Ready());
  SetUiBackend(&ui);

  // A picture large enough to be sent in many pieces.
  auto s = test::FtpSession(server, "http://H/page.html", "A page", 1500, 1000);
  ASSERT_NE(s, nullptr);
  s->settings.ImageFileFormat.FormatName = "BMP";

  ASSERT_EQ(DispatchOutput(*s, ""), S_OK);
  // The gui thread keeps the window answering while it waits; the window of
  // a cancelled job stays open until closed, so it is read and closed here
  // once the job has shown its end.
  QWidget* window = nullptr;
  QPushButton* button = nullptr;
  // Within a time, not a count of passes: a pass with nothing to do returns
  // at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!window && std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* b = w->findChild<QPushButton*>(QStringLiteral("cancel"));
      auto* status = w->findChild<QLabel*>(QStringLiteral("status"));
      if (b && status && status->text() == QStringLiteral("Canceled.") && b->text() == QStringLiteral("Close")) {
        window = w;
        button = b;
      }
    }
  }
  ASSERT_NE(window, nullptr) << "the window never showed the end of the job";
  EXPECT_TRUE(ui.clicked);
  EXPECT_GT(ui.clickedAt.load(), 0);
  EXPECT_TRUE(button->isEnabled());
  {
    std::lock_guard<std::mutex> lock(ui.mu);
    ASSERT_GE(ui.statuses.size(), 3u);
    EXPECT_EQ(ui.statuses.front().rfind("Connecting to FTP server: ", 0), 0u) << ui.statuses.front();
    EXPECT_EQ(ui.statuses[ui.statuses.size() - 2], "Canceling...");
    EXPECT_EQ(ui.statuses.back(), "Canceled.");
  }
  // "Close" closes the window and ends the job.
  button->click();
  EXPECT_EQ(WaitBackgroundJobs(), 1);
  // No temporary file is left.
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_NE(entry.path().filename().string().rfind("vnp", 0), 0u) << entry.path();
}

}  // namespace
}  // namespace ss
