/*
 * Turns the program's arguments into the run of one command and its exit status. The line is
 * parsed twice by getopt_long: first as a whole for the program's own options, up to the first
 * word that is none, then from the command's name on by the runner that kRunners gives for it. A
 * runner fills its command's argument struct, applies the -C directories through Invocation::Enter
 * and calls the command. A CommandLineError thrown on the way ends in a message, a usage line and
 * status 2, so such checks belong before Enter. The parse state is getopt's globals, so one
 * OptionParser is used at a time, and its options are read to the end before Rest is asked.
 */
#include "commands/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/award.h"
#include "commands/award/award_states.h"
#include "commands/award/mode_groups.h"
#include "commands/book.h"
#include "commands/check.h"
#include "commands/command_table.h"
#include "commands/commands.h"
#include "commands/completion.h"
#include "commands/map/atlas.h"
#include "commands/map/map_command.h"
#include "commands/output_file.h"
#include "commands/record_text.h"
#include "commands/version.h"
#include "text.h"

namespace countylog {

namespace {

// Thrown for a usage error. RunNamedCommand catches it in two places, around the program's options
// and around the runner, and adds the usage that fits each.
struct CommandLineError {
  std::string message;
};

// What a command's runner gets besides its arguments.
struct Invocation {
  const CommandIo& io;
  const std::vector<std::string>& directories;
  // Set by a runner on 'h'; it then returns before Enter, and RunNamedCommand writes the command's
  // help. The parse still goes on to its end, so a bad option after -h is reported instead of the
  // help.
  bool helped = false;

  // Takes each -C in turn, from where the one before it led, as make and git do; called once
  // the options are all checked, so that a usage error reads and writes nothing.
  bool Enter() const {
    // With -C a -C b the run ends up in a/b. A failure at b leaves the process in a, so a caller
    // must end the command when this returns false.
    for (const std::string& directory : directories) {
      if (::chdir(directory.c_str()) < 0) {
        io.Say("cannot change to directory '" + Shown(directory, io.charset) + "': " + std::strerror(errno));
        return false;
      }
    }
    return true;
  }
};

// How a command of the rows parses its options and runs.
struct CommandRunner {
  std::string_view name;
  // arguments[0] is the command's own name. The vector is not const because getopt_long takes
  // writable char pointers into its strings.
  int (*run)(std::vector<std::string>& arguments, Invocation& invocation);
};

// Gives value back when it equals a choice exactly, so case counts. Otherwise the message lists
// the choices: fish against bash and zsh gives "unknown shell 'fish' (bash, zsh)".
std::string OneOf(const std::string& value, std::span<const std::string_view> choices,
                  std::string_view what, Charset charset) {
  for (const std::string_view choice : choices) {
    if (value == choice) return value;
  }
  std::string list;
  for (const std::string_view choice : choices) list += (list.empty() ? "" : ", ") + std::string(choice);
  throw CommandLineError{"unknown " + std::string(what) + " '" + Shown(value, charset) + "' (" + list + ")"};
}

// A command's row, which the runners below are written for.
const CommandRow& Row(std::string_view name) {
  const CommandRow* row = FindCommandRow(name);
  // The runners ask with literal names, so a missing row is a mistake in the program and not in
  // the user's input; hence no CommandLineError.
  if (row == nullptr) std::abort();
  return *row;
}

// getopt_long over a command's own arguments; arguments[0] is the command's name.
class OptionParser {
 public:
  // getopt_long's tables made from the rows: a short form, a long one, or both.
  OptionParser(std::vector<std::string>& arguments, std::span<const OptionRow> options, Charset charset)
      : shortOptions_("+:"), options_(options), charset_(charset) {
    // The leading "+" of shortOptions_ stops the parse at the first word that is no option, which
    // keeps the words after it in order for Rest. The ":" after it makes getopt_long return ':'
    // for a missing value, apart from '?' for an unknown option.
    for (const OptionRow& row : options) {
      const int has = row.value == ValueKind::None ? no_argument : required_argument;
      // A letter n without a value adds "n", a letter f with one adds "f:". getopt_long returns
      // the letter itself for the short form and row.code for the long one, so a row with both
      // needs a code equal to its letter.
      if (row.shortName != 0) shortOptions_ += std::string(1, row.shortName) + (has == no_argument ? "" : ":");
      // The name is read as a C string, so the view must be followed by a zero byte, as a view of
      // a whole literal is. The null flag pointer is what makes getopt_long return row.code.
      if (!row.longName.empty()) longOptions_.push_back(option{row.longName.data(), has, nullptr, row.code});
    }
    longOptions_.push_back(option{nullptr, 0, nullptr, 0});
    for (std::string& argument : arguments) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    // The program's options and the command's are parsed in one process; without this the second
    // parser would start at the word where the first one stopped.
    optind = 0;  // glibc: start afresh
    opterr = 0;  // the messages are ours
  }

  // The next option's code, -1 at the end; a bad option, or a choice that is none of its
  // row's words, throws.
  int Next() {
    // The count leaves out the closing null of argv_.
    const int c = getopt_long(static_cast<int>(argv_.size() - 1), argv_.data(),
                              shortOptions_.c_str(), longOptions_.data(), nullptr);
    if (c == '?') throw CommandLineError{"unknown option '" + Offending(Fault::Unknown) + "'"};
    if (c == ':') throw CommandLineError{"option '" + Offending(Fault::MissingValue) + "' needs a value"};
    for (const OptionRow& row : options_) {
      // Checked here for every runner alike, so a runner can compare a Choice value with one word
      // and take the rest as the other choices.
      if (row.code == c && row.value == ValueKind::Choice) (void)OneOf(optarg, row.choices, row.what, charset_);
    }
    return c;
  }
  // Valid after Next has returned an option that takes a value. For an option without one optarg
  // is null, and a std::string cannot be made from that.
  std::string Value() const { return optarg; }
  // An argument as a message shows it to the terminal at hand.
  std::string Show(std::string_view text) const { return Shown(text, charset_); }
  // What follows the options.
  std::vector<std::string> Rest() const {
    std::vector<std::string> rest;
    // optind is the first word left over once Next has returned -1. For {"fix", "-l", "x"} it is
    // 2, and the bound i + 1 < 4 takes in "x" but not the closing null.
    for (std::size_t i = static_cast<std::size_t>(optind); i + 1 < argv_.size(); ++i) {
      rest.emplace_back(argv_[i]);
    }
    return rest;
  }

 private:
  // The option as given: a long one by its word (optopt is 0 for an unknown one, and its
  // value for one that lacks its argument), a short one by its letter.
  enum class Fault { Unknown, MissingValue };
  std::string Offending(Fault fault) const {
    // getopt_long has already stepped past a long option when it reports it, so the word stands at
    // optind - 1. For a short one this word may be another, and optopt is used instead.
    std::string text = argv_[static_cast<std::size_t>(optind - 1)];
    const bool isLong = text.starts_with("--") && (optopt == 0 || fault == Fault::MissingValue);
    if (!isLong) return std::string("-") + static_cast<char>(optopt);
    const std::size_t equals = text.find('=');
    // "--bogus=3" is reported as '--bogus'.
    if (equals != std::string::npos) text.resize(equals);
    return Show(text);
  }

  std::string shortOptions_;
  std::span<const OptionRow> options_;
  std::vector<option> longOptions_;
  // Points into the strings of the caller's vector, which must outlive the parser and stay
  // unchanged while it is in use.
  std::vector<char*> argv_;
  Charset charset_;
};

// Reads the leftovers through optind, so it belongs after Next has returned -1.
void NoArguments(const OptionParser& parser) {
  const std::vector<std::string> rest = parser.Rest();
  if (!rest.empty()) throw CommandLineError{"unexpected argument '" + parser.Show(rest[0]) + "'"};
}



// -o FILE: never empty ("-" is standard output).
std::string OutputOption(const OptionParser& parser) {
  if (parser.Value().empty()) throw CommandLineError{"option '-o' needs a file name"};
  return parser.Value();
}

// A command's parse ends alike: nothing left over, then its help alone or its run in the
// directory -C names.
template <typename Args>
int Finish(const OptionParser& parser, Invocation& invocation,
           int (*run)(const Args&, const CommandIo&), const Args& args) {
  // The order matters: leftover words are refused even beside -h, help returns before any
  // directory is changed, and Enter comes after the last check that can throw. The 0 for help
  // leaves the writing of it to RunNamedCommand.
  NoArguments(parser);
  if (invocation.helped) return 0;
  if (!invocation.Enter()) return 1;
  return run(args, invocation.io);
}

// --band B: metres as stored (20), or 20m, 70cm, 1.25m.
std::int16_t BandOption(const OptionParser& parser) {
  const std::optional<std::int16_t> band = ParseBand(parser.Value());
  if (!band) {
    throw CommandLineError{"unknown band '" + parser.Show(parser.Value()) + "' (metres, such as 20 or 20m)"};
  }
  return *band;
}

ModeGroup GroupOption(const OptionParser& parser) {
  const std::optional<ModeGroup> group = EndorsementGroup(parser.Value());
  if (!group) {
    throw CommandLineError{"unknown mode group '" + parser.Show(parser.Value()) + "' (ssb, cw, digital)"};
  }
  return *group;
}

int PassOption(const OptionParser& parser) {
  const std::string value = parser.Value();
  int pass = 0;
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), pass);
  // from_chars takes no leading space or plus sign, and fails on an empty text or a number beyond
  // int. "12x" stops at the x, short of the end, and 40000 fits an int but not the range; both are
  // refused.
  if (failure != std::errc() || end != value.data() + value.size() || pass < 1 || pass > 32767) {
    throw CommandLineError{"--pass needs a whole number from 1 to 32767, not '" + parser.Show(value) + "'"};
  }
  return pass;
}

// Repeated options overwrite one another, so the last one holds, except for 's', which gathers a
// list of states.
int ProgressCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  OptionParser parser(arguments, Row("progress").options, invocation.io.charset);
  ProgressArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'n') args.needed = true;
    if (c == 'r') args.raw = true;
    if (c == 'f') args.format = parser.Value();
    if (c == 'b') args.filter.band = BandOption(parser);
    if (c == 'm') args.filter.group = GroupOption(parser);
    if (c == 'p') args.filter.pass = PassOption(parser);
    // Noted apart from the number, so that RunProgress can tell a pass that was asked for from the
    // default, even when the two are equal.
    if (c == 'p') args.passGiven = true;
    if (c == 'c') args.filter.claims = false;
    // Comes before the lookup below, which would otherwise report an empty name as a state not on
    // the list.
    if (c == 's' && parser.Value().empty()) throw CommandLineError{"option '--state' needs a value"};
    // Looked up in capitals, so "tx" is taken as "TX". A state without targets is accepted as
    // well; one that neither list knows is refused.
    if (c == 's' && !IsAwardState(UpperCase(parser.Value())) &&
        !IsStateWithoutTargets(UpperCase(parser.Value()))) {
      throw CommandLineError{"no state " + parser.Show(UpperCase(parser.Value())) + " on the award's list"};
    }
    if (c == 's') args.states.push_back(UpperCase(parser.Value()));
  }
  return Finish(parser, invocation, RunProgress, args);
}

int ExportCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  OptionParser parser(arguments, Row("export").options, invocation.io.charset);
  ExportArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'f') args.format = parser.Value();
    if (c == 'r') args.raw = true;
    if (c == 'o') args.output = OutputOption(parser);
  }
  return Finish(parser, invocation, RunExport, args);
}

int ImportCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  // Options may follow the file, as with most tools; "-" alone is standard input.
  std::vector<std::string> options{arguments[0]};
  // The parser stops at the first word that is no option, so the files are picked out beforehand:
  // "import log.txt -n" gives the options {"import", "-n"} and the file "log.txt". This split
  // suits options without values; a value given as the next word would land among the files.
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
      files.push_back(a);
    } else if (a == "--") {
      // Dropped from both lists; every later word is a file, even one that starts with a dash.
      optionsEnded = true;
    } else {
      options.push_back(a);
    }
  }
  OptionParser parser(options, Row("import").options, invocation.io.charset);
  ImportArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'd') args.dryRun = true;
    if (c == 'n') args.newOnly = true;
  }
  // The files are not in the parser's vector, so NoArguments would not see them; this makes the
  // same refusal by hand.
  if (invocation.helped && !files.empty()) {
    throw CommandLineError{"unexpected argument '" + parser.Show(files[0]) + "'"};
  }
  if (invocation.helped) return 0;
  if (files.empty()) throw CommandLineError{"no file named (use - for standard input)"};
  if (files.size() > 1) throw CommandLineError{"unexpected argument '" + parser.Show(files[1]) + "'"};
  args.file = files[0];
  if (!invocation.Enter()) return 1;
  return RunImport(args, invocation.io);
}

int ListCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  OptionParser parser(arguments, Row("list").options, invocation.io.charset);
  ListArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'f') args.format = parser.Value();
    if (c == 'r') args.raw = true;
    // Assigns false as well as true, so of two such options the later decides.
    if (c == 's') args.byCounty = parser.Value() == "county";
  }
  return Finish(parser, invocation, RunList, args);
}

int MapCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  OptionParser parser(arguments, Row("map").options, invocation.io.charset);
  MapArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'o') args.output = OutputOption(parser);
    if (c == 'f') args.format = parser.Value();
    if (c == 'b') args.filter.band = BandOption(parser);
    if (c == 'm') args.filter.group = GroupOption(parser);
    // A map takes one state, so a second is refused and does not replace the first. The test must
    // stay above the assignment, which would make it true for the first one too.
    if (c == 's' && !args.state.empty()) throw CommandLineError{"--state is given twice"};
    if (c == 's') args.state = UpperCase(parser.Value());
    if (c == 's' && !IsAtlasState(args.state)) {
      throw CommandLineError{"unknown state '" + parser.Show(parser.Value()) + "'"};
    }
  }
  return Finish(parser, invocation, RunMap, args);
}

int CheckCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  OptionParser parser(arguments, Row("check").options, invocation.io.charset);
  CheckArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'b') args.filter.band = BandOption(parser);
    if (c == 'm') args.filter.group = GroupOption(parser);
    if (c == 'f') args.json = parser.Value() == "json";
  }
  // Leftover words are the county texts here, so Finish, which refuses them, cannot end this
  // parse; its other steps follow in the same order, help before Enter.
  args.texts = parser.Rest();
  if (invocation.helped) return 0;
  if (!invocation.Enter()) return 1;
  return RunCheck(args, invocation.io);
}

int BookCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  OptionParser parser(arguments, Row("book").options, invocation.io.charset);
  BookArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'o') args.output = OutputOption(parser);
    if (c == 'f') args.format = parser.Value();
    if (c == 'b') args.filter.band = BandOption(parser);
    if (c == 'm') args.filter.group = GroupOption(parser);
    if (c == 'p') args.filter.pass = PassOption(parser);
  }
  return Finish(parser, invocation, RunBook, args);
}

// Three forms share this parse: a list, a removal of one stored text, and, with neither option, a
// stored text with its county.
int FixCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  OptionParser parser(arguments, Row("fix").options, invocation.io.charset);
  FixArgs args;
  bool listed = false, removing = false;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'l') listed = true;
    if (c == 'x') {
      removing = true;
      args.text = parser.Value();
    }
  }
  const std::vector<std::string> rest = parser.Rest();
  // Decided before the checks on how the options combine, so --list and --remove together with -h
  // still give the help.
  if (invocation.helped) {
    NoArguments(parser);
    return 0;
  }
  if (listed && removing) throw CommandLineError{"--list and --remove are given together"};
  if (listed || removing) {
    NoArguments(parser);
    args.action = listed ? FixArgs::Action::List : FixArgs::Action::Remove;
  } else {
    // No action is assigned in this branch; it stays at the default of FixArgs.
    if (rest.size() < 2) throw CommandLineError{"a stored text and its county are needed"};
    if (rest.size() > 2) throw CommandLineError{"unexpected argument '" + parser.Show(rest[2]) + "'"};
    args.text = rest[0];
    args.county = rest[1];
  }
  // Strips spaces but not tabs. "  Cook " loses two in front, then everything from index 4 on. For
  // a text of spaces alone the first search gives npos and the erase empties it; the second gives
  // npos too, and npos + 1 wraps to 0, which is still a valid position.
  const auto trimmed = [](std::string& text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
  };
  trimmed(args.text);
  trimmed(args.county);
  // Tested after the trimming, so an argument of spaces alone counts as empty. A list needs no
  // text, and the county is asked for by Set alone.
  if (!listed && args.text.empty()) throw CommandLineError{"the stored text is empty"};
  if (args.action == FixArgs::Action::Set && args.county.empty()) {
    throw CommandLineError{"the county is empty"};
  }
  if (!invocation.Enter()) return 1;
  return RunFix(args, invocation.io);
}

// Declared ahead because kRunners lists it, while its body stands after the table.
int HelpCommand(std::vector<std::string>& arguments, Invocation& invocation);

int CompletionCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  OptionParser parser(arguments, Row("completion").options, invocation.io.charset);
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
  }
  const std::vector<std::string> rest = parser.Rest();
  if (invocation.helped) {
    NoArguments(parser);
    return 0;
  }
  if (rest.empty()) throw CommandLineError{"no shell named (bash or zsh)"};
  if (rest.size() > 1) throw CommandLineError{"unexpected argument '" + parser.Show(rest[1]) + "'"};
  const std::string shell = OneOf(rest[0], Row("completion").operandChoices, "shell", invocation.io.charset);
  // Any accepted word other than bash gets the zsh script, so a further shell among the row's
  // operandChoices needs a branch of its own here.
  return invocation.io.Write(shell == "bash" ? BashCompletion() : ZshCompletion()) ? 0 : 1;
}

// Each row's runner; a command without one is a fault the tests catch.
constexpr CommandRunner kRunners[] = {
    {"progress", ProgressCommand}, {"export", ExportCommand}, {"import", ImportCommand},
    {"list", ListCommand},         {"map", MapCommand},       {"check", CheckCommand},
    {"book", BookCommand},         {"fix", FixCommand},       {"help", HelpCommand},
    {"completion", CompletionCommand},
};

// Null when no runner has the name; RunNamedCommand then reports the command as unknown, just as
// it does for a missing row.
const CommandRunner* FindRunner(std::string_view name) {
  for (const CommandRunner& runner : kRunners) {
    if (runner.name == name) return &runner;
  }
  return nullptr;
}

int HelpCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  OptionParser parser(arguments, Row("help").options, invocation.io.charset);
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
  }
  const std::vector<std::string> rest = parser.Rest();
  if (invocation.helped) {
    NoArguments(parser);
    return 0;
  }
  const CommandIo& io = invocation.io;
  if (rest.empty()) return io.Write(ProgramHelp()) ? 0 : 1;
  if (rest.size() > 1) throw CommandLineError{"unexpected argument '" + parser.Show(rest[1]) + "'"};
  // A help topic and not a command's name, so it is tried before the row lookup.
  if (rest[0] == "modes") return io.Write(ModeTableText()) ? 0 : 1;
  const CommandRow* command = FindCommandRow(rest[0]);
  if (command == nullptr) throw CommandLineError{"unknown command '" + parser.Show(rest[0]) + "'"};
  return io.Write(CommandHelp(*command)) ? 0 : 1;
}

int UsageError(const CommandIo& io, const std::string& message, std::string_view usage) {
  io.Say(message);
  (void)WriteAllTo(io.err, std::string(usage) + "\n");
  // The status is 2 even if the usage could not be written.
  return 2;
}

// The command line run; commandName is the command's own word once it is known.
std::optional<int> RunNamedCommand(int argc, char** argv, const char*& commandName) {
  // The standard descriptors are open by now (main saw to that), so no file opened here can
  // become standard output and take a command's results.
  if (argc <= 1) return std::nullopt;
  CommandIo io;
  io.name = "countylog";
  io.charset = LocaleCharset();

  // Copied in order, so an index into arguments is also one into argv; commandAt is used for both.
  std::vector<std::string> arguments(argv, argv + argc);
  std::vector<std::string> directories;
  std::size_t commandAt = 0;
  try {
    OptionParser parser(arguments, ProgramOptions(), io.charset);
    int asked = 0;  // 'h' or 'V', the first given: shown once every option is checked
    for (int c; (c = parser.Next()) != -1;) {
      // "-V -h" shows the version. The loop goes on after the first, so "-V --bogus" is still a
      // usage error.
      if ((c == 'h' || c == 'V') && asked == 0) asked = c;
      if (c == 'C') directories.push_back(parser.Value());
    }
    // Saved before the command's own parser resets optind. For "countylog -C logs map" it is 3,
    // the place of "map".
    commandAt = static_cast<std::size_t>(optind);
    if (asked != 0 && commandAt < arguments.size()) {
      throw CommandLineError{"unexpected argument '" + parser.Show(arguments[commandAt]) + "'"};
    }
    if (asked == 'h') return io.Write(ProgramHelp()) ? 0 : 1;
    if (asked == 'V') return io.Write("countylog " + std::string(kVersion) + "\n") ? 0 : 1;
  } catch (const CommandLineError& e) {
    return UsageError(io, e.message, ProgramUsage());
  }

  // A second copy, whose name is extended below so that messages can carry the command's name,
  // while io keeps the plain one.
  CommandIo commandIo = io;
  if (commandAt >= arguments.size()) {
    // Options but no command: the -C directories are applied here, since the interactive program
    // that follows the nullopt gets no list of them.
    Invocation interactive{io, directories};
    if (!interactive.Enter()) return 1;
    return std::nullopt;
  }

  const std::string name = arguments[commandAt];
  const CommandRow* command = FindCommandRow(name);
  const CommandRunner* runner = FindRunner(name);
  if (command == nullptr || runner == nullptr) {
    return UsageError(io, "unknown command '" + Shown(name, io.charset) + "'", ProgramUsage());
  }
  // Taken from argv and not from arguments: RunCommandLine reads it after an exception has unwound
  // this function and destroyed the vector.
  commandName = argv[commandAt];

  // Starts at the command's name, because getopt_long skips the first entry as the program's. "-C
  // logs map -b 20" leaves {"map", "-b", "20"}.
  std::vector<std::string> own(arguments.begin() + static_cast<std::ptrdiff_t>(commandAt),
                               arguments.end());
  commandIo.name = "countylog " + name;
  IgnoreFileSizeSignal();
  try {
    Invocation invocation{commandIo, directories};
    const int status = runner->run(own, invocation);
    // The runner returned early without doing its work, so its status is dropped and the outcome
    // of writing the help decides.
    if (invocation.helped) return commandIo.Write(CommandHelp(*command)) ? 0 : 1;
    return status;
  } catch (const CommandLineError& e) {
    return UsageError(commandIo, e.message, command->usage);
  }
}

}  // namespace

std::optional<int> EndCommandOutOfMemoryAtStart(int argc, char** argv) {
  // The command's name found as the parser finds it, past -C DIR and the other options.
  int at = 1;
  // A lone "-" is no option and ends the search. Only string views and argv itself are used, so
  // nothing here allocates.
  while (at < argc && argv[at][0] == '-' && argv[at][1] != '\0') {
    const std::string_view option = argv[at];
    if (option == "--") {
      ++at;
      break;
    }
    // "-C logs" takes two words, "-Clogs" one. A -C at the very end moves at beyond argc, which
    // the test below covers with >=.
    at += option == "-C" ? 2 : 1;
  }
  if (at >= argc) return std::nullopt;
  (void)WriteAllTo(STDERR_FILENO, "countylog");
  // The word is printed only when it names a command; for any other the message is plain
  // "countylog: out of memory".
  if (FindCommandRow(argv[at]) != nullptr) {
    (void)WriteAllTo(STDERR_FILENO, " ");
    (void)WriteAllTo(STDERR_FILENO, argv[at]);
  }
  (void)WriteAllTo(STDERR_FILENO, ": out of memory\n");
  return 1;
}

std::optional<int> RunCommandLine(int argc, char** argv) {
  // Kept outside the try so that the handler can read what RunNamedCommand stored through the
  // reference.
  const char* commandName = nullptr;
  try {
    return RunNamedCommand(argc, argv, commandName);
  } catch (const std::bad_alloc&) {
    // Said without taking memory; whatever the command was writing is left as it was.
    (void)WriteAllTo(STDERR_FILENO, "countylog");
    // Still null when memory ran out before the command was recognised.
    if (commandName != nullptr) {
      (void)WriteAllTo(STDERR_FILENO, " ");
      (void)WriteAllTo(STDERR_FILENO, commandName);
    }
    (void)WriteAllTo(STDERR_FILENO, ": out of memory\n");
    return 1;
  }
}

}  // namespace countylog
