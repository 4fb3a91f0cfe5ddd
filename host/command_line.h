// The command line's conventions, the same for every command: the options a
// command takes are those its help lists (host/help_text.cpp), as
// "--name VALUE" or "--name=VALUE"; "--" ends the options, so that every word
// after it is an operand; "-" (standard input) and negative numbers are
// operands; any other word starting with "-" that the command does not take
// is refused, named, with the nearest option it does take.
#pragma once

#include <string>
#include <vector>

namespace ss::host {

// One word of a command's arguments, in the order typed.
struct CommandWord {
  std::string option;     // "--jobs"; empty for an operand
  std::string value;      // the option's value, or the operand
  bool hasValue = false;  // an option that takes a value got one
};

// Splits the words after the command's name. False, with `why` naming the
// option (in the user's language), when a word is an option the command
// does not take, or "--name=VALUE" gives a value to an option without one.
// An option that takes a value and comes last is kept without one
// (`hasValue` false), for the command to say what the value would be.
bool SplitCommandWords(const std::string& command, const std::vector<std::string>& args,
                       std::vector<CommandWord>* out, std::string* why);

// The operands of `words`, in order.
std::vector<std::string> Operands(const std::vector<CommandWord>& words);

// Whether `command` takes options of its own (beyond --ui, --answer, --help).
bool TakesOptions(const std::string& command);

// The usage of `command` as its help shows it ("Usage: scrollsnap ..." in
// the user's language, one form a line); printed on stderr by UsageError,
// which returns the usage exit status.
std::string UsageText(const std::string& command);
int UsageError(const std::string& command);

// Reads the list of targets in `file` ("-": standard input) into `out`,
// telling on stderr each line left out, by its number. False, after saying
// why, when the list cannot be read.
bool ReadTargetListTelling(const std::string& file, std::vector<std::string>* out);

// The columns of the terminal on descriptor `fd`; 0 when it is none or
// does not say.
int TerminalColumns(int fd);

// The commands the program has, and the one nearest to `typed` ("" when
// none is near).
std::string NearestCommand(const std::string& typed);

}  // namespace ss::host
