// The whole program driven by a script: keys from standard input, standard output a pipe, no
// terminal. What the log holds afterwards, what was printed, and the exit status. Then one
// stream redirected while the other is the terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "expected_screens.h"
#include "log_bytes.h"
#include "program_steps.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {


const std::string kEarlier = Record("LEE-FL", "W4AA", "TAMPA", 15, "CW");
const std::string kFirst = Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB");
const std::string kSecond = Record("ADAMS-OH", "K2", "COLUMBUS", -1, "FM");
const std::string kFirstKeys = "  JACKSON-MS  \rW5XYZ\rJACKSON\r40\rSSB\r";
const std::string kSecondKeys = "ADAMS-OH\rK2\rCOLUMBUS\r&HFFFF\rFM\r";

enum class Printed : std::uint8_t { Nothing, EndOfInputReport, Break };

struct ScriptCase {
  const char* name;
  std::string existingLog;  // COU.DAT before the run; empty: no file
  std::string input;
  int status;
  std::string log;  // COU.DAT after the run
  Printed printed;
};
void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

// A fresh directory for one run, removed afterwards.
class ScriptRun : public ::testing::TestWithParam<ScriptCase> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "countylog-script-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  std::optional<std::string> Log() const {
    std::ifstream in(directory_ / "COU.DAT", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::filesystem::path directory_;
};

TEST_P(ScriptRun, LeavesExactlyTheCompletedRecords) {
  const ScriptCase& c = GetParam();
  if (!c.existingLog.empty()) {
    std::ofstream out(directory_ / "COU.DAT", std::ios::binary);
    out << c.existingLog;
    ASSERT_TRUE(out);
  }
  const PlainRun run = RunWithoutTerminal(directory_, c.input);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(Log(), std::optional<std::string>(c.log));
  switch (c.printed) {
    case Printed::Nothing:
      EXPECT_EQ(run.output, "");  // the screen is kept in memory only
      break;
    case Printed::EndOfInputReport: {
      const std::regex report(
          "\r\nInput past end of file in module LOG-B    at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
      EXPECT_TRUE(std::regex_match(run.output, report)) << run.output;
      break;
    }
    case Printed::Break:
      EXPECT_EQ(run.output, "*Break*");  // no line break and no key wait without a console
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptRun,
    ::testing::Values(
        ScriptCase{"TwoRecordsThenQuit", "", "a" + kFirstKeys + "y" + kSecondKeys + "n" + "q", 0,
                   kFirst + kSecond, Printed::Nothing},
        ScriptCase{"EndsAtTheMenu", "", "a" + kFirstKeys + "y" + kSecondKeys + "n", 0, kFirst + kSecond,
                   Printed::Nothing},
        // The end of the input at a single-key read is a normal end.
        ScriptCase{"EndsAtTheQuestion", kEarlier, "a" + kFirstKeys, 0, kEarlier + kFirst, Printed::Nothing},
        ScriptCase{"SearchesThenQuits", kEarlier, "s" "LEE-FL\r" "NONE\r" "q\r" "q", 0, kEarlier,
                   Printed::Nothing},
        // The end of the input inside a line is a failure; what was completed stays.
        ScriptCase{"CutInTheSecondRecord", kEarlier, "a" + kFirstKeys + "y" + "ADAMS-OH\rK2\rCOL", 62,
                   kEarlier + kFirst, Printed::EndOfInputReport},
        ScriptCase{"CutBeforeTheLastEnter", "", "a  JACKSON-MS  \rW5XYZ\rJACKSON\r40\rSSB", 62, "",
                   Printed::EndOfInputReport},
        ScriptCase{"CutAtTheSearchPrompt", kEarlier, "sLEE-FL\r", 62, kEarlier, Printed::EndOfInputReport},
        ScriptCase{"CtrlCInALine", kEarlier, "a" + kFirstKeys + "y" + "LEE\x03" "more keys", 130,
                   kEarlier + kFirst, Printed::Break},
        // The log is made at the first start, whatever ends the run.
        ScriptCase{"Quit", "", "q", 0, "", Printed::Nothing},
        ScriptCase{"IgnoredKeysThenQuit", "", "x\x1b[B\r1q", 0, "", Printed::Nothing},
        ScriptCase{"EndOfInput", "", "", 0, "", Printed::Nothing},
        ScriptCase{"EndOfInputAfterKeys", "", "zz", 0, "", Printed::Nothing},
        // One byte a key: 127 is a character, 8 is Backspace, 10 does nothing, 27 is Esc at once.
        ScriptCase{"BytesAreKeysWithoutSequences", "",
                   "aAB\x7f" "C\x08" "D\n\r" "XY\x1b" "Z\r" "\r" "2\n0\r" "\r" "n", 0,
                   Record("AB\x7f" "D", "Z", "", 20, ""), Printed::Nothing}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Script, OverflowReportIsTheOneLineAlwaysAtTheSamePlace) {
  const std::string log = Records(32768);
  std::string lines[2];
  for (int run = 0; run < 2; ++run) {
    std::string pattern = (std::filesystem::temp_directory_path() / "countylog-script-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path directory = pattern;
    std::ofstream(directory / "COU.DAT", std::ios::binary) << log;
    const PlainRun plain = RunWithoutTerminal(directory, run == 0 ? "x" : "");
    EXPECT_EQ(plain.status, 6);
    lines[run] = plain.output;
    EXPECT_EQ(std::filesystem::file_size(directory / "COU.DAT"), log.size());
    std::filesystem::remove_all(directory);
  }
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("\r\nOverflow in module LOG-B    " +
                                                    std::string(kReportAddress) + "\r\n")))
      << lines[0];
  EXPECT_EQ(lines[0], lines[1]);
}

// ---------------------------------------------------------------------------------------------
// Standard output redirected: the screen goes to the controlling terminal, a report to the file.

TEST(RedirectedOutput, DrawsOnTheControllingTerminal) {
  PtyOptions options;
  options.redirectStdout = true;
  PtyProgram p(options);
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu(14)));
  p.Send("q");
  EXPECT_EQ(p.WaitExit().status, 0);
  EXPECT_EQ(p.StdoutBytes(), "");
  EXPECT_TRUE(ModesRestored(p));
}

TEST(RedirectedOutput, TakesTheReportWithoutAKeyWait) {
  PtyOptions options;
  options.redirectStdout = true;
  options.logBytes = std::string((32767 + 1) * std::size_t{58}, 'x');
  PtyProgram p(options);
  const PtyExit exit = p.WaitExit(5s);  // no key is sent: there must be no wait
  EXPECT_FALSE(exit.timedOut);
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 6);
  EXPECT_TRUE(std::regex_match(p.StdoutBytes(), std::regex("\r\nOverflow in module LOG-B    " +
                                                           std::string(kReportAddress) + "\r\n")))
      << p.StdoutBytes();
  EXPECT_EQ(p.Output(), "");  // nothing ever reached the terminal
}

// ---------------------------------------------------------------------------------------------
// Standard input redirected: one byte a key, the screen on the terminal, its modes never touched.

TEST(RedirectedInput, DrawsAndReadsBytesAsKeys) {
  PtyOptions options;
  options.stdinBytes = std::string("x\x1b[Bs");  // ESC [ B are three keys here, none of them A
  PtyProgram p(options);
  // The end of the input ends the run normally at the notice's key wait.
  const PtyExit exit = p.WaitExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(p.Text(23, 25, 26), kPressAnyKey) << p.Dump();
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_TRUE(p.PenIsDefault());
  EXPECT_TRUE(ModesRestored(p));
}

TEST(RedirectedInput, EndingAtTheMenuLeavesTheCursorAtRow17) {
  PtyOptions options;
  options.stdinBytes = "";
  PtyProgram p(options);
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(p.Text(16, 22, 16), kSelectKey) << p.Dump();
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 17);
  EXPECT_EQ(p.CursorColumn(), 1);
  EXPECT_TRUE(p.PenIsDefault());
}

TEST(RedirectedInput, EndingAtTheQuestionLeavesTheCursorAfterIt) {
  PtyOptions options;
  options.stdinBytes = "aHINDS-MS\rK5B\rJACKSON\r20\rCW\r";
  PtyProgram p(options);
  const PtyExit end = p.WaitExit();
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(ShowsPrompt(p, kQuestionPrompt));
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 23);
  EXPECT_EQ(p.CursorColumn(), 44);
  EXPECT_EQ(p.LogBytes(), Record("HINDS-MS", "K5B", "JACKSON", 20, "CW"));
}

TEST(RedirectedInput, EndingAtTheViewportsLastRowReportsBelowItWithoutAWait) {
  PtyOptions options;
  options.logBytes = Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB");
  options.stdinBytes = "sA,B\rC,D\rXY";
  PtyProgram p(options);
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 62);
  EXPECT_EQ(p.Text(15, 63, 2), "XY") << p.Dump();
  // The viewport did not scroll: the first prompt is still on row 9.
  EXPECT_EQ(p.Text(kSearch.row, kSearch.column, 62), kSearchPrompt);
  EXPECT_TRUE(std::regex_match(Trimmed(p.RowText(16)), std::regex("Input past end of file in module LOG-B    " +
                                                                  std::string(kReportAddress))))
      << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(17)), "");
  // The report sets no colours: it takes those of the cells, cleared in 4 on 11.
  EXPECT_EQ(p.Foreground(16, 1), 4);
  EXPECT_EQ(p.Background(16, 1), 3);
  EXPECT_EQ(p.Screen().Dump().find(kBreakWait), std::string::npos);
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 17);
  EXPECT_EQ(p.CursorColumn(), 1);
}

TEST(RedirectedInput, AReportFromTheViewportsLastRowGoesOnToRow25AndScrollsTheWholeScreen) {
  PtyOptions options;
  // First visit to the Add Counties screen: the viewport is rows 1 to 24.
  options.stdinBytes = "aX\r\r\r\rA,B\rC,D\rZ";
  PtyProgram p(options);
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 62);
  // The second retry scrolled rows 1 to 24 once; the report's last line break scrolled all 25.
  EXPECT_EQ(p.Text(8, 25, 40), kBanner) << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(22)), "Redo from start");
  EXPECT_EQ(Trimmed(p.RowText(23)), kModePrompt.With("Z"));
  EXPECT_TRUE(std::regex_match(Trimmed(p.RowText(24)), std::regex("Input past end of file in module LOG-B    " +
                                                                  std::string(kReportAddress))))
      << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(25)), "");
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 25);
  EXPECT_EQ(p.CursorColumn(), 1);
  EXPECT_EQ(p.LogBytes(), std::string());
}

}  // namespace
}  // namespace countylog::testing
