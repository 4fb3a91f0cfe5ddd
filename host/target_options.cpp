/*
 * Turns one JSON line of a target list into its URL and its own options. It starts from the run's
 * page steps and overrides them key by key. Each known key is checked for type and range.
 * Page-step keys write straight into options->steps. Keys that change settings collect
 * "name=value" strings, and CheckRunSettings checks them all together at the end, filling
 * options->values. The format table maps extensions and format words to FormatName values and also
 * supplies the word lists shown in error messages.
 */
#include "host/target_options.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "host/admin_commands.h"
#include "host/batch_capture.h"
#include "output/target_list.h"
#include "platform/codepage/codepage.h"
#include "resources/command_texts.h"

namespace ss::host {
namespace {

struct FormatWord {
  const char* word;     // an extension, or a --format value
  const char* setting;  // ImageFileFormat/FormatName
};
// Several words may name one setting, e.g. "jpg" and "jpeg" both give "Jpeg"; this order is the
// order FormatWordList prints.
constexpr FormatWord kFormatWords[] = {
    {"png", "PNG"}, {"jpg", "Jpeg"}, {"jpeg", "Jpeg"}, {"bmp", "BMP"},
    {"tif", "TIFF"}, {"tiff", "TIFF"}, {"webp", "WebP"}, {"pdf", "PDF"},
};

// The keys the loop in ParseTargetOptions accepts, shown when a line has any other key.
constexpr const char* kOptionNames =
    "url, output, format, pdf_pages, quality, selector, selector_all, padding, wait, wait_for, javascript, set";

}  // namespace

// Matching ignores case, e.g. "PNG" and "Png" both give "PNG"; the word is taken by value so it
// can be lowered in place.
const char* FormatOfWord(std::string word) {
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const FormatWord& f : kFormatWords)
    if (word == f.word) return f.setting;
  return nullptr;
}

// With prefix "." this gives ".png .jpg .jpeg .bmp .tif .tiff .webp .pdf"; a space goes only
// before each word after the first.
std::string FormatWordList(const char* prefix) {
  std::string list;
  for (const FormatWord& f : kFormatWords) list += (list.empty() ? "" : " ") + std::string(prefix) + f.word;
  return list;
}

// Only '/' separates directories, so the dot is looked for in the last part alone: "a.b/c" has no
// extension, and a leading dot as in ".png" counts as none.
std::string ExtensionOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

bool ParseTargetOptions(const std::string& line, const PageSteps& runSteps, std::string* url,
                        TargetOptions* options, std::string* why) {
  // With exceptions off, bad JSON parses to a discarded value, which fails is_object and gets the
  // same message as a line without a string url.
  const nlohmann::json o = nlohmann::json::parse(line, nullptr, false);
  if (!o.is_object() || !o.contains("url") || !o["url"].is_string()) {
    *why = FormatCommandText(kCmdLineNotObject);
    return false;
  }
  *url = o["url"].get<std::string>();
  *options = TargetOptions{};
  options->steps = runSteps;
  std::vector<std::string> sets;
  const char* format = nullptr;
  auto wrongType = [&](const std::string& key, const char* takes) {
    *why = FormatCommandText(kCmdTargetOptionType, key.c_str(), takes);
    return false;
  };
  for (const auto& [key, value] : o.items()) {
    if (key == "url") continue;
    const bool text = value.is_string();
    const bool whole = value.is_number_integer();
    // An output file fixes the format from its extension, sends the capture to a file without the
    // save dialog, and stores the path made absolute and converted to the process code page.
    if (key == "output") {
      if (!text || value.get_ref<const std::string&>().empty()) return wrongType(key, "a file name");
      const std::string output = value.get<std::string>();
      const char* named = FormatOfWord(ExtensionOf(output));
      if (!named) {
        *why = FormatCommandText(kCmdOutputExtension, output.c_str(), FormatWordList(".").c_str());
        return false;
      }
      format = named;
      sets.push_back("Destination=File");
      sets.push_back("ImageFilePath/OpenSaveDialog=0");
      options->outputPath = Utf8ToAnsi(AbsoluteTarget(output));
    } else if (key == "format") {
      if (!text || !FormatOfWord(value.get<std::string>())) return wrongType(key, FormatWordList("").c_str());
      // The format key only fills an empty slot, while output always overwrites it, so output's
      // extension wins whatever the key order, e.g. output "a.png" with format "jpg" gives PNG.
      if (!format) format = FormatOfWord(value.get<std::string>());
    } else if (key == "pdf_pages") {
      double paperWidth = 0, paperHeight = 0;
      if (!text || !PdfPaperSize(value.get<std::string>(), &paperWidth, &paperHeight))
        return wrongType(key, ("a paper: " + PdfPaperNames()).c_str());
      options->pdfPaper = value.get<std::string>();
      // The paper name is stored in lower case, after PdfPaperSize has accepted it as given.
      for (char& c : options->pdfPaper) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (key == "quality") {
      // Only JSON integers pass, so 80.0 or "80" is refused as a wrong type.
      if (!whole || value.get<long long>() < 1 || value.get<long long>() > 100) return wrongType(key, "1 to 100");
      sets.push_back("ImageFileFormat/Quality=" + std::to_string(value.get<long long>()));
    } else if (key == "selector" || key == "selector_all") {
      if (!text || value.get_ref<const std::string&>().empty()) return wrongType(key, "a CSS selector");
      options->steps.selector = value.get<std::string>();
      // Both keys write the same selector, so a line with both keeps only one of them.
      options->steps.selectorAll = key == "selector_all";
    } else if (key == "padding") {
      if (!whole || value.get<long long>() < 0 || value.get<long long>() > kMaxPadding)
        return wrongType(key, "0 to 10000");
      options->steps.padding = static_cast<int>(value.get<long long>());
    } else if (key == "wait") {
      if (!whole || value.get<long long>() < 0 || value.get<long long>() > kMaxWaitMs)
        return wrongType(key, "0 to 600000 (milliseconds)");
      options->steps.waitMs = static_cast<int>(value.get<long long>());
    } else if (key == "wait_for" || key == "javascript") {
      if (!text || value.get_ref<const std::string&>().empty()) return wrongType(key, "JavaScript");
      (key == "wait_for" ? options->steps.waitFor : options->steps.script) = value.get<std::string>();
    } else if (key == "set") {
      if (!value.is_object()) return wrongType(key, "an object of settings");
      // Each entry becomes a string in the form --set takes, e.g. {"set": {"A": 90}} gives "A=90";
      // floats, booleans and nested objects are refused.
      for (const auto& [name, v] : value.items()) {
        if (v.is_string()) sets.push_back(name + "=" + v.get<std::string>());
        else if (v.is_number_integer()) sets.push_back(name + "=" + std::to_string(v.get<long long>()));
        else return wrongType("set/" + name, "a text or a whole number");
      }
    } else {
      *why = FormatCommandText(kCmdUnknownTargetOption, key.c_str(), kOptionNames);
      return false;
    }
  }
  // FormatName is appended after everything collected, set entries included.
  if (format) sets.push_back(std::string("ImageFileFormat/FormatName=") + format);
  // The result and `why` come from CheckRunSettings, which also fills options->values from the
  // collected strings.
  return CheckRunSettings(sets, &options->values, why);
}

}  // namespace ss::host
