// The shells' completions as `countylog completion bash|zsh` prints them: bash's function run on
// partial command lines, and every option the parser takes found in both scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_run.h"
#include "commands/command_table.h"

namespace countylog::testing {
namespace {

namespace fs = std::filesystem;

// The words are sorted by byte value, so callers compare what was offered and not the order it
// came in. Text of nothing but blanks gives an empty list: that is how a completion with no match,
// for which printf still prints one empty line, equals an expected {}.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  std::sort(words.begin(), words.end());
  return words;
}

// The checks are EXPECTs because ASSERT cannot be used in a function that returns a value; after a
// failure the caller goes on with whatever was printed.
std::string Script(const TempDirectory& dir, const std::string& shell) {
  const CommandResult r = RunCommand(dir.Path(), {"completion", shell});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

// The words bash's completion offers for the line typed so far (the cursor at its end), in the
// directory `cwd`, sorted.
std::vector<std::string> Offered(const fs::path& script, const fs::path& cwd, const std::string& line) {
  // The driver script and its results get a directory apart from cwd, or run.sh, words and errors
  // would turn up among the file names offered.
  TempDirectory out;
  // The line split as bash's readline splits it (COMP_WORDBREAKS: blanks, and '=' on its own).
  std::string rest = line.substr(std::string("countylog").size());
  std::vector<std::string> split;
  std::string word;
  // Tells whether a word has been started since the last separator, so that a run of blanks adds
  // no empty words.
  bool open = false;
  for (const char c : rest) {
    if (c == ' ') {
      if (open) split.push_back(word);
      word.clear();
      open = false;
    } else if (c == '=') {
      // "--state=T" thus becomes the three words "--state", "=" and "T".
      if (open) split.push_back(word);
      split.push_back("=");
      word.clear();
      open = false;
    } else {
      word += c;
      open = true;
    }
  }
  // A line ending in a blank puts the cursor on a new, empty word, which has to be in the array.
  // "progress --format=" adds none: its last word is the "=" itself, at index 3 after countylog,
  // progress and --format.
  if (open || line.back() == ' ') split.push_back(word);  // after a '=' the cursor is on it
  // The program's name is word 0, so split.size() is the index of the last word, the one under the
  // cursor. The words are put in single quotes as they are, so a case's line must hold no single
  // quote.
  std::string array = "countylog";
  for (const std::string& w : split) array += " '" + w + "'";
  // The steps are joined with && so that a failed cd or source gives a nonzero status. Inside the
  // braces a ';' follows _countylog, so its own return value is ignored and printf's status
  // counts.
  const std::string program = "cd '" + cwd.string() + "' && source '" + script.string() + "' && COMP_WORDS=(" + array +
                              ") && COMP_CWORD=" + std::to_string(split.size()) + " && COMP_LINE='" + line +
                              "' && COMP_POINT=${#COMP_LINE} && { _countylog; printf '%s\\n' \"${COMPREPLY[@]}\"; }";
  WriteBytes(out / "run.sh", program);
  const std::string command = "bash --norc --noprofile " + (out / "run.sh").string() + " > " +
                              (out / "words").string() + " 2> " + (out / "errors").string();
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadBytes(out / "errors");
  EXPECT_EQ(ReadBytes(out / "errors"), "") << line;
  return Words(ReadBytes(out / "words"));
}

TEST(Completion, BashOffersCommandsOptionsAndValuesForPartialLines) {
  TempDirectory dir;
  const fs::path script = dir / "countylog.bash";
  WriteBytes(script, Script(dir, "bash"));
  // Directories and plain files lie side by side here, so that an option taking a directory can be
  // told from one taking any file: after -C only logs and maps may come, after -o all four.
  TempDirectory cwd;
  fs::create_directory(cwd / "logs");
  fs::create_directory(cwd / "maps");
  WriteBytes(cwd / "contest.adi", "");
  WriteBytes(cwd / "notes.txt", "");

  // The offered words must be listed in the byte order Words sorts by: "-" comes before capitals
  // and capitals before small letters, hence "--version", "-C", "-h".
  struct Case {
    std::string line;
    std::vector<std::string> offered;
  } cases[] = {
      {"countylog pro", {"progress"}},
      {"countylog ", {"book", "check", "completion", "export", "fix", "help", "import", "list", "map", "progress"}},
      {"countylog progress --st", {"--state"}},
      {"countylog progress --state M", {"MA", "MD", "ME", "MI", "MN", "MO", "MS", "MT"}},
      {"countylog progress --state=T", {"TN", "TX"}},
      {"countylog progress --format ", {"csv", "json", "text"}},
      {"countylog progress --format=", {"csv", "json", "text"}},
      {"countylog progress --needed --", {"--band", "--format", "--help", "--mode", "--needed", "--no-claims", "--pass", "--raw", "--state"}},
      {"countylog -C ", {"logs", "maps"}},
      {"countylog -C m", {"maps"}},
      {"countylog -C logs li", {"list"}},
      {"countylog -", {"--help", "--version", "-C", "-h"}},
      {"countylog export -o ", {"contest.adi", "logs", "maps", "notes.txt"}},
      {"countylog export --format ", {"adif", "csv"}},
      {"countylog map --output n", {"notes.txt"}},
      {"countylog import c", {"contest.adi"}},
      {"countylog import --d", {"--dry-run"}},
      {"countylog list --sort c", {"county"}},
      {"countylog help m", {"map", "modes"}},
      {"countylog completion ", {"bash", "zsh"}},
      {"countylog check --mode ", {"cw", "digital", "ssb"}},
      {"countylog book --f", {"--format"}},
      {"countylog map --state ZZ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Offered(script, cwd.Path(), c.line), c.offered);
  }
}

// The options a command's parser takes, found by asking the built program: each form given with
// a value where it needs one, then --help, which shows the help once everything else has been
// checked (status 0), or a usage error (status 2) for an option it does not know.
bool Accepted(const TempDirectory& dir, const std::string& command, const std::string& option,
              const std::string& value) {
  std::vector<std::string> args;
  if (!command.empty()) args.push_back(command);
  args.push_back(option);
  if (!value.empty()) args.push_back(value);
  // The closing --help keeps the command from doing its work. Options that print and end by
  // themselves go without it.
  if (option != "--help" && option != "-h" && option != "--version") args.push_back("--help");
  // For -C before any command the closing --help is replaced, giving for example "-C . --version".
  if (command.empty() && option == "-C") args.back() = "--version";
  const CommandResult r = RunCommand(dir.Path(), args);
  return r.status == 0 && r.err.find("unknown option") == std::string::npos;
}

// Every "--word" and "-x" that a text names.
std::set<std::string> NamedOptions(const std::string& text) {
  std::set<std::string> names;
  // The character before an option may be neither a hyphen nor a word character, so the "-r" in
  // "--dry-run" is not taken for an option. The second group holds the option without that
  // character.
  const std::regex option(R"((^|[^-\w])(--[a-z][a-z-]*[a-z]|-[a-zA-Z])\b)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[2]);
  }
  return names;
}

// The option rows lead: each form in them must be accepted by the parser and stand in both
// scripts. The options a help text names are gathered too, and those no row accounts for must be
// refused.
TEST(Completion, EveryOptionTheParserTakesIsInBothScriptsAndNoOtherIs) {
  TempDirectory dir;
  const std::string bash = Script(dir, "bash");
  const std::string zsh = Script(dir, "zsh");

  // The commands and options as the help and the manual page name them, beside the rows.
  const CommandResult help = RunCommand(dir.Path(), {"--help"});
  // The empty name stands for the program itself, with the options that come before a command.
  std::vector<std::string> commands{""};
  std::istringstream lines(help.out.substr(help.out.find("Commands:\n") + 10));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    // A command's line starts with two blanks and its name runs to the next one: in "  map  ..."
    // that blank is at 5, so 3 characters are taken from column 2.
    commands.push_back(Words(line).empty() ? "" : line.substr(2, line.find(' ', 2) - 2));
  }
  // A list read short would let the loop below pass after checking almost nothing.
  ASSERT_GE(commands.size(), 8u) << help.out;

  for (const std::string& command : commands) {
    SCOPED_TRACE("command '" + command + "'");
    const CommandRow* row = command.empty() ? nullptr : FindCommandRow(command);
    ASSERT_TRUE(command.empty() || row != nullptr);
    std::set<std::string> candidates;
    const std::span<const OptionRow> rows = row ? row->options : ProgramOptions();
    std::vector<std::pair<std::string, std::string>> forms;  // option, a value it takes
    for (const OptionRow& option : rows) {
      const std::span<const std::string_view> words =
          option.value == ValueKind::Choice ? option.choices : CompletionWords(option.value);
      // An option with a fixed set of words gets the first of them; "x" serves where free text
      // will do. The next two lines replace it where a directory or a number is wanted.
      std::string value = option.value == ValueKind::None ? "" : words.empty() ? "x" : std::string(words[0]);
      if (option.value == ValueKind::Directory) value = ".";
      if (option.value == ValueKind::Number) value = "1";
      if (option.shortName != 0) forms.emplace_back(std::string{'-', option.shortName}, value);
      if (!option.longName.empty()) forms.emplace_back("--" + std::string(option.longName), value);
    }
    const std::string ownHelp = command.empty() ? help.out : RunCommand(dir.Path(), {command, "--help"}).out;
    for (const std::string& named : NamedOptions(ownHelp)) candidates.insert(named);

    for (const auto& [option, value] : forms) {
      SCOPED_TRACE(option);
      EXPECT_TRUE(Accepted(dir, command, option, value));
      // bash: among the words offered for this command; zsh: an entry of its own.
      const std::string arm = "            " + (command.empty() ? "''" : command) + ") _countylog_words '";
      // The search text includes the script's indentation, so a change in the layout of the
      // printed script has to be made here too.
      const std::size_t at = bash.find(arm);
      ASSERT_NE(at, std::string::npos) << arm;
      const std::string offered = bash.substr(at + arm.size(), bash.find('\'', at + arm.size()) - at - arm.size());
      // The blanks on both sides make it a whole-word search; without them "-h" would be found
      // inside "--help".
      EXPECT_NE((" " + offered + " ").find(" " + option + " "), std::string::npos) << offered;
      // A command's entries run from its case label to the next ";;". The program's own run from
      // the top of the script to the entry for the command word.
      const std::size_t section = command.empty() ? 0 : zsh.find("        " + command + ")\n");
      ASSERT_NE(section, std::string::npos);
      const std::size_t end = command.empty() ? zsh.find("'1:command:") : zsh.find(";;", section);
      const std::string entries = zsh.substr(section, end - section);
      // The characters required around the option do the work of the blanks above: a quote, brace,
      // comma or blank before it, and after it a mark that ends the name in a zsh entry.
      EXPECT_TRUE(std::regex_search(entries, std::regex("[{,'\\s]" + option + "[+=,}'\\[]"))) << entries;
      // What is left in candidates after this loop is named by the help but has no row.
      candidates.erase(option);
    }
    // What the help names beyond the rows is no option of this command's parser.
    for (const std::string& other : candidates) {
      // These four are offered before any command, so a command's help may name them without a row
      // of its own.
      if (other == "-C" || other == "-h" || other == "--help" || other == "--version") continue;
      EXPECT_FALSE(Accepted(dir, command, other, "x")) << other << " taken but not in the scripts";
    }
  }
}

TEST(Completion, ZshScriptParsesAndBashBindsTheFunction) {
  TempDirectory dir;
  WriteBytes(dir / "_countylog", Script(dir, "zsh"));
  WriteBytes(dir / "countylog.bash", Script(dir, "bash"));
  // With -n zsh only parses the script and runs none of it.
  EXPECT_EQ(std::system(("zsh -n " + (dir / "_countylog").string()).c_str()), 0);
  // The first line is the tag by which zsh's completion system learns which command the file
  // serves; with its newline it is 19 characters long.
  EXPECT_EQ(ReadBytes(dir / "_countylog").substr(0, 19), "#compdef countylog\n");
  // A fresh bash sources the script and prints the binding back, which shows that sourcing alone
  // registers the function.
  const std::string bound = "bash --norc -c 'source " + (dir / "countylog.bash").string() +
                            " && complete -p countylog' > " + (dir / "bound").string();
  ASSERT_EQ(std::system(bound.c_str()), 0);
  EXPECT_EQ(ReadBytes(dir / "bound"), "complete -F _countylog countylog\n");

  const CommandResult wrong = RunCommand(dir.Path(), {"completion", "fish"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err, "countylog completion: unknown shell 'fish' (bash, zsh)\nusage: countylog completion bash|zsh\n");
  EXPECT_EQ(RunCommand(dir.Path(), {"completion"}).status, 2);
}

}  // namespace
}  // namespace countylog::testing
