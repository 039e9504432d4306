// The command line of the built program: help, version, usage errors, -C, escaped output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "command_run.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// Runs the built program with many argument lists and pins what it prints, its exit status and
// what becomes of the log. Expected texts are mostly compared exactly, so a change of wording or
// layout in the program must be made here too. The tests separate status 2, for a command line
// that is wrong and leaves the log untouched, from status 1, for a correct command that cannot do
// its work. Several run against a log prepared in a temporary directory and compare its bytes
// afterwards, and others check that no log was created.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Columns a UTF-8 line takes.
std::size_t Columns(const std::string& line) {
  std::size_t columns = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so "é", the bytes C3 A9,
  // adds 1. Each remaining character counts as one column, which holds for text without wide or
  // combining characters.
  for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

TEST(CommandLine, HelpAndVersionFitEightyColumns) {
  TempDirectory dir;
  // The list mixes both ways of asking, "help X" and "X --help", with the short option, and none
  // of these runs has a log to read.
  const std::vector<std::vector<std::string>> asks{
      {"--help"}, {"-h"}, {"help"}, {"--version"}, {"progress", "--help"}, {"help", "progress"},
      {"export", "--help"}, {"import", "-h"}, {"list", "--help"}, {"help", "help"},
      {"help", "modes"}, {"fix", "--help"}};
  for (const auto& args : asks) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    const CommandResult r = RunCommand(dir.Path(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // An empty output has no line that is too long, so it must be excluded before the widths mean
    // anything.
    ASSERT_FALSE(r.out.empty());
    for (const std::string& line : Lines(r.out)) EXPECT_LE(Columns(line), 80u) << line;
  }
  EXPECT_EQ(RunCommand(dir.Path(), {"--version"}).out, "countylog 1.0.0\n");
  // Both ways of asking must give the same text, so neither can change without the other.
  EXPECT_EQ(RunCommand(dir.Path(), {"help", "import"}).out,
            RunCommand(dir.Path(), {"import", "--help"}).out);
  EXPECT_EQ(Lines(RunCommand(dir.Path(), {"progress", "--help"}).out)[0],
            "usage: countylog progress [--state ST]... [--needed] [--format text|csv|json]");
  // Every option of a command is in its help.
  for (const auto& [command, options] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"progress", {"--state", "--needed", "--format", "--band", "--mode", "--pass", "--no-claims"}},
           {"map", {"-o, --output", "--format", "--state", "--band", "--mode"}}}) {
    const std::string help = RunCommand(dir.Path(), {"help", command}).out;
    for (const std::string& option : options) {
      // The line break and two blanks tie the match to the start of an entry in the options
      // listing. A mention in the usage line or in running text is not enough.
      EXPECT_NE(help.find("\n  " + option), std::string::npos) << command << " " << option;
    }
  }
  // Asking for help reads no log and leaves none.
  EXPECT_FALSE(std::filesystem::exists(dir / "COU.DAT"));
}

// The help's listings as the rows lay them out: names at column 3, texts at 13 (the program's)
// or 17 (a command's), two blanks after a longer name, later lines under the first, --help
// named once in the program's help and not again under each command.
TEST(CommandLine, HelpListsCommandsAndOptionsInColumns) {
  TempDirectory dir;
  const std::string program = RunCommand(dir.Path(), {"--help"}).out;
  // The heading and the first entry are searched for as one string, which also fixes that nothing
  // stands between them.
  EXPECT_NE(program.find("Commands:\n"
                         "  progress   counties worked for the USA Counties Award, state by state\n"),
            std::string::npos)
      << program;
  // "completion" and "-h, --help" are both 10 characters long and just fit the name column,
  // leaving one blank before the text. The blank lines in the string pin where each listing ends.
  EXPECT_NE(program.find("  completion print the shell's completion script (bash or zsh)\n\n"
                         "Options:\n"
                         "  -C DIR     run as if started in DIR (before the command, as with make -C)\n"
                         "  -h, --help show this help\n"
                         "  --version  show the version\n\n"),
            std::string::npos)
      << program;
  const std::string map = RunCommand(dir.Path(), {"map", "--help"}).out;
  // The comparison is with the end of the output, so nothing may follow the last option. "-o,
  // --output FILE" is 17 characters; with two blanks before and two after, its text starts after
  // 21 characters, and the continued line is indented by the same 21 blanks.
  EXPECT_TRUE(map.ends_with(
      "naming the record's text.\n"
      "\n"
      "  -o, --output FILE  write FILE (default counties.svg, or counties.html);\n"
      "                     - writes to standard output\n"
      "  --format FMT   svg (the default) or html: the map, each state's progress and\n"
      "                 the unmatched records in one page that fetches nothing\n"
      "  --state ST     one state alone, scaled to fill, its counties named\n"
      "  --band B       only records on this band (20, 20m, 70cm)\n"
      "  --mode GROUP   only records in this mode group: ssb, cw or digital\n"))
      << map;
  EXPECT_EQ(RunCommand(dir.Path(), {"completion", "--help"}).out.find("--help"), std::string::npos);
}

// One wrong command line and the two parts of the answer expected on standard error. Neither part
// ends in a line break, because the test adds one after each.
struct UsageCase {
  std::vector<std::string> args;
  std::string first;  // the line that names the fault
  // May span several lines, as the one for progress does.
  std::string usage;
};

TEST(CommandLine, AUsageErrorNamesItselfExitsTwoAndTouchesNothing) {
  const std::string top = "usage: countylog [-C DIR] [COMMAND [OPTIONS]]";
  const std::string progress =
      "usage: countylog progress [--state ST]... [--needed] [--format text|csv|json]\n"
      "                          [--band B] [--mode GROUP] [--pass N] [--no-claims]";
  // The texts show how input is echoed: "--frob=1" is reported without its value, "pr" comes back
  // as "PR", and an escape byte is printed as \x1B. The cases with missing-dir also fix the order
  // of checks, since taking -C first would end with status 1 and a message about the directory.
  const UsageCase cases[] = {
      {{"--frob"}, "countylog: unknown option '--frob'", top},
      {{"-x"}, "countylog: unknown option '-x'", top},
      {{"frob"}, "countylog: unknown command 'frob'", top},
      {{"-C"}, "countylog: option '-C' needs a value", top},
      {{"help", "frob"}, "countylog help: unknown command 'frob'", "usage: countylog help [COMMAND|modes]"},
      {{"progress", "--frob=1"}, "countylog progress: unknown option '--frob'",
       progress},
      {{"progress", "--format", "xml"},
       "countylog progress: unknown format 'xml' (text, csv, json)",
       progress},
      {{"progress", "--state"}, "countylog progress: option '--state' needs a value",
       progress},
      {{"progress", "--band", "20x"},
       "countylog progress: unknown band '20x' (metres, such as 20 or 20m)", progress},
      {{"progress", "--mode", "fm"},
       "countylog progress: unknown mode group 'fm' (ssb, cw, digital)", progress},
      {{"progress", "--pass", "0"},
       "countylog progress: --pass needs a whole number from 1 to 32767, not '0'", progress},
      {{"progress", "--pass", "2x"},
       "countylog progress: --pass needs a whole number from 1 to 32767, not '2x'", progress},
      {{"export", "extra"}, "countylog export: unexpected argument 'extra'",
       "usage: countylog export [--format adif|csv] [-o FILE]"},
      {{"import"}, "countylog import: no file named (use - for standard input)",
       "usage: countylog import FILE [--dry-run] [--new-only]"},
      {{"import", "a.adi", "--now"}, "countylog import: unknown option '--now'",
       "usage: countylog import FILE [--dry-run] [--new-only]"},
      {{"list", "--sort", "call"}, "countylog list: unknown order 'call' (file, county)",
       "usage: countylog list [--format text|csv] [--sort file|county]"},
      {{"\x1b[2Jfrob"}, "countylog: unknown command '\\x1B[2Jfrob'", top},
      // Help and the version are asked for alone, once every option is good.
      {{"--version", "extra"}, "countylog: unexpected argument 'extra'", top},
      {{"--help", "--bogus"}, "countylog: unknown option '--bogus'", top},
      {{"-h", "progress"}, "countylog: unexpected argument 'progress'", top},
      {{"progress", "--help", "--bogus"}, "countylog progress: unknown option '--bogus'",
       progress},
      {{"export", "-h", "extra"}, "countylog export: unexpected argument 'extra'",
       "usage: countylog export [--format adif|csv] [-o FILE]"},
      {{"import", "--help", "a.adi"}, "countylog import: unexpected argument 'a.adi'",
       "usage: countylog import FILE [--dry-run] [--new-only]"},
      {{"help", "--help", "list"}, "countylog help: unexpected argument 'list'",
       "usage: countylog help [COMMAND|modes]"},
      // A state is checked before the county list or the log is read, and before -C is taken.
      {{"-C", "missing-dir", "progress", "--state", "ZZ"},
       "countylog progress: no state ZZ on the award's list",
       progress},
      {{"progress", "--state", "pr"}, "countylog progress: no state PR on the award's list",
       progress},
      {{"progress", "--state", ""}, "countylog progress: option '--state' needs a value",
       progress},
      {{"export", "-o", ""}, "countylog export: option '-o' needs a file name",
       "usage: countylog export [--format adif|csv] [-o FILE]"},
      // -C is taken only once the command's options are good.
      {{"-C", "missing-dir", "list", "--frob"}, "countylog list: unknown option '--frob'",
       "usage: countylog list [--format text|csv] [--sort file|county]"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.first);
    // Each case gets a new directory and log, so a case that did write something could not affect
    // the next.
    TempDirectory dir;
    const std::string log = Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB");
    WriteBytes(dir / "COU.DAT", log);
    // With the file in place, the import cases cannot fail merely because there is nothing to
    // open.
    WriteBytes(dir / "a.adi", "<CNTY:9>MS,Adams<EOR>");
    const CommandResult r = RunCommand(dir.Path(), c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The whole of standard error is compared, so a further message, such as one from a command
    // that ran on after the fault, would fail.
    EXPECT_EQ(r.err, c.first + "\n" + c.usage + "\n");
    // The comparison is byte for byte, so a record added, removed or rewritten would show.
    EXPECT_EQ(ReadBytes(dir / "COU.DAT"), log);
  }
}

TEST(CommandLine, DashCRunsACommandOrTheInteractiveProgramInThatDirectory) {
  TempDirectory dir;
  std::filesystem::create_directories(dir / "a" / "b");
  WriteBytes(dir / "a" / "b" / "COU.DAT", Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB"));
  // The second -C is taken relative to the first, which leads to a/b. At this point only a/b holds
  // a log, so stopping at a or ignoring either option would find none.
  const CommandResult list = RunCommand(dir.Path(), {"-C", "a", "-C", "b", "list", "--format", "csv"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "number,county,callsign,city,band,mode\r\n1,JACKSON-MS,W5XYZ,JACKSON,40,SSB\r\n");

  // The interactive program, keys from a script: the record lands in the named directory.
  const CommandResult added =
      RunCommand(dir.Path(), {"-C", "a"}, "aADAMS-MS\rK5A\rNATCHEZ\r20\rCW\rnq");
  // The third argument to RunCommand is the keys typed: "a" starts a record, and its county,
  // callsign, city, band and mode each end with a carriage return.
  EXPECT_EQ(added.status, 0);
  // Directory a had no log before, so the file must consist of this one record. It also shows that
  // the keys went to the fields in the right order.
  EXPECT_EQ(ReadBytes(dir / "a" / "COU.DAT"), Record("ADAMS-MS", "K5A", "NATCHEZ", 20, "CW"));
  EXPECT_FALSE(std::filesystem::exists(dir / "COU.DAT"));

  const CommandResult missing = RunCommand(dir.Path(), {"-C", "nowhere", "list"});
  // The command line itself is well formed, so a directory that does not exist gives status 1 and
  // no usage text.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "countylog list: cannot change to directory 'nowhere': No such file or directory\n");
}

// Puts control bytes into the fields and requires each output format to escape them, since a
// terminal would obey them. The length given for the mode keeps the NUL, which would otherwise end
// the string, and the literal with \x82 is split because the "A" after it would be read as another
// hexadecimal digit.
TEST(CommandLine, RecordBytesNeverReachTheOutputRaw) {
  TempDirectory dir;
  // ESC sequences, a bell, a NUL, a backslash and a code page 437 letter in the fields.
  WriteBytes(dir / "COU.DAT", Record("\x1b]0;x\x07-MS", "W5\\1", "MONTR\x82" "AL\x1b[2J", 40,
                                     std::string("S\0B", 3)));
  // The formats are run one by one because CSV, JSON, ADIF and plain text may each prepare a field
  // differently.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, {"list", "--format", "csv"}, {"progress"},
        {"progress", "--format", "csv"}, {"progress", "--format", "json"},
        {"export", "--format", "csv"}, {"export"}}) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args.back() : ""));
    const CommandResult r = RunCommand(dir.Path(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string* text : {&r.out, &r.err}) {
      for (const char c : *text) {
        // Plain char may be signed, and then the bytes of a UTF-8 letter would be negative and
        // fail the test for 32 or more. The cast gives them their values from 128 up.
        const auto byte = static_cast<unsigned char>(c);
        // Line ends are the only control bytes allowed, so even a tab would fail. The braces turn
        // the byte into a number for the message instead of printing it as a character.
        EXPECT_TRUE(byte >= 32 || c == '\n' || c == '\r') << "byte " << int{byte};
        EXPECT_NE(byte, 127);
      }
    }
  }
  const CommandResult list = RunCommand(dir.Path(), {"list"});
  EXPECT_NE(list.out.find("\\x1B]0;x\\x07-MS"), std::string::npos) << list.out;
  // A backslash in a record is doubled, so a logged text that looks like an escape can be told
  // from a real escaped byte.
  EXPECT_NE(list.out.find("W5\\\\1"), std::string::npos);
  // Byte 82 is é in code page 437 and comes out as its UTF-8 form, C3 A9, while the escape byte in
  // the same field is spelled out.
  EXPECT_NE(list.out.find("MONTR\xc3\xa9" "AL\\x1B[2J"), std::string::npos);  // é
  // The letter after the NUL must appear as well, which shows that the field is not cut off there.
  EXPECT_NE(list.out.find("S\\x00B"), std::string::npos);
}

// What the help says of the manual, of -C and a named file, and of Kusilvak's district.
TEST(CommandLine, TheHelpTellsWhereThingsAre) {
  TempDirectory dir;
  const struct {
    std::vector<std::string> args;
    std::string phrase;
  } cases[] = {
      {{"--help"}, "the manual is 'man countylog' (in the\nsource tree, 'man ./countylog.1')"},
      {{"import", "--help"}, "With -C DIR, FILE is read relative to\nDIR, as the log is."},
      {{"progress", "--help"}, "Kusilvak (once Wade Hampton) the Second, where ADIF files it"},
      {{"export", "--help"}, "ADIF 3.1.6"},
  };
  // Read as a reader does, whatever the lines' breaks.
  const auto flowed = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  };
  for (const auto& c : cases) {
    const CommandResult r = RunCommand(dir.Path(), c.args);
    EXPECT_NE(flowed(r.out).find(flowed(c.phrase)), std::string::npos) << r.out;
  }
  // And so it is: the file is found in DIR, not where the command was started.
  WriteBytes(dir / "in.adi", "<CNTY:8>MS,Adams <EOR>");
  // The program starts in the root directory and the name is relative, so the import can succeed
  // only if -C is taken before the file is opened.
  const CommandResult led = RunCommand("/", {"-C", dir.Path().string(), "import", "in.adi"});
  EXPECT_EQ(led.status, 0) << led.err;
  // The import creates the log where there was none. The input gives a county alone, so the other
  // texts are empty and the band is 0.
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"), Record("ADAMS-MS", "", "", 0, ""));
}

TEST(CommandLine, ReadingCommandsWantALogAndLeaveNone) {
  TempDirectory dir;
  // The message names the directory by its resolved path. If the temporary directory lies behind a
  // symbolic link, the path as created would not match.
  const std::string here = std::filesystem::canonical(dir.Path()).string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"progress"}, {"export"}, {"list"}, {"fix", "--list"}}) {
    // Status 1 without a usage text is expected, because the command is correct and only its log
    // is missing.
    const CommandResult r = RunCommand(dir.Path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "countylog " + args[0] + ": no log here: COU.DAT does not exist in " +
                         here + "\n");
  }
  // The directory -C led to is the one named.
  const CommandResult led = RunCommand("/", {"-C", here, "list"});
  // Started in the root directory, the program must name the directory reached by -C in its
  // message.
  EXPECT_EQ(led.err, "countylog list: no log here: COU.DAT does not exist in " + here + "\n");
  // Opening the log in a way that creates it would leave an empty COU.DAT behind, and a later run
  // would then find a log with no records.
  EXPECT_FALSE(std::filesystem::exists(dir / "COU.DAT"));
}

TEST(CommandLine, WithStandardOutputClosedTheLogStaysWhole) {
  TempDirectory dir;
  const std::string log = Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB");
  WriteBytes(dir / "COU.DAT", log);
  WriteBytes(dir / "in.adi", "<CNTY:8>MS,Adams <EOR>");
  // The shell closes standard output (>&-) before the program starts.
  const std::string run = "cd " + dir.Path().string() + " && " + COUNTYLOG_BINARY +
                          " import in.adi >&- 2>/dev/null";
  // A newly opened file gets the lowest free descriptor. With standard output closed that is 1, so
  // the log could take its place and the program's report would be written into the records.
  EXPECT_EQ(std::system(run.c_str()), 0);
  // The old record is followed by the new one and nothing else, so stray report text would show as
  // extra bytes.
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"), log + Record("ADAMS-MS", "", "", 0, ""));

  // Opening the output for writing would normally empty the file, and here that file is also the
  // source of the export. The program must notice this before it opens anything for writing.
  const CommandResult self = RunCommand(dir.Path(), {"export", "-o", "COU.DAT"});
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(self.err, "countylog export: COU.DAT: that is the log itself; nothing written\n");
  // The refusal alone is not enough: the bytes are compared again to show that the log was not
  // emptied before the message was given.
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"), log + Record("ADAMS-MS", "", "", 0, ""));
}

}  // namespace
}  // namespace countylog::testing
