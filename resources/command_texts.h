// The command line's own lines (progress, what happened, why it failed), in
// English and Japanese like the module's string table; the language follows
// the same rule (platform/resources).
#pragma once

#include <cstdint>
#include <string>

#include "platform/resources/resources.h"

namespace ss {

enum CommandTextId : std::uint32_t {
  kCmdStartingBrowser = 6001,   // "starting the browser"
  kCmdAttachingBrowser = 6009,  // "attaching to the browser"
  kCmdLoading = 6002,           // "loading %s"
  kCmdCapturing = 6003,         // "capturing"
  kCmdWaitingForUpload = 6004,  // "waiting for the upload"
  kCmdSavedTo = 6005,           // "saved %d x %d to %s"
  kCmdCopiedToClipboard = 6006, // "copied %d x %d to the clipboard"
  kCmdUploadedTo = 6007,        // "uploaded %d x %d to %s (%s)"
  kCmdCaptureDelivered = 6008,  // "captured %s: %s" (the page, then one of the three above)
  kCmdNoWindowSettings = 6010,
  kCmdNoWindowLog = 6011,
  kCmdCannotReadTarget = 6012,  // "cannot read %s ..."
  kCmdClipboardNeedsExtension = 6020,  // "... %s ..." (the extensions)
  kCmdClipboardDamaged = 6021,
  kCmdClipboardTextNotPicture = 6022,
  kCmdClipboardEmpty = 6023,
  kCmdCannotWriteFile = 6024,   // "cannot write %s (error 0x%08x): ..."
  kCmdCannotWriteFileBecause = 6025,  // "cannot write %s: %s"
  kCmdDrawing = 6030,           // "drawing the page"
  kCmdSkippedExisting = 6040,   // "skipped: %s is there already"
  kCmdBatchProgress = 6041,     // "%d of %d done, %d failed, %s pages a minute, %s left"
  kCmdBatchSummary = 6042,      // "%d targets: %d captured, %d skipped, %d failed, %d cancelled in %s"
};

const StringTable& CommandTexts();

// A line of the table in the user's language and the process code page, used
// as a printf format with the given arguments.
std::string FormatCommandText(std::uint32_t id, ...);

}  // namespace ss
