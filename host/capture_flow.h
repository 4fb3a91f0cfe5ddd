// One try of one target: the steps every capture takes, whether the command
// captures one page or a batch's job captures the next of many. The target
// is checked, loaded in a tab (opened when there is none), handed to a new
// Extension object of the module whose button is pressed, and the picture's
// delivery (an upload's too, from its own thread) is awaited by the number
// the try credits its deliveries to.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "host/capture_report.h"
#include "host/module_host.h"
#include "output/file_naming.h"
#include "platform/browser/browser.h"
#include "platform/registry/registry.h"
#include "platform/ui/delivery.h"
#include "settings/settings.h"

namespace ss::host {

// Called on the delivering thread with what each try's picture became (its
// delivery, or why it was not delivered: `outcome`), as soon as it is told
// (before the try hears of it): for a
// caller that must know of a delivery even when the process ends before
// the capture returns. Null for none.
void SetDeliveryWatch(std::function<void(const PictureDelivery&)> watch);

// The delivery sink for the life of the object: what each try delivered
// (or why its picture was not delivered), by the number it credits its
// deliveries to.
class DeliveryBoard {
 public:
  DeliveryBoard();
  ~DeliveryBoard();
  DeliveryBoard(const DeliveryBoard&) = delete;
  DeliveryBoard& operator=(const DeliveryBoard&) = delete;

  std::uint64_t NewCredit() { return ++nextCredit_; }
  // Waits, running this thread's tasks (and, with `pump`, the gui's wait
  // pump: only on the thread the gui's windows live on), until the
  // delivery credited to `credit` has been told or nothing credited to it
  // runs any more. False when nothing was told.
  bool Await(std::uint64_t credit, bool pump, PictureDelivery* delivery);

 private:
  static void Record(const PictureDelivery& delivery, void* context);
  std::mutex mu_;
  std::map<std::uint64_t, PictureDelivery> told_;
  std::atomic<std::uint64_t> nextCredit_{0};
};

// What is done with each page between its load and its capture.
struct PageSteps {
  int waitMs = 0;             // a wait, in milliseconds
  std::string waitFor;        // an expression waited for until it is true (UTF-8)
  int waitForTimeoutMs = 30000;
  std::string script;         // run once, after the waits (UTF-8)
  bool failOnHttpError = false;  // a page answered with 4xx or 5xx is a failure
  std::string selector;       // the picture is the box of this element (CSS selector, UTF-8)...
  bool selectorAll = false;   // ...or of every element it matches
  int padding = 0;            // pixels around that box
};

// What one target of a list changes for its own capture: the steps, its
// settings, the file it is written to.
struct TargetOptions {
  PageSteps steps;
  std::vector<RunSettingValue> values;
  std::string outputPath;  // absolute, process code page; "" for none
  std::string pdfPaper;    // a PDF's paper ("a4"...); "" for the run's
};

// The failure of a page answered with an HTTP error status.
constexpr HRESULT HttpStatusResult(int status) { return MakeHResult(0x80190000u | static_cast<unsigned>(status)); }

class TargetCapture {
 public:
  TargetCapture(LoadedModule* module, CLSID extension, DeliveryBoard* board)
      : module_(module), extension_(extension), board_(board) {}

  // The single capture on a terminal says each step and how much of the
  // page is drawn; the gui's wait pump runs while an upload is awaited.
  void SetOneOnTheGuiThread(bool chatty) { single_ = true, chatty_ = chatty; }
  void SetSteps(const PageSteps& steps) { steps_ = steps; }
  // Targets whose file (by these settings' naming rules) is a picture
  // already are left out. The settings live as long as the object.
  void SkipExisting(const Settings* settings, const SaveFormat& format) {
    skipSettings_ = settings, skipFormat_ = format;
  }

  // What a try did besides its report.
  struct Facts {
    bool pressed = false;       // the button was pressed: the module told its failures itself
    bool uploadFailed = false;  // the picture was made; its upload failed
  };
  // One try of `target` in `tab` (opened when null). The exit status of
  // the capture; `report` tells what became of it, `detail` why it failed
  // (process code page). The tab is closed (and reset) unless it can take
  // the next target.
  // `own`, when given, is what the target changes for itself.
  int CaptureOnce(const std::string& target, ComPtr<IWebBrowser2>& tab, CaptureReport* report, std::string* detail,
                  Facts* facts = nullptr, const TargetOptions* own = nullptr);

 private:
  // The waits and the script of the steps, on the loaded page; why not.
  HRESULT PageStepsDone(IWebBrowser2* tab, const PageSteps& steps, std::vector<RunSettingValue>* values,
                        std::string* why);
  // The crop of the picture to the box of the steps' element, added to
  // this thread's settings for its capture.
  HRESULT CropToElement(IPageScript* page, const PageSteps& steps, std::vector<RunSettingValue>* values,
                        std::string* why);
  LoadedModule* module_;
  CLSID extension_;
  DeliveryBoard* board_;
  bool single_ = false;
  bool chatty_ = false;
  PageSteps steps_;
  const Settings* skipSettings_ = nullptr;
  SaveFormat skipFormat_;
  // Tabs are opened one at a time: the first takes the window Chromium
  // opened with, found as the page nobody is attached to yet, which a tab
  // opened meanwhile would also be.
  std::mutex openMu_;
};

// Closes a tab's window and lets go of it.
void CloseTab(ComPtr<IWebBrowser2>& tab);

}  // namespace ss::host
