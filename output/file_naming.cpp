#include "output/file_naming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "output/text_helpers.h"
#include "platform/codepage/codepage.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"
#include "platform/sync/termination.h"
#include "resources/strings.h"

namespace ss {
namespace {

// The longest folder path the system takes, its terminator included.
constexpr std::size_t kMaxFolderPath = PATH_MAX;

// Paths are texts of the process code page; the file system's names are
// UTF-8, as the image writers make them.
std::string FileSystemPath(const char* path) { return GetACP() == CP_UTF8 ? std::string(path) : AnsiToUtf8(path); }

// True when something of this exact name exists (a dangling link included).
bool NameExists(const char* path) {
  struct stat st;
  return ::lstat(FileSystemPath(path).c_str(), &st) == 0;
}
bool NameExists(const std::string& path) { return NameExists(path.c_str()); }

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(FileSystemPath(path.c_str()).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const char* path) { return ::mkdir(FileSystemPath(path).c_str(), 0777) == 0; }

// An empty file that nobody writes (a name a killed process held) is no
// picture: the name is free.
bool NameTaken(const std::string& path) {
  return NameExists(path) && !IsAbandonedFile(FileSystemPath(path.c_str()));
}

std::string PathTooLong(const std::string& path) {
  return FormatModuleString(kStrWhyPathTooLong, static_cast<unsigned>(path.size()),
                            static_cast<unsigned>(kMaxOutputPath - 1), path.c_str());
}

// The text after the last separator of a path (the whole path when it has
// none after its first character).
std::string FileNameOf(std::string_view path) {
  int p = FindLastChar(path, kLocalSeparator);
  return std::string(p < 0 ? path : path.substr(static_cast<std::size_t>(p) + 1));
}

}  // namespace

FileNameRuleKind ClassifyFileNameRule(std::string_view rule) {
  if (rule == "UniqueTimeID") return FileNameRuleKind::UniqueTime;
  if (rule == "Numbered2") return FileNameRuleKind::Numbered2;
  if (rule == "Numbered3") return FileNameRuleKind::Numbered3;
  if (rule == "HTMLFileWithoutExt") return FileNameRuleKind::FileWithoutExt;
  if (rule == "HTMLFileWithExt") return FileNameRuleKind::FileWithExt;
  if (rule == "Fixed") return FileNameRuleKind::Fixed;
  return FileNameRuleKind::Title;
}

std::string CauseOfError(int error) {
  std::uint32_t number = 0;
  switch (error) {
    case EACCES: case EPERM: number = ERROR_ACCESS_DENIED; break;
    case ENOENT: case ENOTDIR: number = ERROR_PATH_NOT_FOUND; break;
    case EROFS: number = ERROR_WRITE_PROTECT; break;
    case ENOSPC: case EDQUOT: number = 112; break;  // not enough space on the disk
    case ENAMETOOLONG: number = 206; break;         // the name is too long
    case EEXIST: number = ERROR_FILE_EXISTS; break;
    case EIO: number = ERROR_WRITE_FAULT; break;
    default: break;
  }
  std::string text = number ? LoadSystemMessage(number) : std::string();
  return text.empty() ? Utf8ToAnsi(std::strerror(error)) : text;
}

HRESULT EnsureFolder(std::string_view path, char separator, std::string* why) {
  std::string name(path);
  if (NameExists(name)) return S_OK;
  // No folder of that length can be made: the system refuses the path.
  if (name.size() >= kMaxFolderPath) {
    if (why) *why = FormatModuleString(kStrWhyCannotMakeFolder, name.c_str(), CauseOfError(ENAMETOOLONG).c_str());
    return kErrKeepFolder;
  }
  // The separators that stand as characters of their own after the first
  // character: each ends one level. Found in one walk, so the work stays
  // linear in the length of the path whatever its depth.
  std::vector<std::size_t> ends;
  const char* begin = name.data();
  const char* end = begin + name.size();
  for (const char* p = begin; p < end;) {
    std::size_t n = CharLength(p, end);
    if (n == 1 && *p == separator && p != begin) ends.push_back(static_cast<std::size_t>(p - begin));
    p += n;
  }
  ends.push_back(name.size());
  // The levels are made from the deepest one that exists downwards, in one
  // buffer (each level is the path cut at its end).
  std::size_t first = 0;
  for (std::size_t i = ends.size() - 1; i-- > 0;) {
    char saved = name[ends[i]];
    name[ends[i]] = '\0';
    bool exists = NameExists(name.data());
    name[ends[i]] = saved;
    if (exists) {
      first = i + 1;
      break;
    }
  }
  // A first level without a separator before it is no absolute path: it
  // cannot be made from here. A separator only at the start is the root,
  // which always exists.
  if (first == 0 && name[0] != separator) {
    std::string level = name.substr(0, ends[0]);
    MessageBoxA(0, level.c_str(), "Keep directory error", MB_OK);
    return kErrKeepFolder;
  }
  for (std::size_t i = first; i < ends.size(); ++i) {
    char saved = i + 1 < ends.size() ? name[ends[i]] : '\0';
    name[ends[i]] = '\0';
    // The folder may appear meanwhile (another window saving at the same
    // time): what counts is that it is there afterwards.
    bool made = MakeFolder(name.data());
    const int error = errno;
    made = made || NameExists(name.data());
    if (!made && why) *why = FormatModuleString(kStrWhyCannotMakeFolder, name.c_str(), CauseOfError(error).c_str());
    if (i + 1 < ends.size()) name[ends[i]] = saved;
    if (!made) return kErrKeepFolder;
  }
  return S_OK;
}

std::string JoinFilePath(std::string_view folder, std::string_view body, std::string_view extension) {
  while (!folder.empty() && folder.back() == kLocalSeparator) folder.remove_suffix(1);
  std::string path(folder);
  path += kLocalSeparator;
  path += body;
  if (!extension.empty()) {
    path += '.';
    path += extension;
  }
  return path;
}

HRESULT FindFreeNumber(std::string_view folder, int digits, std::string_view extension, std::string* body) {
  if (digits < 1) digits = 1;
  if (digits > 4) digits = 4;
  int limit = 1;
  for (int i = 0; i < digits; ++i) limit *= 10;
  char buf[16];
  for (int n = 0; n < limit; ++n) {
    std::snprintf(buf, sizeof buf, "%0*d", digits, n);
    if (!NameTaken(JoinFilePath(folder, buf, extension))) {
      if (body) *body = buf;
      return S_OK;
    }
  }
  return kErrNumbersExhausted;
}

std::string UniqueTimeId() {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  std::tm local{};
  time_t secs = tv.tv_sec;
  ::localtime_r(&secs, &local);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  return buf;
}

std::string NextTimeId(std::string_view id) {
  std::string next(id);
  for (std::size_t i = next.size(); i-- > 0;) {
    if (next[i] < '0' || next[i] > '9') break;
    if (next[i] != '9') {
      ++next[i];
      return next;
    }
    next[i] = '0';
    if (i == 0) return "1" + next;
  }
  return next + "1";
}

std::string TitleBody(std::string_view title, std::string_view decodedPathName) {
  std::string body = ReplaceProhibitedChars(title, kDefaultProhibitedChars, kReplacementChar);
  if (body.empty() && !decodedPathName.empty()) body = HtmlFileBody(decodedPathName, false);
  if (body.empty()) body = "untitled";
  return body;
}

bool ReservedName::Reserve(const std::string& path) {
  Release();
  std::string name = FileSystemPath(path.c_str());
  int fd = CreatePartialFile(name, 0666);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST || !AdoptAbandonedFile(name)) {
    // What is there is a picture, or its writer runs.
    return false;
  }
  path_ = std::move(name);
  return true;
}

void ReservedName::Keep() {
  if (path_.empty()) return;
  KeepPartialFile(path_);
  path_.clear();
}

void NoteSavedPicture(const std::string& path) { KeepPartialFile(FileSystemPath(path.c_str())); }

bool PictureExists(const std::string& path) { return NameTaken(path); }

void ReservedName::Release() {
  if (path_.empty()) return;
  // Only while the name is still registered as ours (not after the end of
  // the process has removed it).
  RemovePartialFile(path_);
  path_.clear();
}

std::string HtmlFileBody(std::string_view pathName, bool withExtension) {
  std::string_view name;
  if (int p = FindLastChar(pathName, '\\'); p >= 0) {
    name = pathName.substr(static_cast<std::size_t>(p) + 1);
  } else if (int q = FindLastChar(pathName, '/'); q >= 0) {
    name = pathName.substr(static_cast<std::size_t>(q) + 1);
  } else if (!pathName.empty() && (pathName[0] == '/' || pathName[0] == '\\')) {
    name = pathName.substr(1);
  } else {
    name = pathName;  // a bare name without any folder
  }
  std::string body = name.empty() ? std::string("index.html") : std::string(name);
  if (!withExtension) {
    if (int dot = FindLastChar(body, '.'); dot >= 0) body.resize(static_cast<std::size_t>(dot));
  }
  return ReplaceProhibitedChars(body, kDefaultProhibitedChars, kReplacementChar);
}

HRESULT ShowSaveAsDialog(const SaveFormat& format, HWND browserWindow, OutputTexts& out, bool* unattended) {
  FileDialogRequest request;
  request.owner = browserWindow;
  request.save = true;
  request.filter = format.filter;
  request.defaultExt = format.extension;
  request.fileName = out.outputPath;
  request.overwritePrompt = false;  // the overwrite question is asked by AskOverwrite
  if (!GetSaveFileNameA(request)) return kResultCancelled;
  if (request.fileName.size() >= kMaxOutputPath) return kErrFilePathTooLong;
  out.outputPath = request.fileName;
  if (unattended) *unattended = request.unattended;
  return S_OK;
}

HRESULT AskOverwrite(bool confirmOverwrite, HWND browserWindow, const OutputTexts& out, bool* answeredYes) {
  if (answeredYes) *answeredYes = false;
  if (IsFolder(out.outputPath)) return kErrPathIsFolder;
  if (!NameTaken(out.outputPath) || !confirmOverwrite) return S_OK;
  std::string text = FormatModuleString(kStrOverwriteQuestion, FileNameOf(out.outputPath).c_str());
  std::string caption = LoadModuleString(kStrSaveAsCaption);
  // Yes destroys the file: with nobody to answer, the answer is No.
  int answer = AskFirstA(browserWindow, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES) return kResultCancelled;
  if (answeredYes) *answeredYes = true;
  return S_OK;
}

namespace {

// The file body the rule gives the page, before it is made safe; for a
// numbering rule its zeros (the free number needs the folder).
HRESULT RuleBody(const ImageFilePathValues& options, const PageFacts& page, FileNameRuleKind rule, std::string* out) {
  std::string& body = *out;
  switch (rule) {
    case FileNameRuleKind::UniqueTime:
      body = UniqueTimeId();
      break;
    case FileNameRuleKind::Numbered2:
    case FileNameRuleKind::Numbered3:
      body = std::string(rule == FileNameRuleKind::Numbered2 ? 2 : 3, '0');
      break;
    case FileNameRuleKind::FileWithoutExt:
    case FileNameRuleKind::FileWithExt:
      if (Failed(page.pathnameResult)) return page.pathnameResult;
      body = HtmlFileBody(DecodeUrlText(page.pathname), rule == FileNameRuleKind::FileWithExt);
      break;
    case FileNameRuleKind::Fixed:
      body = options.FixedFileName.empty() ? LoadModuleString(kStrDefaultFixedFileName) : options.FixedFileName;
      body = ReplaceProhibitedChars(body, kDefaultProhibitedChars, kReplacementChar);
      break;
    case FileNameRuleKind::Title:
      if (Failed(page.titleResult)) return page.titleResult;
      body = TitleBody(page.title, Succeeded(page.pathnameResult) ? DecodeUrlText(page.pathname) : std::string());
      break;
  }
  return S_OK;
}

}  // namespace

HRESULT RuleSavePath(const Settings& settings, const PageFacts& page, const SaveFormat* format, std::string* path) {
  const ImageFilePathValues& options = settings.ImageFilePath;
  const FileNameRuleKind rule = ClassifyFileNameRule(options.FileNameRule);
  if (rule == FileNameRuleKind::UniqueTime || rule == FileNameRuleKind::Numbered2 ||
      rule == FileNameRuleKind::Numbered3 || options.OpenSaveDialog == 1)
    return S_FALSE;
  std::string folder = options.BaseFolderPath;
  struct stat st;
  if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    folder = GetPersonalFolder();
    if (folder.empty() || folder.size() >= kMaxOutputPath) return kErrDocumentsFolder;
  }
  if (options.MakeURLFolders == 1) {
    if (Failed(page.locationUrlResult)) return page.locationUrlResult;
    folder += UrlToFolderPath(DecodeUrlText(WithoutUserInfo(page.locationUrl)), kDefaultProhibitedChars,
                              kReplacementChar, kLocalSeparator);
  }
  if (!format) return kErrImageFormatInvalid;
  if (Failed(page.documentResult)) return page.documentResult;
  std::string body;
  if (HRESULT hr = RuleBody(options, page, rule, &body); hr != S_OK) return hr;
  body = SafeNameComponent(body, kReplacementChar);
  *path = JoinFilePath(folder, body, format->extension);
  if (path->size() >= kMaxOutputPath) return kErrFilePathTooLong;
  return S_OK;
}

namespace {

// The first free name of `body` numbered as the numbering rules number
// theirs, two digits from "_01" on (the name without a number is the
// first), held in `reserved` when given. For a name of the rule that this
// run saved a picture under already.
Outcome TakeNumberedName(OutputTexts& out, const std::string& body, ReservedName* reserved) {
  constexpr int kLast = 99;
  for (int n = 1; n <= kLast; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "_%02d", n);
    const std::string numbered = body + number;
    const std::string path = JoinFilePath(out.outputFolder, numbered, out.outputExt);
    if (path.size() >= kMaxOutputPath) return Outcome(kErrFilePathTooLong, PathTooLong(path));
    if (IsOwnFile(FileSystemPath(path.c_str())) || NameTaken(path)) continue;
    if (reserved && !reserved->Reserve(path)) {
      if (errno == EEXIST) continue;  // taken meanwhile
      // A name that cannot be made is for the writer to report.
      out.failure = FormatModuleString(kStrWhyCannotCreate, path.c_str(), CauseOfError(errno).c_str());
    }
    out.outputBody = numbered;
    out.outputPath = path;
    return S_OK;
  }
  char first[8], last[8];
  std::snprintf(first, sizeof first, "_%02d", 1);
  std::snprintf(last, sizeof last, "_%02d", kLast);
  return Outcome(kErrNumbersExhausted,
                 FormatModuleString(kStrWhyNumbersTaken, (body + first + "." + out.outputExt).c_str(),
                                    (body + last + "." + out.outputExt).c_str(), out.outputFolder.c_str()));
}

// The file a run was told to write (-o), its tags filled in from the page:
// %title% (as the title rule names it), %host% (the page's server), %page%
// (the page's file name without its extension), %time% (a time id), %%
// (a sign). Each tag's text is made safe for a file name; the rest of the
// pattern is taken as it stands, and an unknown tag stays as it is.
HRESULT ExpandOutputPattern(std::string_view pattern, const PageFacts& page, std::string* out) {
  std::string path;
  for (std::size_t i = 0; i < pattern.size();) {
    const std::size_t end = pattern[i] == '%' ? pattern.find('%', i + 1) : std::string_view::npos;
    if (end == std::string_view::npos) {
      path += pattern[i++];
      continue;
    }
    const std::string_view tag = pattern.substr(i + 1, end - i - 1);
    std::string value;
    bool known = true;
    if (tag.empty()) {
      value = "%";
    } else if (tag == "title") {
      if (Failed(page.titleResult)) return page.titleResult;
      value = TitleBody(page.title, Succeeded(page.pathnameResult) ? DecodeUrlText(page.pathname) : std::string());
    } else if (tag == "host") {
      if (Failed(page.locationUrlResult)) return page.locationUrlResult;
      std::string url = WithoutUserInfo(page.locationUrl);
      const std::size_t scheme = url.find("://");
      std::string host = scheme == std::string::npos ? std::string() : url.substr(scheme + 3);
      host = host.substr(0, host.find_first_of("/?#"));
      value = host.empty() ? "local" : host;
    } else if (tag == "page") {
      if (Failed(page.pathnameResult)) return page.pathnameResult;
      value = HtmlFileBody(DecodeUrlText(page.pathname), false);
      if (value.empty()) value = "index";
    } else if (tag == "time") {
      value = UniqueTimeId();
    } else {
      known = false;
    }
    if (!known) {
      path += pattern.substr(i, end - i);  // the closing sign may open the next tag
      i = end;
      continue;
    }
    if (!tag.empty())
      value = SafeNameComponent(ReplaceProhibitedChars(value, kDefaultProhibitedChars, kReplacementChar),
                                kReplacementChar);
    path += value;
    i = end + 1;
  }
  *out = std::move(path);
  return S_OK;
}

}  // namespace

Outcome BuildSavePath(const Settings& settings, const PageFacts& page, const SaveFormat* format,
                      HWND browserWindow, OutputTexts& out, ReservedName* reserved) {
  const ImageFilePathValues& options = settings.ImageFilePath;
  out.failure.clear();

  const std::string pattern = RunValue(kRunOutputPath);
  const bool given = !pattern.empty();
  const FileNameRuleKind rule = given ? FileNameRuleKind::Title : ClassifyFileNameRule(options.FileNameRule);
  const bool numbered = rule == FileNameRuleKind::Numbered2 || rule == FileNameRuleKind::Numbered3;
  const int digits = rule == FileNameRuleKind::Numbered2 ? 2 : 3;
  std::string body;
  // Every number of the rule taken: which names, and where.
  auto numbersTaken = [&](HRESULT hr) {
    char first[8], last[8];
    std::snprintf(first, sizeof first, "%0*d", digits, 0);
    std::snprintf(last, sizeof last, "%0*d", digits, digits == 2 ? 99 : 999);
    return Outcome(hr, FormatModuleString(kStrWhyNumbersTaken, (first + ("." + out.outputExt)).c_str(),
                                          (last + ("." + out.outputExt)).c_str(), out.outputFolder.c_str()));
  };

  if (given) {
    // A file this run was told to write (-o): its path as given, with its
    // own extension (the format follows it), asked about as the settings
    // say; a picture of this run's there is kept, as the title rule keeps it.
    if (!format) return kErrImageFormatInvalid;
    if (Failed(page.documentResult)) return page.documentResult;
    std::string path;
    if (HRESULT hr = ExpandOutputPattern(pattern, page, &path); hr != S_OK) return hr;
    if (path.size() >= kMaxOutputPath) return Outcome(kErrFilePathTooLong, PathTooLong(path));
    const std::string name = FileNameOf(path);
    out.outputFolder = path.substr(0, path.size() - name.size());
    const std::size_t dot = name.rfind('.');
    body = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    out.outputExt = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    out.outputBody = body;
    out.outputPath = path;
    // A folder that cannot be made shows up as a failure to write the file.
    if (!out.outputFolder.empty()) EnsureFolder(out.outputFolder, kLocalSeparator, &out.failure);
  } else {
    // The base folder, or the documents folder when it is empty or cannot be made.
    out.outputFolder = options.BaseFolderPath;
    if (out.outputFolder.empty() || EnsureFolder(out.outputFolder, kLocalSeparator) != S_OK) {
      std::string documents = GetPersonalFolder();
      if (documents.empty() || documents.size() >= kMaxOutputPath) return kErrDocumentsFolder;
      std::string why;
      if (HRESULT hr = EnsureFolder(documents, kLocalSeparator, &why); hr != S_OK) return Outcome(hr, why);
      out.outputFolder = documents;
    }

    // The URL's folders, made once the whole path is known to fit. A user
    // name and password in the address are no folder.
    const bool urlFolders = options.MakeURLFolders == 1;
    if (urlFolders) {
      if (Failed(page.locationUrlResult)) return page.locationUrlResult;
      out.outputFolder += UrlToFolderPath(DecodeUrlText(WithoutUserInfo(page.locationUrl)), kDefaultProhibitedChars,
                                          kReplacementChar, kLocalSeparator);
    }

    if (!format) return kErrImageFormatInvalid;
    out.outputExt = format->extension;

    if (Failed(page.documentResult)) return page.documentResult;

    if (HRESULT hr = RuleBody(options, page, rule, &body); hr != S_OK) return hr;
    // A body of dots only would name the folder itself or its parent.
    body = SafeNameComponent(body, kReplacementChar);
    if (std::string path = JoinFilePath(out.outputFolder, body, out.outputExt); path.size() >= kMaxOutputPath)
      return Outcome(kErrFilePathTooLong, PathTooLong(path));

    // A folder that cannot be made shows up as a failure to write the file,
    // which then names it.
    if (urlFolders) EnsureFolder(out.outputFolder, kLocalSeparator, &out.failure);
    if (numbered) {
      if (HRESULT hr = FindFreeNumber(out.outputFolder, digits, out.outputExt, &body); hr != S_OK)
        return numbersTaken(hr);
    }
    out.outputBody = body;
    out.outputPath = JoinFilePath(out.outputFolder, out.outputBody, out.outputExt);
  }

  // Numbers and time ids are the rule's own and never replace a file: when
  // another capture takes one first, the next free one is taken.
  auto takeFreeName = [&]() -> Outcome {
    for (;;) {
      if (reserved->Reserve(out.outputPath)) return S_OK;
      // A name that cannot be made is for the writer to report.
      if (errno != EEXIST) {
        out.failure = FormatModuleString(kStrWhyCannotCreate, out.outputPath.c_str(), CauseOfError(errno).c_str());
        return S_OK;
      }
      if (numbered) {
        if (HRESULT hr = FindFreeNumber(out.outputFolder, digits, out.outputExt, &body); hr != S_OK)
          return numbersTaken(hr);
      } else {
        body = NextTimeId(body);
      }
      std::string path = JoinFilePath(out.outputFolder, body, out.outputExt);
      if (path.size() >= kMaxOutputPath) return Outcome(kErrFilePathTooLong, PathTooLong(path));
      out.outputBody = body;
      out.outputPath = path;
    }
  };

  bool dialog = !given && options.OpenSaveDialog == 1;
  bool proposal = true;  // outputPath is still the rule's own
  std::string refused;   // the name the user would not have replaced
  for (int round = 0;; ++round) {
    bool unattended = false;
    if (dialog) {
      if (HRESULT hr = ShowSaveAsDialog(*format, browserWindow, out, &unattended); hr != S_OK) return hr;
      // Without anybody to choose another name (batch mode) the dialog only
      // offers the refused name again: the No stands, and the run ends as
      // cancelled instead of asking the same question for ever.
      if (!refused.empty() && unattended && out.outputPath == refused) return kResultCancelled;
      proposal = false;
    }
    if (reserved && proposal && (numbered || rule == FileNameRuleKind::UniqueTime)) return takeFreeName();
    // A picture this run saved is never replaced by another of its
    // pictures, unless a person chose its name in the dialog.
    if ((proposal || unattended) && IsOwnFile(FileSystemPath(out.outputPath.c_str()))) {
      if (rule == FileNameRuleKind::Fixed || numbered || rule == FileNameRuleKind::UniqueTime)
        return Outcome(kErrOwnPicture, FormatModuleString(kStrWhyOwnPicture, out.outputPath.c_str()));
      std::string own = out.outputBody;
      if (!proposal) {
        // The dialog's name, without its folder and extension.
        std::string name = FileNameOf(out.outputPath);
        out.outputFolder = out.outputPath.substr(0, out.outputPath.size() - name.size());
        std::size_t dot = name.rfind('.');
        own = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
        out.outputExt = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
      }
      return TakeNumberedName(out, own, reserved);
    }
    bool answeredYes = false;
    HRESULT hr = AskOverwrite(options.ConfirmOverwrite != 0, browserWindow, out, &answeredYes);
    if (hr == kErrPathIsFolder) return Outcome(hr, FormatModuleString(kStrWhyIsFolder, out.outputPath.c_str()));
    if (hr == kResultCancelled) {
      refused = out.outputPath;
      dialog = true;
      continue;
    }
    if (hr != S_OK) return hr;
    // An existing file is replaced when the settings or the user said so.
    // A name another capture took after it was found free was asked about
    // by nobody: it is asked about again, as it stands now.
    const bool mayReplace = options.ConfirmOverwrite == 0 || answeredYes;
    if (!reserved || (mayReplace && NameTaken(out.outputPath))) return S_OK;
    if (reserved->Reserve(out.outputPath)) return S_OK;
    if (errno != EEXIST) {
      out.failure = FormatModuleString(kStrWhyCannotCreate, out.outputPath.c_str(), CauseOfError(errno).c_str());
      return S_OK;
    }
    // Taken since it was looked at: asked about as it stands now, without
    // the dialog again. A name that keeps coming and going is left to the
    // writer after a while.
    if (round >= 64) return S_OK;
    dialog = false;
  }
}

}  // namespace ss
