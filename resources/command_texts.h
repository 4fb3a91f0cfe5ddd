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
  kCmdUnknownKey = 6100,
  kCmdDidYouMean = 6101,
  kCmdNoPreset = 6102,
  kCmdStoreUnusable = 6103,
  kCmdSettingsReadOnly = 6104,
  kCmdTakesKeyCombination = 6105,
  kCmdTakesNumber = 6106,
  kCmdLow16 = 6107,
  kCmdStoredAbsolute = 6108,
  kCmdCouldNotStore = 6109,
  kCmdEmptyTextDefault = 6110,
  kCmdOnlyWithSaveAdjust = 6111,
  kCmdPresetNeedsName = 6120,
  kCmdPresetNameOneLine = 6121,
  kCmdPresetSlotsFull = 6122,
  kCmdPresetNotSaved = 6123,
  kCmdPresetByNumber = 6124,
  kCmdPresetNotDeleted = 6125,
  kCmdPresetNotLoaded = 6126,
  kCmdRegistered = 6130,
  kCmdUnregistered = 6131,
  kCmdNotRegistered = 6140,
  kCmdHelperListReadOnly = 6141,
  kCmdNoFtpServer = 6150,
  kCmdNoUnsent = 6151,
  kCmdNoUnsentToSend = 6152,
  kCmdNotUnsent = 6153,
  kCmdCannotSendKind = 6154,
  kCmdSent = 6155,
  kCmdSendCancelled = 6156,
  kCmdSendFailed = 6157,
  kCmdSettingsUnreadable = 6160,
  kCmdSettingsNotStored = 6161,
  kCmdLogUnreadable = 6170,
  kCmdCannotWriteChecked = 6171,
  kCmdLogNotRewritten = 6172,
  kCmdClipboardNotKept = 6180,
  kCmdRulesNotStored = 6190,
  kCmdNoSuchRule = 6191,
  kCmdRulesOffHowToTurnOn = 6192,
  kCmdRulesOff = 6193,
  kCmdHelperNotListed = 6142,
  kCmdHelperNotUnlisted = 6143,
};

const StringTable& CommandTexts();

// A line of the table in the user's language and the process code page, used
// as a printf format with the given arguments.
std::string FormatCommandText(std::uint32_t id, ...);

}  // namespace ss
