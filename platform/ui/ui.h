// The user-interface service: message boxes and file pickers, answered by one
// of three backends. "gui" shows Qt windows (it comes with the dialogs),
// "batch" prints every box to stderr as "caption: text" and answers with its
// default button or the answer given on the command line, "scripted" answers
// from a queue and records every box (tests).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace ss {

using HWND = std::uint32_t;

// Message box types (buttons | icon | default button), as the system uses them.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFMASK = 0xF00;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// A file picker request. Texts are in the process code page. `filter` is in
// the "Name|pattern|Name|pattern||" form.
struct FileDialogRequest {
  HWND owner = 0;
  bool save = true;            // save dialog, else open dialog
  std::string title;
  std::string filter;
  std::string defaultExt;      // without the dot
  std::string initialFolder;
  std::string fileName;        // proposed name in, chosen path out
  bool overwritePrompt = false;
  // Out: true when nobody chose the file and the proposed name was taken as
  // it is (batch mode, an unscripted test): a dialog that cannot offer any
  // other name.
  bool unattended = false;
};

class ProgressWindow;
class ScriptedProgressWindow;
struct ProgressWindowRequest;

// One message box as shown (for recording and for batch output).
struct MessageBoxCall {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
  int answer;
};

class UiBackend {
 public:
  virtual ~UiBackend() = default;
  virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) = 0;
  // A question whose Yes destroys what the user kept (a stored rule, the
  // settings, the log). Shown as any box where someone can answer it; batch
  // asks on the terminal instead of taking the default button.
  virtual int AskFirst(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    return MessageBox(owner, text, caption, type);
  }
  // True when the user chose a file (request.fileName then holds the path).
  virtual bool FileDialog(FileDialogRequest& request) = 0;
  // Batch and scripted backends end modal dialogs with OK on their values.
  virtual bool Interactive() const = 0;
  // A modeless progress window (platform/ui/progress_window.h); by default
  // one that prints its status lines on stderr.
  virtual std::unique_ptr<ProgressWindow> OpenProgressWindow(const ProgressWindowRequest& request);
  // A word that goes by itself (a capture done, and where its picture went),
  // titled "caption: text": the gui shows it for a few seconds in a small
  // window at the top right of the screen that takes no keyboard focus (a
  // click closes it sooner), without waiting for it; others say nothing (the
  // program tells its terminal too). UTF-8; any thread.
  virtual void ShowPassingNotice(const std::string& caption, const std::string& text) {
    (void)caption;
    (void)text;
  }
};

// The answer a box gets when nobody is there to press a button: "yes", "no",
// "cancel" or "" (the box's default button).
enum class PresetAnswer { Default, Yes, No, Cancel };

// Batch: prints "caption: text" to stderr and answers with PresetButton.
// A question asked with AskFirst and no answer given is asked on the
// terminal ("[y/N]", Enter or end of input being No or Cancel) when stdin
// and stderr are one; without a terminal it is refused (No or Cancel) with
// a word on how to give the answer (--answer yes).
std::unique_ptr<UiBackend> MakeBatchBackend(PresetAnswer answer);

// Scripted: answers from a queue (IDYES, IDNO, ...; the default button when
// the queue is empty) and records every box. File dialogs answer with the
// queued paths ("" = cancel) or accept the proposed name.
class ScriptedBackend : public UiBackend {
 public:
  // The queues and records may be read and refilled between boxes; boxes
  // from several threads are served one at a time.
  std::deque<int> answers;
  std::deque<std::string> filePaths;
  std::vector<MessageBoxCall> boxes;
  std::vector<FileDialogRequest> fileDialogs;
  // Progress windows are recorded (ScriptedProgressWindow) and not printed.
  std::vector<std::shared_ptr<ScriptedProgressWindow>> progressWindows;
  // Called (on the worker's thread) with each window's bytes sent, as if the
  // user acted while the transfer runs; set before the work starts.
  std::function<void(ScriptedProgressWindow& window, long long done)> onTransferred;

  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
  bool FileDialog(FileDialogRequest& request) override;
  bool Interactive() const override { return false; }
  std::unique_ptr<ProgressWindow> OpenProgressWindow(const ProgressWindowRequest& request) override;
  // The recorded windows, safely read while jobs run.
  std::vector<std::shared_ptr<ScriptedProgressWindow>> ProgressWindows();
  // Waits until at least `count` windows have been opened.
  bool WaitForProgressWindows(std::size_t count, int timeoutMs);

 private:
  std::mutex mu_;
  std::condition_variable windowsCv_;
};

// "yes", "no", "cancel" or "" (case-insensitive); false for any other text.
bool ParsePresetAnswer(const std::string& text, PresetAnswer* answer);

// The backend for a --ui mode: "batch"; "gui"; "auto" (gui when a display is
// present and a gui backend is available, else batch). Null for "gui" when
// no gui backend is available or no display (nor Qt platform) is named, and
// for an unknown mode. The gui backend lives with the dialogs, which make it
// available with SetGuiBackendFactory.
//
// The gui is made only when first needed: by the first box, picker or
// progress window, or by the first Interactive() (which a command that is
// about to show windows asks on its main thread). A command that shows
// nothing never touches the display. A gui that cannot be made then (the
// display does not answer, or the need arises on a thread other than the
// process's main thread) is said once on stderr, and batch answers instead.
using GuiBackendFactory = std::unique_ptr<UiBackend> (*)(PresetAnswer answer);
void SetGuiBackendFactory(GuiBackendFactory factory);
std::unique_ptr<UiBackend> MakeUiBackend(const std::string& mode, PresetAnswer answer);
// True when a desktop display is named to show windows on (the environment
// only: the display is not asked).
bool DisplayPresent();

// The process-wide backend (batch with the default answer until set). The
// service does not own a backend set with SetUiBackend.
void SetUiBackend(UiBackend* backend);
UiBackend& GetUiBackend();

// Win32-shaped entry points used by the system's code.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
// A question asked before destroying something on Yes (UiBackend::AskFirst).
int AskFirstA(HWND owner, const char* text, const char* caption, UINT type);
bool GetSaveFileNameA(FileDialogRequest& request);
bool GetOpenFileNameA(FileDialogRequest& request);

// The default button of a box type (IDOK, IDYES, IDNO or IDCANCEL).
int DefaultButton(UINT type);
// True when a box of this type has the button `id`.
bool BoxHasButton(UINT type, int id);
// The button a preset answer presses on a box of this type. "yes" is Yes,
// else OK; "no" is No, else Cancel, else Abort; "cancel" is Cancel, else
// No, else Abort. A box without such a button, and the default answer, get
// the box's default button. So "no" and "cancel" never agree to anything.
int PresetButton(UINT type, PresetAnswer answer);

// What a file picker does when nobody is there to choose: the proposed name,
// joined to the initial folder when relative, with the default extension
// added when the name has none. False when no name is proposed.
bool AcceptProposedFile(FileDialogRequest& request);

}  // namespace ss
