// File-name rules and the save path: the base folder, optional sub-folders
// made from the page's URL, a file body from one of the naming rules and the
// image format's extension; the save dialog and the overwrite question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/result.h"
#include "platform/ui/ui.h"
#include "settings/settings.h"

namespace ss {

// Local paths use "/" between folders.
inline constexpr char kLocalSeparator = '/';
// The output path buffer holds at most 259 characters and its terminator.
inline constexpr std::size_t kMaxOutputPath = 260;

// Result codes of the naming step.
inline constexpr HRESULT kResultCancelled = MakeHResult(0x00080001);       // the user cancelled a dialog
inline constexpr HRESULT kErrFilePathTooLong = MakeHResult(0x800409C9);    // 260 characters or more
inline constexpr HRESULT kErrImageFormatInvalid = MakeHResult(0x80040961); // format not in the table
inline constexpr HRESULT kErrPathIsFolder = MakeHResult(0x80070003);       // the chosen path is a folder
inline constexpr HRESULT kErrNumbersExhausted = MakeHResult(0x80070004);   // every number is taken
inline constexpr HRESULT kErrKeepFolder = MakeHResult(0x80070005);         // a folder could not be ensured
inline constexpr HRESULT kErrDocumentsFolder = MakeHResult(0x8007076C);    // no documents folder path
// The rule gives a name this run has saved a picture under already, and no
// other (the fixed name).
inline constexpr HRESULT kErrOwnPicture = MakeHResult(0x80070050);

// A result code and, for a failure, what caused it: a text naming the cause
// and the path it concerns, for the person (process code page; empty when
// the code says all). It stands for its code wherever a code is expected.
struct Outcome {
  HRESULT code = S_OK;
  std::string reason;
  Outcome(HRESULT result = S_OK, std::string why = {}) : code(result), reason(std::move(why)) {}
  operator HRESULT() const { return code; }
};

// What an error number of the system means, in the user's language.
std::string CauseOfError(int error);

// One naming rule: its settings name and the string id of its display text.
struct FileNameRuleRow {
  const char* name;
  std::uint32_t displayStringId;
};

// The fixed rule table, in the order the settings dialog lists it.
inline constexpr FileNameRuleRow FileNameRuleTable[] = {
    {"HTMLFileTitle", 111},      // "HTML Title"
    {"HTMLFileWithoutExt", 109}, // "HTML File Name (Without Extension)"
    {"HTMLFileWithExt", 110},    // "HTML File Name (With Extension)"
    {"Numbered2", 117},          // "2 Digits Number"
    {"Numbered3", 118},          // "3 Digits Number"
    {"UniqueTimeID", 293},       // "Unique Time ID"
};
inline constexpr std::size_t kFileNameRuleCount = sizeof FileNameRuleTable / sizeof FileNameRuleTable[0];

// What a rule value asks for. Rule names are compared exactly
// (case-sensitively). "Fixed" (not offered in the table, but a value the
// settings keep) names the fixed file body `FixedFileName`; any other value,
// "HTMLTitle" included, names the page title.
enum class FileNameRuleKind { Title, FileWithoutExt, FileWithExt, Numbered2, Numbered3, UniqueTime, Fixed };
FileNameRuleKind ClassifyFileNameRule(std::string_view rule);

// The facts of the page that the naming reads, gathered by the capture session
// from the browser and converted to the process code page (not URL-decoded).
// Each fact comes with the result of reading it: a failure ends the naming
// with that code when the rule in use needs the fact.
struct PageFacts {
  std::string locationUrl;          // the browser's current location URL
  HRESULT locationUrlResult = S_OK;
  HRESULT documentResult = S_OK;    // getting the page's document
  std::string title;                // the document's title
  HRESULT titleResult = S_OK;
  std::string pathname;             // the document location's path name ("/a/b.html")
  HRESULT pathnameResult = S_OK;
};

// The image format row the naming needs: the file extension (without the
// dot) and the save dialog's filter ("Name|pattern|...||").
struct SaveFormat {
  std::string extension;
  std::string filter;
};

// The output texts of a capture: the path to write and the folder, body and
// extension it was built from.
struct OutputTexts {
  std::string outputPath;   // at most kMaxOutputPath - 1 characters
  std::string outputFolder;
  std::string outputBody;
  std::string outputExt;
  // Why the picture could not be delivered, for the failure box: the cause
  // and the path (set by the naming when it finds the file cannot be made,
  // and by the output); empty when nothing is known.
  std::string failure;
};

// Makes sure `path` exists, creating missing parent folders first. Something
// of that name (folder or file) counts as existing. A path without any
// `separator` after its first character cannot be made: a "Keep directory
// error" box names it and the result is kErrKeepFolder, as it is when a
// folder could not be created; `why`, when given, then says which and why.
HRESULT EnsureFolder(std::string_view path, char separator, std::string* why = nullptr);

// folder (trailing separators removed) + "/" + body, then "." + extension
// when the extension is not empty.
std::string JoinFilePath(std::string_view folder, std::string_view body, std::string_view extension);

// The first of 0 .. 10^digits - 1 (digits clamped to 1..4, zero-padded) that
// names nothing yet in `folder` with `extension` (an empty file nobody is
// writing, left by a process that was killed, names nothing);
// kErrNumbersExhausted when all are taken.
HRESULT FindFreeNumber(std::string_view folder, int digits, std::string_view extension, std::string* body);

// The local time as 17 digits: yyyyMMddHHmmss and milliseconds.
std::string UniqueTimeId();
// The time id one millisecond on (the digits read as one number): the next
// candidate when another capture of the same millisecond has taken an id.
std::string NextTimeId(std::string_view id);

// The body of the title rule: the title with prohibited characters
// replaced; for an empty title the page's file name without its extension
// (from the decoded location path name), and "untitled" when that is empty
// too, so that a name is never empty (nor only an extension: a hidden file).
std::string TitleBody(std::string_view title, std::string_view decodedPathName);

// A name taken for a picture before it is written: an empty file made
// exclusively in the name's place, so that no other capture (another window,
// another process) takes the same name meanwhile. The picture's writer
// replaces it when the picture is complete, and the owner then keeps it.
// Removed again when it was not kept (the picture could not be written),
// and by a signal that ends the process. While held, the name is locked:
// the name of a process that was killed (an empty file nobody holds) is
// free to take.
class ReservedName {
 public:
  ReservedName() = default;
  ~ReservedName() { Release(); }
  ReservedName(const ReservedName&) = delete;
  ReservedName& operator=(const ReservedName&) = delete;

  // Takes `path`: false with errno set when it cannot (EEXIST: the name is
  // taken), and nothing is made.
  bool Reserve(const std::string& path);
  // The picture took the name: nothing is removed any more, and the run
  // never replaces it (NoteSavedPicture).
  void Keep();
  // Removes the empty file now, when one is held.
  void Release();
  // The name held, as the file system has it (UTF-8); "" when none.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// `path` (process code page) holds a picture this process saved: a later
// capture of the same run never replaces it.
void NoteSavedPicture(const std::string& path);

// True when something is at `path` that a picture would replace: not an
// empty file that nobody is writing.
bool PictureExists(const std::string& path);

// The file body from a (decoded) location path name: the text after its last
// "\" or "/" ("index.html" when that is empty), cut at its last "." unless
// `withExtension`, with prohibited characters replaced.
std::string HtmlFileBody(std::string_view pathName, bool withExtension);

// Builds out.outputPath from the settings (base folder, URL folders, naming
// rule, overwrite and dialog options) and the page. `format` is the row of
// the chosen image format, null when the format name is not in the table.
// Returns 0 with the path ready, kResultCancelled when the user cancelled the
// save dialog (or, with nobody to choose another name, would not replace the
// existing file), or an error code. No folder is made when the path would
// not fit.
//
// With `reserved`, a name that is not to replace an existing file is taken
// atomically: the number of a numbering rule or the id of the time rule
// moves on to the next free one when another capture takes it first, and a
// name that appears after it was chosen is asked about (with
// ConfirmOverwrite) like any existing file. An existing file is replaced
// only when the settings or the user's answer say so, and never a picture
// this process saved (IsOwnFile): a name of the title and page-file rules
// then takes the first free number, "_01" to "_99", as the numbering rules
// do; the fixed name fails with kErrOwnPicture.
//
// A failure carries its reason (the cause and the path); so does out.failure
// when the name is chosen but its file cannot be made (the writer then
// fails).
Outcome BuildSavePath(const Settings& settings, const PageFacts& page, const SaveFormat* format,
                      HWND browserWindow, OutputTexts& out, ReservedName* reserved = nullptr);

// The file the naming rules give the page, asking nobody and making
// nothing: 0 with `path`; S_FALSE when no file can be told in advance (a
// numbering or time rule makes a new name each time, or the save dialog
// chooses it); or the failure BuildSavePath would meet.
HRESULT RuleSavePath(const Settings& settings, const PageFacts& page, const SaveFormat* format, std::string* path);

// The save dialog on out.outputPath; 0 when the user chose a file (written
// back to out.outputPath), kResultCancelled when cancelled,
// kErrFilePathTooLong when the chosen path does not fit. `unattended`, when
// given, tells whether nobody was there to choose (the proposal was taken).
HRESULT ShowSaveAsDialog(const SaveFormat& format, HWND browserWindow, OutputTexts& out,
                         bool* unattended = nullptr);

// kErrPathIsFolder when out.outputPath is a folder; 0 when nothing is there
// (PictureExists), when `confirmOverwrite` is off or when the user agrees to
// replace the file; kResultCancelled when the user does not, and when nobody
// is there to answer (the question is asked as one before something is
// destroyed: AskFirstA). `answeredYes`, when given, tells whether the user
// agreed to replace a file that is there.
HRESULT AskOverwrite(bool confirmOverwrite, HWND browserWindow, const OutputTexts& out, bool* answeredYes = nullptr);

}  // namespace ss
