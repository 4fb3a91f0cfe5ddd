// The gui backend on Qt Widgets: message boxes, the file picker, progress
// windows, window handles of Qt windows and the way calls reach the gui
// thread.
#include "platform/ui/qt_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <numbers>
#include <thread>

#include "platform/base/handle_table.h"
#include "platform/codepage/codepage.h"
#include "platform/resources/resources.h"
#include "platform/ui/progress_window.h"

namespace ss {
namespace {

bool Japanese() { return UserLanguage() == Language::Japanese; }

// Texts of the process code page as Qt strings and back.
QString FromAnsi(const std::string& ansi) { return QString::fromStdString(AnsiToUtf8(ansi)); }
std::string ToAnsi(const QString& text) { return Utf8ToAnsi(text.toStdString()); }

QApplication* GuiApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Queues f to the gui thread without waiting for it. False without an
// application.
bool PostToGuiThread(std::function<void()> f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  return QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

// ---------------------------------------------------------------- handles

// A handle's widget. A handle can be taken before its window exists (a
// progress window made on a worker gets its widget on the gui thread).
struct QtWindowEntry {
  std::atomic<QWidget*> widget{nullptr};
};

HandleTable<QtWindowEntry>& QtWindows() {
  static HandleTable<QtWindowEntry> table(0x0A000000u);
  return table;
}

constexpr const char* kHandleProperty = "scrollsnapWindowHandle";

HWND ReserveQtWindowHandle() { return QtWindows().Add(std::make_shared<QtWindowEntry>()); }

// Binds a reserved handle to its widget; the handle goes when the widget does.
void BindQtWindowHandle(HWND h, QWidget* w) {
  auto entry = QtWindows().Get(h);
  if (!entry || !w) return;
  entry->widget.store(w);
  w->setProperty(kHandleProperty, QVariant::fromValue<quint32>(h));
  QObject::connect(w, &QObject::destroyed, [h] { QtWindows().Remove(h); });
}

// ---------------------------------------------------------------- texts

struct ButtonText {
  int id;
  const char* name;  // object name, for tests and accessibility
  const char* english;
  const char* japanese;
};

// Every button a box can have, in the order boxes show them left to right.
constexpr ButtonText kButtons[] = {
    {IDOK, "ok", "OK", "OK"},
    {IDABORT, "abort", "&Abort", "中止(&A)"},
    {IDRETRY, "retry", "&Retry", "再試行(&R)"},
    {IDIGNORE, "ignore", "&Ignore", "無視(&I)"},
    {IDYES, "yes", "&Yes", "はい(&Y)"},
    {IDNO, "no", "&No", "いいえ(&N)"},
    {IDCANCEL, "cancel", "Cancel", "キャンセル"},
};

QString Text(const char* english, const char* japanese) {
  return QString::fromUtf8(Japanese() ? japanese : english);
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The key Escape (and the window's close button) presses: Cancel, else No,
// else the OK of a box that has only OK; 0 when the box cannot be left so.
int EscapeButton(UINT type) {
  if (BoxHasButton(type, IDCANCEL)) return IDCANCEL;
  if (BoxHasButton(type, IDNO)) return IDNO;
  if (BoxHasButton(type, IDOK)) return IDOK;
  return 0;
}

// A box on the gui thread. The owner, when it is a Qt window, is the box's
// parent: the box is modal to it and centred over it. Texts are plain text,
// never markup: they may carry a server's reply or a page's address.
int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  QWidget* parent = QtWindowOf(owner);
  // On the heap: should the owner go while the box is up, it takes the box
  // with it.
  QPointer<QMessageBox> box = new QMessageBox(parent);
  box->setWindowTitle(FromAnsi(caption));
  box->setTextFormat(Qt::PlainText);
  box->setText(FromAnsi(text));
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->setIcon(IconOf(type));
  // One role for all keeps the buttons in the box's own order whatever the
  // desktop's layout; Escape and the default are set here instead.
  std::vector<std::pair<QPushButton*, int>> buttons;
  for (const ButtonText& b : kButtons) {
    if (!BoxHasButton(type, b.id)) continue;
    QPushButton* button = box->addButton(Text(b.english, b.japanese), QMessageBox::ActionRole);
    button->setObjectName(QString::fromLatin1(b.name));
    buttons.emplace_back(button, b.id);
  }
  const int defaultId = DefaultButton(type);
  const int escapeId = EscapeButton(type);
  for (auto& [button, id] : buttons) {
    if (id == defaultId) box->setDefaultButton(button);
    if (id == escapeId) box->setEscapeButton(button);
  }
  // Shown, the box centres itself over its parent or the screen.
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  box->exec();
  // Closed without a button (its owner gone, the application ending): as
  // Escape would.
  int answer = escapeId ? escapeId : defaultId;
  if (box) {
    QAbstractButton* clicked = box->clickedButton();
    for (auto& [button, id] : buttons)
      if (button == clicked) answer = id;
    delete box;
  }
  return answer;
}

// ---------------------------------------------------------------- file picker

// Qt's own file dialog with the checks the system's picker makes before it
// lets a name go: the overwrite question, an existing file to open, an
// existing folder to save in, a name the process code page can hold.
class FilePicker : public QFileDialog {
 public:
  FilePicker(QWidget* parent, const FileDialogRequest& request) : QFileDialog(parent), request_(request) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    // The overwrite question is asked below, in the user's language.
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name may be typed; one to open that is not there is refused below
    // with a word to the user, after the default extension had its chance.
    setFileMode(QFileDialog::AnyFile);
    QString title = FromAnsi(request.title);
    if (title.isEmpty())
      title = request.save ? Text("Save As", "名前を付けて保存") : Text("Open", "開く");
    setWindowTitle(title);
    if (Japanese()) {
      setLabelText(QFileDialog::LookIn, QString::fromUtf8("場所:"));
      setLabelText(QFileDialog::FileName, QString::fromUtf8("ファイル名(&N):"));
      setLabelText(QFileDialog::FileType, QString::fromUtf8("ファイルの種類(&T):"));
      setLabelText(QFileDialog::Accept, QString::fromUtf8(request.save ? "保存(&S)" : "開く(&O)"));
      setLabelText(QFileDialog::Reject, QString::fromUtf8("キャンセル"));
    }
    QStringList filters;
    for (const std::string& f : QtNameFilters(AnsiToUtf8(request.filter))) filters << QString::fromStdString(f);
    if (!filters.isEmpty()) {
      setNameFilters(filters);
      selectNameFilter(filters.first());
    }
    QString folder = FromAnsi(request.initialFolder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::currentPath();
    setDirectory(folder);
    if (!request.fileName.empty()) selectFile(FromAnsi(request.fileName));
  }

  void accept() override {
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return;
    // A folder typed or chosen: the dialog goes there.
    if (QFileInfo(files.first()).isDir()) {
      QFileDialog::accept();
      return;
    }
    // A name without an extension gets the default one; a file to open is
    // taken as typed when it exists so.
    QString path = files.first();
    const QString withExt = WithDefaultExtension(path);
    if (request_.save || !QFileInfo::exists(path)) path = withExt;
    const QFileInfo info(path);
    // The caller gets the name in the process code page: it must come back
    // as the same name.
    if (FromAnsi(ToAnsi(path)) != path) {
      Warn(path, "This name has characters the program's character set cannot hold.\nChoose another name.",
           "この名前には、使用中の文字コードで表せない文字が含まれています。\n別の名前を選んでください。");
      return;
    }
    if (request_.save) {
      if (!info.absoluteDir().exists()) {
        Warn(info.absolutePath(), "The folder does not exist.\nCheck the path and try again.",
             "フォルダーが存在しません。\nパスを確認して、もう一度実行してください。");
        return;
      }
      if (request_.overwritePrompt && info.exists()) {
        QString text = Text("%1 already exists.\nDo you want to replace it?", "%1 は既に存在します。\n置き換えますか?")
                           .arg(info.fileName());
        if (ShowMessageBox(AttachQtWindow(this), ToAnsi(text), ToAnsi(windowTitle()),
                           MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
          return;
      }
    } else if (!info.exists()) {
      Warn(path, "File not found.\nCheck the file name and try again.",
           "ファイルが見つかりません。\nファイル名を確認して、もう一度実行してください。");
      return;
    }
    chosen_ = path;
    QFileDialog::accept();
  }

  const QString& chosen() const { return chosen_; }

 private:
  QString WithDefaultExtension(const QString& path) const {
    if (request_.defaultExt.empty()) return path;
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, a trailing one no extension.
    if (dot > 0 && dot + 1 < name.size()) return path;
    QString out = path;
    if (!out.endsWith(QLatin1Char('.'))) out += QLatin1Char('.');
    return out + FromAnsi(request_.defaultExt);
  }

  void Warn(const QString& subject, const char* english, const char* japanese) {
    QString text = subject + QLatin1Char('\n') + Text(english, japanese);
    ShowMessageBox(AttachQtWindow(this), ToAnsi(text), ToAnsi(windowTitle()), MB_OK | MB_ICONWARNING);
  }

  const FileDialogRequest& request_;
  QString chosen_;
};

bool ShowFilePicker(FileDialogRequest& request) {
  QWidget* parent = QtWindowOf(request.owner);
  QPointer<FilePicker> picker = new FilePicker(parent, request);
  AttachQtWindow(picker);
  picker->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  const bool accepted = picker->exec() == QDialog::Accepted;
  if (!picker) return false;  // its owner went, and the picker with it
  const QString chosen = picker->chosen();
  delete picker;
  if (!accepted || chosen.isEmpty()) return false;
  request.fileName = ToAnsi(chosen);
  request.unattended = false;
  return true;
}

// ---------------------------------------------------------------- progress window

// The line of bytes sent. The format must take exactly two long long
// numbers ("%lld"), and "%%" only otherwise: any other format would read
// arguments that are not there, so the English default replaces it.
std::string TransferredText(const std::string& format, long long done, long long total) {
  int numbers = 0;
  bool valid = !format.empty() && format.size() <= 200;
  for (std::size_t i = 0; valid && i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (format.compare(i, 2, "%%") == 0) {
      ++i;
    } else if (format.compare(i, 4, "%lld") == 0) {
      ++numbers;
      i += 3;
    } else {
      valid = false;
    }
  }
  char text[512];
  if (valid && numbers == 2)
    std::snprintf(text, sizeof text, format.c_str(), done, total);
  else
    std::snprintf(text, sizeof text, "%lld / %lld bytes sent", done, total);
  return text;
}

class ProgressWidget;

// What a progress window shows, shared by the worker's side (QtProgressWindow)
// and the widget on the gui thread. The worker only changes the fields and
// asks the gui thread to show them; the widget may be gone at any time.
struct ProgressState {
  ProgressWindowRequest request;  // fixed once made (onCancel lives below)
  HWND handle = 0;

  std::mutex mu;
  std::condition_variable cv;
  std::string status;
  std::string details;
  bool finished = false;
  bool cancelEnabled = true;
  bool transferShown = false;
  long long done = 0;
  long long total = 0;
  bool closed = false;
  bool refreshQueued = false;

  // The Cancel callback, cleared when the worker's side goes; held while it
  // runs so that it never outlives what it calls.
  std::recursive_mutex callbackMu;
  std::function<void()> onCancel;

  // Gui thread only.
  QPointer<ProgressWidget> widget;
};

// Marks the window closed once: Run returns and the process stops waiting
// for it.
void MarkClosed(const std::shared_ptr<ProgressState>& state) {
  {
    std::lock_guard<std::mutex> lock(state->mu);
    if (state->closed) return;
    state->closed = true;
  }
  state->cv.notify_all();
  EndBackgroundJob(0);
}

// A small animation of our own: twelve dots around a circle, the bright one
// going round while the work runs; stopped, it shows its first frame.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent), timer_(this) {
    setObjectName(QStringLiteral("animation"));
    setFixedSize(40, 40);
    timer_.setInterval(90);
    connect(&timer_, &QTimer::timeout, this, [this] {
      frame_ = (frame_ + 1) % kDots;
      setProperty("frame", frame_);
      update();
    });
    setProperty("frame", 0);
    setProperty("animating", false);
  }

  void Start() {
    if (timer_.isActive()) return;
    timer_.start();
    setProperty("animating", true);
  }

  void Stop() {
    timer_.stop();
    frame_ = 0;
    setProperty("frame", 0);
    setProperty("animating", false);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF center(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0 - 5;
    const QColor base = palette().color(QPalette::Highlight);
    for (int i = 0; i < kDots; ++i) {
      // The dot of the current frame is full, the ones behind it fade.
      int age = (frame_ - i + kDots) % kDots;
      QColor c = base;
      c.setAlphaF(age == 0 ? 1.0 : std::max(0.15, 0.8 - age * 0.12));
      const double angle = 2 * std::numbers::pi * i / kDots - std::numbers::pi / 2;
      QPointF at(center.x() + radius * std::cos(angle), center.y() + radius * std::sin(angle));
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(at, 3.2, 3.2);
    }
  }

 private:
  static constexpr int kDots = 12;
  QTimer timer_;
  int frame_ = 0;
};

// Hides a window now and deletes it from the gui thread's loop, out of
// whatever handler of it is running.
void DeleteWidgetLater(QWidget* w) {
  w->hide();
  PostToGuiThread([p = QPointer<QWidget>(w)] {
    if (p) p->deleteLater();
  });
}

class ProgressWidget : public QDialog {
 public:
  ProgressWidget(QWidget* parent, std::shared_ptr<ProgressState> state) : QDialog(parent), state_(std::move(state)) {
    setObjectName(QStringLiteral("progressWindow"));
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowTitle(FromAnsi(state_->request.caption));
    setAttribute(Qt::WA_DeleteOnClose, false);

    spinner_ = new Spinner(this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setMinimumWidth(320);
    status_->setMaximumWidth(560);  // long paths wrap or are cut, the window stays on the screen
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    transferred_ = new QLabel(this);
    transferred_->setObjectName(QStringLiteral("transferred"));
    transferred_->setTextFormat(Qt::PlainText);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("transferBar"));
    bar_->setTextVisible(false);
    bar_->setRange(0, 1000);
    transferred_->hide();
    bar_->hide();
    cancel_ = new QPushButton(Text("Cancel", "キャンセル"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    detail_ = new QPushButton(Text("&Detail...", "詳細(&D)..."), this);
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setEnabled(false);
    cancel_->setAutoDefault(false);
    detail_->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(spinner_, 0, Qt::AlignTop);
    top->addWidget(status_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(detail_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(transferred_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, [this] { PressCancel(); });
    connect(detail_, &QPushButton::clicked, this, [this] { ShowDetails(); });
    // A window destroyed by anyone (its owner going, the application
    // ending) counts as closed: Run must not wait for it.
    std::weak_ptr<ProgressState> weak = state_;
    connect(this, &QObject::destroyed, [weak] {
      if (auto s = weak.lock()) MarkClosed(s);
    });
    spinner_->Start();
  }

  // Shows the state's current fields.
  void Refresh() {
    std::string status, details;
    bool finished, cancelEnabled, transferShown;
    long long done, total;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->refreshQueued = false;
      status = state_->status;
      details = state_->details;
      finished = state_->finished;
      cancelEnabled = state_->cancelEnabled;
      transferShown = state_->transferShown;
      done = state_->done;
      total = state_->total;
    }
    status_->setText(FromAnsi(status));
    detail_->setEnabled(!details.empty());
    if (finished) {
      QString close = FromAnsi(state_->request.closeCaption);
      cancel_->setText(close.isEmpty() ? Text("Close", "閉じる") : close);
      cancel_->setEnabled(true);
      spinner_->Stop();
    } else {
      cancel_->setText(Text("Cancel", "キャンセル"));
      cancel_->setEnabled(cancelEnabled);
      spinner_->Start();
    }
    if (transferShown) {
      transferred_->setText(FromAnsi(TransferredText(state_->request.transferredFormat, done, total)));
      if (total > 0) {
        double part = static_cast<double>(std::clamp(done, 0LL, total)) / static_cast<double>(total);
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(std::lround(part * 1000)));
      } else {
        bar_->setRange(0, 0);  // size unknown: a busy bar
      }
      transferred_->show();
      bar_->show();
    }
  }

 protected:
  // Escape and the window's close button act as the Cancel button does.
  void reject() override { PressCancel(); }

 private:
  void PressCancel() {
    bool finished, enabled;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      if (state_->closed) return;
      finished = state_->finished;
      enabled = finished || state_->cancelEnabled;
    }
    if (!enabled) return;
    if (finished) {
      MarkClosed(state_);
      DeleteWidgetLater(this);
      return;
    }
    // Keeps the state alive even if the callback ends the window.
    std::shared_ptr<ProgressState> state = state_;
    std::lock_guard<std::recursive_mutex> lock(state->callbackMu);
    if (state->onCancel) state->onCancel();
  }

  void ShowDetails() {
    std::string details;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      details = state_->details;
    }
    if (details.empty()) return;
    // The window may be closed while the box is up: nothing of it is used
    // after the box.
    std::shared_ptr<ProgressState> state = state_;
    ShowMessageBox(state->handle, details, state->request.detailCaption, MB_OK);
  }

  std::shared_ptr<ProgressState> state_;
  Spinner* spinner_;
  QLabel* status_;
  QLabel* transferred_;
  QProgressBar* bar_;
  QPushButton* cancel_;
  QPushButton* detail_;
};

// Asks the gui thread to show the state, once for any number of changes
// made before it gets to it. Never waits for the gui thread.
void QueueRefresh(const std::shared_ptr<ProgressState>& state) {
  {
    std::lock_guard<std::mutex> lock(state->mu);
    if (state->refreshQueued || state->closed) return;
    state->refreshQueued = true;
  }
  PostToGuiThread([state] {
    if (state->widget) {
      state->widget->Refresh();
    } else {
      std::lock_guard<std::mutex> lock(state->mu);
      state->refreshQueued = false;
    }
  });
}

// The worker's side of a Qt progress window.
class QtProgressWindow : public ProgressWindow {
 public:
  explicit QtProgressWindow(const ProgressWindowRequest& request) : state_(std::make_shared<ProgressState>()) {
    state_->request = request;
    state_->onCancel = request.onCancel;
    state_->request.onCancel = nullptr;
    state_->handle = ReserveQtWindowHandle();
    // The process waits for an open window as for a job: a window that
    // reports a failure stays until the user has read and closed it.
    BeginBackgroundJob();
    std::shared_ptr<ProgressState> state = state_;
    bool queued = PostToGuiThread([state] {
      {
        std::lock_guard<std::mutex> lock(state->mu);
        if (state->closed) {
          QtWindows().Remove(state->handle);
          return;
        }
      }
      QWidget* owner = QtWindowOf(state->request.owner);
      auto* widget = new ProgressWidget(owner, state);
      BindQtWindowHandle(state->handle, widget);
      state->widget = widget;
      widget->Refresh();
      widget->show();  // centred over its owner, or the screen
    });
    if (!queued) MarkClosed(state_);
  }

  ~QtProgressWindow() override {
    {
      std::lock_guard<std::recursive_mutex> lock(state_->callbackMu);
      state_->onCancel = nullptr;
    }
    Close();
  }

  HWND Window() const override { return state_->handle; }

  void SetStatus(const std::string& text, const std::string& details, bool finished) override {
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->status = text;
      state_->details = details;
      state_->finished = finished;
      if (finished) state_->cancelEnabled = true;  // the button now reads Close
    }
    QueueRefresh(state_);
  }

  void SetCancelEnabled(bool enabled) override {
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->cancelEnabled = enabled;
    }
    QueueRefresh(state_);
  }

  void SetTransferred(long long done, long long total) override {
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->transferShown = true;
      state_->done = done;
      state_->total = total;
    }
    QueueRefresh(state_);
  }

  void Run() override {
    std::unique_lock<std::mutex> lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->closed; });
  }

  void Close() override {
    MarkClosed(state_);
    std::shared_ptr<ProgressState> state = state_;
    PostToGuiThread([state] {
      if (state->widget) {
        DeleteWidgetLater(state->widget);
      } else {
        QtWindows().Remove(state->handle);
      }
    });
  }

 private:
  std::shared_ptr<ProgressState> state_;
};

// ---------------------------------------------------------------- backend

void PumpGuiEvents() {
  if (!OnGuiThread()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::atomic<int>& Backends() {
  static std::atomic<int> count{0};
  return count;
}

// The notice of ShowPassingNotice: one at a time (a new one replaces the
// one still shown), closed by a click or after a few seconds.
class NoticeWindow : public QLabel {
 public:
  NoticeWindow(const QString& title, const QString& text) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title + QStringLiteral(": ") + text);
    setText(QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), text.toHtmlEscaped()));
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setMargin(12);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAutoFillBackground(true);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override { close(); }
};

constexpr int kNoticeMs = 6000;

void ShowNoticeWindow(const QString& title, const QString& text) {
  static QPointer<NoticeWindow> shown;
  if (shown) shown->close();
  auto* notice = new NoticeWindow(title, text);
  shown = notice;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    notice->setMaximumWidth(std::max(240, area.width() / 3));
    notice->adjustSize();
    notice->move(area.right() - notice->width() - 16, area.top() + 16);
  }
  notice->show();
  QTimer::singleShot(kNoticeMs, notice, &QWidget::close);
}

class QtUiBackend : public UiBackend {
 public:
  // The wait pump is set while any gui backend lives.
  explicit QtUiBackend(PresetAnswer answer) : answer_(answer) {
    if (Backends().fetch_add(1) == 0) SetWaitPump(&PumpGuiEvents);
  }
  ~QtUiBackend() override {
    if (Backends().fetch_sub(1) == 1) SetWaitPump(nullptr);
  }

  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    // The preset answer stands when no box can be shown.
    int answer = PresetButton(type, answer_);
    if (!GuiApp()) return answer;
    RunOnGuiThread([&] { answer = ShowMessageBox(owner, text, caption, type); });
    return answer;
  }

  bool FileDialog(FileDialogRequest& request) override {
    if (!GuiApp()) return AcceptProposedFile(request);
    bool chosen = false;
    RunOnGuiThread([&] { chosen = ShowFilePicker(request); });
    return chosen;
  }

  bool Interactive() const override { return true; }

  std::unique_ptr<ProgressWindow> OpenProgressWindow(const ProgressWindowRequest& request) override {
    if (!GuiApp()) return MakeStreamProgressWindow(request, true);
    return std::make_unique<QtProgressWindow>(request);
  }

  void ShowPassingNotice(const std::string& caption, const std::string& text) override {
    QApplication* app = GuiApp();
    if (!app) return;
    const QString title = QString::fromStdString(caption), body = QString::fromStdString(text);
    QMetaObject::invokeMethod(app, [title, body] { ShowNoticeWindow(title, body); }, Qt::QueuedConnection);
  }

 private:
  PresetAnswer answer_;
};

}  // namespace

namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// A connection of the process's own to the X server Qt is about to use,
// kept open while the process lives. An X server without a desktop resets
// when its last client leaves, and drops a client that connects meanwhile;
// Qt ends the process when its connection is dropped so. Held from before
// Qt connects, this connection keeps the server from resetting under Qt.
// Made through the X client library that Qt's X platform loads anyway.
class XConnectionHold {
 public:
  XConnectionHold() = default;
  XConnectionHold(const XConnectionHold&) = delete;
  XConnectionHold& operator=(const XConnectionHold&) = delete;
  ~XConnectionHold() {
    if (connection_) disconnect_(connection_);
    if (library_) dlclose(library_);
  }

  // Connects to DISPLAY unless connected already. True when connected;
  // also true when the X client library is missing (Qt will say so).
  bool Connect() {
    if (connection_) return true;
    if (!library_) library_ = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library_) return true;
    using ConnectFn = void* (*)(const char*, int*);
    using HasErrorFn = int (*)(void*);
    auto connect = reinterpret_cast<ConnectFn>(dlsym(library_, "xcb_connect"));
    auto hasError = reinterpret_cast<HasErrorFn>(dlsym(library_, "xcb_connection_has_error"));
    disconnect_ = reinterpret_cast<DisconnectFn>(dlsym(library_, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect_) return true;
    // A server that was resetting as another client left drops a
    // connection made just then: a few more tries, a moment apart.
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
      void* c = connect(nullptr, nullptr);
      if (c && hasError(c) == 0) {
        connection_ = c;
        return true;
      }
      if (c) disconnect_(c);
    }
    return false;
  }

 private:
  using DisconnectFn = void (*)(void*);
  void* library_ = nullptr;
  void* connection_ = nullptr;
  DisconnectFn disconnect_ = nullptr;
};

// False when Qt would show its windows through an X server and that server
// cannot be reached (Qt would end the process instead of failing); when it
// can, the connection that found it out stays open.
bool HoldXServer() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  const bool xcbNamed = qpa && std::strncmp(qpa, "xcb", 3) == 0;
  if (qpa && *qpa && !xcbNamed) return true;
  if (!xcbNamed && EnvSet("WAYLAND_DISPLAY") && !EnvSet("DISPLAY")) return true;
  if (!EnvSet("DISPLAY")) return false;
  static XConnectionHold hold;
  if (hold.Connect()) return true;
  // A Wayland desktop may still show the windows.
  return !xcbNamed && EnvSet("WAYLAND_DISPLAY");
}

// True when the application object was made for painting only (the drawing
// service makes one on the offscreen platform for its fonts) while windows
// were to go elsewhere: it cannot show them.
bool PaintingOnly(QCoreApplication* app) {
  if (!qobject_cast<QGuiApplication*>(app)) return false;
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) return false;
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  return !(qpa && QString::fromLatin1(qpa).startsWith(platform));
}

}  // namespace

bool EnsureGuiApplication() {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  if (QCoreApplication* app = QCoreApplication::instance())
    return qobject_cast<QApplication*>(app) != nullptr && !PaintingOnly(app);
  // Without a display Qt would end the process: there is nothing to show
  // windows on then.
  if (!EnvSet("QT_QPA_PLATFORM") && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) return false;
  if (!HoldXServer()) return false;
  static int argc = 1;
  static char arg0[] = "scrollsnap";
  static char* argv[] = {arg0, nullptr};
  auto* app = new QApplication(argc, argv);
  app->setQuitOnLastWindowClosed(false);
  return true;
}

void RunOnGuiThread(const std::function<void()>& f) {
  if (!QCoreApplication::instance() || OnGuiThread()) {
    f();
    return;
  }
  struct Call {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
    void Finish(std::exception_ptr e) {
      {
        std::lock_guard<std::mutex> lock(mu);
        if (done) return;
        error = e;
        done = true;
      }
      cv.notify_all();
    }
  };
  auto call = std::make_shared<Call>();
  // Should the gui thread drop the call unrun (its application going away),
  // the guard still lets the caller go on.
  std::shared_ptr<void> guard(nullptr, [call](void*) { call->Finish(nullptr); });
  bool queued = PostToGuiThread([call, guard, &f] {
    std::exception_ptr error;
    try {
      f();
    } catch (...) {
      error = std::current_exception();
    }
    call->Finish(error);
  });
  guard.reset();
  if (!queued) return;
  std::unique_lock<std::mutex> lock(call->mu);
  call->cv.wait(lock, [&] { return call->done; });
  if (call->error) std::rethrow_exception(call->error);
}

HWND AttachQtWindow(QWidget* w) {
  if (!w) return 0;
  if (HWND h = QtWindowHandle(w)) return h;
  HWND h = ReserveQtWindowHandle();
  BindQtWindowHandle(h, w);
  return h;
}

QWidget* QtWindowOf(HWND h) {
  if (!h) return nullptr;
  auto entry = QtWindows().Get(h);
  return entry ? entry->widget.load() : nullptr;
}

HWND QtWindowHandle(const QWidget* w) {
  if (!w) return 0;
  QVariant v = w->property(kHandleProperty);
  if (!v.isValid()) return 0;
  HWND h = v.value<quint32>();
  // Only while the handle still names this widget.
  return QtWindowOf(h) == w ? h : 0;
}

std::unique_ptr<UiBackend> MakeQtUiBackend(PresetAnswer answer) {
  if (!EnsureGuiApplication()) return nullptr;
  return std::make_unique<QtUiBackend>(answer);
}

std::vector<std::string> QtNameFilters(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= filter.size()) {
    std::size_t bar = filter.find('|', pos);
    if (bar == std::string::npos) bar = filter.size();
    parts.push_back(filter.substr(pos, bar - pos));
    pos = bar + 1;
  }
  auto trim = [](std::string s) {
    std::size_t b = s.find_first_not_of(" \t");
    std::size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string name = trim(parts[i]);
    if (name.empty() || parts[i + 1].empty()) break;  // "||" ends the list
    std::string patterns;
    std::size_t p = 0;
    const std::string& list = parts[i + 1];
    while (p <= list.size()) {
      std::size_t semi = list.find(';', p);
      if (semi == std::string::npos) semi = list.size();
      std::string one = trim(list.substr(p, semi - p));
      if (one == "*.*") one = "*";  // every file, with or without a dot
      if (!one.empty()) patterns += (patterns.empty() ? "" : " ") + one;
      p = semi + 1;
    }
    if (patterns.empty()) continue;
    // "PNG (*.png)" names its patterns already: they are shown once.
    if (name.back() == ')') {
      std::size_t open = name.rfind('(');
      if (open != std::string::npos && name.find_first_of("*?", open) != std::string::npos)
        name = trim(name.substr(0, open));
    }
    out.push_back(name.empty() ? "(" + patterns + ")" : name + " (" + patterns + ")");
  }
  return out;
}

}  // namespace ss
