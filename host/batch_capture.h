// scrollsnap capture with several targets (or --from, --jobs, --retries,
// --skip-existing): every target captured by one Chromium (or the --browser
// endpoints), several at once, each as the single capture does it.
#pragma once

#include <string>
#include <vector>

#include "host/capture_flow.h"
#include "platform/input/keyboard.h"

namespace ss::host {

struct BatchRequest {
  std::vector<std::string> targets;  // as given (UTF-8)
  int jobs = 1;                      // captures at once, each in its own tab on its own thread
  int retries = 1;                   // further tries of a target that failed
  bool skipExisting = false;         // leave out targets whose file is there already
  bool json = false;                 // one JSON line per target on stdout
  KeyboardState keys;                // the keys held at each press (--preset, --shift)
  int preset = 0;                    // the preset those keys choose, 0 for none
  std::vector<std::string> endpoints;
  PageSteps steps;                   // between each page's load and its capture
};

// The most captures at once, and the most tries after the first.
inline constexpr int kMaxBatchJobs = 16;
inline constexpr int kMaxBatchRetries = 10;
// The window's sides (--width, --height) and the longest --wait.
inline constexpr int kMinWindowSide = 100;
inline constexpr int kMaxWindowSide = 16384;
inline constexpr int kMaxWaitMs = 600000;
// The most pixels --padding puts around an element.
inline constexpr int kMaxPadding = 10000;
// The largest script file --js-file reads.
inline constexpr std::size_t kMaxScriptBytes = 1 << 20;

// Runs the batch: 0 when every target was captured (or skipped), 2 when any
// failed, 1 when none failed but one was cancelled.
int RunCaptureBatch(const BatchRequest& request);

}  // namespace ss::host
