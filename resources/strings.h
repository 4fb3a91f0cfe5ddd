// The module's string table (English and Japanese) and the ids the code uses.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "platform/resources/resources.h"

namespace ss {

enum ModuleStringId : std::uint32_t {
  kStrSourcePage = 101,
  kStrSourceWindow = 102,
  kStrSourceView = 103,
  kStrDestClipboard = 104,
  kStrDestFile = 105,
  kStrDestFtpBlog = 236,
  kStrChooseFolder = 119,
  kStrInvalidInteger = 120,          // "Please input integer here."
  kStrInvalidIntegerCaption = 121,
  kStrHelpMissing = 124,
  kStrHelpMissingCaption = 125,
  kStrSkinsFolderTitle = 135,
  kStrShortcutInstalledCaption = 187,
  kStrShortcutInstalled = 188,
  kStrShortcutUninstalledCaption = 189,
  kStrShortcutUninstalled = 190,
  kStrCreateComponentCaption = 191,   // "Creating Component"
  kStrCreateComponentFailed = 192,    // "Fail to create a component."
  kStrLogFileFilter = 193,
  kStrLogFileExt = 194,
  kStrProgramFilter = 220,
  kStrProgramExt = 221,
  kStrSoundExt = 297,
  kStrSoundFilter = 298,
  kStrRuleFileWithoutExt = 109,      // "HTML File Name (Without Extension)"
  kStrRuleFileWithExt = 110,         // "HTML File Name (With Extension)"
  kStrRuleTitle = 111,               // "HTML Title"
  kStrOverwriteQuestion = 112,       // "%s already exists..."
  kStrSaveAsCaption = 113,
  kStrRuleNumbered2 = 117,
  kStrRuleNumbered3 = 118,
  kStrPresetExists = 150,            // "A preset "%s" already exists..."
  kStrSavePresetAsCaption = 151,
  kStrConfirmPresetDelete = 152,
  kStrConfirmPresetDeleteCaption = 153,
  kStrLogFileName = 199,             // "/Scrollsnap.log"
  kStrLogDatePicture = 200,
  kStrLogTimePicture = 201,
  kStrLogClearCaption = 205,
  kStrLogClearAllQuestion = 206,     // "... all of %ld record(s)?"
  kStrLogColumnTitle = 196,          // 196..198: the log dialog's column names
  kStrLogColumnUrl = 197,
  kStrLogColumnTime = 198,
  kStrLogExportCaption = 202,        // "Confirm URL Export"
  kStrLogExportAllQuestion = 203,    // "... all of %ld record(s)?"
  kStrLogExportSelectedQuestion = 204,
  kStrLogClearSelectedQuestion = 207,
  kStrLogCopyCaption = 208,          // "Confirm Copy Log Records"
  kStrLogCopySelectedQuestion = 209,
  kStrLogCopyAllQuestion = 210,
  kStrLogExportDoneCaption = 211,    // "URL Export"
  kStrLogExportDone = 212,
  kStrLogExportFilter = 213,
  kStrLogExportExt = 214,
  kStrLogExportFileName = 215,       // "/urls.txt"
  kStrLogExportFailed = 5120,        // "... %s ..."
  kStrLogCopyFailed = 5121,
  kStrLogRewriteFailed = 5122,       // "... %s ..."
  kStrLogSizeCaption = 216,
  kStrLogSizeAlert = 217,            // "... %ld MB ..."
  kStrRuleFixed = 218,               // "Fixed(%s)"
  kStrDefaultFixedFileName = 219,
  kStrTagPath = 223,
  kStrTagDir = 224,
  kStrTagBody = 225,
  kStrTagExt = 226,
  kStrTagFile = 227,
  kStrQuotedPathArgument = 231,      // " \"%s\""
  kStrMenuCaptureLog = 274,
  kStrMenuHelp = 275,
  kStrMenuAbout = 195,
  kStrMenuBackupSetting = 278,
  kStrMenuRestoreSetting = 279,
  kStrBackupSettingCaption = 280,
  kStrRestoreSettingCaption = 281,
  kStrRestoreQuestion = 283,
  kStrBackupCompleted = 285,
  kStrRestoreCompleted = 287,
  kStrBackupFailed = 288,
  kStrRestoreFailed = 289,
  kStrBackupFilter = 290,
  kStrBackupDefaultExt = 291,
  kStrBackupDefaultName = 292,
  kStrRuleUniqueTime = 293,
  kStrFormatBmp = 106,
  kStrFormatJpeg = 107,
  kStrFormatPng = 108,
  kStrFilterBmp = 114,
  kStrFilterJpeg = 115,
  kStrFilterPng = 116,
  kStrFormatTiff = 147,
  kStrFilterTiff = 148,
  kStrTiffNoCompression = 149,
  kStrFormatWebp = 5340,
  kStrFilterWebp = 5341,
  kStrFormatPdf = 5342,
  kStrFilterPdf = 5343,
  // A PDF asked of a picture that has no page to print (the clipboard's).
  kStrPdfNeedsPage = 5324,
  kStrLargeCaptureQuestion = 157,    // "... (%0.2fMB) ..."
  kStrTiffPackBits = 158,
  kStrLargeCaptureCaption = 159,
  kStrNoSkin = 123,                  // "No Skin"
  kStrDefaultSkinFont = 139,         // "Tahoma"
  kStrLanguageEnglish = 164,
  kStrRulePatternMissing = 165,      // "Please input the pattern."
  kStrRuleErrorCaption = 166,
  kStrRuleSearchColumn = 167,
  kStrRuleReplaceColumn = 168,
  kStrRuleDeleteQuestion = 169,
  kStrRuleDeleteCaption = 170,
  kStrRuleNotChosen = 171,
  kStrRuleNotChosenCaption = 172,
  kStrRegexErrorCaption = 174,       // "Regular Expression Error"
  kStrRegexErrorText = 175,          // "%s\n%s": the message, the pattern
  kStrRegexOutOfMemory = 176,        // 176 to 186: the engine's error messages
  kStrRegexOtherError = 186,
  kStrRegexRuleGaveUp = 5301,        // "Rule %u ... \n%s": the rule's number, its pattern
  kStrLanguageJapanese = 222,
  kStrLanguageKorean = 228,
  kStrLanguageChinese = 229,
  kStrCapturedMark = 300,            // " - [Captured]"
  // The host's skins command.
  kStrSkinsFolderLine = 5101,        // "Skins folder: %s"
  kStrSkinsNoneFound = 5102,
  kStrSkinsChosenMissing = 5103,     // "... \"%s\" ..."
  kStrSkinsHowToChoose = 5104,
  kStrImageMemoryCaption = 313,
  kStrImageMemoryText = 314,
  kStrErrorCaption = 315,
  kStrErrorText = 316,
  // The line under the code of a file that could not be made or written.
  kStrErrFileNotCreated = 5302,
  // The choices of the page's preparation (Enhanced Settings).
  kStrBottomFixedBottom = 5401,
  kStrBottomFixedInPlace = 5402,
  kStrBottomFixedHidden = 5403,
  kStrColorSchemeSystem = 5404,
  kStrColorSchemeLight = 5405,
  kStrColorSchemeDark = 5406,
  kStrScaleFactor1 = 5407,
  kStrScaleFactor2 = 5408,
  kStrScaleFactor3 = 5409,
  kStrErrFileNotCreatedOrNumbered = 5303,
  kStrErrFileOrFolderNotWritten = 5304,
  kStrErrFileNotWritten = 5305,
  // Why a file could not be made or written, naming it ("... %s ...").
  kStrErrDiskFull = 5310,
  kStrErrQuotaUsedUp = 5311,
  kStrErrWriteDenied = 5312,
  kStrErrReadOnlyFileSystem = 5313,
  kStrErrFileTooLarge = 5314,
  kStrErrFolderMissing = 5315,
  kStrErrDiskInputOutput = 5316,
  kStrErrNameTooLong = 5317,
  // A picture its format cannot hold: "... %ld x %ld ..." (and the BMP file's %lld bytes).
  kStrJpegTooLarge = 5320,
  kStrPngTooLarge = 5321,
  kStrBmpTooLarge = 5322,
  kStrWebpTooLarge = 5323,
  // What caused a failure of the naming and saving, and the path it concerns.
  kStrWhyCannotCreate = 5330,        // "Cannot create %s: %s" (path, cause)
  kStrWhyCannotWrite = 5331,         // "Cannot write %s: %s" (path, cause)
  kStrWhyCannotMakeFolder = 5332,    // "Cannot make the folder %s: %s" (folder, cause)
  kStrWhyPathTooLong = 5333,         // "... %u characters ... %u ...: %s" (length, most, path)
  kStrWhyOwnPicture = 5334,          // "... %s ..." (the picture's path)
  kStrWhyNumbersTaken = 5335,        // "... %s ... %s ..." (first and last name, their folder)
  kStrWhyIsFolder = 5336,            // "%s is a folder."
  kStrRegistryOpenFailed = 321,      // Japanese only
  kStrRegistryCaption = 332,         // Japanese only
  kStrFtpConnecting = 237,           // "Connecting to FTP server: %s"
  kStrFtpConnectFailed = 238,        // "Failed to connect to: %s"
  kStrFtpMakingFolder = 239,         // "Making directory: %s"
  kStrFtpMakeFolderFailed = 240,     // "Failed to make directory: %s"
  kStrFtpUploading = 241,            // "Uploading file: %s"
  kStrFtpUploadFailed = 242,         // "Failed to upload file: %s"
  kStrFtpCanceling = 243,
  kStrFtpCanceled = 244,
  kStrFtpTestConnectFailed = 248,    // "Failed to connect FTP server: %s"
  kStrFtpTestFolderFailed = 249,     // "Failed to change or make directory: %s"
  kStrFtpTestSucceededCaption = 250,
  kStrFtpTestFailedCaption = 251,
  kStrFtpTestSucceeded = 252,
  kStrFtpClose = 254,
  kStrFtpErrorCaption = 255,
  kStrTagDescUrl = 256,              // 256..267: the weblog tags' descriptions
  kStrTagDescFilePath = 261,
  kStrUploadFileCaption = 268,
  kStrUploadReplaceQuestion = 269,   // "%s already exists.\nDo you want to replace it?"
  kStrTagMenuItem = 270,             // "%s -%s%s%s"
  kStrUploadSizeQuestion = 271,      // "... (about %0.2f KB) ..."
  kStrUploadSizeCaption = 272,       // "FTP Uploading"
  kStrUploadNameCaption = 273,       // "Uploading File Name"
  kStrUploadKeptPicture = 5110,       // "The picture was kept in: %s"
  kStrUploadBytesSent = 5111,         // "%lld / %lld bytes sent"
  // What may be stored, and why backup, restore or the settings store failed.
  kStrIntegerOutOfRange = 5130,       // "... from %ld to %ld."
  kStrBackupFileMissing = 5131,       // "... %s ..."
  kStrBackupFileUnreadable = 5132,    // "... %s ...: %s"
  kStrBackupIsFolder = 5133,          // "%s ..."
  kStrBackupNotBackup = 5134,         // "%s ..."
  kStrBackupXmlError = 5135,          // "%s ...: %s (line %ld)."
  kStrBackupCharacterSet = 5136,      // "%s ... %s ..."
  kStrBackupTooDeep = 5137,           // "%s ..."
  kStrBackupNoSettings = 5138,
  kStrBackupTargetIsFolder = 5139,    // "%s ..."
  kStrBackupFolderMissing = 5140,     // "... %s ..."
  kStrBackupCannotWrite = 5141,       // "... %s: %s"
  kStrSettingsUnreadable = 5142,      // "...: %s"
  kStrSettingsUnchangeable = 5143,    // "...: %s"
  kStrSettingsStoreDamaged = 5144,    // "...: %s\n..."
  // The system's error table, by error number (Japanese only).
  kStrErrOpenRegistryKey = 2201,
  kStrErrCreateRegistryKey = 2202,
  kStrErrGetRegistryValue = 2204,
};

const StringTable& ModuleStrings();

// A text of the module's table in the user's language and the process code page.
std::string LoadModuleString(std::uint32_t id);
// The same, used as a printf format with the given arguments.
std::string FormatModuleString(std::uint32_t id, ...);
// A table string used as a printf format with the arguments given.
std::string FormatStringV(const std::string& format, va_list args);

// The system's message for an error number (empty when there is none), in
// the user's language.
std::string LoadSystemMessage(std::uint32_t code);

}  // namespace ss
