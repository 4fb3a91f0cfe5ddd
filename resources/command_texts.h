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
  kCmdBatchSummaryOne = 6043,   // kCmdBatchSummary for a single target
  kCmdUploadFailed = 6044,
  kCmdTargetFailed = 6045,      // "%s failed (%s)"
  kCmdTargetFailedWhy = 6046,   // "%s failed (%s): %s"
  kCmdTryingAgain = 6047,       // "%s; trying again (%d of %d)"
  // The command line's conventions.
  kCmdUnknownCommand = 6200,    // "unknown command \"%s\"%s ..." (the command, then kCmdDidYouMean or "")
  kCmdNoSuchCommand = 6201,     // "there is no command \"%s\"%s ..."
  kCmdUnknownOption = 6202,     // "unknown option %s%s ..." (the option, kCmdDidYouMean or "", the command)
  kCmdOptionTakesNoValue = 6203,
  kCmdSeeCommandHelp = 6204,    // "... 'scrollsnap help %s' ..."
  kCmdOptionNeedsValue = 6205,
  kCmdUiTakes = 6206,
  kCmdAnswerTakes = 6207,
  kCmdNoDisplayUseBatch = 6208,
  kCmdJobsTakes = 6210,         // "... 1 to %d"
  kCmdRetriesTakes = 6211,      // "... 0 to %d"
  kCmdPresetTakes = 6212,
  kCmdBrowserTakes = 6213,
  kCmdFromTakes = 6214,
  kCmdNumberRange = 6215,       // "%s takes a number from %d to %d"
  kCmdNoTargets = 6216,
  kCmdListUnreadable = 6217,    // "cannot read the list of targets %s (%s)"
  kCmdListTooBig = 6218,        // "the list of targets %s is larger than %d MiB"
  kCmdStandardInput = 6219,     // how a list on standard input is named
  kCmdListLineSkipped = 6220,   // "%s, line %d: %s; skipped" (the list, the line, kCmdLine...)
  kCmdLineTooLong = 6221,       // "longer than %d bytes"
  kCmdLineControl = 6222,
  kCmdListTooMany = 6224,       // "the list has more than %d targets"
  kCmdQueuePushedOne = 6225,    // "%d target put on the queue; %lld pending"
  kCmdQueuePushed = 6226,       // "%d targets put on the queue; %lld pending"
  kCmdBytes = 6227,             // "%s bytes"
  kCmdByte = 6228,              // "%s byte"
  kCmdListCannotRead = 6229,    // "cannot read the list of targets %s" (a read that failed)
  kCmdTimeoutTakes = 6232,      // browse --timeout
  kCmdBrowseNeedsDisplay = 6233,
  kCmdUnknownGlobalOption = 6234,  // "unknown option %s%s (see 'scrollsnap --help')"
  // What a settings value may not be (config set).
  kCmdRefuseList = 6240,        // "%s takes %s, not %s" (the key, the values in words, the value)
  kCmdRefuseFlag = 6241,        // "%s takes 0 (off) or 1 (on), not %d"
  kCmdRefuseAtLeast = 6242,     // "%s takes a number of at least %d, not %d"
  kCmdRefuseRange = 6243,       // "%s takes a number from %d to %d, not %d"
  kCmdRefuseMode = 6244,        // "%s takes %s (letter case counts), not \"%s\""
  kCmdListOr = 6245,            // "%s or %s": the last of a list of words
  kCmdListComma = 6246,         // ", " between the others
  // Finding and loading the module.
  kCmdCannotLoadModule = 6250,  // "... %s: %s" (the path, why)
  kCmdRegistryUnreadable = 6251,
  kCmdModuleNotRegistered = 6252,  // "... (%s)" (kCmdNoButtonEntry or kCmdNoModuleForClass)
  kCmdNoButtonEntry = 6253,
  kCmdNoModuleForClass = 6254,
  kCmdRegisteredModuleMissing = 6255,
  kCmdNotAModule = 6256,
  kCmdRegistrationFailed = 6257,   // "... (error %s)"
  kCmdUnregistrationFailed = 6258,
  // shortcuts status
  kCmdShortcutKeysInstalled = 6260,
  kCmdShortcutKeysNotInstalled = 6261,
  kCmdStartingShortcut = 6262,     // "starting shortcut: %s%s" (the keys, kCmdStartingShortcutOff or "")
  kCmdStartingShortcutOff = 6263,
  kCmdPresetKeysOn = 6264,
  kCmdPresetKeysOff = 6265,
  kCmdCtrlAltWAlways = 6266,
  kCmdHelperListUnchangeable = 6267,
  // What a capture, a browse window and the clipboard say went wrong.
  kCmdHomeReadOnly = 6270,         // "... %s ... (%s) ..." (the home, why)
  kCmdCannotLoadPage = 6271,       // "cannot load %s (error %s)"
  kCmdNoExtensionObject = 6272,    // "... (error %s)"
  kCmdUnsentKept = 6273,           // "... kept in %s; ..."
  kCmdButtonFilesMissing = 6274,   // "... (%s) ..."
  kCmdOpensWithoutModule = 6275,   // "%s; the window opens without Scrollsnap"
  kCmdNotRegisteredBecause = 6276, // "the add-on module could not be registered: %s"
  kCmdClipboardNotEmptied = 6277,
  // The queue's workers (the worker's name first).
  kCmdWorkerTakesFrom = 6280,      // "worker %s takes targets from %s"
  kCmdWorkerCapturing = 6281,      // "worker %s: capturing %lld %s"
  kCmdWorkerDone = 6282,           // "worker %s: %lld done"
  kCmdWorkerFailed = 6283,         // "worker %s: %lld failed (exit %d)"
  kCmdWorkerFinishedElsewhere = 6284,
  kCmdWorkerGaveBackOne = 6285,    // "worker %s: %lld target given back to the queue"
  kCmdWorkerGaveBack = 6286,       // "worker %s: %lld targets given back to the queue"
  kCmdCannotStartWorker = 6287,    // "cannot start a worker (%s)"
  kCmdSetTakes = 6296,
  kCmdOutputExtension = 6297,      // "%s: ... one of %s"
  kCmdOutputTakes = 6298,
  kCmdFormatTakes = 6299,          // "--format takes one of %s"
  kCmdFormatDisagrees = 6300,      // "%s is a %s file, but --format says %s"
  kCmdStdoutOneTarget = 6301,
  kCmdStdoutNotJson = 6302,
  kCmdCannotWriteStdout = 6303,    // "cannot write the picture to standard output (%s)"
  kCmdHttpError = 6304,            // "%s: the server answered HTTP %d"
  kCmdWaitForTimedOut = 6305,      // "... %s ... %.0f s"
  kCmdWaitForFailed = 6306,        // "--wait-for %s failed: %s"
  kCmdScriptFailed = 6307,         // "the script failed: %s"
  kCmdHeaderRefused = 6308,        // "--header: %s"
  kCmdAuthTakes = 6309,
  kCmdColorSchemeTakes = 6310,
  kCmdCannotReadScript = 6311,     // "cannot read the script %s (%s)"
  kCmdSelectorFailed = 6312,       // "--selector %s: %s"
  kCmdSelectorNoMatch = 6313,
  kCmdLineNotObject = 6314,
  kCmdTargetOptionsRefused = 6315, // "%s: %s; it is left out"
  kCmdUnknownTargetOption = 6316,  // "\"%s\" is no option of a target (%s)"
  kCmdTargetOptionType = 6317,     // "\"%s\" takes %s"
  kCmdPdfPagesTakes = 6318,        // "--pdf-pages takes ... %s" (the papers)
  kCmdPdfPagesNotPdf = 6319,       // "--pdf-pages ... not %s" (the format)
  kCmdPdfNoSelector = 6320,
  kCmdNoQueueAddress = 6288,       // "\"%s\" is no queue address: %s"
  kCmdWorkerLostServer = 6289,     // "worker %s: %s"
  kCmdWorkerRetrying = 6330,       // "; trying again for up to %d s"
  kCmdWorkerServerBack = 6331,     // "worker %s: the queue's server at %s is back"
  kCmdWorkerGivesUp = 6332,        // "... has not come back in %d s; the worker ends"
  kCmdQueueBadResult = 6333,       // "result %s on the queue is no result; left out"
  kCmdJobEndedSignal = 6335,       // "worker %d ended on signal %d (SIG%s)"
  kCmdJobEndedStatus = 6336,       // "worker %d ended with exit status %d"
  kCmdJobReplaced = 6337,          // "worker %d started in its place"
  kCmdJobsNotReplaced = 6338,      // "%d workers ended ... within %d seconds ...; no more ..."
  kCmdWorkerAsRoot = 6339,
  kCmdWorkerRefused = 6340,        // "worker %s: %lld refused: %s"
  kCmdPolicyNoUrl = 6341,
  kCmdPolicyLocalFile = 6342,
  kCmdPolicyNoAddress = 6343,
  kCmdPolicyScheme = 6344,         // "its scheme is %s (--allow-scheme %s allows it)"
  kCmdPolicyNoHost = 6345,
  kCmdPolicyHostNotFound = 6346,   // "its host %s cannot be found (%s)"
  kCmdPolicyPrivate = 6347,        // "its host %s is at %s, a local or private address ..."
  kCmdPolicyOwn = 6348,
  kCmdAllowSchemeTakes = 6349,            // "its host %s is at %s, this machine's own ..."
  kCmdQueueAlreadyQueued = 6334,   // "%lld of these targets ... before; left out (--again ...)"
  // browse windows
  kCmdCannotOpenWindow = 6290,
  kCmdCannotTakeUpWindow = 6291,
  kCmdNoShortcutsInWindow = 6292,
  kCmdNoButtonObject = 6293,
  kCmdCannotOpenPage = 6294,       // "cannot open %s"
  kCmdBrowserStopped = 6295,
};

const StringTable& CommandTexts();

// A line of the table in the user's language and the process code page, used
// as a printf format with the given arguments.
std::string FormatCommandText(std::uint32_t id, ...);

}  // namespace ss
