/*
 * Lays out the program's options and commands as constant tables, and builds the help texts from
 * them. The tables refer to one another by span: a command's row points at its option rows, and
 * these at their arrays of choice words, so words stand before options and options before
 * commands. ProgramHelp and CommandHelp walk the rows and leave the columns to Listing, while
 * OptionNames spells an option for them and for other callers. The tables are constexpr at
 * namespace scope, so they need no set-up call, and the spans and pointers handed out stay valid
 * for the whole run.
 */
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

// The row's third field, the code, is what tells options apart once parsed, so it is set even
// where there is no short form: --version has code 'V' but shortName 0, and is therefore listed
// without a -V.
constexpr OptionRow kProgramOptions[] = {
    {'C', {}, 'C', ValueKind::Directory, "DIR", {}, {},
     "run as if started in DIR (before the command, as with make -C)"},
    kHelpOption,
    {0, "version", 'V', ValueKind::None, {}, {}, {}, "show the version"},
};

// The award engine's filters, shared by the commands that count.
constexpr OptionRow kBandOption{0, "band", 'b', ValueKind::Band, "B", {}, {},
                                "only records on this band (20, 20m, 70cm)"};
// The group words in this text are for the reader alone: CompletionWords takes the ones it offers
// from EndorsementGroupNames, so a change of groups has to be made here as well.
constexpr OptionRow kModeOption{0, "mode", 'm', ValueKind::ModeGroup, "GROUP", {}, {},
                                "only records in this mode group: ssb, cw or digital"};

// The default stands first, as in the other word arrays below. The words are typed again in the
// option's help line and the command's usage, which are not built from the array, so a new format
// needs all three changed.
constexpr std::string_view kProgressFormats[] = {"text", "csv", "json"};
// Rows are listed in the help in this order. A code has to be unique within its own table only:
// 's' is --state here and --sort in kListOptions, 'n' is --needed here and --new-only in
// kImportOptions. The shared rows bring 'b', 'm', 'r' and 'h' with them, so a new option here must
// avoid those too.
constexpr OptionRow kProgressOptions[] = {
    {0, "state", 's', ValueKind::State, "ST", {}, {}, "only this state (may be given again)"},
    {0, "needed", 'n', ValueKind::None, {}, {}, {}, "list each state's counties not yet worked"},
    {0, "format", 'f', ValueKind::Choice, "FMT", kProgressFormats, "format", "text (the default), csv or json"},
    kBandOption,
    kModeOption,
    {0, "pass", 'p', ValueKind::Number, "N", {}, {},
     "a county counts when the log holds N records of it (a claim\ncounts as one); without it the highest pass under way is shown"},
    {0, "no-claims", 'c', ValueKind::None, {}, {}, {}, "count no claims for no-target records"},
    kRawOption,
    kHelpOption,
};

constexpr std::string_view kExportFormats[] = {"adif", "csv"};
// Unlike --format, --output has a short form, so its code is that same letter, 'o'. The map and
// book tables use the same code for it, with help texts that name their own default files.
constexpr OptionRow kExportOptions[] = {
    {0, "format", 'f', ValueKind::Choice, "FMT", kExportFormats, "format", "adif (the default) or csv"},
    kRawOption,
    {'o', "output", 'o', ValueKind::File, "FILE", {}, {}, "write to FILE instead of standard output"},
    kHelpOption,
};

// Both are flags: ValueKind::None goes with an empty valueName, so OptionListing prints the bare
// name with no word after it.
constexpr OptionRow kImportOptions[] = {
    {0, "dry-run", 'd', ValueKind::None, {}, {}, {}, "write nothing, report the same"},
    {0, "new-only", 'n', ValueKind::None, {}, {}, {}, "skip counties the log already holds"},
    kHelpOption,
};

constexpr std::string_view kListFormats[] = {"text", "csv"};
// The words of --sort, which is a Choice like --format. The row's what field, "order", is the noun
// a usage error puts before a wrong word, where --format has "format".
constexpr std::string_view kListOrders[] = {"file", "county"};
constexpr OptionRow kListOptions[] = {
    {0, "format", 'f', ValueKind::Choice, "FMT", kListFormats, "format", "text (the default) or csv"},
    kRawOption,
    {0, "sort", 's', ValueKind::Choice, "ORDER", kListOrders, "order",
     "file (the default) or county: the Search screen's order"},
    kHelpOption,
};

constexpr std::string_view kMapFormats[] = {"svg", "html"};
// The '\n' inside a help text starts a new line that Listing indents below the first. The text
// must not end in one, or a line of blanks would follow it.
constexpr OptionRow kMapOptions[] = {
    {'o', "output", 'o', ValueKind::File, "FILE", {}, {},
     "write FILE (default counties.svg, or counties.html);\n- writes to standard output"},
    {0, "format", 'f', ValueKind::Choice, "FMT", kMapFormats, "format",
     "svg (the default) or html: the map, each state's progress and\nthe unmatched records in one page that fetches nothing"},
    {0, "state", 's', ValueKind::State, "ST", {}, {}, "one state alone, scaled to fill, its counties named"},
    kBandOption,
    kModeOption,
    kHelpOption,
};

constexpr std::string_view kCheckFormats[] = {"text", "json"};
// Band and mode have rows of their own here because their help speaks of counting records, not of
// filtering them. Kinds and codes are those of kBandOption and kModeOption, so a change to how
// either is read belongs in both places.
constexpr OptionRow kCheckOptions[] = {
    {0, "band", 'b', ValueKind::Band, "B", {}, {}, "count the records on this band (20, 20m, 70cm)"},
    {0, "mode", 'm', ValueKind::ModeGroup, "GROUP", {}, {},
     "count the records in this mode group: ssb, cw or digital"},
    {0, "format", 'f', ValueKind::Choice, "FMT", kCheckFormats, "format",
     "text (the default) or json: one JSON object a line"},
    kHelpOption,
};

constexpr std::string_view kBookFormats[] = {"html", "csv"};
constexpr OptionRow kBookOptions[] = {
    {'o', "output", 'o', ValueKind::File, "FILE", {}, {},
     "write FILE (default book.html, or book.csv); - writes to\nstandard output"},
    {0, "format", 'f', ValueKind::Choice, "FMT", kBookFormats, "format", "html (the default) or csv"},
    kBandOption,
    kModeOption,
    {0, "pass", 'p', ValueKind::Number, "N", {}, {}, "the record that earns a county is its Nth"},
    kHelpOption,
};

// TEXT is free text, so nothing can be offered for it: CompletionWords returns no words for
// ValueKind::Text.
constexpr OptionRow kFixOptions[] = {
    {0, "list", 'l', ValueKind::None, {}, {}, {}, "show each correction and how many records hold its text"},
    {0, "remove", 'x', ValueKind::Text, "TEXT", {}, {}, "drop the correction of TEXT"},
    kHelpOption,
};

// An array of one, because a row holds its options as a span. CommandHelp leaves --help out, so
// the commands that use this table show no option lines at all.
constexpr OptionRow kHelpOnly[] = {kHelpOption};

// Words that help accepts besides the command names. They go in operandChoices of a row whose
// operand is ValueKind::Command, so the names themselves need not be repeated here.
constexpr std::string_view kHelpTopics[] = {"modes"};
constexpr std::string_view kShells[] = {"bash", "zsh"};

// The order is that of the program's help. CommandHelp relies on two rules for the texts: usage
// ends without a newline and about ends with one. The row gives the kind of operand but not how
// many: check takes any number of texts and fix takes two, which only the usage text tells.
// Figures in the prose are typed by hand; import's "4,096 to a write", for one, repeats
// CommandLog::kBatchRecords and has to follow it.
constexpr CommandRow kCommands[] = {
    {"progress", "counties worked for the USA Counties Award, state by state",
     "usage: countylog progress [--state ST]... [--needed] [--format text|csv|json]\n"
     "                          [--band B] [--mode GROUP] [--pass N] [--no-claims]",
     "Counts the counties worked for the USA Counties Award (3,077 counties): in all\n"
     "and per state, with the next tier of the award (every 500 up to 3,000, then all)\n"
     "and how many are still to go. Several records of one county count once.\n"
     "\n"
     "A county is read from the record's county text as stored (JACKSON-MS), without\n"
     "case or accents: the state after the last '-', ',' or blank (CO after a blank is\n"
     "\"county\", never a state), else a state first (MS,JACKSON); the name without\n"
     "COUNTY, CO, PARISH, BOROUGH, CENSUS AREA or MUNICIPALITY, & as AND, SAINT, ST.\n"
     "and ST alike. Texts that match no county are listed as Unmatched, by state, with\n"
     "the nearest names; they are never credited. A county line of two\n"
     "(JACKSON/HARRISON-MS, the first in the second's state unless it names its own,\n"
     "or JACKSON-MS/MOBILE-AL) credits both when they adjoin, else it is unmatched.\n"
     "An Alaska borough credits its judicial district; Kusilvak (once Wade Hampton)\n"
     "the Second, where ADIF files it (some lists put it in the Fourth).\n"
     "\n"
     "Independent cities, Carson City and DC are no targets: each such record claims\n"
     "one adjoining county (in any state) not otherwise worked, chosen so that as\n"
     "many counties as possible are credited (ties: the place with the fewest\n"
     "choices first, then alphabetically). Claims are listed, and counted apart.\n"
     "--state DC shows DC's records.\n"
     "\n"
     "Without --band or --mode an endorsement table follows: for each band of the\n"
     "log and each mode group (SSB, CW, Digital; 'countylog help modes'), the\n"
     "counties worked, the class reached and the next. Whether a band endorsement\n"
     "starts at 500 or 1,000 is the sponsor's to say: the classes shown are the\n"
     "basic award's. The log has no satellite flag: satellite contacts, which the\n"
     "award does not count, cannot be told apart and are counted.\n",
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
     "usage: countylog map [-o FILE] [--format svg|html] [--state ST] [--band B]\n"
     "                     [--mode GROUP]",
     "Draws every county of the USA Counties Award as one file that a browser or an\n"
     "image viewer opens: worked counties dark green, needed ones light, the places\n"
     "that are no target (independent cities, DC) hatched grey, Alaska's boroughs by\n"
     "their judicial district, a tooltip on each county. Records whose county matches\n"
     "nothing change no shape; the HTML page lists them as Unmatched. A county\n"
     "claimed through a no-target record (see progress) is drawn worked, its tooltip\n"
     "naming the record's text.\n",
     kMapOptions, ValueKind::None, {}},
    {"check", "say whether the county being heard now is needed",
     "usage: countylog check [--band B] [--mode GROUP] [--format text|json] [TEXT...]",
     "For each county text, one line: the county it matches (or unmatched, with the\n"
     "nearest names), how many records the log holds of it (on that band, in that\n"
     "group) and what it is needed for: NEEDED when the county is not yet worked\n"
     "(under the filters; without them, for the basic award), else the endorsements\n"
     "(bands of the log, mode groups) still without it and the pass one more record\n"
     "advances. A no-target place names the needed counties it could claim.\n"
     "Without TEXT, reads one text a line from standard input until its end and\n"
     "answers each line as it comes, so it can sit at the end of a pipe. Counts as\n"
     "progress does, claims included. Exit status: 0 when every text matched a\n"
     "county or place, 1 otherwise.\n",
     kCheckOptions, ValueKind::Text, {}},
    {"book", "write the award's application list, state by state",
     "usage: countylog book [-o FILE] [--format html|csv] [--band B] [--mode GROUP]\n"
     "                      [--pass N]",
     "Writes the list the award is applied for with: a summary (counties worked, the\n"
     "class reached, endorsements, claims), then state by state, in the order of the\n"
     "state codes, every award county in alphabetical order with the record that\n"
     "earns it (the first in the log's order: number, text, callsign, city, band,\n"
     "mode), the claim that earns it, or a blank line to fill in by hand.\n"
     "HTML: one self-contained page (no script, nothing fetched) that prints on US\n"
     "Letter with every state on a new page, its map at the head; CSV: one row per\n"
     "award county. The file is replaced whole, or not at all.\n",
     kBookOptions, ValueKind::None, {}},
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
// Ends in a newline because ProgramHelp adds nothing after it.
constexpr std::string_view kClosing =
    "Exit status: 0 done, 1 failed, 2 a usage error. 'countylog help COMMAND' or\n"
    "'countylog COMMAND --help' tells more; the manual is 'man countylog' (in the\n"
    "source tree, 'man ./countylog.1').\n";

// Lines of "  NAME  text", the text at `column` (or two blanks after a longer name), its later
// lines below its first.
std::string Listing(std::string_view name, std::string_view text, std::size_t column) {
  std::string line(2, ' ');
  line += name;
  // With column 13, "completion" makes a line of 12 and gets one blank, so its text starts at
  // offset 13. A line already 13 long gets two blanks instead and its text starts at 15, so name
  // and text never run together.
  line += line.size() < column ? std::string(column - line.size(), ' ') : std::string(2, ' ');
  // Taken from the padded line, not from column, so that later lines stay below the first even
  // when a long name has pushed the text to the right.
  const std::string indent(line.size(), ' ');
  std::string out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    // An empty out marks the first line, since each pass adds at least a newline. On the last line
    // end is npos, and substr cuts the oversized count to what is left.
    out += (out.empty() ? line : indent) + std::string(text.substr(start, end - start)) + "\n";
    // Must come before the step below: npos + 1 wraps to 0 and the loop would start over without
    // end. Because the test follows the output, an empty text still prints its name.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Joins the names and the value's word into one name for Listing, so the word counts towards the
// column: "-o, --output" becomes "-o, --output FILE", 17 characters.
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

// The span refers to the table itself, so callers may keep it, and pointers to its rows, without
// copying.
std::span<const OptionRow> ProgramOptions() { return kProgramOptions; }
std::span<const CommandRow> CommandRows() { return kCommands; }

// Matches the whole name, case included, so neither "exp" nor "Export" finds export. The result
// points into the table and is not to be freed; null means there is no such command, and callers
// have to test for it.
const CommandRow* FindCommandRow(std::string_view name) {
  for (const CommandRow& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Joins whichever forms the row has: 'o' with "output" gives "-o, --output", "state" alone gives
// "--state", and 'C' alone gives "-C". A row with neither form would give an empty string.
std::string OptionNames(const OptionRow& option) {
  std::string names;
  if (option.shortName != 0) names = {'-', option.shortName};
  if (!option.longName.empty()) {
    // The comma belongs only after a short form, and names is still empty when there was none.
    names += names.empty() ? "--" : ", --";
    names += option.longName;
  }
  return names;
}

// Carries no newline, so that it can stand as a line of its own or, as in ProgramHelp, be followed
// by a blank one.
std::string ProgramUsage() { return "usage: countylog [-C DIR] [COMMAND [OPTIONS]]"; }

// Puts together usage, intro, commands, options and closing. Each part from the intro on ends in a
// newline, so the single '\n' put before the next heading or the closing makes a blank line.
std::string ProgramHelp() {
  std::string help = ProgramUsage() + "\n\n" + std::string(kIntro) + "\nCommands:\n";
  // 13 is the smallest column that fits the longest command name, "completion", after two blanks
  // and with one behind it. A longer name still prints, but its text stands out of line with the
  // others.
  for (const CommandRow& command : kCommands) help += Listing(command.name, command.summary, 13);
  help += "\nOptions:\n";
  help += OptionListing(kProgramOptions, 13);
  help += '\n';
  help += kClosing;
  return help;
}

// Shows the usage, a blank line, the about text and then the options, if there are any left to
// show.
std::string CommandHelp(const CommandRow& command) {
  std::string help = std::string(command.usage) + "\n\n" + std::string(command.about);
  // Every command takes --help; the program's help says so once.
  std::string options;
  for (const OptionRow& option : command.options) {
    // The test is on the code, so no other option in a command's table may use 'h', or it would
    // vanish from the help. The span of one row lets OptionListing serve for a single option. At
    // column 17 "--state ST" is padded to the column, while "-o, --output FILE" takes 19 with its
    // blanks and has its text at 21.
    if (option.code != 'h') options += OptionListing(std::span(&option, 1), 17);
  }
  // Options are gathered first so that the blank line appears only when some follow; help and
  // completion would otherwise end in an empty line.
  if (!options.empty()) {
    help += '\n';
    help += options;
  }
  return help;
}

// Knows the kind but not the row, so it covers only the kinds whose words are the same wherever
// they are used.
std::span<const std::string_view> CompletionWords(ValueKind kind) {
  switch (kind) {
    case ValueKind::State:
      return AwardStates();
    case ValueKind::Band:
      return StoredBandNames();
    case ValueKind::ModeGroup:
      return EndorsementGroupNames();
    // Choice and Command land here too, though they have words: a Choice's are in the row's
    // choices or operandChoices, and command names are in CommandRows, so the caller has to look
    // there. A kind newly added to ValueKind also gets no words until it has a case above.
    default:
      return {};
  }
}

}  // namespace countylog
