#include "output/unsent.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "imaging/image_writers.h"
#include "output/file_naming.h"
#include "output/replacement_file.h"
#include "output/text_helpers.h"
#include "platform/codepage/codepage.h"
#include "platform/folders/folders.h"
#include "platform/sync/termination.h"

namespace ss {
namespace {

// The page's part of a kept picture's name, in bytes.
constexpr std::size_t kMaxPagePart = 80;
// The longest text of the facts file (an address of that length makes no
// folder anyway).
constexpr std::size_t kMaxFactText = 64u << 10;

std::string FactsPathOf(const std::string& picture) {
  std::size_t slash = picture.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : picture.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? picture : picture.substr(slash + 1);
  return folder + "." + name + ".json";
}

std::string NoControlChars(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = kReplacementChar;
  return s;
}

// "yyyy-mm-dd HHMMSS" of now, local time.
std::string KeptTime() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

// Copies `from` into a new file `to` made exclusively (as a partial file
// until complete); false (errno) when it cannot, and nothing is left at `to`.
bool CopyInto(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = CreatePartialFile(to, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    errno = e;
    return false;
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  int e = errno;
  ::close(in);
  if (ok && ::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  if (!ok) {
    RemovePartialFile(to);
    errno = e ? e : EIO;
    return false;
  }
  ForgetPartialFile(to);
  return true;
}

// Moves `from` to the new name `to` without replacing anything: renamed
// when both lie on one file system, else copied and the original removed.
// False with errno (EEXIST when the name is taken).
bool MoveToNewName(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    ForgetPartialFile(from);
    return true;
  }
  if (errno != EXDEV && errno != EINVAL) return false;
  if (!CopyInto(from, to)) return false;
  RemovePartialFile(from);
  ::unlink(from.c_str());
  return true;
}

bool WriteFacts(const std::string& picture, const UnsentPage& page) {
  ReplacementFile out;
  if (!out.Create(FactsPathOf(picture))) return false;
  std::string text = SerializeUnsentFacts(page);
  std::FILE* f = out.Stream();
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) return false;
  return out.Commit();
}

bool ReadWhole(const std::string& path, std::size_t limit, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    if (out->size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return false;
    }
    out->append(buf, static_cast<std::size_t>(n));
  }
}

bool IsRegularFile(const std::string& path, long long* size, long long* mtimeNs) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = static_cast<long long>(st.st_size);
  if (mtimeNs) *mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

}  // namespace

std::string FileSystemText(const std::string& text) { return GetACP() == CP_UTF8 ? text : AnsiToUtf8(text); }

std::string ShownText(const std::string& fileSystemText) {
  return GetACP() == CP_UTF8 ? fileSystemText : Utf8ToAnsi(fileSystemText);
}

std::string UnsentFolder() {
  std::string home = ScrollsnapHome();
  if (home.empty()) return "";
  std::string folder = home + "/unsent";
  if (!EnsurePrivateFolder(folder)) return "";
  return folder;
}

std::string FormatNameOfExtension(std::string_view ext) {
  for (const ImageFormat& f : ImageFormatTable)
    if (ext == f.extension) return f.formatName;
  return "";
}

std::string SerializeUnsentFacts(const UnsentPage& page) {
  nlohmann::json j = {
      {"url", AnsiToUtf8(page.url)},
      {"title", AnsiToUtf8(page.title)},
      {"pathname", AnsiToUtf8(page.pathName)},
      {"width", page.width},
      {"height", page.height},
  };
  // Bytes that are no UTF-8 (an address decoded to raw bytes) become U+FFFD.
  return j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool ParseUnsentFacts(std::string_view text, UnsentPage* page) {
  if (text.size() > kMaxUnsentFactsBytes) return false;
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  UnsentPage p;
  struct TextField {
    const char* name;
    std::string* value;
  } texts[] = {{"url", &p.url}, {"title", &p.title}, {"pathname", &p.pathName}};
  for (const TextField& f : texts) {
    auto it = j.find(f.name);
    if (it == j.end() || !it->is_string()) return false;
    const std::string& v = it->get_ref<const std::string&>();
    if (v.size() > kMaxFactText || v.find('\0') != std::string::npos) return false;
    *f.value = Utf8ToAnsi(v);
  }
  struct NumberField {
    const char* name;
    long* value;
  } numbers[] = {{"width", &p.width}, {"height", &p.height}};
  for (const NumberField& f : numbers) {
    auto it = j.find(f.name);
    if (it == j.end() || !it->is_number_integer()) return false;
    long long v = it->get<long long>();
    if (v < 0 || v > 0x7FFFFFFF) return false;
    *f.value = static_cast<long>(v);
  }
  *page = std::move(p);
  return true;
}

std::string KeepUnsentPicture(const std::string& file, const UnsentPage& page, const std::string& ext) {
  std::string folder = UnsentFolder();
  if (folder.empty()) return "";
  std::string part = TitleBody(page.title, page.pathName);
  part = CutAtCharBoundary(part, kMaxPagePart);
  part = SafeNameComponent(NoControlChars(part), kReplacementChar);
  // File names are UTF-8 on the file system, whatever the code page.
  const std::string base = FileSystemText(part + " " + KeptTime());
  for (int n = 1; n < 1000; ++n) {
    std::string name = n == 1 ? base : base + " (" + std::to_string(n) + ")";
    std::string path = folder + "/" + name + (ext.empty() ? "" : "." + ext);
    if (MoveToNewName(file, path)) {
      // Without its facts the picture is still sent again, by its own name.
      WriteFacts(path, page);
      return path;
    }
    if (errno != EEXIST) break;
  }
  return "";
}

bool ReadUnsentPicture(const std::string& path, UnsentPicture* picture) {
  UnsentPicture p;
  if (!IsRegularFile(path, &p.size, nullptr)) return false;
  p.path = path;
  std::size_t slash = path.rfind('/');
  p.name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string text;
  p.hasFacts = ReadWhole(FactsPathOf(path), kMaxUnsentFactsBytes, &text) && ParseUnsentFacts(text, &p.page);
  *picture = std::move(p);
  return true;
}

std::vector<UnsentPicture> ListUnsentPictures() {
  std::vector<UnsentPicture> out;
  std::string folder = UnsentFolder();
  if (folder.empty()) return out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  std::vector<std::pair<long long, std::string>> found;
  std::vector<std::string> facts;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    if (name[0] == '.') {
      if (name.size() > 6 && name.compare(name.size() - 5, 5, ".json") == 0) facts.push_back(name);
      continue;
    }
    long long mtime = 0;
    if (IsRegularFile(path, nullptr, &mtime)) found.emplace_back(mtime, path);
  }
  ::closedir(dir);
  // A facts file whose picture was removed by hand goes with it.
  for (const std::string& f : facts) {
    std::string picture = folder + "/" + f.substr(1, f.size() - 6);
    if (!IsRegularFile(picture, nullptr, nullptr)) ::unlink((folder + "/" + f).c_str());
  }
  std::sort(found.begin(), found.end());
  for (const auto& [mtime, path] : found) {
    UnsentPicture p;
    if (ReadUnsentPicture(path, &p)) out.push_back(std::move(p));
  }
  return out;
}

void RemoveUnsentPicture(const std::string& path) {
  ::unlink(path.c_str());
  ::unlink(FactsPathOf(path).c_str());
}

}  // namespace ss
