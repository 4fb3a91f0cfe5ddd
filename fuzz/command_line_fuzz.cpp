// The Windows command-line rules: any list of words that can be written as a
// command line is split back into the same list; any line splits without harm
// and its words, quoted again, split into the same words.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input as a list of words separated by NUL bytes.
  std::vector<std::string> argv;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    argv.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::string line;
  if (ss::ArgvToCommandLine(argv, &line)) {
    if (ss::CommandLineToArgv(line) != argv) std::abort();
  } else if (argv.front().find('"') == std::string::npos) {
    std::abort();  // only a quote in the program name cannot be written
  }

  // The input as a command line.
  std::vector<std::string> words = ss::CommandLineToArgv(input);
  if (!words.empty() && words.front().find('"') == std::string::npos &&
      input.find('\0') == std::string_view::npos) {
    std::string again;
    if (!ss::ArgvToCommandLine(words, &again) || ss::CommandLineToArgv(again) != words) std::abort();
  }
  return 0;
}
