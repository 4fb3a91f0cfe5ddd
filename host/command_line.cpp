/*
 * Splits a command's argument words into options and operands by the option forms that the
 * command's help entry lists, and reports usage, target-list and unknown-name problems on stderr
 * in the user's language. SplitCommandWords first builds the forms through FormsOf and AddForms.
 * It then tests each word with LooksLikeOption before matching it against those forms. Operands
 * and TakesOptions only read what that produces. ReadTargetListTelling wraps ReadTargetListFile
 * and turns each skipped line and each failure into one message. Suggestions for a mistyped option
 * or command come from NearestWord, and Suffix turns one into the optional "did you mean" tail.
 */
#include "host/command_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "host/help_text.h"
#include "output/target_list.h"
#include "host/host_options.h"
#include "platform/codepage/codepage.h"
#include "platform/resources/resources.h"
#include "resources/command_texts.h"
#include "settings/settings.h"

namespace ss::host {
namespace {

// One name an option can be typed as, and whether its help line gives it a value; a help line such
// as "-h, --help" yields two of these with the same takesValue.
struct OptionForm {
  std::string name;
  bool takesValue;
};

// "--preset N" -> "--preset", taking a value; "-h, --help" names two.
void AddForms(const std::vector<HelpOption>& options, std::vector<OptionForm>* out) {
  for (const HelpOption& o : options) {
    const std::string form = o.form;
    std::size_t start = 0;
    while (start < form.size()) {
      // Cuts at the first comma or space. For "-h, --help" this gives "-h", and because a comma
      // ended it, the ", " is skipped to read "--help". For "--preset N" it stops at the space, so
      // the placeholder N is never taken as a name.
      const std::size_t end = form.find_first_of(", ", start);
      const std::string name = form.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // A piece not starting with '-' is left out; takesValue is true when the help's value text
      // is not empty.
      if (!name.empty() && name[0] == '-') out->push_back({name, *o.value != '\0'});
      if (end == std::string::npos || form[end] != ',') break;
      // If nothing but commas and spaces follow, start becomes npos and the loop ends.
      start = form.find_first_not_of(", ", end);
    }
  }
}

// Empty when the command has no help entry or lists no options, so every option word given to such
// a command is refused.
std::vector<OptionForm> FormsOf(const std::string& command) {
  std::vector<OptionForm> forms;
  if (const CommandHelp* help = FindCommandHelp(command)) AddForms(help->options, &forms);
  return forms;
}

// A word that is an option: "-x", "--name" or "--name=VALUE", the name of
// letters, digits and dashes. "-" alone is standard input, "-5" a number,
// "--file %f" (one word with a space) a value.
bool LooksLikeOption(const std::string& word) {
  // Rejects "-" alone (standard input) and words whose second character is a digit or '.', so "-5"
  // and "-.5" stay operands.
  if (word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9') || word[1] == '.') return false;
  const std::size_t start = word[1] == '-' ? 2 : 1;
  // For a "--" word only the part before '=' is checked, so "--file=a b.png" passes. A single-dash
  // word is checked whole, so "-x=1" is an operand.
  const std::size_t end = start == 2 ? std::min(word.find('='), word.size()) : word.size();
  if (start == 2 && end == 2 && word.size() > 2) return false;  // "--=x"
  // "--" itself has no characters to check and passes, so that SplitCommandWords can see it and
  // end the options.
  for (std::size_t i = start; i < end; ++i) {
    const char c = word[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string Suffix(const std::string& nearest) {
  // An empty nearest name yields an empty tail, and the message then carries no suggestion.
  return nearest.empty() ? std::string() : FormatCommandText(kCmdDidYouMean, nearest.c_str());
}

}  // namespace

bool SplitCommandWords(const std::string& command, const std::vector<std::string>& args,
                       std::vector<CommandWord>* out, std::string* why) {
  const std::vector<OptionForm> forms = FormsOf(command);
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Once "--" was seen, or when the word is no option, it is kept as an operand in place, so
    // operands and options stay in the order typed.
    if (optionsEnded || !LooksLikeOption(word)) {
      out->push_back({"", word, true});
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // Only a word starting with "--" is split at '='. For "--jobs=4" equals is 6 and the name is
    // "--jobs"; for any other word the whole word is the name.
    const std::size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
    const std::string name = word.substr(0, equals);
    const OptionForm* form = nullptr;
    // When two forms share a name, the later one is used.
    for (const OptionForm& f : forms)
      if (f.name == name) form = &f;
    if (!form) {
      std::vector<std::string> names;
      for (const OptionForm& f : forms) names.push_back(f.name);
      // The global options join the candidate names only for the suggestion; they are not matched
      // here.
      for (const char* global : {"--ui", "--answer", "--help"}) names.push_back(global);
      if (why)
        *why = FormatCommandText(kCmdUnknownOption, Utf8ToAnsi(name).c_str(), Suffix(NearestWord(name, names)).c_str(),
                                 command.c_str());
      return false;
    }
    CommandWord w{name, "", false};
    if (equals != std::string::npos) {
      // "--name=VALUE" for an option whose help gives no value is an error, not a value silently
      // dropped.
      if (!form->takesValue) {
        if (why) *why = FormatCommandText(kCmdOptionTakesNoValue, name.c_str(), command.c_str());
        return false;
      }
      w.value = word.substr(equals + 1);
      w.hasValue = true;
    } else if (form->takesValue && i + 1 < args.size()) {
      w.value = args[++i];
      w.hasValue = true;
    }
    out->push_back(std::move(w));
  }
  return true;
}

std::vector<std::string> Operands(const std::vector<CommandWord>& words) {
  std::vector<std::string> operands;
  // An option's value never counts as an operand, since only words with an empty option name are
  // kept.
  for (const CommandWord& w : words)
    if (w.option.empty()) operands.push_back(w.value);
  return operands;
}

bool TakesOptions(const std::string& command) { return !FormsOf(command).empty(); }

std::string UsageText(const std::string& command) {
  const CommandHelp* help = FindCommandHelp(command);
  // With no help entry the usage is empty, and UsageError then prints only a line end before
  // returning the usage status.
  if (!help) return {};
  return SynopsisText(*help, UserLanguage()) +
         AnsiToUtf8(FormatCommandText(kCmdSeeCommandHelp, command.c_str()));
}

int UsageError(const std::string& command) {
  std::fputs(UsageText(command).c_str(), stderr);
  std::fputc('\n', stderr);
  // Flushed so that the usage reaches the terminal at once, before the caller goes on to exit.
  std::fflush(stderr);
  return kExitUsage;
}

bool ReadTargetListTelling(const std::string& file, std::vector<std::string>* out) {
  std::vector<SkippedTargetLine> skipped;
  int error = 0;
  const TargetListFailure failure = ReadTargetListFile(file, out, &skipped, &error);
  // Messages name standard input in words for "-", and otherwise show the path converted from
  // UTF-8.
  const std::string name = file == "-" ? FormatCommandText(kCmdStandardInput) : Utf8ToAnsi(file);
  // Skipped lines are told first, each with its line number, even when the read then fails.
  for (const SkippedTargetLine& s : skipped) {
    const std::string problem =
        s.problem == TargetLineProblem::TooLong ? FormatCommandText(kCmdLineTooLong, static_cast<int>(kMaxTargetLine))
        : s.problem == TargetLineProblem::NotAnObjectWithUrl ? FormatCommandText(kCmdLineNotObject)
                                                               : FormatCommandText(kCmdLineControl);
    PrintError("scrollsnap: " + FormatCommandText(kCmdListLineSkipped, name.c_str(), static_cast<int>(s.line),
                                                  problem.c_str()));
  }
  switch (failure) {
    case TargetListFailure::None:
      return true;
    case TargetListFailure::CannotOpen:
      PrintError("scrollsnap: " + FormatCommandText(kCmdListUnreadable, name.c_str(), std::strerror(error)));
      return false;
    case TargetListFailure::CannotRead:
      PrintError("scrollsnap: " + FormatCommandText(kCmdListCannotRead, name.c_str()));
      return false;
    case TargetListFailure::TooLarge:
      PrintError("scrollsnap: " +
                 FormatCommandText(kCmdListTooBig, name.c_str(), static_cast<int>(kMaxTargetListBytes >> 20)));
      return false;
    case TargetListFailure::TooManyTargets:
      PrintError("scrollsnap: " + FormatCommandText(kCmdListTooMany, static_cast<int>(kMaxTargets)));
      return false;
  }
  // Reached only for a failure value outside those handled above.
  return false;
}

int TerminalColumns(int fd) {
  winsize size{};
  // size starts zeroed. The result is 0 when fd is not a terminal or the ioctl fails, and also
  // when the terminal reports a width of 0.
  if (isatty(fd) && ioctl(fd, TIOCGWINSZ, &size) == 0) return size.ws_col;
  return 0;
}

std::string NearestCommand(const std::string& typed) {
  std::vector<std::string> names;
  // Candidates are the names of all commands that have help entries, in the order CommandHelps
  // gives them.
  for (const CommandHelp& c : CommandHelps()) names.push_back(c.name);
  return NearestWord(typed, names);
}

}  // namespace ss::host
