#include "commands/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/award.h"
#include "commands/award/award_states.h"
#include "commands/award/mode_groups.h"
#include "commands/book.h"
#include "commands/check.h"
#include "commands/commands.h"
#include "commands/map/atlas.h"
#include "commands/map/map_command.h"
#include "commands/output_file.h"
#include "commands/record_text.h"
#include "commands/version.h"
#include "text.h"

namespace countylog {

namespace {

constexpr std::string_view kUsage = "usage: countylog [-C DIR] [COMMAND [OPTIONS]]";

constexpr std::string_view kHelp =
    "usage: countylog [-C DIR] [COMMAND [OPTIONS]]\n"
    "\n"
    "Without a command, countylog starts the interactive county log on the file\n"
    "COU.DAT in the current directory.\n"
    "\n"
    "Commands:\n"
    "  progress   counties worked for the USA Counties Award, state by state\n"
    "  export     write the log as ADIF (for other logging programs) or CSV\n"
    "  import     add the county contacts of an ADIF file to the log\n"
    "  list       show the records of the log, numbered\n"
    "  map        draw the worked counties as an SVG picture or an HTML page\n"
    "  check      say whether the county being heard now is needed\n"
    "  book       write the award's application list, state by state\n"
    "  help       show the help of a command, or the mode table (help modes)\n"
    "\n"
    "Options:\n"
    "  -C DIR     run as if started in DIR (before the command, as with make -C)\n"
    "  -h, --help show this help\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 a usage error. 'countylog help COMMAND' or\n"
    "'countylog COMMAND --help' tells more; the manual is man countylog.\n";

struct CommandLineError {
  std::string message;
};

// What a command's runner gets besides its arguments.
struct Invocation {
  const CommandIo& io;
  const std::vector<std::string>& directories;
  bool helped = false;

  // Takes each -C in turn, from where the one before it led, as make and git do; called once
  // the options are all checked, so that a usage error reads and writes nothing.
  bool Enter() const {
    for (const std::string& directory : directories) {
      if (::chdir(directory.c_str()) < 0) {
        io.Say("cannot change to directory '" + Shown(directory, io.charset) + "': " + std::strerror(errno));
        return false;
      }
    }
    return true;
  }
};

// One command: its name, usage line and help, and how it parses and runs.
struct CommandSpec {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  int (*run)(std::vector<std::string>& arguments, Invocation& invocation);
};

// getopt_long over a command's own arguments; arguments[0] is the command's name.
class OptionParser {
 public:
  OptionParser(std::vector<std::string>& arguments, const char* shortOptions,
               const option* longOptions, Charset charset)
      : shortOptions_(std::string("+:") + shortOptions), longOptions_(longOptions), charset_(charset) {
    for (std::string& argument : arguments) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    optind = 0;  // glibc: start afresh
    opterr = 0;  // the messages are ours
  }

  // The next option, -1 at the end; a bad option throws.
  int Next() {
    const int c = getopt_long(static_cast<int>(argv_.size() - 1), argv_.data(),
                              shortOptions_.c_str(), longOptions_, nullptr);
    if (c == '?') throw CommandLineError{"unknown option '" + Offending(Fault::Unknown) + "'"};
    if (c == ':') throw CommandLineError{"option '" + Offending(Fault::MissingValue) + "' needs a value"};
    return c;
  }
  std::string Value() const { return optarg; }
  // An argument as a message shows it to the terminal at hand.
  std::string Show(std::string_view text) const { return Shown(text, charset_); }
  // What follows the options.
  std::vector<std::string> Rest() const {
    std::vector<std::string> rest;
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
    std::string text = argv_[static_cast<std::size_t>(optind - 1)];
    const bool isLong = text.starts_with("--") && (optopt == 0 || fault == Fault::MissingValue);
    if (!isLong) return std::string("-") + static_cast<char>(optopt);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) text.resize(equals);
    return Show(text);
  }

  std::string shortOptions_;
  const option* longOptions_;
  std::vector<char*> argv_;
  Charset charset_;
};

void NoArguments(const OptionParser& parser) {
  const std::vector<std::string> rest = parser.Rest();
  if (!rest.empty()) throw CommandLineError{"unexpected argument '" + parser.Show(rest[0]) + "'"};
}

std::string OneOf(const OptionParser& parser, std::initializer_list<std::string_view> choices,
                  std::string_view what) {
  const std::string value = parser.Value();
  for (const std::string_view choice : choices) {
    if (value == choice) return value;
  }
  std::string list;
  for (const std::string_view choice : choices) list += (list.empty() ? "" : ", ") + std::string(choice);
  throw CommandLineError{"unknown " + std::string(what) + " '" + parser.Show(value) + "' (" + list + ")"};
}

// --band B: metres as stored (20), or 20m, 70cm, 1.25m.
std::int16_t BandOption(const std::string& value) {
  const std::optional<std::int16_t> band = ParseBand(value);
  if (!band) throw CommandLineError{"unknown band '" + Shown(value) + "' (metres, such as 20 or 20m)"};
  return *band;
}

ModeGroup GroupOption(const std::string& value) {
  const std::optional<ModeGroup> group = EndorsementGroup(value);
  if (!group) throw CommandLineError{"unknown mode group '" + Shown(value) + "' (ssb, cw, digital)"};
  return *group;
}

int PassOption(const std::string& value) {
  int pass = 0;
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), pass);
  if (failure != std::errc() || end != value.data() + value.size() || pass < 1 || pass > 32767) {
    throw CommandLineError{"--pass needs a whole number from 1 to 32767, not '" + Shown(value) + "'"};
  }
  return pass;
}

constexpr option kHelpOnly[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

int ProgressCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  static constexpr option kOptions[] = {{"state", required_argument, nullptr, 's'},
                                        {"needed", no_argument, nullptr, 'n'},
                                        {"format", required_argument, nullptr, 'f'},
                                        {"band", required_argument, nullptr, 'b'},
                                        {"mode", required_argument, nullptr, 'm'},
                                        {"pass", required_argument, nullptr, 'p'},
                                        {"no-claims", no_argument, nullptr, 'c'},
                                        {"raw", no_argument, nullptr, 'r'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};
  OptionParser parser(arguments, "h", kOptions, invocation.io.charset);
  ProgressArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'n') args.needed = true;
    if (c == 'b') args.filter.band = BandOption(parser.Value());
    if (c == 'm') args.filter.group = GroupOption(parser.Value());
    if (c == 'p') args.filter.pass = PassOption(parser.Value());
    if (c == 'p') args.passGiven = true;
    if (c == 'c') args.filter.claims = false;
        if (c == 'r') args.raw = true;
    if (c == 'f') args.format = OneOf(parser, {"text", "csv", "json"}, "format");
    if (c == 's' && parser.Value().empty()) throw CommandLineError{"option '--state' needs a value"};
    if (c == 's' && !IsAwardState(UpperCase(parser.Value()))) {
      throw CommandLineError{"no state " + parser.Show(UpperCase(parser.Value())) + " on the award's list"};
    }
    if (c == 's') args.states.push_back(UpperCase(parser.Value()));
  }
  NoArguments(parser);
  if (invocation.helped) return 0;
  if (!invocation.Enter()) return 1;
  return RunProgress(args, invocation.io);
}

int ExportCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  static constexpr option kOptions[] = {{"format", required_argument, nullptr, 'f'},
                                        {"output", required_argument, nullptr, 'o'},
                                        {"raw", no_argument, nullptr, 'r'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};
  OptionParser parser(arguments, "ho:", kOptions, invocation.io.charset);
  ExportArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'f') args.format = OneOf(parser, {"adif", "csv"}, "format");
    if (c == 'r') args.raw = true;
    if (c == 'o' && parser.Value().empty()) throw CommandLineError{"option '-o' needs a file name"};
    if (c == 'o') args.output = parser.Value();
  }
  NoArguments(parser);
  if (invocation.helped) return 0;
  if (!invocation.Enter()) return 1;
  return RunExport(args, invocation.io);
}

int ImportCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  static constexpr option kOptions[] = {{"dry-run", no_argument, nullptr, 'd'},
                                        {"new-only", no_argument, nullptr, 'n'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};
  // Options may follow the file, as with most tools; "-" alone is standard input.
  std::vector<std::string> options{arguments[0]};
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
      files.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else {
      options.push_back(a);
    }
  }
  OptionParser parser(options, "h", kOptions, invocation.io.charset);
  ImportArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'd') args.dryRun = true;
    if (c == 'n') args.newOnly = true;
  }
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
  static constexpr option kOptions[] = {{"format", required_argument, nullptr, 'f'},
                                        {"sort", required_argument, nullptr, 's'},
                                        {"raw", no_argument, nullptr, 'r'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};
  OptionParser parser(arguments, "h", kOptions, invocation.io.charset);
  ListArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'f') args.format = OneOf(parser, {"text", "csv"}, "format");
    if (c == 'r') args.raw = true;
    if (c == 's') args.byCounty = OneOf(parser, {"file", "county"}, "order") == "county";
  }
  NoArguments(parser);
  if (invocation.helped) return 0;
  if (!invocation.Enter()) return 1;
  return RunList(args, invocation.io);
}

int MapCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  static constexpr option kOptions[] = {{"output", required_argument, nullptr, 'o'},
                                        {"format", required_argument, nullptr, 'f'},
                                        {"state", required_argument, nullptr, 's'},
                                        {"band", required_argument, nullptr, 'b'},
                                        {"mode", required_argument, nullptr, 'm'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};
  OptionParser parser(arguments, "ho:", kOptions, invocation.io.charset);
  MapArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'b') args.filter.band = BandOption(parser.Value());
    if (c == 'm') args.filter.group = GroupOption(parser.Value());
    if (c == 'o' && parser.Value().empty()) throw CommandLineError{"option '-o' needs a file name"};
    if (c == 'o') args.output = parser.Value();
    if (c == 'f') args.format = OneOf(parser, {"svg", "html"}, "format");
    if (c == 's' && !args.state.empty()) throw CommandLineError{"--state is given twice"};
    if (c == 's') args.state = UpperCase(parser.Value());
    if (c == 's' && !IsAtlasState(args.state)) {
      throw CommandLineError{"unknown state '" + parser.Show(parser.Value()) + "'"};
    }
  }
  NoArguments(parser);
  if (invocation.helped) return 0;
  if (!invocation.Enter()) return 1;
  return RunMap(args, invocation.io);
}

int CheckCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  static constexpr option kOptions[] = {{"band", required_argument, nullptr, 'b'},
                                        {"mode", required_argument, nullptr, 'm'},
                                        {"format", required_argument, nullptr, 'f'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};
  OptionParser parser(arguments, "h", kOptions, invocation.io.charset);
  CheckArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'b') args.filter.band = BandOption(parser.Value());
    if (c == 'm') args.filter.group = GroupOption(parser.Value());
    if (c == 'f') args.json = OneOf(parser, {"text", "json"}, "format") == "json";
  }
  args.texts = parser.Rest();
  if (invocation.helped) return 0;
  if (!invocation.Enter()) return 1;
  return RunCheck(args, invocation.io);
}

int BookCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  static constexpr option kOptions[] = {{"output", required_argument, nullptr, 'o'},
                                        {"format", required_argument, nullptr, 'f'},
                                        {"band", required_argument, nullptr, 'b'},
                                        {"mode", required_argument, nullptr, 'm'},
                                        {"pass", required_argument, nullptr, 'p'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};
  OptionParser parser(arguments, "ho:", kOptions, invocation.io.charset);
  BookArgs args;
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
    if (c == 'o' && parser.Value().empty()) throw CommandLineError{"option '-o' needs a file name"};
    if (c == 'o') args.output = parser.Value();
    if (c == 'f') args.format = OneOf(parser, {"html", "csv"}, "format");
    if (c == 'b') args.filter.band = BandOption(parser.Value());
    if (c == 'm') args.filter.group = GroupOption(parser.Value());
    if (c == 'p') args.filter.pass = PassOption(parser.Value());
  }
  NoArguments(parser);
  if (invocation.helped) return 0;
  if (!invocation.Enter()) return 1;
  return RunBook(args, invocation.io);
}

int HelpCommand(std::vector<std::string>& arguments, Invocation& invocation);

constexpr CommandSpec kCommands[] = {
    {"progress",
     "usage: countylog progress [--state ST]... [--needed] [--format text|csv|json]\n"
     "                          [--band B] [--mode GROUP] [--pass N] [--no-claims]",
     "Counts the counties worked for the USA Counties Award (3,077 counties): in all\n"
     "and per state, with the next tier of the award (every 500 up to 3,000, then all)\n"
     "and how many are still to go. Several records of one county count once.\n"
     "\n"
     "A county is read from the record's county text as stored (JACKSON-MS): the state\n"
     "after the last '-', ',' or blank, the name without COUNTY, PARISH, BOROUGH or\n"
     "CENSUS AREA, SAINT, ST. and ST alike. Texts that match no county are listed as\n"
     "Unmatched with the nearest names; they are never credited. A county line of two\n"
     "(JACKSON/HARRISON-MS, the first in the second's state unless it names its own,\n"
     "or JACKSON-MS/MOBILE-AL) credits both when they adjoin, else it is unmatched.\n"
     "\n"
     "Independent cities, Carson City and DC are no targets: each such record claims\n"
     "one adjoining county (in any state) not otherwise worked, chosen so that as\n"
     "many counties as possible are credited (ties: the place with the fewest\n"
     "choices first, then alphabetically). Claims are listed, and counted apart.\n"
     "\n"
     "Without --band or --mode an endorsement table follows: for each band of the\n"
     "log and each mode group (SSB, CW, Digital; 'countylog help modes'), the\n"
     "counties worked, the class reached and the next. Whether a band endorsement\n"
     "starts at 500 or 1,000 is the sponsor's to say: the classes shown are the\n"
     "basic award's. The log has no satellite flag: satellite contacts, which the\n"
     "award does not count, cannot be told apart and are counted.\n"
     "An Alaska borough credits its judicial district; Kusilvak (once Wade Hampton)\n"
     "the Second, where ADIF files it (some lists put it in the Fourth).\n"
     "\n"
     "  --state ST     only this state (may be given again)\n"
     "  --needed       list each state's counties not yet worked\n"
     "  --format FMT   text (the default), csv or json\n"
     "  --band B       only records on this band (20, 20m, 70cm)\n"
     "  --mode GROUP   only records in this mode group: ssb, cw or digital\n"
     "  --pass N       a county counts when the log holds N records of it (a claim\n"
     "                 counts as one); without it the highest pass under way is shown\n"
     "  --no-claims    count no claims for no-target records\n"
     "  --raw          CSV cells as stored: no ' before one that begins with =, +,\n"
     "                 -, @, a tab or a carriage return (which keeps a spreadsheet\n"
     "                 from running it as a formula)\n",
     ProgressCommand},
    {"export", "usage: countylog export [--format adif|csv] [-o FILE]",
     "Writes every record, in file order, as ADIF 3.1.6 (.adi, the default), which\n"
     "other logging programs read, or as CSV (RFC 4180, a header row). ADIF gets CALL,\n"
     "QTH, STATE, CNTY, DXCC, BAND, MODE and SUBMODE, and every stored field byte for\n"
     "byte as APP_COUNTYLOG_ fields (\\xA5 for a byte outside printable ASCII, \\\\ for\n"
     "a backslash). Alaska gets only ADIF's current codes (Wade Hampton as Kusilvak,\n"
     "Chugach and Copper River as Valdez-Cordova), no CNTY for a district alone.\n"
     "The log holds no date or time, so the file cannot be uploaded for confirmation\n"
     "as it stands; a warning says so, and counts what ADIF could not take (bands and\n"
     "modes it has no value for, bytes that are not ASCII).\n"
     "\n"
     "  --format FMT   adif (the default) or csv\n"
     "  --raw          CSV cells as stored: no ' before one that begins with =, +,\n"
     "                 -, @, a tab or a carriage return (which keeps a spreadsheet\n"
     "                 from running it as a formula)\n"
     "  -o, --output FILE  write to FILE instead of standard output\n",
     ExportCommand},
    {"import", "usage: countylog import FILE [--dry-run] [--new-only]",
     "Appends one record for each county contact of an ADIF file (- for standard\n"
     "input): CNTY, or each county of USACA_COUNTIES for a county-line contact, as\n"
     "NAME-ST, with CALL, QTH, the band (40m gives 40; below a metre centimetres,\n"
     "negative: 70cm gives -70; without BAND, the band of FREQ) and MODE in 3 letters.\n"
     "A band with no such figure (6mm) is stored as 0 and reported. Records without\n"
     "a county are skipped; every field cut to fit is reported. A malformed file is\n"
     "refused whole. Safe while countylog runs on the same log: each record is\n"
     "appended as Add does.\n"
     "\n"
     "  --dry-run      write nothing, report the same\n"
     "  --new-only     skip counties the log already holds\n",
     ImportCommand},
    {"list", "usage: countylog list [--format text|csv] [--sort file|county]",
     "Shows the records, numbered as they stand in the log. A band below a metre is\n"
     "shown by name (-70 as 70cm), in CSV as its stored figure.\n"
     "\n"
     "  --format FMT   text (the default) or csv\n"
     "  --raw          CSV cells as stored: no ' before one that begins with =, +,\n"
     "                 -, @, a tab or a carriage return (which keeps a spreadsheet\n"
     "                 from running it as a formula)\n"
     "  --sort ORDER   file (the default) or county: the Search screen's order\n",
     ListCommand},
    {"map", "usage: countylog map [-o FILE] [--format svg|html] [--state ST] [--band B]\n"
            "                     [--mode GROUP]",
     "Draws every county of the USA Counties Award as one file that a browser or an\n"
     "image viewer opens: worked counties dark green, needed ones light, the places\n"
     "that are no target (independent cities, DC) hatched grey, Alaska's boroughs by\n"
     "their judicial district, a tooltip on each county. Records whose county matches\n"
     "nothing change no shape; the HTML page lists them as Unmatched.\n"
     "\n"
     "  -o, --output FILE  write FILE (default counties.svg, or counties.html);\n"
     "                     - writes to standard output\n"
     "  --format FMT   svg (the default) or html: the map, each state's progress and\n"
     "                 the unmatched records in one page that fetches nothing\n"
     "  --state ST     one state alone, scaled to fill, its counties named\n"
     "  --band B       only records on this band (20, 20m, 70cm)\n"
     "  --mode GROUP   only records in this mode group: ssb, cw or digital\n"
     "\n"
     "A county claimed through a no-target record (see progress) is drawn worked,\n"
     "its tooltip naming the record's text.\n",
     MapCommand},
    {"check", "usage: countylog check [--band B] [--mode GROUP] [--format text|json] [TEXT...]",
     "For each county text, one line: the county it matches (or unmatched, with the\n"
     "nearest names), how many records the log holds of it (on that band, in that\n"
     "group) and what it is needed for: NEEDED when the county is not yet worked\n"
     "(under the filters; without them, for the basic award), else the endorsements\n"
     "(bands of the log, mode groups) still without it and the pass one more record\n"
     "advances. A no-target place names the needed counties it could claim.\n"
     "Without TEXT, reads one text a line from standard input until its end and\n"
     "answers each line as it comes, so it can sit at the end of a pipe. Counts as\n"
     "progress does, claims included.\n"
     "\n"
     "  --band B       count the records on this band (20, 20m, 70cm)\n"
     "  --mode GROUP   count the records in this mode group: ssb, cw or digital\n"
     "  --format FMT   text (the default) or json: one JSON object a line\n"
     "\n"
     "Exit status: 0 when every text matched a county or place, 1 otherwise.\n",
     CheckCommand},
    {"book", "usage: countylog book [-o FILE] [--format html|csv] [--band B] [--mode GROUP]\n"
             "                      [--pass N]",
     "Writes the list the award is applied for with: a summary (counties worked, the\n"
     "class reached, endorsements, claims), then state by state, in the order of the\n"
     "state codes, every award county in alphabetical order with the record that\n"
     "earns it (the first in the log's order: number, text, callsign, city, band,\n"
     "mode), the claim that earns it, or a blank line to fill in by hand.\n"
     "HTML: one self-contained page (no script, nothing fetched) that prints on US\n"
     "Letter with every state on a new page, its map at the head; CSV: one row per\n"
     "award county. The file is replaced whole, or not at all.\n"
     "\n"
     "  -o, --output FILE  write FILE (default book.html, or book.csv); - writes to\n"
     "                     standard output\n"
     "  --format FMT   html (the default) or csv\n"
     "  --band B       only records on this band (20, 20m, 70cm)\n"
     "  --mode GROUP   only records in this mode group: ssb, cw or digital\n"
     "  --pass N       the record that earns a county is its Nth\n",
     BookCommand},
    {"help", "usage: countylog help [COMMAND|modes]",
     "Shows the help of a command; 'modes' shows the table of modes, their group for\n"
     "the award's endorsements and the ADIF MODE export writes for each.\n",
     HelpCommand},
};

const CommandSpec* FindCommand(std::string_view name) {
  for (const CommandSpec& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::string HelpOf(const CommandSpec& command) {
  return std::string(command.usage) + "\n\n" + std::string(command.help);
}

int HelpCommand(std::vector<std::string>& arguments, Invocation& invocation) {
  OptionParser parser(arguments, "h", kHelpOnly, invocation.io.charset);
  for (int c; (c = parser.Next()) != -1;) {
    if (c == 'h') invocation.helped = true;
  }
  const std::vector<std::string> rest = parser.Rest();
  if (invocation.helped) {
    NoArguments(parser);
    return 0;
  }
  const CommandIo& io = invocation.io;
  if (rest.empty()) return io.Write(kHelp) ? 0 : 1;
  if (rest.size() > 1) throw CommandLineError{"unexpected argument '" + parser.Show(rest[1]) + "'"};
  if (rest[0] == "modes") return io.Write(ModeTableText()) ? 0 : 1;
  const CommandSpec* command = FindCommand(rest[0]);
  if (command == nullptr) throw CommandLineError{"unknown command '" + parser.Show(rest[0]) + "'"};
  return io.Write(HelpOf(*command)) ? 0 : 1;
}

int UsageError(const CommandIo& io, const std::string& message, std::string_view usage) {
  io.Say(message);
  (void)WriteAllTo(io.err, std::string(usage) + "\n");
  return 2;
}

}  // namespace

std::optional<int> RunCommandLine(int argc, char** argv) {
  // The standard descriptors are open by now (main saw to that), so no file opened here can
  // become standard output and take a command's results.
  if (argc <= 1) return std::nullopt;
  CommandIo io;
  io.name = "countylog";
  io.charset = LocaleCharset();

  std::vector<std::string> arguments(argv, argv + argc);
  std::vector<std::string> directories;
  std::size_t commandAt = 0;
  try {
    static constexpr option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                                          {"version", no_argument, nullptr, 'V'},
                                          {nullptr, 0, nullptr, 0}};
    OptionParser parser(arguments, "hC:", kOptions, io.charset);
    int asked = 0;  // 'h' or 'V', the first given: shown once every option is checked
    for (int c; (c = parser.Next()) != -1;) {
      if ((c == 'h' || c == 'V') && asked == 0) asked = c;
      if (c == 'C') directories.push_back(parser.Value());
    }
    commandAt = static_cast<std::size_t>(optind);
    if (asked != 0 && commandAt < arguments.size()) {
      throw CommandLineError{"unexpected argument '" + parser.Show(arguments[commandAt]) + "'"};
    }
    if (asked == 'h') return io.Write(kHelp) ? 0 : 1;
    if (asked == 'V') return io.Write("countylog " + std::string(kVersion) + "\n") ? 0 : 1;
  } catch (const CommandLineError& e) {
    return UsageError(io, e.message, kUsage);
  }

  CommandIo commandIo = io;
  if (commandAt >= arguments.size()) {
    Invocation interactive{io, directories};
    if (!interactive.Enter()) return 1;
    return std::nullopt;
  }

  const std::string name = arguments[commandAt];
  const CommandSpec* command = FindCommand(name);
  if (command == nullptr) return UsageError(io, "unknown command '" + Shown(name, io.charset) + "'", kUsage);

  std::vector<std::string> own(arguments.begin() + static_cast<std::ptrdiff_t>(commandAt),
                               arguments.end());
  commandIo.name = "countylog " + name;
  IgnoreFileSizeSignal();
  try {
    Invocation invocation{commandIo, directories};
    const int status = command->run(own, invocation);
    if (invocation.helped) return commandIo.Write(HelpOf(*command)) ? 0 : 1;
    return status;
  } catch (const CommandLineError& e) {
    return UsageError(commandIo, e.message, command->usage);
  }
}

}  // namespace countylog
