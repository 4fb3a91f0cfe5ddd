// The capture log: any title, address and time make exactly one line of three
// fields that reads back as the same texts (TAB, CR and LF as blanks), and any
// line of a damaged log reads as a record without harm.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/capture_log.h"

namespace {

std::string Blanked(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // Title, address and time separated by NULs.
  std::size_t a = input.find('\0');
  std::size_t b = a == std::string_view::npos ? a : input.find('\0', a + 1);
  std::string_view title = input.substr(0, a);
  std::string_view url = a == std::string_view::npos ? std::string_view() : input.substr(a + 1, b - a - 1);
  std::string_view time = b == std::string_view::npos ? std::string_view() : input.substr(b + 1);
  std::string line = ss::CaptureLogLine(title, url, time);
  if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) std::abort();
  std::string_view body(line.data(), line.size() - 2);
  if (body.find_first_of("\r\n") != std::string_view::npos) std::abort();
  std::size_t tabs = 0;
  for (char c : body) tabs += c == '\t';
  if (tabs != 2) std::abort();
  ss::CaptureLogRecord record = ss::ParseCaptureLogLine(body, 7);
  if (record.title != Blanked(title) || record.url != Blanked(url) || record.time != Blanked(time)) std::abort();
  if (record.sequence != 7) std::abort();

  // The input as a line of a damaged log.
  ss::CaptureLogRecord any = ss::ParseCaptureLogLine(input, 0);
  if (any.title.size() + any.url.size() + any.time.size() > input.size()) std::abort();
  return 0;
}
