// The command line described once: the commands, their options and what each value is. The
// parser, the help texts and the shell completions are all made from these rows, so that none
// of them can offer what another does not know.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace countylog {

// What an option's value (or a command's operand) is: how it is checked and completed.
enum class ValueKind {
  None,       // a flag: no value
  Text,       // any text
  Number,     // a whole number
  Choice,     // one of the row's choices
  File,       // a file name; - is standard input or output
  Directory,  // a directory
  State,      // a USPS state code of the award
  Band,       // a band: metres as stored (20), or its ADIF name (20m, 70cm)
  ModeGroup,  // an endorsement's mode group: ssb, cw, digital
  Command,    // a command's name (and the row's choices besides)
};

struct OptionRow {
  char shortName = 0;           // 0: no short form
  std::string_view longName;    // empty: no long form
  int code = 0;                 // what the parser gives back: the short name, or a letter of its own
  ValueKind value = ValueKind::None;
  std::string_view valueName;   // as the help shows it: ST, FILE, FMT
  std::span<const std::string_view> choices;  // a Choice's words, in the help's order
  std::string_view what;        // a Choice's name in a usage error: "unknown format 'x'"
  std::string_view help;        // lines after the option in the help ('\n' between them)
};

struct CommandRow {
  std::string_view name;
  std::string_view summary;     // its line in the program's help
  std::string_view usage;       // "usage: countylog ..."; lines after the first indented
  std::string_view about;       // the help's text above the option lines
  std::span<const OptionRow> options;
  ValueKind operand = ValueKind::None;  // what follows the options
  std::span<const std::string_view> operandChoices;
};

// The options before any command (-C, --help, --version).
std::span<const OptionRow> ProgramOptions();
std::span<const CommandRow> CommandRows();
const CommandRow* FindCommandRow(std::string_view name);

// The program's help, and a command's: both from the rows.
std::string ProgramHelp();
std::string ProgramUsage();
std::string CommandHelp(const CommandRow& command);

// An option as the help and the diagnostics name it: "-o, --output", "--state", "-C".
std::string OptionNames(const OptionRow& option);

// The words a value of this kind completes to; empty for a free one (a file, a number).
std::span<const std::string_view> CompletionWords(ValueKind kind);

}  // namespace countylog
