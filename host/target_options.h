// A target with options of its own, as a list's JSON line gives it
// ({"url": ..., "output": ..., "selector": ..., "wait": ..., "set": {...}}):
// what it changes for its own capture, over the run's.
#pragma once

#include <string>
#include <vector>

#include "host/capture_flow.h"
#include "platform/registry/registry.h"

namespace ss::host {

// The picture formats a file's extension (or --format) names, as the
// FormatName setting names them; null for none.
const char* FormatOfWord(std::string word);
// Those words, each after `prefix`, separated by spaces.
std::string FormatWordList(const char* prefix);
// The extension of a file name ("" when it has none).
std::string ExtensionOf(const std::string& path);

// Parses the JSON line of a target: its address into `url`, and into
// `options` the run's page steps with its own over them, its own settings
// (checked as --set checks them, with what "output" and "format" stand for)
// and the file "output" names (absolute, process code page; "" for none).
// False, with `why`, when a key is unknown or a value is not one it takes.
bool ParseTargetOptions(const std::string& line, const PageSteps& runSteps, std::string* url,
                        TargetOptions* options, std::string* why);

}  // namespace ss::host
