// The save path from any page address, title, path name and fixed name, in
// UTF-8 and in CP932: whatever the page says, the file lands under the base
// folder (no "." or ".." level, no empty file name), with no NUL, in fewer
// than 260 bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "output/file_naming.h"
#include "platform/codepage/codepage.h"
#include "settings/settings.h"

namespace {

std::string g_base;

std::vector<std::string> SplitAtNul(std::string_view input, std::size_t count) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() + 1 < count) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) break;
    parts.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  parts.emplace_back(input.substr(std::min(start, input.size())));
  parts.resize(count);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* home = std::getenv("SCROLLSNAP_HOME");
  g_base = std::string(home && *home ? home : "/tmp") + "/save-path-base";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const rules[] = {"HTMLTitle", "HTMLFileWithoutExt", "HTMLFileWithExt", "Fixed"};
  const std::uint8_t choice = data[0];
  ss::SetProcessCodePage(choice & 0x80 ? 932 : 65001);
  std::vector<std::string> parts = SplitAtNul(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 4);

  std::error_code ec;
  std::filesystem::remove_all(g_base, ec);
  std::filesystem::create_directories(g_base, ec);

  ss::Settings settings;
  settings.ImageFilePath.BaseFolderPath = g_base;
  settings.ImageFilePath.FileNameRule = rules[choice & 3];
  settings.ImageFilePath.MakeURLFolders = (choice & 4) ? 1 : 0;
  settings.ImageFilePath.OpenSaveDialog = 0;
  settings.ImageFilePath.ConfirmOverwrite = 0;
  settings.ImageFilePath.FixedFileName = parts[3];
  ss::PageFacts page;
  page.locationUrl = parts[0];
  page.title = parts[1];
  page.pathname = parts[2];
  const ss::SaveFormat format{"png", "PNG|*.png||"};
  ss::OutputTexts out;
  ss::HRESULT hr = ss::BuildSavePath(settings, page, &format, 0, out);
  if (hr != ss::S_OK) return 0;

  const std::string& path = out.outputPath;
  if (path.size() >= ss::kMaxOutputPath) std::abort();
  if (path.find('\0') != std::string::npos) std::abort();
  if (path.compare(0, g_base.size() + 1, g_base + "/") != 0) std::abort();
  std::string_view rest(path);
  rest.remove_prefix(g_base.size() + 1);
  for (;;) {
    std::size_t slash = rest.find('/');
    std::string_view level = rest.substr(0, slash);
    if (level == "." || level == "..") std::abort();
    // An empty level ("a//b", from "http://h//x/") is the same folder to the
    // system; only the file name itself may not be empty.
    if (slash == std::string_view::npos) {
      if (level.empty()) std::abort();
      break;
    }
    rest.remove_prefix(slash + 1);
  }
  return 0;
}
