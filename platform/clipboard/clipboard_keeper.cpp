// The desktop clipboard after the process that filled it ends: a keeper
// process takes it over, hands it to the desktop's clipboard manager when one
// runs, and otherwise serves it itself until another program takes it.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/clipboard_internal.h"

extern char** environ;

namespace ss {
namespace {

// How long the keeper may take to come up and take the clipboard, and how
// long a clipboard manager may take to fetch the content: bounds for
// programs that do not answer, not for the usual case.
constexpr int kKeeperStartMs = 20000;
constexpr int kManagerFetchMs = 10000;

// ---------------------------------------------------------------------------
// The few X requests the hand-over to a clipboard manager needs, through the
// X client library that Qt's X platform loads anyway (no link of our own to
// it). The reply and event layouts are the X protocol's.

struct XcbCookie {
  unsigned int sequence;
};
struct XcbAtomReply {
  std::uint8_t responseType, pad0;
  std::uint16_t sequence;
  std::uint32_t length;
  std::uint32_t atom;
};
struct XcbOwnerReply {
  std::uint8_t responseType, pad0;
  std::uint16_t sequence;
  std::uint32_t length;
  std::uint32_t owner;
};
struct XcbScreen {
  std::uint32_t root;
};
struct XcbScreenIterator {
  XcbScreen* data;
  int rem;
  int index;
};
struct XcbEvent {
  std::uint8_t responseType, pad0;
  std::uint16_t sequence;
  std::uint32_t time, requestor, selection, target, property;
};
constexpr std::uint8_t kSelectionNotify = 31;

class XClient {
 public:
  XClient() {
    lib_ = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) return;
    bool all = true;
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib_, name));
      all = all && fn;
    };
    get(connect_, "xcb_connect");
    get(hasError_, "xcb_connection_has_error");
    get(disconnect_, "xcb_disconnect");
    get(internAtom_, "xcb_intern_atom");
    get(internAtomReply_, "xcb_intern_atom_reply");
    get(getOwner_, "xcb_get_selection_owner");
    get(getOwnerReply_, "xcb_get_selection_owner_reply");
    get(getSetup_, "xcb_get_setup");
    get(roots_, "xcb_setup_roots_iterator");
    get(generateId_, "xcb_generate_id");
    get(createWindow_, "xcb_create_window");
    get(convertSelection_, "xcb_convert_selection");
    get(flush_, "xcb_flush");
    get(pollEvent_, "xcb_poll_for_event");
    get(fd_, "xcb_get_file_descriptor");
    if (!all) return;
    void* c = connect_(nullptr, nullptr);
    if (c && hasError_(c) == 0) {
      conn_ = c;
    } else if (c) {
      disconnect_(c);
    }
  }
  ~XClient() {
    if (conn_) disconnect_(conn_);
    if (lib_) dlclose(lib_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ok() const { return conn_ != nullptr; }

  std::uint32_t Atom(const char* name) {
    XcbAtomReply* r = internAtomReply_(conn_, internAtom_(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                       nullptr);
    const std::uint32_t atom = r ? r->atom : 0;
    std::free(r);
    return atom;
  }
  std::uint32_t Owner(std::uint32_t selection) {
    XcbOwnerReply* r = getOwnerReply_(conn_, getOwner_(conn_, selection), nullptr);
    const std::uint32_t owner = r ? r->owner : 0;
    std::free(r);
    return owner;
  }

  // Asks the clipboard manager to save every format of the clipboard and
  // waits (running the event loop, so that this process's Qt serves the
  // manager's requests) for its answer. True when it saved them.
  bool SaveToManager() {
    const std::uint32_t manager = Atom("CLIPBOARD_MANAGER"), save = Atom("SAVE_TARGETS"),
                        property = Atom("SCROLLSNAP_SAVED");
    if (!manager || !save || !property) return false;
    XcbScreenIterator it = roots_(getSetup_(conn_));
    if (!it.data) return false;
    const std::uint32_t window = generateId_(conn_);
    // An input-only window of ours receives the manager's answer.
    createWindow_(conn_, 0, window, it.data->root, 0, 0, 1, 1, 0, 2, 0, 0, nullptr);
    convertSelection_(conn_, window, manager, save, property, 0);
    flush_(conn_);
    QEventLoop loop;
    bool saved = false;
    QSocketNotifier notifier(fd_(conn_), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
      while (void* e = pollEvent_(conn_)) {
        const auto* ev = static_cast<const XcbEvent*>(e);
        if ((ev->responseType & 0x7F) == kSelectionNotify && ev->requestor == window && ev->selection == manager) {
          saved = ev->property != 0;
          loop.exit(0);
        }
        std::free(e);
      }
      if (hasError_(conn_)) loop.exit(1);
    });
    QTimer::singleShot(kManagerFetchMs, &loop, [&] { loop.exit(1); });
    loop.exec();
    return saved;
  }

 private:
  void* lib_ = nullptr;
  void* conn_ = nullptr;
  void* (*connect_)(const char*, int*) = nullptr;
  int (*hasError_)(void*) = nullptr;
  void (*disconnect_)(void*) = nullptr;
  XcbCookie (*internAtom_)(void*, std::uint8_t, std::uint16_t, const char*) = nullptr;
  XcbAtomReply* (*internAtomReply_)(void*, XcbCookie, void**) = nullptr;
  XcbCookie (*getOwner_)(void*, std::uint32_t) = nullptr;
  XcbOwnerReply* (*getOwnerReply_)(void*, XcbCookie, void**) = nullptr;
  const void* (*getSetup_)(void*) = nullptr;
  XcbScreenIterator (*roots_)(const void*) = nullptr;
  std::uint32_t (*generateId_)(void*) = nullptr;
  XcbCookie (*createWindow_)(void*, std::uint8_t, std::uint32_t, std::uint32_t, std::int16_t, std::int16_t,
                             std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, std::uint32_t, std::uint32_t,
                             const void*) = nullptr;
  XcbCookie (*convertSelection_)(void*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t) = nullptr;
  int (*flush_)(void*) = nullptr;
  void* (*pollEvent_)(void*) = nullptr;
  int (*fd_)(void*) = nullptr;
};

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void Report(int fd, char what) {
  while (::write(fd, &what, 1) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace

ClipboardKeeping KeepDesktopClipboard(const std::string& program, const std::string& keeperArgument,
                                      std::string* why) {
  if (!DesktopClipboardPresent()) return ClipboardKeeping::NotOwned;
  QCoreApplication* app = QCoreApplication::instance();
  if (QThread::currentThread() != app->thread()) return ClipboardKeeping::NotOwned;
  QCoreApplication::processEvents();
  if (!QGuiApplication::clipboard()->ownsClipboard()) return ClipboardKeeping::NotOwned;

  auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return ClipboardKeeping::Failed;
  };
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return fail(std::string("no pipe for the clipboard keeper: ") + std::strerror(errno));
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return fail(std::string("cannot open /dev/null: ") + std::strerror(errno));
  }
  // The keeper starts as every child of ours does: default signal handling
  // and nothing blocked, whatever this process blocks while it ends (so a
  // SIGTERM ends it). It holds neither the terminal nor the caller's pipes
  // (whoever reads this process's output sees its end), only its report's
  // pipe, on descriptor 3, in a session of its own.
  int reportFd = pipeFds[1];
  int moveErr = 0;
  if (reportFd == 3) {
    reportFd = ::fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 4);
    moveErr = errno;
    ::close(pipeFds[1]);
    pipeFds[1] = reportFd;
  }
  std::string arg0 = program, arg1 = keeperArgument;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int err = posix_spawn_file_actions_init(&actions);
  if (err == 0 && (err = posix_spawnattr_init(&attr)) != 0) posix_spawn_file_actions_destroy(&actions);
  pid_t pid = -1;
  if (err == 0 && reportFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, devNull, 0);
    posix_spawn_file_actions_adddup2(&actions, devNull, 1);
    posix_spawn_file_actions_adddup2(&actions, devNull, 2);
    posix_spawn_file_actions_adddup2(&actions, reportFd, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    err = posix_spawn(&pid, argv[0], &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  } else if (err == 0) {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    err = moveErr ? moveErr : EBADF;
  }
  ::close(devNull);
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  if (err != 0) {
    ::close(pipeFds[0]);
    return fail(std::string("cannot start the clipboard keeper: ") + std::strerror(err));
  }
  char answer = 0;
  pollfd p{pipeFds[0], POLLIN, 0};
  int polled;
  while ((polled = ::poll(&p, 1, kKeeperStartMs)) < 0 && errno == EINTR) {
  }
  ssize_t got = 0;
  if (polled > 0) {
    while ((got = ::read(pipeFds[0], &answer, 1)) < 0 && errno == EINTR) {
    }
  }
  ::close(pipeFds[0]);
  if (got == 1 && answer == 'S') return ClipboardKeeping::Served;
  if (got == 1 && answer == 'M') return ClipboardKeeping::HandedToManager;
  return fail(polled == 0 ? "the clipboard keeper did not take the clipboard in time"
                          : "the clipboard keeper could not take the clipboard");
}

int RunClipboardKeeper(int readyFd) {
  // Only ever started with its report's pipe.
  struct stat st {};
  if (::fstat(readyFd, &st) != 0 || !S_ISFIFO(st.st_mode)) return 64;
  // Qt ends a process whose display cannot be reached: the caller then
  // reads the end of the pipe without a report, which says the same.
  static int argc = 1;
  static char arg0[] = "scrollsnap";
  static char* argv[] = {arg0, nullptr};
  auto app = std::make_unique<QGuiApplication>(argc, argv);
  app->setQuitOnLastWindowClosed(false);
  std::string dib, text;
  const bool hasDib = ReadStoredClipboardData(CF_DIB, &dib);
  const bool hasText = ReadStoredClipboardData(CF_TEXT, &text);
  if (!DesktopClipboardPresent() || (!hasDib && !hasText)) {
    Report(readyFd, 'F');
    return 2;
  }
  clipboard::PushToDesktop(hasDib ? &dib : nullptr, hasText ? &text : nullptr);
  dib.clear();
  dib.shrink_to_fit();
  QClipboard* board = QGuiApplication::clipboard();
  if (!board->ownsClipboard()) {
    Report(readyFd, 'F');
    return 2;
  }
  if (OnX11()) {
    XClient x;
    if (x.ok()) {
      const std::uint32_t manager = x.Atom("CLIPBOARD_MANAGER");
      if (manager && x.Owner(manager) != 0 && x.SaveToManager()) {
        Report(readyFd, 'M');
        return 0;
      }
    }
  }
  // Served until another program takes the clipboard.
  QObject::connect(board, &QClipboard::changed, app.get(), [board](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard && !board->ownsClipboard()) QCoreApplication::exit(0);
  });
  Report(readyFd, 'S');
  return app->exec();
}

}  // namespace ss
