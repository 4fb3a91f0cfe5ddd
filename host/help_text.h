// The help of the command line: one table of the commands, their options and
// the words they take, in English and Japanese, from which `--help`,
// `help COMMAND`, `COMMAND --help`, the manual page and the shell completions
// are all made. A command exists for the program when it is in this table
// with a function to run (host/main.cpp).
#pragma once

#include <string>
#include <vector>

#include "platform/resources/resources.h"

namespace ss::host {

// A text in both languages of the program. Texts are UTF-8. In a
// description, paragraphs are separated by an empty line, and a paragraph
// whose lines hold a tab is a list: each line "TERM\tWHAT IT DOES".
struct HelpText {
  const char* en;
  const char* ja;
  const char* In(Language language) const { return language == Language::Japanese && ja ? ja : en; }
};

// What a word typed on the command line is, for the shell completions.
//   "file"     a file name             "url"    a URL or a local file
//   "dir"      a folder                "preset" a preset's number
//   "key"      a settings key          "value"  a value of the key before it
//                                               (a folder, a file, a skin's key
//                                               or a word of its list)
//   "command"  a command of this table "text"   anything (nothing offered)
//   "a|b|c"    one of these words
// A kind ending in "..." may be repeated.
using WordKind = const char*;

// An option of a command: as typed, with its value named ("--preset N"),
// what the value may be (a WordKind, "" for an option without value) and
// what it does.
struct HelpOption {
  const char* form;
  WordKind value;
  HelpText text;
};

// A subcommand ("list", "set") and the words that follow it.
struct HelpWord {
  const char* word;
  std::vector<WordKind> arguments;
};

struct CommandHelp {
  const char* name;
  // Its forms, after "scrollsnap ", one per line.
  const char* synopsis;
  // One line for the list of commands (at most 60 columns).
  HelpText summary;
  HelpText description;
  std::vector<HelpOption> options;
  // The subcommands, or none; then `arguments` are the words the command
  // itself takes.
  std::vector<HelpWord> words;
  std::vector<WordKind> arguments;
};

// Every command, in the order the help lists them.
const std::vector<CommandHelp>& CommandHelps();
const CommandHelp* FindCommandHelp(const std::string& name);

// The options every command takes (--ui, --answer, --help, --version).
const std::vector<HelpOption>& GlobalOptions();

// The environment variables the program reads: their names, separated by
// ", " when several share one entry, and what they do.
struct EnvironmentHelp {
  const char* names;
  HelpText text;
};
const std::vector<EnvironmentHelp>& EnvironmentHelps();

// The exit statuses, and the files the program keeps.
const std::vector<HelpOption>& ExitStatusHelps();
const std::vector<HelpOption>& FileHelps();

// The texts as shown on a terminal: every line at most `width` columns (a
// wide character counts two). `GeneralHelp` is `scrollsnap --help`,
// `CommandHelpText` one command's.
std::string GeneralHelp(Language language, int width);
std::string CommandHelpText(const CommandHelp& command, Language language, int width);
// A command's forms as its help begins: "Usage: scrollsnap FORM", one a line.
std::string SynopsisText(const CommandHelp& command, Language language);

// The manual page scrollsnap(1), in roff, dated `date`. English only: the
// manual's formatter lays out no Japanese text.
std::string ManPage(const std::string& date);
// The completion scripts for bash and zsh, with the settings keys and their
// offered values from the settings table.
std::string BashCompletion();
std::string ZshCompletion();

// The columns `text` takes on a terminal (UTF-8; wide characters take two).
int DisplayWidth(const std::string& text);
// The longest start of `text` (UTF-8) that takes at most `columns` columns,
// cut between characters; all of it when `columns` is 0 or less.
std::string CutToColumns(const std::string& text, int columns);
// `text` wrapped to `width` columns, each line but the first indented by
// `indent` spaces (the first line starts at column `start`).
std::string WrapText(const std::string& text, int width, int indent, int start);

}  // namespace ss::host
