#include "commands/command_table.h"

#include <string>
#include <string_view>

#include "commands/adif/adif_band.h"
#include "commands/award/award_states.h"
#include "commands/award/mode_groups.h"

namespace countylog {

namespace {

// A command's help option: accepted by every command, named once in the program's help.
constexpr OptionRow kHelpOption{'h', "help", 'h', ValueKind::None, {}, {}, {}, "show this help"};

// CSV output's cells left as stored, for the commands that write CSV.
constexpr OptionRow kRawOption{0, "raw", 'r', ValueKind::None, {}, {}, {},
                               "CSV cells as stored: no ' before one that begins with =, +,\n"
                               "-, @, a tab or a carriage return (which keeps a spreadsheet\n"
                               "from running it as a formula)"};

constexpr OptionRow kProgramOptions[] = {
    {'C', {}, 'C', ValueKind::Directory, "DIR", {}, {},
     "run as if started in DIR (before the command, as with make -C)"},
    kHelpOption,
    {0, "version", 'V', ValueKind::None, {}, {}, {}, "show the version"},
};

constexpr std::string_view kProgressFormats[] = {"text", "csv", "json"};
constexpr OptionRow kProgressOptions[] = {
    {0, "state", 's', ValueKind::State, "ST", {}, {}, "only this state (may be given again)"},
    {0, "needed", 'n', ValueKind::None, {}, {}, {}, "list each state's counties not yet worked"},
    {0, "format", 'f', ValueKind::Choice, "FMT", kProgressFormats, "format", "text (the default), csv or json"},
    kRawOption,
    kHelpOption,
};

constexpr std::string_view kExportFormats[] = {"adif", "csv"};
constexpr OptionRow kExportOptions[] = {
    {0, "format", 'f', ValueKind::Choice, "FMT", kExportFormats, "format", "adif (the default) or csv"},
    kRawOption,
    {'o', "output", 'o', ValueKind::File, "FILE", {}, {}, "write to FILE instead of standard output"},
    kHelpOption,
};

constexpr OptionRow kImportOptions[] = {
    {0, "dry-run", 'd', ValueKind::None, {}, {}, {}, "write nothing, report the same"},
    {0, "new-only", 'n', ValueKind::None, {}, {}, {}, "skip counties the log already holds"},
    kHelpOption,
};

constexpr std::string_view kListFormats[] = {"text", "csv"};
constexpr std::string_view kListOrders[] = {"file", "county"};
constexpr OptionRow kListOptions[] = {
    {0, "format", 'f', ValueKind::Choice, "FMT", kListFormats, "format", "text (the default) or csv"},
    kRawOption,
    {0, "sort", 's', ValueKind::Choice, "ORDER", kListOrders, "order",
     "file (the default) or county: the Search screen's order"},
    kHelpOption,
};

constexpr std::string_view kMapFormats[] = {"svg", "html"};
constexpr OptionRow kMapOptions[] = {
    {'o', "output", 'o', ValueKind::File, "FILE", {}, {},
     "write FILE (default counties.svg, or counties.html);\n- writes to standard output"},
    {0, "format", 'f', ValueKind::Choice, "FMT", kMapFormats, "format",
     "svg (the default) or html: the map, each state's progress and\nthe unmatched records in one page that fetches nothing"},
    {0, "state", 's', ValueKind::State, "ST", {}, {}, "one state alone, scaled to fill, its counties named"},
    kHelpOption,
};

constexpr OptionRow kFixOptions[] = {
    {0, "list", 'l', ValueKind::None, {}, {}, {}, "show each correction and how many records hold its text"},
    {0, "remove", 'x', ValueKind::Text, "TEXT", {}, {}, "drop the correction of TEXT"},
    kHelpOption,
};

constexpr OptionRow kHelpOnly[] = {kHelpOption};

constexpr std::string_view kHelpTopics[] = {"modes"};
constexpr std::string_view kShells[] = {"bash", "zsh"};

constexpr CommandRow kCommands[] = {
    {"progress", "counties worked for the USA Counties Award, state by state",
     "usage: countylog progress [--state ST]... [--needed] [--format text|csv|json]",
     "Counts the counties worked for the USA Counties Award (3,077 counties): in all\n"
     "and per state, with the next tier of the award (every 500 up to 3,000, then all)\n"
     "and how many are still to go. Several records of one county count once.\n"
     "\n"
     "A county is read from the record's county text as stored (JACKSON-MS), without\n"
     "case or accents: the state after the last '-', ',' or blank (CO after a blank is\n"
     "\"county\", never a state), else a state first (MS,JACKSON); the name without\n"
     "COUNTY, CO, PARISH, BOROUGH, CENSUS AREA or MUNICIPALITY, & as AND, SAINT, ST.\n"
     "and ST alike. Texts that match no county are listed as Unmatched, by state, with\n"
     "the nearest names; they are never credited. Independent cities and DC are no\n"
     "targets: claim an adjoining county (--state DC shows DC's). An Alaska borough\n"
     "credits its judicial district; Kusilvak (once Wade Hampton) the Second, where\n"
     "ADIF files it (some lists put it in the Fourth).\n",
     kProgressOptions, ValueKind::None, {}},
    {"export", "write the log as ADIF (for other logging programs) or CSV",
     "usage: countylog export [--format adif|csv] [-o FILE]",
     "Writes every record, in file order, as ADIF 3.1.6 (.adi, the default), which\n"
     "other logging programs read, or as CSV (RFC 4180, a header row). ADIF gets CALL,\n"
     "QTH, STATE, CNTY, DXCC, BAND, MODE and SUBMODE, and every stored field byte for\n"
     "byte as APP_COUNTYLOG_ fields (\\xA5 for a byte outside printable ASCII, \\\\ for\n"
     "a backslash). Alaska gets only ADIF's current codes (Wade Hampton as Kusilvak,\n"
     "Chugach and Copper River as Valdez-Cordova), no CNTY for a district alone.\n"
     "The log holds no date or time, so the file cannot be uploaded for confirmation\n"
     "as it stands; a warning says so, and counts what ADIF could not take (bands and\n"
     "modes it has no value for, bytes that are not ASCII).\n",
     kExportOptions, ValueKind::None, {}},
    {"import", "add the county contacts of an ADIF file to the log",
     "usage: countylog import FILE [--dry-run] [--new-only]",
     "Appends one record for each county contact of an ADIF file (- for standard\n"
     "input): CNTY, or each county of USACA_COUNTIES for a county-line contact, as\n"
     "NAME-ST, with CALL, QTH, the band (40m gives 40; below a metre centimetres,\n"
     "negative: 70cm gives -70; without BAND, the band of FREQ) and MODE in 3 letters.\n"
     "A band with no such figure (6mm) is stored as 0 and reported. Records without\n"
     "a county are skipped; every field cut to fit is reported. A malformed file is\n"
     "refused whole. Safe while countylog runs on the same log: the records are\n"
     "appended as Add does, 4,096 to a write, once the whole file is read. Lengths\n"
     "that count characters of UTF-8 text are read so where only that ends each\n"
     "field cleanly, and the report says so. With -C DIR, FILE is read relative to\n"
     "DIR, as the log is.\n",
     kImportOptions, ValueKind::File, {}},
    {"list", "show the records of the log, numbered",
     "usage: countylog list [--format text|csv] [--sort file|county]",
     "Shows the records, numbered as they stand in the log. A band below a metre is\n"
     "shown by name (-70 as 70cm), in CSV as its stored figure.\n",
     kListOptions, ValueKind::None, {}},
    {"map", "draw the worked counties as an SVG picture or an HTML page",
     "usage: countylog map [-o FILE] [--format svg|html] [--state ST]",
     "Draws every county of the USA Counties Award as one file that a browser or an\n"
     "image viewer opens: worked counties dark green, needed ones light, the places\n"
     "that are no target (independent cities, DC) hatched grey, Alaska's boroughs by\n"
     "their judicial district, a tooltip on each county. Records whose county matches\n"
     "nothing change no shape; the HTML page lists them as Unmatched.\n",
     kMapOptions, ValueKind::None, {}},
    {"fix", "say what county a mistyped county text means (COU.FIX)",
     "usage: countylog fix TEXT COUNTY | fix --list | fix --remove TEXT",
     "Says, in the file COU.FIX beside the log, that the county text TEXT as stored\n"
     "(as progress shows it under Unmatched) means COUNTY, typed as on the Add screen\n"
     "(JACKSON-MS). progress, map and export then read every record of TEXT as\n"
     "COUNTY; the records never change, and the interactive program does not read\n"
     "the file. A COUNTY that matches no county or place of the award's list, or is\n"
     "longer than the log's 25 characters, is refused and nothing is saved.\n"
     "COU.FIX holds one 'TEXT<tab>COUNTY' line each, in UTF-8, and may be edited by\n"
     "hand; fix replaces it whole, under the log's lock, keeping every other line.\n",
     kFixOptions, ValueKind::Text, {}},
    {"help", "show the help of a command, or the mode table (help modes)",
     "usage: countylog help [COMMAND|modes]",
     "Shows the help of a command; 'modes' shows the table of modes, their group for\n"
     "the award's endorsements and the ADIF MODE export writes for each.\n",
     kHelpOnly, ValueKind::Command, kHelpTopics},
    {"completion", "print the shell's completion script (bash or zsh)",
     "usage: countylog completion bash|zsh",
     "Prints the completion script of bash or zsh for countylog: its commands, their\n"
     "options and the values they take. The package installs both; to try one in the\n"
     "shell at hand:\n"
     "  source <(countylog completion bash)\n"
     "  source <(countylog completion zsh)     (zsh, after compinit)\n",
     kHelpOnly, ValueKind::Choice, kShells},
};

constexpr std::string_view kIntro =
    "Without a command, countylog starts the interactive county log on the file\n"
    "COU.DAT in the current directory.\n";
constexpr std::string_view kClosing =
    "Exit status: 0 done, 1 failed, 2 a usage error. 'countylog help COMMAND' or\n"
    "'countylog COMMAND --help' tells more; the manual is 'man countylog' (in the\n"
    "source tree, 'man ./countylog.1').\n";

// Lines of "  NAME  text", the text at `column` (or two blanks after a longer name), its later
// lines below its first.
std::string Listing(std::string_view name, std::string_view text, std::size_t column) {
  std::string line(2, ' ');
  line += name;
  line += line.size() < column ? std::string(column - line.size(), ' ') : std::string(2, ' ');
  const std::string indent(line.size(), ' ');
  std::string out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    out += (out.empty() ? line : indent) + std::string(text.substr(start, end - start)) + "\n";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string OptionListing(std::span<const OptionRow> options, std::size_t column) {
  std::string out;
  for (const OptionRow& option : options) {
    std::string names = OptionNames(option);
    if (!option.valueName.empty()) {
      names += ' ';
      names += option.valueName;
    }
    out += Listing(names, option.help, column);
  }
  return out;
}

}  // namespace

std::span<const OptionRow> ProgramOptions() { return kProgramOptions; }
std::span<const CommandRow> CommandRows() { return kCommands; }

const CommandRow* FindCommandRow(std::string_view name) {
  for (const CommandRow& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::string OptionNames(const OptionRow& option) {
  std::string names;
  if (option.shortName != 0) names = {'-', option.shortName};
  if (!option.longName.empty()) {
    names += names.empty() ? "--" : ", --";
    names += option.longName;
  }
  return names;
}

std::string ProgramUsage() { return "usage: countylog [-C DIR] [COMMAND [OPTIONS]]"; }

std::string ProgramHelp() {
  std::string help = ProgramUsage() + "\n\n" + std::string(kIntro) + "\nCommands:\n";
  for (const CommandRow& command : kCommands) help += Listing(command.name, command.summary, 13);
  help += "\nOptions:\n";
  help += OptionListing(kProgramOptions, 13);
  help += '\n';
  help += kClosing;
  return help;
}

std::string CommandHelp(const CommandRow& command) {
  std::string help = std::string(command.usage) + "\n\n" + std::string(command.about);
  // Every command takes --help; the program's help says so once.
  std::string options;
  for (const OptionRow& option : command.options) {
    if (option.code != 'h') options += OptionListing(std::span(&option, 1), 17);
  }
  if (!options.empty()) {
    help += '\n';
    help += options;
  }
  return help;
}

std::span<const std::string_view> CompletionWords(ValueKind kind) {
  switch (kind) {
    case ValueKind::State:
      return AwardStates();
    case ValueKind::Band:
      return StoredBandNames();
    case ValueKind::ModeGroup:
      return EndorsementGroupNames();
    default:
      return {};
  }
}

}  // namespace countylog
