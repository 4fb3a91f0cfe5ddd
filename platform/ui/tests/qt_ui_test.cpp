// The gui backend driven through its real Qt widgets on the offscreen
// platform: the test's main thread is the gui thread, and a small script of
// steps acts on whichever modal window is up while a call waits for it.
#include "platform/ui/qt_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/resources/resources.h"
#include "platform/ui/progress_window.h"

namespace ss {
namespace {

namespace fs = std::filesystem;

// The offscreen platform says on every window that it cannot pass size hints
// on; everything else Qt says is kept.
QtMessageHandler g_qtMessages = nullptr;
// Drops every message whose text mentions propagateSizeHints and hands all others to the handler
// that was installed before this one, kept in g_qtMessages.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("propagateSizeHints"))) return;
  if (g_qtMessages) g_qtMessages(type, context, text);
}

// Runs once before any test, on the main thread, so the QApplication is made there and that thread
// becomes the gui thread that every test below pumps and compares against.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Installed before the application exists, so warnings printed while it is being made are
    // filtered as well.
    g_qtMessages = qInstallMessageHandler(&QuietOffscreen);
    // Must come before EnsureGuiApplication, which reads QT_QPA_PLATFORM when it makes the
    // application; a platform already named in the environment is left as it is.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A failed assertion returns from SetUp at once, so the English override below is then never
    // set.
    ASSERT_TRUE(EnsureGuiApplication());
    // English texts are the baseline: the Japanese tests switch to Japanese and then switch back
    // to English.
    SetLanguageOverride(Language::English);
  }
};
// The call registers the environment during static initialization; gtest owns the object, and the
// pointer is kept only so that the call has somewhere to go.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Handles events on this (the gui) thread until `done` holds; false when it
// did not within the time given.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  // A steady clock, so changes to the wall clock cannot stretch or cut the wait.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // done is checked before each round of events, so a condition that already holds returns true
  // without pumping at all.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Each round handles events for at most 5 ms. With a done that never holds, as in
    // PumpUntil([]{return false;}, 20), the loop simply pumps for about 20 ms and returns false.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The 1 ms sleep keeps the loop from spinning when no events are waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Steps run in order against the active modal window while the test's call
// blocks in its own loop. A step acts once its `ready` holds; its `act` may
// open a nested window, which the following steps then serve. Whatever is
// still open after the time-out is ended, so a broken test fails instead of
// hanging.
class Script {
 public:
  struct Step {
    std::function<bool(QWidget*)> ready;
    std::function<void(QWidget*)> act;
  };

  // The state sits behind a shared_ptr because the timer lambdas hold their own reference and may
  // fire after the Script has gone out of scope.
  Script() : s_(std::make_shared<State>()) {}
  // Pending ticks see stopped and return without touching widgets or scheduling another tick, so a
  // finished test leaves no timer acting on later tests' windows.
  ~Script() { s_->stopped = true; }

  // Returns the script itself, so steps can be chained; the steps are served strictly in the order
  // they were added.
  Script& Then(std::function<bool(QWidget*)> ready, std::function<void(QWidget*)> act) {
    s_->steps.push_back({std::move(ready), std::move(act)});
    return *this;
  }
  // A step on the active message box.
  Script& OnBox(std::function<void(QMessageBox*)> act) {
    // ready checks that the active modal widget is a message box, and act casts it again, so act
    // never receives null.
    return Then([](QWidget* m) { return qobject_cast<QMessageBox*>(m) != nullptr; },
                [act](QWidget* m) { act(qobject_cast<QMessageBox*>(m)); });
  }
  Script& OnPicker(std::function<void(QFileDialog*)> act) {
    return Then([](QWidget* m) { return qobject_cast<QFileDialog*>(m) != nullptr; },
                [act](QWidget* m) { act(qobject_cast<QFileDialog*>(m)); });
  }
  // Only queues the first tick. It must be called before the blocking backend call, because that
  // call's own modal loop is what fires the timers.
  void Start() { Tick(s_); }
  // True once every step has acted; a script with no steps counts as finished at once.
  bool Finished() const { return s_->next == s_->steps.size(); }
  bool TimedOut() const { return s_->timedOut; }

 private:
  struct State {
    std::vector<Step> steps;
    // The index of the next step to serve; it grows by one each time a step acts.
    std::size_t next = 0;
    // Counts timer firings. At 5 ms per tick, 1000 ticks give the time-out of at least about 5 s.
    int ticks = 0;
    bool timedOut = false;
    bool stopped = false;
  };

  // Each firing queues the next one on qApp's thread, so the script keeps polling every 5 ms for
  // as long as it is needed.
  static void Tick(std::shared_ptr<State> s) {
    QTimer::singleShot(5, qApp, [s] {
      if (s->stopped) return;
      QWidget* modal = QApplication::activeModalWidget();
      // Past the limit, each tick rejects whatever dialog is modal and keeps ticking while any
      // modal widget is still up, so nested windows are closed one per tick; ticking stops once
      // none is left.
      if (++s->ticks > 1000) {
        s->timedOut = true;
        if (auto* d = qobject_cast<QDialog*>(modal)) d->done(QDialog::Rejected);
        if (modal) Tick(s);
        return;
      }
      // All steps are done: no further tick is queued, so the script ends on its own.
      if (s->next >= s->steps.size()) return;
      Tick(s);  // first, so that a step that blocks in a nested window does not stop the script
      Step& step = s->steps[s->next];
      // A step acts only when a modal widget exists and its ready holds. next is raised before act
      // runs, so a nested window that act opens is served by the following step rather than by
      // this one again.
      if (modal && step.ready(modal)) {
        ++s->next;
        step.act(modal);
      }
    });
  }

  std::shared_ptr<State> s_;
};

// Looks a button up by its object name; returns null when there is none, and the tests rely on the
// backend naming its buttons "ok", "cancel", "yes" and so on.
QPushButton* Button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QString::fromLatin1(name)); }

// The names of a box's buttons as they stand left to right.
std::vector<std::string> ButtonsLeftToRight(QMessageBox* box) {
  // Pairs each button's x position, taken in the box's own coordinates, with its name; hidden
  // buttons are left out. Sorting the pairs orders them by x, and by name where two share an x.
  std::vector<std::pair<int, std::string>> at;
  for (QAbstractButton* b : box->buttons())
    if (b->isVisible()) at.emplace_back(b->mapTo(box, QPoint(0, 0)).x(), b->objectName().toStdString());
  std::sort(at.begin(), at.end());
  std::vector<std::string> names;
  for (auto& [x, name] : at) names.push_back(name);
  return names;
}

// Maps the object names of the buttons to the IDs that MessageBox returns; at() throws on a name
// missing from this map.
const std::map<std::string, int> kIds = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
                                         {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO}};

// The picker's Save or Open button.
QAbstractButton* AcceptButton(QFileDialog* picker) {
  // Finds the picker's button box by its object name "buttonBox", which exists only in Qt's own
  // widget-based file dialog. The first button in it with the accept role is taken.
  auto* box = picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  for (QAbstractButton* b : box->buttons())
    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) return b;
  return nullptr;
}

void PressAccept(QFileDialog* picker) {
  QAbstractButton* b = AcceptButton(picker);
  // A failed ASSERT in a void helper returns only from the helper, so the picker stays open and
  // the Script's time-out closes it.
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->isEnabled());
  b->click();
}

// Sends the key press straight to the widget and handles it before returning; no key release is
// sent.
void PressEscape(QWidget* w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// ---------------------------------------------------------------- message boxes

TEST(QtUiTest, BoxShowsTheButtonsOfItsTypeAndAnswersWithThePressedOne) {
  struct Row {
    UINT type;
    std::vector<std::string> buttons;  // left to right
    std::string byDefault;
    // The answer expected when Escape is pressed; 0 marks a box that Escape cannot close.
    int escape;  // 0: Escape does nothing
  };
  // For example, MB_OKCANCEL | MB_DEFBUTTON2 shows ok then cancel with cancel as the default, and
  // abort/retry/ignore has neither Cancel nor No, so its escape is 0.
  const Row rows[] = {
      {MB_OK, {"ok"}, "ok", IDOK},
      {MB_OKCANCEL, {"ok", "cancel"}, "ok", IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON2, {"ok", "cancel"}, "cancel", IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {"yes", "no"}, "yes", IDNO},
      {MB_YESNO | MB_DEFBUTTON2, {"yes", "no"}, "no", IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {"yes", "no", "cancel"}, "cancel", IDCANCEL},
      {MB_RETRYCANCEL, {"retry", "cancel"}, "retry", IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {"abort", "retry", "ignore"}, "retry", 0},
  };
  // The preset answer is used only when no window can be shown any more, which never happens while
  // the test's application lives.
  auto backend = MakeQtUiBackend(PresetAnswer::Default);
  ASSERT_NE(backend, nullptr);
  EXPECT_TRUE(backend->Interactive());
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << row.type);
    // Each button gives its own answer.
    for (const std::string& pressed : row.buttons) {
      std::vector<std::string> shown;
      std::string focused;
      Script script;
      // Captures by reference are fine here: the step runs inside the MessageBox call's nested
      // loop on this same thread, while these locals are still alive.
      script.OnBox([&](QMessageBox* box) {
        shown = ButtonsLeftToRight(box);
        if (box->defaultButton()) focused = box->defaultButton()->objectName().toStdString();
        Button(box, pressed.c_str())->click();
      });
      script.Start();
      // The answer has to match the button that was clicked. For instance, clicking "retry"
      // returns IDRETRY.
      EXPECT_EQ(backend->MessageBox(0, "Text", "Caption", row.type), kIds.at(pressed)) << pressed;
      EXPECT_TRUE(script.Finished());
      EXPECT_EQ(shown, row.buttons);
      EXPECT_EQ(focused, row.byDefault);
    }
    // Escape gives Cancel or No; a box with neither stays until a button is
    // pressed.
    Script script;
    bool stayed = false;
    // When Escape leaves the box open, the last button is clicked instead. For MB_ABORTRETRYIGNORE
    // that is "ignore", so the expected answer becomes IDIGNORE.
    script.OnBox([&](QMessageBox* box) {
      PressEscape(box);
      stayed = box->isVisible();
      if (stayed) Button(box, row.buttons.back().c_str())->click();
    });
    script.Start();
    int answer = backend->MessageBox(0, "Text", "Caption", row.type);
    EXPECT_TRUE(script.Finished());
    // A timed-out script would also close the box; this check makes sure the answer came from the
    // step and not from the time-out.
    EXPECT_FALSE(script.TimedOut());
    if (row.escape) {
      EXPECT_FALSE(stayed);
      EXPECT_EQ(answer, row.escape);
    } else {
      EXPECT_TRUE(stayed);
      EXPECT_EQ(answer, kIds.at(row.buttons.back()));
    }
  }
}

TEST(QtUiTest, BoxShowsTheIconCaptionAndPlainTextOfTheCall) {
  struct Row {
    UINT type;
    QMessageBox::Icon icon;
  };
  const Row rows[] = {
      {MB_OK, QMessageBox::NoIcon},
      {MB_OK | MB_ICONERROR, QMessageBox::Critical},
      {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question},
      {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Warning},
      {MB_OK | MB_ICONINFORMATION, QMessageBox::Information},
  };
  auto backend = MakeQtUiBackend(PresetAnswer::Default);
  for (const Row& row : rows) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    Script script;
    script.OnBox([&](QMessageBox* box) {
      icon = box->icon();
      title = box->windowTitle();
      text = box->text();
      // Every row's type has an escape button (OK, Cancel or No), so escapeButton() is never null
      // here.
      box->escapeButton()->click();
    });
    script.Start();
    // Markup in a text is shown as it is, never interpreted.
    backend->MessageBox(0, "<b>ftp://host/</b> & more", "Upload File", row.type);
    EXPECT_EQ(icon, row.icon) << std::hex << row.type;
    EXPECT_EQ(title.toStdString(), "Upload File");
    EXPECT_EQ(text.toStdString(), "<b>ftp://host/</b> & more");
  }
}

TEST(QtUiTest, BoxSpeaksJapaneseAndReadsTheProcessCodePage) {
  // Both settings are restored at the end of the test; EXPECT failures do not return early, so the
  // restore lines are always reached.
  SetLanguageOverride(Language::Japanese);
  const UINT saved = GetACP();
  // With code page 932, the backend reads the call's narrow strings in that code page rather than
  // as UTF-8.
  SetProcessCodePage(CP_932);
  auto backend = MakeQtUiBackend(PresetAnswer::Default);
  struct Row {
    UINT type;
    std::vector<std::string> texts;
  };
  const Row rows[] = {
      {MB_OKCANCEL, {"OK", "キャンセル"}},
      {MB_YESNOCANCEL, {"はい(&Y)", "いいえ(&N)", "キャンセル"}},
      {MB_ABORTRETRYIGNORE, {"中止(&A)", "再試行(&R)", "無視(&I)"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> texts;
    QString title;
    Script script;
    script.OnBox([&](QMessageBox* box) {
      // The button texts are collected in their on-screen order, so each row lists them left to
      // right.
      for (const std::string& name : ButtonsLeftToRight(box))
        texts.push_back(Button(box, name.c_str())->text().toStdString());
      title = box->windowTitle();
      // Any button will do here: the answer is not checked, only the texts that were shown.
      box->buttons().first()->click();
    });
    script.Start();
    // Text and caption are passed as bytes in the process code page; the title check below expects
    // the backend to have turned them into Unicode.
    backend->MessageBox(0, "\x83\x65\x83\x58\x83\x67", "\x83\x65\x83\x58\x83\x67", row.type);  // Shift-JIS
    EXPECT_EQ(texts, row.texts);
    EXPECT_EQ(title.toStdString(), "テスト");
  }
  SetProcessCodePage(saved);
  SetLanguageOverride(Language::English);
}

TEST(QtUiTest, BoxAskedForOnAWorkerIsShownOnTheGuiThreadWhileItWaitsForJobs) {
  auto backend = MakeQtUiBackend(PresetAnswer::Default);
  // Makes a second backend and drops it at once, before the worker runs. The wait below must then
  // still pump for the first backend.
  MakeQtUiBackend(PresetAnswer::Default).reset();  // another one going leaves the pump to this one
  std::atomic<int> answer{0};
  QThread* boxThread = nullptr;
  Script script;
  script.OnBox([&](QMessageBox* box) {
    boxThread = box->thread();
    Button(box, "no")->click();
  });
  script.Start();
  // The main thread waits for the job as the capture command does; the pump
  // keeps its windows answering meanwhile.
  BeginBackgroundJob();
  std::mutex mu;
  std::condition_variable cv;
  bool workerDone = false;
  std::thread worker([&] {
    answer = backend->MessageBox(0, "Replace it?", "Upload File", MB_YESNOCANCEL);
    {
      std::lock_guard<std::mutex> lock(mu);
      workerDone = true;
    }
    cv.notify_all();
    // The job ends with code 0, and the wait is expected to return 0. If the watchdog had to end
    // the job with 2, that expectation fails.
    EndBackgroundJob(0);
  });
  // Should the wait not pump, the job is ended from here so that the test
  // fails instead of hanging.
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mu);
    // wait_for with a predicate returns false only when 10 s pass without workerDone being set.
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return workerDone; })) EndBackgroundJob(2);
  });
  EXPECT_EQ(WaitBackgroundJobs(), 0);
  watchdog.join();
  // In the normal path the answer was stored before the job ended. Pumping here still serves the
  // box if the wait returned through the watchdog.
  ASSERT_TRUE(PumpUntil([&] { return answer.load() != 0; }));
  worker.join();
  EXPECT_EQ(answer.load(), IDNO);
  // The box was made on the gui thread, not on the worker that asked for it.
  EXPECT_EQ(boxThread, qApp->thread());
}

TEST(QtUiTest, RunOnGuiThreadCarriesTheCallAndWaitsForIt) {
  // From the gui thread: at once.
  bool ran = false;
  // Called on the gui thread, f runs inline, so ran is true without any pumping.
  RunOnGuiThread([&] { ran = true; });
  EXPECT_TRUE(ran);
  // From a worker: on the gui thread, the worker waiting until it has run;
  // an exception reaches the caller.
  std::atomic<bool> done{false};
  QThread* where = nullptr;
  bool thrown = false;
  // Both calls block the worker until the main thread serves them in PumpUntil below. The second
  // call's exception is rethrown on the worker.
  std::thread worker([&] {
    RunOnGuiThread([&] { where = QThread::currentThread(); });
    try {
      RunOnGuiThread([] { throw std::runtime_error("x"); });
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(where, qApp->thread());
  EXPECT_TRUE(thrown);

  // A call the gui thread drops unrun lets its caller go on.
  struct Flags {
    std::atomic<bool> ran{false}, returned{false};
  };
  // The flags are shared by value, so they outlive this test even if the thread has to be
  // detached.
  auto flags = std::make_shared<Flags>();
  std::thread dropped([flags] {
    RunOnGuiThread([flags] { flags->ran = true; });
    flags->returned = true;
  });
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!flags->returned && std::chrono::steady_clock::now() < end) {
    // Deletes the queued-call events posted to qApp instead of handling them, and no events are
    // processed in this loop, so the carried call is dropped unrun and RunOnGuiThread has to
    // return anyway.
    QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(flags->returned.load());
  EXPECT_FALSE(flags->ran.load());
  // Joining a thread that never returned would block forever, so such a thread is detached
  // instead.
  if (flags->returned) dropped.join();
  else dropped.detach();  // stuck for good: the failure above says so
}

// ---------------------------------------------------------------- window handles

TEST(QtUiTest, QtWindowsGetHandlesThatOwnBoxesAndGoWithTheirWidgets) {
  // The owner gets a known size and position, so the box's centring can be checked against it.
  auto owner = std::make_unique<QWidget>();
  owner->resize(600, 400);
  owner->move(100, 80);
  owner->show();
  HWND h = AttachQtWindow(owner.get());
  ASSERT_NE(h, 0u);
  // A second attach returns the same handle as the first.
  EXPECT_EQ(AttachQtWindow(owner.get()), h);  // one handle per window
  EXPECT_EQ(QtWindowOf(h), owner.get());
  EXPECT_EQ(QtWindowHandle(owner.get()), h);
  EXPECT_EQ(QtWindowOf(0), nullptr);
  EXPECT_EQ(AttachQtWindow(nullptr), 0u);

  auto backend = MakeQtUiBackend(PresetAnswer::Default);
  struct Shown {
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QPoint center;
  };
  // Opens an OK box owned by the given handle. It records the box's parent, its modality and its
  // centre, then clicks the default button.
  auto show = [&](HWND ownerHandle) {
    Shown s;
    Script script;
    script.OnBox([&](QMessageBox* box) {
      s.parent = box->parentWidget();
      s.modality = box->windowModality();
      s.center = box->geometry().center();
      box->defaultButton()->click();
    });
    script.Start();
    backend->MessageBox(ownerHandle, "text", "caption", MB_OK);
    return s;
  };
  // Owned: modal to the owner and over its middle.
  Shown owned = show(h);
  EXPECT_EQ(owned.parent, owner.get());
  EXPECT_EQ(owned.modality, Qt::WindowModal);
  // Allows 40 pixels of Manhattan distance between the box's centre and its owner's centre, since
  // window frames and rounding shift the geometry a little.
  EXPECT_LE((owned.center - owner->geometry().center()).manhattanLength(), 40);
  // An unknown owner: modal to the application, over the screen's middle.
  Shown free = show(h + 12345);
  EXPECT_EQ(free.parent, nullptr);
  EXPECT_EQ(free.modality, Qt::ApplicationModal);
  QPoint screenCenter = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((free.center - screenCenter).manhattanLength(), 40);

  // The handle goes with the widget and is not given again.
  owner.reset();
  EXPECT_EQ(QtWindowOf(h), nullptr);
  QWidget other;
  HWND h2 = AttachQtWindow(&other);
  EXPECT_NE(h2, h);
  EXPECT_EQ(QtWindowOf(h2), &other);
  EXPECT_EQ(show(h).parent, nullptr);
}

// ---------------------------------------------------------------- file picker

TEST(QtUiTest, FilterListBecomesQtNameFilters) {
  struct Row {
    std::string filter;
    std::vector<std::string> expected;
  };
  // "PNG (*.png)" already ends with its pattern, so it keeps it only once. Spaces after ";" are
  // dropped, and a single trailing "|" also ends the list. "Notes (read me)" does not end with its
  // patterns, so they are appended. A pair whose pattern is only ";" is skipped while the next
  // pair is kept.
  const Row rows[] = {
      {"PNG (*.png)|*.png|All Files|*.*||", {"PNG (*.png)", "All Files (*)"}},
      {"Images|*.jpg;*.jpeg; *.png|", {"Images (*.jpg *.jpeg *.png)"}},
      {"Jpeg (*.jpg;*.jpeg)|*.jpg;*.jpeg||", {"Jpeg (*.jpg *.jpeg)"}},
      {"Notes (read me)|*.txt||", {"Notes (read me) (*.txt)"}},
      {"Empty||Text|*.txt||", {}},  // "||" ends the list
      {"No pattern|;|Text|*.txt||", {"Text (*.txt)"}},
      {"Dangling name", {}},
      {"", {}},
      {"バックアップファイル (*.ssb)|*.ssb|すべてのファイル|*.*||", {"バックアップファイル (*.ssb)", "すべてのファイル (*)"}},
  };
  for (const Row& row : rows) EXPECT_EQ(QtNameFilters(row.filter), row.expected) << row.filter;
}

class QtPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name includes the process id, so runs side by side do not share a folder. Anything left
    // over from an earlier run is removed first.
    dir_ = fs::temp_directory_path() / ("qt_ui_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    backend_ = MakeQtUiBackend(PresetAnswer::Default);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Both kinds of request start in dir_ with the PNG filter and "png" as the default extension;
  // the tests change only what they need.
  FileDialogRequest Request(bool save) {
    FileDialogRequest r;
    r.save = save;
    r.title = save ? "Save Image" : "Open Backup";
    r.filter = "PNG (*.png)|*.png|All Files|*.*||";
    r.defaultExt = "png";
    r.initialFolder = dir_.string();
    return r;
  }
  // Types a name into the picker and presses its accept button.
  static void Choose(QFileDialog* picker, const QString& name) {
    // "fileNameEdit" is the name field of Qt's widget-based file dialog. Typing into it replaces
    // the proposed name.
    picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    PressAccept(picker);
  }

  fs::path dir_;
  std::unique_ptr<UiBackend> backend_;
};

TEST_F(QtPickerTest, SaveOffersTheProposedNameAndAddsTheDefaultExtension) {
  // The proposed name as it is, and a typed name without an extension.
  struct Row {
    std::string typed;  // "" keeps the proposed name
    std::string expected;
  };
  // The proposed "page" becomes page.png, a bare "shot" gets .png, and "shot.jpg" keeps the
  // extension it was typed with.
  const Row rows[] = {{"", "page.png"}, {"shot", "shot.png"}, {"shot.jpg", "shot.jpg"}};
  for (const Row& row : rows) {
    FileDialogRequest r = Request(true);
    r.fileName = "page";
    QString title, proposed, folder;
    QStringList filters;
    bool save = false;
    Script script;
    script.OnPicker([&](QFileDialog* picker) {
      title = picker->windowTitle();
      filters = picker->nameFilters();
      folder = picker->directory().absolutePath();
      proposed = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      save = picker->acceptMode() == QFileDialog::AcceptSave;
      if (row.typed.empty()) PressAccept(picker);
      else Choose(picker, QString::fromStdString(row.typed));
    });
    script.Start();
    ASSERT_TRUE(backend_->FileDialog(r)) << row.typed;
    // On success, fileName is replaced by the full path of the chosen file inside dir_.
    EXPECT_EQ(r.fileName, (dir_ / row.expected).string());
    EXPECT_FALSE(r.unattended);
    EXPECT_EQ(title.toStdString(), "Save Image");
    EXPECT_EQ(filters, (QStringList{"PNG (*.png)", "All Files (*)"}));
    EXPECT_EQ(folder.toStdString(), dir_.string());
    EXPECT_EQ(proposed.toStdString(), "page");
    EXPECT_TRUE(save);
  }
}

TEST_F(QtPickerTest, CancelLeavesTheRequestAsItWas) {
  FileDialogRequest r = Request(true);
  r.fileName = "page";
  Script script;
  script.OnPicker([](QFileDialog* picker) { picker->reject(); });
  script.Start();
  // A rejected picker makes FileDialog return false, and the request's fileName stays "page".
  EXPECT_FALSE(backend_->FileDialog(r));
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(r.fileName, "page");
}

TEST_F(QtPickerTest, ReplacingAFileIsAskedFirstWhenTheRequestSaysSo) {
  std::ofstream(dir_ / "taken.png") << "x";
  FileDialogRequest r = Request(true);
  r.fileName = "taken";
  r.overwritePrompt = true;
  std::string question;
  bool stillOpen = false;
  Script script;
  // The steps follow the exchange: accept, the replace question, No (back to the same picker),
  // accept again, then Yes.
  script.OnPicker([](QFileDialog* picker) { PressAccept(picker); })
      .OnBox([&](QMessageBox* box) {
        question = box->text().toStdString();
        Button(box, "no")->click();  // No: back to the picker
      })
      .OnPicker([&](QFileDialog* picker) {
        stillOpen = picker->isVisible();
        PressAccept(picker);
      })
      .OnBox([](QMessageBox* box) { Button(box, "yes")->click(); });
  script.Start();
  ASSERT_TRUE(backend_->FileDialog(r));
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(r.fileName, (dir_ / "taken.png").string());
  // The question names the file with the default extension already added, as the picker resolved
  // it.
  EXPECT_EQ(question, "taken.png already exists.\nDo you want to replace it?");
  EXPECT_TRUE(stillOpen);

  // Without the request's prompt the name is taken at once.
  FileDialogRequest quiet = Request(true);
  quiet.fileName = "taken";
  Script direct;
  direct.OnPicker([](QFileDialog* picker) { PressAccept(picker); });
  direct.Start();
  ASSERT_TRUE(backend_->FileDialog(quiet));
  EXPECT_EQ(quiet.fileName, (dir_ / "taken.png").string());
}

TEST_F(QtPickerTest, JapaneseTextsAndShiftJisPaths) {
  SetLanguageOverride(Language::Japanese);
  const UINT saved = GetACP();
  SetProcessCodePage(CP_932);
  const fs::path folder = dir_ / "画像";
  fs::create_directories(folder);
  std::ofstream(folder / "ページ.png") << "x";
  FileDialogRequest r = Request(true);
  // With an empty title, the picker shows its own localized save title.
  r.title.clear();
  // The folder and name are converted to code page 932, as callers in that code page pass them.
  r.initialFolder = Utf8ToAnsi(folder.string());
  r.fileName = Utf8ToAnsi("ページ");
  r.overwritePrompt = true;
  QString title, acceptText, question;
  Script script;
  script
      .OnPicker([&](QFileDialog* picker) {
        title = picker->windowTitle();
        acceptText = AcceptButton(picker)->text();
        PressAccept(picker);
      })
      .OnBox([&](QMessageBox* box) {
        question = box->text();
        Button(box, "yes")->click();
      });
  script.Start();
  // The results are copied, and the code page and language restored, before the first ASSERT. A
  // failure there would return early and otherwise leave the Japanese settings in place for later
  // tests.
  const bool chosen = backend_->FileDialog(r);
  const std::string path = r.fileName;
  SetProcessCodePage(saved);
  SetLanguageOverride(Language::English);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(title.toStdString(), "名前を付けて保存");
  EXPECT_EQ(acceptText.toStdString(), "保存(&S)");
  EXPECT_EQ(question.toStdString(), "ページ.png は既に存在します。\n置き換えますか?");
  // The chosen path comes back in the process code page.
  EXPECT_EQ(path, (dir_ / "\x89\xe6\x91\x9c" / "\x83\x79\x81\x5b\x83\x57.png").string());
}

// An Open picker shows a warning box for a name that does not exist and stays open. A name typed
// without an extension gets the default one before the check.
TEST_F(QtPickerTest, OpenTakesOnlyAnExistingFile) {
  std::ofstream(dir_ / "settings.ssb") << "x";
  FileDialogRequest r = Request(false);
  r.filter = "Backup Files (*.ssb)|*.ssb|All Files|*.*||";
  r.defaultExt = "ssb";
  bool open = false, stayed = false;
  std::string warning;
  Script script;
  script
      .OnPicker([&](QFileDialog* picker) {
        open = picker->acceptMode() == QFileDialog::AcceptOpen;
        Choose(picker, "missing.ssb");
      })
      .OnBox([&](QMessageBox* box) {
        warning = box->text().toStdString();
        // The warning box's default button closes it, and the script then serves the picker again.
        box->defaultButton()->click();
      })
      .OnPicker([&](QFileDialog* picker) {
        stayed = picker->isVisible();
        Choose(picker, "settings");  // the default extension completes it
      });
  script.Start();
  ASSERT_TRUE(backend_->FileDialog(r));
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(open);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(r.fileName, (dir_ / "settings.ssb").string());
  EXPECT_EQ(warning, (dir_ / "missing.ssb").string() + "\nFile not found.\nCheck the file name and try again.");
}

// ---------------------------------------------------------------- progress window

class QtProgressTest : public ::testing::Test {
 protected:
  // The job count is read after the backend is made, so each test compares against the count
  // before its window opens.
  void SetUp() override {
    backend_ = MakeQtUiBackend(PresetAnswer::Default);
    jobsBefore_ = RunningBackgroundJobs();
  }

  ProgressWindowRequest Request() {
    ProgressWindowRequest r;
    r.caption = "FTP Uploading";
    r.closeCaption = "Close it";
    r.detailCaption = "FTP Error";
    r.transferredFormat = "%lld / %lld bytes sent";
    // Imitates the upload job: it counts the cancel and notes its thread, then reports through the
    // window itself. window_ is already set by then, because Open stores it before Run starts.
    r.onCancel = [this] {
      ++cancels_;
      cancelThread_ = QThread::currentThread();
      // What the upload job does on Cancel.
      window_->SetStatus("Canceling...", "", false);
      window_->SetCancelEnabled(false);
    };
    return r;
  }

  // Opens the window and runs its loop on a thread of its own, as the
  // upload job's progress thread does.
  void Open(const ProgressWindowRequest& r) {
    // The window is made from the main thread, while Run blocks on runner_ until the window's loop
    // ends; runReturned_ tells the main thread when that happens.
    window_ = backend_->OpenProgressWindow(r);
    runner_ = std::thread([this] {
      window_->Run();
      runReturned_ = true;
    });
  }

  // Goes through the handle table, so this is null once the widget has been destroyed.
  QWidget* Widget() { return QtWindowOf(window_->Window()); }
  QString TextOf(const char* name) {
    QWidget* w = Widget();
    // An empty string comes back when the widget or the named label is gone.
    auto* label = w ? w->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    return label ? label->text() : QString();
  }
  QPushButton* ButtonOf(const char* name) { return Widget() ? Button(Widget(), name) : nullptr; }

  // Close lets Run return once the gui thread has been pumped, and only then is the runner joined.
  // A runner that was already joined is skipped, so calling Finish again from TearDown only resets
  // window_ and pumps.
  void Finish() {
    if (runner_.joinable()) {
      window_->Close();
      PumpUntil([&] { return runReturned_.load(); });
      runner_.join();
    }
    window_.reset();
    PumpUntil([] { return false; }, 20);  // lets deferred deletions happen
  }
  void TearDown() override { Finish(); }

  std::unique_ptr<UiBackend> backend_;
  std::unique_ptr<ProgressWindow> window_;
  std::thread runner_;
  std::atomic<bool> runReturned_{false};
  std::atomic<int> cancels_{0};
  QThread* cancelThread_ = nullptr;
  int jobsBefore_ = 0;
};

TEST_F(QtProgressTest, ShowsTheWorkersStatusAndCancelReachesTheJob) {
  Open(Request());
  std::thread worker([&] {
    window_->SetStatus("Connecting to FTP server: host", "", false);
    window_->SetTransferred(50, 200);
  });
  // The worker has returned before any pumping. Its updates reach the widget only once the main
  // thread handles events below.
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return TextOf("transferred") == "50 / 200 bytes sent"; }));
  QWidget* w = Widget();
  EXPECT_EQ(w->windowTitle().toStdString(), "FTP Uploading");
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->isModal());
  EXPECT_EQ(TextOf("status").toStdString(), "Connecting to FTP server: host");
  // 50 of 200 shows as 250: the bar's scale runs to 1000, as 20000 of 20000 showing 1000 in the
  // last test also implies.
  EXPECT_EQ(w->findChild<QProgressBar*>("transferBar")->value(), 250);
  EXPECT_FALSE(ButtonOf("detail")->isEnabled());
  EXPECT_EQ(ButtonOf("cancel")->text().toStdString(), "Cancel");
  EXPECT_TRUE(w->findChild<QWidget*>("animation")->property("animating").toBool());
  // The window keeps the process waiting while it is open.
  EXPECT_EQ(RunningBackgroundJobs(), jobsBefore_ + 1);

  // The click runs onCancel at once on the gui thread, so the count is already 1 on the next line.
  ButtonOf("cancel")->click();
  EXPECT_EQ(cancels_.load(), 1);
  EXPECT_EQ(cancelThread_, qApp->thread());
  ASSERT_TRUE(PumpUntil([&] { return TextOf("status") == "Canceling..."; }));
  EXPECT_FALSE(ButtonOf("cancel")->isEnabled());
  // The job is only asked to cancel: the window stays open and Run keeps going.
  EXPECT_FALSE(runReturned_.load());  // cancel is a request: the window stays
}

TEST_F(QtProgressTest, CloseKeysAndTheWindowsCloseButtonActAsCancelUntilFinished) {
  Open(Request());
  ASSERT_TRUE(PumpUntil([&] { return Widget() && Widget()->isVisible(); }));
  PressEscape(Widget());
  EXPECT_EQ(cancels_.load(), 1);
  // onCancel disabled the button, so it is turned on again before the second attempt, this time
  // the window's own close.
  window_->SetCancelEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ButtonOf("cancel")->isEnabled(); }));
  // close() is turned into a cancel request while the job is unfinished, so the widget stays
  // visible and Run does not return.
  Widget()->close();
  EXPECT_EQ(cancels_.load(), 2);
  PumpUntil([] { return false; }, 20);
  ASSERT_NE(Widget(), nullptr);
  EXPECT_TRUE(Widget()->isVisible());
  EXPECT_FALSE(runReturned_.load());
}

TEST_F(QtProgressTest, FinishedTurnsCancelIntoCloseAndOffersTheDetails) {
  Open(Request());
  // true marks the job as finished. The cancel button becomes the close button with the request's
  // closeCaption, Detail turns on, and the animation stops at frame 0.
  std::thread([&] { window_->SetStatus("Failed to connect to: host", "530 Login incorrect.", true); }).join();
  ASSERT_TRUE(PumpUntil([&] { return TextOf("status") == "Failed to connect to: host"; }));
  EXPECT_EQ(ButtonOf("cancel")->text().toStdString(), "Close it");
  EXPECT_TRUE(ButtonOf("cancel")->isEnabled());
  EXPECT_TRUE(ButtonOf("detail")->isEnabled());
  QWidget* animation = Widget()->findChild<QWidget*>("animation");
  EXPECT_FALSE(animation->property("animating").toBool());
  EXPECT_EQ(animation->property("frame").toInt(), 0);

  // "Detail..." shows the details in a box owned by the window, OK only.
  QString caption, text;
  QWidget* parent = nullptr;
  std::vector<std::string> buttons;
  Script script;
  script.OnBox([&](QMessageBox* box) {
    caption = box->windowTitle();
    text = box->text();
    parent = box->parentWidget();
    buttons = ButtonsLeftToRight(box);
    box->defaultButton()->click();
  });
  script.Start();
  // The click blocks inside the detail box's loop until the script clicks OK, so the script has
  // finished by the time the click returns.
  ButtonOf("detail")->click();
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(caption.toStdString(), "FTP Error");
  EXPECT_EQ(text.toStdString(), "530 Login incorrect.");
  EXPECT_EQ(parent, Widget());
  EXPECT_EQ(buttons, std::vector<std::string>{"ok"});

  // Close ends the loop, the window and its handle; the job is not called.
  HWND handle = window_->Window();
  // The QPointer turns null when the widget is deleted, which the handle-based Widget() cannot
  // show once the handle is gone.
  QPointer<QWidget> widget = Widget();
  // Once the job is finished, the button closes the window rather than calling onCancel. The loop
  // ends, the widget and its handle go, and the window's background job ends.
  ButtonOf("cancel")->click();
  ASSERT_TRUE(PumpUntil([&] { return runReturned_.load() && widget.isNull(); }));
  EXPECT_EQ(cancels_.load(), 0);
  EXPECT_EQ(QtWindowOf(handle), nullptr);
  EXPECT_EQ(RunningBackgroundJobs(), jobsBefore_);
}

TEST_F(QtProgressTest, CloseFromTheWorkerEndsTheWindowWhateverItsState) {
  // Shown, then closed by the worker (a successful upload).
  Open(Request());
  ASSERT_TRUE(PumpUntil([&] { return Widget() != nullptr; }));
  QPointer<QWidget> widget = Widget();
  std::thread([&] { window_->Close(); }).join();
  ASSERT_TRUE(PumpUntil([&] { return runReturned_.load() && widget.isNull(); }));
  EXPECT_EQ(RunningBackgroundJobs(), jobsBefore_);
  // Joins the runner and clears window_, so the second part starts with fresh fields.
  Finish();

  // Closed before the gui thread ever made its widget: nothing is shown and
  // nothing is left.
  auto early = backend_->OpenProgressWindow(Request());
  HWND handle = early->Window();
  early->SetStatus("Connecting", "", false);
  early->Close();
  early->Run();  // returns at once
  early.reset();
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(QtWindowOf(handle), nullptr);
  EXPECT_EQ(RunningBackgroundJobs(), jobsBefore_);
  // No visible top-level window named "progressWindow" may be left behind.
  for (QWidget* top : QApplication::topLevelWidgets())
    EXPECT_FALSE(top->objectName() == "progressWindow" && top->isVisible());
}

TEST_F(QtProgressTest, OwnedWindowGoesWithItsOwnerAndTheWorkerCarriesOnSafely) {
  auto owner = std::make_unique<QWidget>();
  owner->show();
  ProgressWindowRequest r = Request();
  // The owner's handle makes the progress window a child of the owner that is still a top-level
  // window of its own.
  r.owner = AttachQtWindow(owner.get());
  Open(r);
  ASSERT_TRUE(PumpUntil([&] { return Widget() != nullptr; }));
  EXPECT_EQ(Widget()->parentWidget(), owner.get());
  EXPECT_TRUE(Widget()->isWindow());
  // The owner goes: so does the window, and its loop ends; what the worker
  // still says goes nowhere.
  owner.reset();
  ASSERT_TRUE(PumpUntil([&] { return runReturned_.load(); }));
  EXPECT_EQ(Widget(), nullptr);
  // Every call made after the widget is gone has to return without effect or error, and the
  // background job stays ended.
  std::thread([&] {
    window_->SetStatus("Uploading file: x", "", false);
    window_->SetTransferred(1, 2);
    window_->SetCancelEnabled(false);
    window_->Close();
  }).join();
  PumpUntil([] { return false; }, 20);
  EXPECT_EQ(RunningBackgroundJobs(), jobsBefore_);
}

TEST_F(QtProgressTest, ButtonsSpeakJapaneseAndCloseHasADefaultCaption) {
  SetLanguageOverride(Language::Japanese);
  ProgressWindowRequest r = Request();
  // With an empty closeCaption, the finished window uses the default, localized close text.
  r.closeCaption.clear();
  Open(r);
  ASSERT_TRUE(PumpUntil([&] { return Widget() != nullptr; }));
  EXPECT_EQ(ButtonOf("cancel")->text().toStdString(), "キャンセル");
  EXPECT_EQ(ButtonOf("detail")->text().toStdString(), "詳細(&D)...");
  window_->SetStatus("done", "", true);
  EXPECT_TRUE(PumpUntil([&] { return ButtonOf("cancel")->text() == QString::fromUtf8("閉じる"); }));
  SetLanguageOverride(Language::English);
}

TEST_F(QtProgressTest, WorkerNeverWaitsForTheGuiThread) {
  Open(Request());
  // The gui thread is busy elsewhere (not pumping) while the worker reports:
  // every call returns at once and the window shows the last state.
  std::thread worker([&] {
    // The main thread is blocked in join and not pumping, so these 20000 calls return without the
    // gui thread's help. Only the last value has to show once events are handled.
    for (long long i = 1; i <= 20000; ++i) window_->SetTransferred(i, 20000);
    window_->SetStatus("Uploading file: /tmp/x.png", "", false);
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return TextOf("transferred") == "20000 / 20000 bytes sent"; }));
  EXPECT_EQ(TextOf("status").toStdString(), "Uploading file: /tmp/x.png");
  EXPECT_EQ(Widget()->findChild<QProgressBar*>("transferBar")->value(), 1000);
}

TEST_F(QtProgressTest, BytesLineTakesOnlyAFormatOfTwoNumbers) {
  struct Row {
    std::string format;
    std::string expected;
  };
  // Only a format with exactly two %lld conversions, plus any %%, is used. An empty format, %s,
  // one number, three numbers and %n all fall back to "%lld / %lld bytes sent".
  const Row rows[] = {
      {"%lld / %lld bytes sent", "5 / 10 bytes sent"},
      {"%lld of %lld (100%%)", "5 of 10 (100%)"},
      {"", "5 / 10 bytes sent"},
      {"%s / %lld", "5 / 10 bytes sent"},
      {"%lld bytes", "5 / 10 bytes sent"},
      {"%lld %lld %lld", "5 / 10 bytes sent"},
      {"%lld %n %lld", "5 / 10 bytes sent"},
  };
  for (const Row& row : rows) {
    ProgressWindowRequest r = Request();
    r.transferredFormat = row.format;
    Open(r);
    window_->SetTransferred(5, 10);
    EXPECT_TRUE(PumpUntil([&] { return TextOf("transferred") == QString::fromStdString(row.expected); }))
        << row.format << " shows " << TextOf("transferred").toStdString();
    // Each row opens a new window into the same fields. Finish joins the runner, and runReturned_
    // is reset so the next row's loop starts unfinished.
    Finish();
    runReturned_ = false;
  }
}

}  // namespace
}  // namespace ss
