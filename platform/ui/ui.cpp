/*
 * Implements the UI service: which buttons a box type has, which button a preset answer presses,
 * and the backends that answer boxes and file pickers. Win32-shaped calls go through GetUiBackend
 * to the backend set with SetUiBackend, or to a static batch backend with the default answer.
 * MakeUiBackend reads the gui factory once, when it is called, and hands it to a deferred backend.
 * That backend tries the factory on first need and otherwise answers with batch. The batch backend
 * prints boxes to stderr, asks AskFirst questions on the terminal, and takes the proposed name in
 * file pickers.
 */
#include "platform/ui/ui.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/codepage/codepage.h"
#include "platform/resources/resources.h"
#include "platform/ui/progress_window.h"

namespace ss {
namespace {

// The buttons of a box type, left to right.
struct Buttons {
  // Unused slots hold 0 and lie past count.
  int ids[3];
  int count;
};

// Only the low four bits are read; any unknown button set is treated as a box with a lone OK.
Buttons ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL, 0}, 2};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, 3};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, 3};
    case MB_YESNO: return {{IDYES, IDNO, 0}, 2};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL, 0}, 2};
    default: return {{IDOK, 0, 0}, 1};
  }
}

// A variable set to the empty string counts as unset.
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

void PrintToTerminal(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  // Flushed so that a prompt without a line end appears before the read that waits for the answer.
  std::fflush(stderr);
}

// One line typed on stdin, without its line end; false at the end of input.
bool ReadTypedLine(std::string* line) {
  line->clear();
  for (;;) {
    char c;
    // One byte per read, so nothing past the line end is taken from stdin; a read interrupted by a
    // signal is retried.
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // At end of input or on an error, the characters already read stay in *line, so "yes" typed
    // without Enter still counts.
    if (n != 1) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

// Trims spaces, tabs and CR, then lowercases ASCII only: " Yes\r" becomes "yes" and is accepted,
// while an empty line is No.
bool IsYes(std::string word) {
  std::size_t b = word.find_first_not_of(" \t\r");
  std::size_t e = word.find_last_not_of(" \t\r");
  word = b == std::string::npos ? std::string() : word.substr(b, e - b + 1);
  for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return word == "y" || word == "yes";
}

class BatchBackend : public UiBackend {
 public:
  explicit BatchBackend(PresetAnswer answer) : answer_(answer) {}

  // The owner is ignored: there is no window to attach to.
  int MessageBox(HWND, const std::string& text, const std::string& caption, UINT type) override {
    // The terminal reads UTF-8 whatever the process code page.
    PrintToTerminal(AnsiToUtf8(caption) + ": " + AnsiToUtf8(text) + "\n");
    return PresetButton(type, answer_);
  }

  int AskFirst(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    // An answer given on the command line is used without asking, as for any box.
    if (answer_ != PresetAnswer::Default) return MessageBox(owner, text, caption, type);
    const int yes = PresetButton(type, PresetAnswer::Yes);
    const int no = PresetButton(type, PresetAnswer::No);
    const std::string question = AnsiToUtf8(caption) + ": " + AnsiToUtf8(text);
    // For MB_OK, Yes maps to IDOK and No falls back to the default button, also IDOK, so the two
    // agree.
    if (yes == no) {  // one button: nothing to choose
      PrintToTerminal(question + "\n");
      return yes;
    }
    // Nobody at a terminal: what the default button would destroy stays.
    if (!isatty(0) || !isatty(2)) {
      PrintToTerminal(question + (UserLanguage() == Language::Japanese
                                      ? "\n実行しませんでした: 尋ねる端末がありません。続けるには --answer yes で"
                                        "答えを指定してください。\n"
                                      : "\nNot done: there is no terminal to ask on. To go ahead, give the answer "
                                        "with --answer yes.\n"));
      // Refusing means the No side: IDNO, else IDCANCEL, else IDABORT.
      return no;
    }
    PrintToTerminal(question + " [y/N] ");
    std::string typed;
    // At end of input a line end is printed so the next output starts on its own line.
    if (!ReadTypedLine(&typed)) PrintToTerminal("\n");
    return IsYes(typed) ? yes : no;
  }

  bool FileDialog(FileDialogRequest& request) override { return AcceptProposedFile(request); }
  bool Interactive() const override { return false; }

 private:
  PresetAnswer answer_;
};

// The gui backend made on first need (see MakeUiBackend); batch answers when
// it cannot be made.
class DeferredGuiBackend : public UiBackend {
 public:
  // The fallback batch backend gets the same answer as the gui would have.
  DeferredGuiBackend(GuiBackendFactory factory, PresetAnswer answer)
      : factory_(factory), answer_(answer), batch_(answer) {}

  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    return Resolved().MessageBox(owner, text, caption, type);
  }
  int AskFirst(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    return Resolved().AskFirst(owner, text, caption, type);
  }
  bool FileDialog(FileDialogRequest& request) override { return Resolved().FileDialog(request); }
  bool Interactive() const override { return Resolved().Interactive(); }
  std::unique_ptr<ProgressWindow> OpenProgressWindow(const ProgressWindowRequest& request) override {
    return Resolved().OpenProgressWindow(request);
  }
  void ShowPassingNotice(const std::string& caption, const std::string& text) override {
    Resolved().ShowPassingNotice(caption, text);
  }

 private:
  // call_once makes the factory be tried at most once per backend, even when callers race. After
  // that, every call goes to the same target and a failed gui is never retried.
  UiBackend& Resolved() const {
    std::call_once(once_, [this] {
      // Qt's application belongs to the main thread.
      const bool mainThread = gettid() == getpid();
      if (mainThread) gui_ = factory_(answer_);
      if (gui_) return;
      std::string where;
      // The notice names the first of these variables that is set and non-empty.
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (EnvSet(name) && where.empty()) where = std::getenv(name);
      PrintToTerminal(mainThread ? "scrollsnap: cannot show windows on the display \"" + where +
                                       "\" (it does not answer); going on without windows, as --ui batch does\n"
                                 : std::string("scrollsnap: windows cannot be opened from this thread; going on "
                                               "without windows, as --ui batch does\n"));
    });
    return gui_ ? *gui_ : batch_;
  }

  GuiBackendFactory factory_;
  PresetAnswer answer_;
  // These are mutable because Resolved is const, as Interactive() is.
  mutable std::once_flag once_;
  mutable std::unique_ptr<UiBackend> gui_;
  mutable BatchBackend batch_;
};

// Null means DefaultBackend. The pointer is not owned, and it is atomic so it can be set and read
// from any thread.
std::atomic<UiBackend*> g_backend{nullptr};
std::atomic<GuiBackendFactory> g_guiFactory{nullptr};

UiBackend& DefaultBackend() {
  static BatchBackend batch(PresetAnswer::Default);
  return batch;
}

// "v1.2/page" has no extension because its dot lies before the last slash; ".hidden" and "page."
// have none either, while "file.jpg" has one.
bool HasExtension(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  // A leading dot names a hidden file, a trailing one no extension.
  return dot != std::string::npos && dot > start && dot + 1 < path.size();
}

}  // namespace

int DefaultButton(UINT type) {
  Buttons b = ButtonsOf(type);
  // The default-button bits shifted down give a zero-based position: MB_DEFBUTTON3 (0x200) gives
  // 2.
  int index = static_cast<int>((type & MB_DEFMASK) >> 8);
  return index < b.count ? b.ids[index] : b.ids[0];
}

bool BoxHasButton(UINT type, int id) {
  Buttons b = ButtonsOf(type);
  for (int i = 0; i < b.count; ++i)
    if (b.ids[i] == id) return true;
  return false;
}

// For MB_ABORTRETRYIGNORE, No finds neither IDNO nor IDCANCEL and presses IDABORT. Yes finds
// neither IDYES nor IDOK and gets the default button.
int PresetButton(UINT type, PresetAnswer answer) {
  // The buttons that carry each answer, the closest first. A box without any
  // of them (an OK box) gets its default button.
  static constexpr int kYes[] = {IDYES, IDOK};
  static constexpr int kNo[] = {IDNO, IDCANCEL, IDABORT};
  static constexpr int kCancel[] = {IDCANCEL, IDNO, IDABORT};
  const int* ids = nullptr;
  int count = 0;
  switch (answer) {
    case PresetAnswer::Yes: ids = kYes; count = 2; break;
    case PresetAnswer::No: ids = kNo; count = 3; break;
    case PresetAnswer::Cancel: ids = kCancel; count = 3; break;
    // count stays 0, so the loop is skipped and the default button is returned.
    case PresetAnswer::Default: break;
  }
  for (int i = 0; i < count; ++i)
    if (BoxHasButton(type, ids[i])) return ids[i];
  return DefaultButton(type);
}

bool AcceptProposedFile(FileDialogRequest& request) {
  std::string name = request.fileName;
  // On false the request is left untouched.
  if (name.empty()) return false;
  if (name[0] != '/') {
    std::string folder = request.initialFolder;
    if (folder.empty()) {
      std::error_code ec;
      // The error_code overload does not throw; on failure it yields an empty path, and the name
      // stays relative.
      folder = std::filesystem::current_path(ec).string();
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    name = folder + name;
  }
  if (!request.defaultExt.empty() && !HasExtension(name)) {
    // A name ending in a dot only gets the extension: "page." becomes "page.png".
    if (name.back() != '.') name += '.';
    name += request.defaultExt;
  }
  request.fileName = name;
  request.unattended = true;
  return true;
}

// The lock serves boxes from several threads one at a time; each box takes the next queued answer
// or the default button.
int ScriptedBackend::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  std::lock_guard<std::mutex> lock(mu_);
  int answer = DefaultButton(type);
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  boxes.push_back(MessageBoxCall{owner, text, caption, type, answer});
  return answer;
}

bool ScriptedBackend::FileDialog(FileDialogRequest& request) {
  std::lock_guard<std::mutex> lock(mu_);
  // Recorded before any change, so the record shows the name as proposed.
  fileDialogs.push_back(request);
  if (!filePaths.empty()) {
    std::string path = filePaths.front();
    filePaths.pop_front();
    // A cancelled request keeps its proposed name and unattended flag.
    if (path.empty()) return false;  // the user cancelled
    request.fileName = path;
    request.unattended = false;
    return true;
  }
  return AcceptProposedFile(request);
}

std::unique_ptr<UiBackend> MakeBatchBackend(PresetAnswer answer) { return std::make_unique<BatchBackend>(answer); }

// answer may be null, which only checks the text; on false it is left unchanged.
bool ParsePresetAnswer(const std::string& text, PresetAnswer* answer) {
  std::string t;
  for (char c : text) t += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  PresetAnswer a;
  if (t.empty()) a = PresetAnswer::Default;
  else if (t == "yes") a = PresetAnswer::Yes;
  else if (t == "no") a = PresetAnswer::No;
  else if (t == "cancel") a = PresetAnswer::Cancel;
  else return false;
  if (answer) *answer = a;
  return true;
}

void SetGuiBackendFactory(GuiBackendFactory factory) { g_guiFactory.store(factory); }

// A Qt platform starting with "offscreen" or "minimal" means no windows can be seen, whatever
// DISPLAY says.
bool DisplayPresent() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (qpa && (std::string(qpa).rfind("offscreen", 0) == 0 || std::string(qpa).rfind("minimal", 0) == 0))
    return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The factory is read once, so one call sees a single value even if another thread changes it.
std::unique_ptr<UiBackend> MakeUiBackend(const std::string& mode, PresetAnswer answer) {
  GuiBackendFactory gui = g_guiFactory.load();
  if (mode == "batch") return MakeBatchBackend(answer);
  if (mode == "gui") {
    // Windows need somewhere to go: a display, or a Qt platform named.
    if (!gui || (!EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY") && !EnvSet("QT_QPA_PLATFORM"))) return nullptr;
    return std::make_unique<DeferredGuiBackend>(gui, answer);
  }
  // An empty mode is treated as "auto".
  if (mode == "auto" || mode.empty()) {
    if (gui && DisplayPresent()) return std::make_unique<DeferredGuiBackend>(gui, answer);
    return MakeBatchBackend(answer);
  }
  return nullptr;
}

void SetUiBackend(UiBackend* backend) { g_backend.store(backend); }

UiBackend& GetUiBackend() {
  UiBackend* b = g_backend.load();
  return b ? *b : DefaultBackend();
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  // A null text becomes empty and a null caption becomes "Error".
  return GetUiBackend().MessageBox(owner, text ? text : "", caption ? caption : "Error", type);
}

int AskFirstA(HWND owner, const char* text, const char* caption, UINT type) {
  return GetUiBackend().AskFirst(owner, text ? text : "", caption ? caption : "Error", type);
}

// save is set here whatever the caller put in it; GetOpenFileNameA clears it the same way.
bool GetSaveFileNameA(FileDialogRequest& request) {
  request.save = true;
  return GetUiBackend().FileDialog(request);
}

bool GetOpenFileNameA(FileDialogRequest& request) {
  request.save = false;
  return GetUiBackend().FileDialog(request);
}

}  // namespace ss
