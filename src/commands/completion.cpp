/*
 * Writes the bash and zsh completion scripts as text, both built from the same command and option
 * tables, so that a row added there reaches both shells. BashCompletion and ZshCompletion set
 * fixed script text around generated pieces; the helpers turn a row or a value kind into one piece
 * and share no state. A value's kind decides what the shell offers: files, directories, a list of
 * words or nothing. Some pieces open a quote or a continued line that a later one ends, so the
 * order of the appends matters.
 */
#include "commands/completion.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_table.h"

namespace countylog {

namespace {

// The parts are views: a temporary string in the braces lives until the call's full expression
// ends, long enough to be copied here.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out += part;
  return out;
}

// The blank is the separator the shells split on, so a word with a blank in it would be offered as
// two.
std::string Joined(std::span<const std::string_view> words) {
  std::string out;
  for (const std::string_view word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The words a value completes to: a choice's own, or those of its kind.
std::string ValueWords(ValueKind kind, std::span<const std::string_view> choices) {
  // The choices count for the Choice kind alone; for another kind they are ignored here.
  return kind == ValueKind::Choice ? Joined(choices) : Joined(CompletionWords(kind));
}

std::string CommandNames() {
  std::string names;
  for (const CommandRow& command : CommandRows()) {
    if (!names.empty()) names += ' ';
    names += command.name;
  }
  return names;
}

// Every form of every option of a command: -o --output --format ...
std::string OptionWords(std::span<const OptionRow> options) {
  std::string words;
  for (const OptionRow& option : options) {
    // A short name of 0 means the option has none. Names are kept without dashes, so 'o' and
    // "output" give "-o --output".
    if (option.shortName != 0) {
      words += words.empty() ? "-" : " -";
      words += option.shortName;
    }
    if (!option.longName.empty()) {
      words += words.empty() ? "--" : " --";
      words += option.longName;
    }
  }
  return words;
}

// Text inside a single-quoted shell word.
std::string Quoted(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\'') {
      // A single-quoted word has no escape for its own quote: the word is closed, a quote escaped
      // outside it, and the word opened again, so don't becomes don'\''t. The caller writes the
      // outer quotes.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out;
}

// Without a newline find gives npos, and substr then takes the whole text.
std::string FirstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// --- bash ---------------------------------------------------------------------------------

// The bash statement that fills COMPREPLY for a value of this kind.
std::string BashValue(ValueKind kind, std::span<const std::string_view> choices) {
  // The words go between single quotes as they are, so none may hold a quote. A Command value
  // takes the command names and then the row's own choices; free text and numbers empty COMPREPLY,
  // so nothing is offered.
  switch (kind) {
    case ValueKind::File:
      return "_countylog_files";
    case ValueKind::Directory:
      return "_countylog_directories";
    case ValueKind::Command:
      return Cat({"_countylog_words '", CommandNames(), choices.empty() ? "" : " ", Joined(choices), "'"});
    case ValueKind::Text:
    case ValueKind::Number:
    case ValueKind::None:
      return "COMPREPLY=()";
    default:
      return Cat({"_countylog_words '", ValueWords(kind, choices), "'"});
  }
}

// case "$command $option" arms for the options of one command ("" before any command).
std::string BashValueArms(std::string_view command, std::span<const OptionRow> options) {
  // For a command export with -o and --output taking a file, the arm is 'export -o'|'export
  // --output') _countylog_files; return ;;. With an empty command the pattern keeps its leading
  // blank, as in ' -C', because the script matches "$command $option".
  std::string arms;
  for (const OptionRow& option : options) {
    if (option.value == ValueKind::None) continue;
    std::string patterns;
    const char shortName[] = {option.shortName, '\0'};
    if (option.shortName != 0) patterns = Cat({"'", command, " -", shortName, "'"});
    if (!option.longName.empty()) {
      patterns += Cat({patterns.empty() ? "'" : "|'", command, " --", option.longName, "'"});
    }
    // The return keeps the script from going on to offer options or operands where a value is due.
    arms += Cat({"        ", patterns, ") ", BashValue(option.value, option.choices), "; return ;;\n"});
  }
  return arms;
}

// --- zsh ----------------------------------------------------------------------------------

// A description inside _arguments' brackets, in a single-quoted word.
std::string ZshDescription(std::string_view text) {
  // Escapes for _arguments come first and shell quoting last: the other way round, the backslash
  // that Quoted adds would be doubled and the quoting broken.
  std::string out;
  for (const char c : FirstLine(text)) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return Quoted(out);
}

std::string ZshAction(ValueKind kind, std::span<const std::string_view> choices) {
  switch (kind) {
    case ValueKind::File:
      return "_files";
    case ValueKind::Directory:
      return "_files -/";
    case ValueKind::Command:
      return Cat({"(", CommandNames(), choices.empty() ? "" : " ", Joined(choices), ")"});
    case ValueKind::Text:
    case ValueKind::Number:
    case ValueKind::None:
      // A single blank as the action makes _arguments show the value's name and offer no matches.
      return " ";
    default:
      return Cat({"(", ValueWords(kind, choices), ")"});
  }
}

// The value's name in zsh's message: "state", "format", "file".
std::string ZshValueName(const OptionRow& option) {
  switch (option.value) {
    case ValueKind::State:
      return "state";
    case ValueKind::Band:
      return "band";
    case ValueKind::ModeGroup:
      return "mode group";
    case ValueKind::File:
      return "file";
    case ValueKind::Directory:
      return "directory";
    case ValueKind::Number:
      return "number";
    default:
      break;
  }
  // For the remaining kinds the row's own wording wins, then its value name in lower case (CALL
  // gives call), then "value". The result stands between colons in a quoted entry, so it needs to
  // be free of both colons and quotes.
  if (!option.what.empty()) return std::string(option.what);
  std::string name(option.valueName.empty() ? "value" : option.valueName);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// One _arguments entry for an option, as a continued line.
std::string ZshOptionEntry(const OptionRow& option) {
  const bool takesValue = option.value != ValueKind::None;
  const bool both = option.shortName != 0 && !option.longName.empty();
  const char shortName[] = {option.shortName, '\0'};
  // The + lets a value follow the short form directly or as the next word; the = does the same for
  // the long form, after an equals sign or as the next word.
  const std::string shortForm = option.shortName != 0 ? Cat({"-", shortName, takesValue ? "+" : ""}) : "";
  const std::string longForm = !option.longName.empty() ? Cat({"--", option.longName, takesValue ? "=" : ""}) : "";
  std::string entry = "    ";
  // Help ends the line's options; a value option may be given again.
  if (option.code == 'h' || option.longName == "version") {
    entry += "'(- *)'";
  } else if (takesValue) {
    entry += "'*'";
  }
  if (both) {
    // The braces stay outside the quotes so that zsh expands them: '*'{-o+,--output=}'[...]'
    // becomes two entries with the same description.
    entry += Cat({"{", shortForm, ",", longForm, "}"});
  } else {
    entry += shortForm + longForm;
  }
  // The quote opened here stays open through the value's name and action; the return closes it.
  entry += Cat({"'[", ZshDescription(option.help), "]"});
  if (takesValue) entry += Cat({":", ZshValueName(option), ":", Quoted(ZshAction(option.value, option.choices))});
  return entry + "' \\\n";
}

// The 1 makes this the first operand after the command. The text is empty for a command without
// one, and otherwise ends in a backslash like the option entries.
std::string ZshOperandEntry(const CommandRow& command) {
  switch (command.operand) {
    case ValueKind::None:
      return "";
    case ValueKind::File:
      return "    '1:file:_files' \\\n";
    default:
      return Cat({"    '1:", command.operand == ValueKind::Command ? "topic" : "argument", ":",
                  Quoted(ZshAction(command.operand, command.operandChoices)), "' \\\n"});
  }
}

}  // namespace

std::string BashCompletion() {
  // The helper functions read cur from _countylog, whose local variables are visible to the
  // functions it calls. File names are split at newlines alone, so a name with blanks stays whole.
  // For export --format=cs bash passes --format, = and cs as separate words: the word before cs is
  // the =, so the option is taken from two words back.
  std::string script =
      "# bash completion for countylog, as `countylog completion bash` prints it\n"
      "\n"
      "_countylog_words()\n"
      "{\n"
      "    local IFS=$' \\t\\n'\n"
      "    COMPREPLY=($(compgen -W \"$1\" -- \"$cur\"))\n"
      "}\n"
      "\n"
      "_countylog_files()\n"
      "{\n"
      "    local IFS=$'\\n'\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "}\n"
      "\n"
      "_countylog_directories()\n"
      "{\n"
      "    local IFS=$'\\n'\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
      "}\n"
      "\n"
      "_countylog()\n"
      "{\n"
      "    local cur=${COMP_WORDS[COMP_CWORD]} prev='' option='' command='' i\n"
      "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "    # bash splits --option=value at the '='.\n"
      "    if [[ $cur == = ]]; then\n"
      "        option=$prev cur=''\n"
      "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
      "        option=${COMP_WORDS[COMP_CWORD - 2]}\n"
      "    else\n"
      "        option=$prev\n"
      "    fi\n"
      "    # The command: the first word that is no option and no value of -C.\n"
      "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "        case ${COMP_WORDS[i]} in\n"
      "            -C) ((i++)) ;;\n"
      "            -*) ;;\n"
      "            *) command=${COMP_WORDS[i]}; break ;;\n"
      "        esac\n"
      "    done\n"
      "\n"
      "    case \"$command $option\" in\n";
  // Values are tried before anything else, since a word after such an option is its value even
  // when it starts with a dash.
  script += BashValueArms("", ProgramOptions());
  for (const CommandRow& command : CommandRows()) script += BashValueArms(command.name, command.options);
  script +=
      "    esac\n"
      "\n"
      "    if [[ $cur == -* ]]; then\n"
      "        case $command in\n"
      "            '') _countylog_words '";
  // Closes the quote that the text above left open, and the same happens after the command names
  // below.
  script += OptionWords(ProgramOptions()) + "' ;;\n";
  for (const CommandRow& command : CommandRows()) {
    script += Cat({"            ", command.name, ") _countylog_words '", OptionWords(command.options), "' ;;\n"});
  }
  script +=
      "        esac\n"
      "        return\n"
      "    fi\n"
      "\n"
      "    case $command in\n"
      "        '') _countylog_words '";
  script += CommandNames() + "' ;;\n";
  for (const CommandRow& command : CommandRows()) {
    // A command without an operand gets no arm, so no words are generated for it.
    if (command.operand == ValueKind::None) continue;
    script += Cat({"        ", command.name, ") ", BashValue(command.operand, command.operandChoices), " ;;\n"});
  }
  script +=
      "    esac\n"
      "}\n"
      "\n"
      "complete -F _countylog countylog\n";
  return script;
}

// Completion runs in two stages: the outer _arguments handles the program's options and the
// command's name, then the state picks the branch. The double colon in '*::argument' narrows words
// to what follows the program's options, so $words[1] is the command and the inner _arguments
// counts its operand from there.
std::string ZshCompletion() {
  std::string script =
      "#compdef countylog\n"
      "# zsh completion for countylog, as `countylog completion zsh` prints it\n"
      "\n"
      "_countylog() {\n"
      "  local curcontext=$curcontext state state_descr line ret=1\n"
      "  typeset -A opt_args\n"
      "  local -a commands\n"
      "  commands=(\n";
  for (const CommandRow& command : CommandRows()) {
    std::string summary;
    for (const char c : command.summary) {
      // _describe splits an entry at its first unescaped colon, the one between name and summary;
      // colons in the summary are escaped to stay part of the text.
      if (c == ':') summary += '\\';
      summary += c;
    }
    script += Cat({"    '", command.name, ":", Quoted(summary), "'\n"});
  }
  script += "  )\n\n  _arguments -C -S \\\n";
  // These entries carry on the _arguments line opened above, each ending in a backslash, so
  // nothing but further arguments may come between them.
  for (const OptionRow& option : ProgramOptions()) script += ZshOptionEntry(option);
  script +=
      "    '1:command:->command' \\\n"
      "    '*::argument:->argument' && ret=0\n"
      "\n"
      "  case $state in\n"
      "    command)\n"
      "      _describe -t commands 'countylog command' commands && ret=0\n"
      "      ;;\n"
      "    argument)\n"
      "      curcontext=${curcontext%:*:*}:countylog-$words[1]:\n"
      "      case $words[1] in\n";
  for (const CommandRow& command : CommandRows()) {
    script += Cat({"        ", command.name, ")\n          _arguments -S \\\n"});
    for (const OptionRow& option : command.options) script += Cat({"        ", ZshOptionEntry(option)});
    if (command.operand != ValueKind::None) script += Cat({"        ", ZshOperandEntry(command)});
    // Ends the continued line, which also keeps the statement whole for a command with neither
    // options nor operand.
    script +=
              "            && ret=0\n          ;;\n";
  }
  // The closing call matters when zsh autoloads the script: the first completion runs the file's
  // body, which defines _countylog and must then call it to offer anything.
  script +=
      "      esac\n"
      "      ;;\n"
      "  esac\n"
      "  return ret\n"
      "}\n"
      "\n"
      "_countylog \"$@\"\n";
  return script;
}

}  // namespace countylog
