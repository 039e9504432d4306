// The Add Counties and Search screens as the user sees them on a terminal, with the log file
// checked byte by byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "log_bytes.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

const std::string kBanner = "  TYPE COUNTY LIKE THIS ==> JACKSON-MS  ";
const std::string kPrompt = "Type a county to search for (or Q to quit) and press <ENTER>: ";
const std::string kQuestion = "Add another [Y/N]? ";
const std::string kHitAnyKey = "Hit any key to return to system";


// The keys of one record at the Add screen.
std::string Keys(std::string_view county, std::string_view callsign, std::string_view city,
                 std::string_view band, std::string_view mode) {
  std::string keys;
  for (const std::string_view field : {county, callsign, city, band, mode}) {
    keys += field;
    keys += '\r';
  }
  return keys;
}

bool MenuShown(const PtyProgram& program) {
  return program.Text(16, 22, 16) == " Select a key..." && program.Text(12, 23, 20) == "(Q)uit Return to Dos";
}

// Waits for the condition, then for the rest of that frame.
bool Await(PtyProgram& program, const std::function<bool()>& condition) {
  if (!program.WaitUntil(condition)) return false;
  program.Settle(60ms);
  return true;
}

bool AwaitText(PtyProgram& program, int row, int column, std::string_view text) {
  return Await(program, [&] { return program.Text(row, column, static_cast<int>(text.size())) == text; });
}

bool AwaitMenu(PtyProgram& program) {
  return Await(program, [&] { return MenuShown(program); });
}

// The cells of rows `from` to `to` that are not blanks on the background, described.
std::string NonBlank(const PtyProgram& program, int from, int to, int background = 3) {
  std::string report;
  for (int row = from; row <= to; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (program.Code(row, column) == 32 && program.Background(row, column) == background) continue;
      report += "(" + std::to_string(row) + "," + std::to_string(column) + ") code " +
                std::to_string(program.Code(row, column)) + " background " +
                std::to_string(program.Background(row, column)) + "\n";
      if (report.size() > 400) return report;
    }
  }
  return report;
}

// Colours of one cell as "fg on bg", blinking marked.
std::string Colors(const PtyProgram& program, int row, int column) {
  return std::to_string(program.Foreground(row, column)) + " on " +
         std::to_string(program.Background(row, column)) + (program.Blink(row, column) ? " blinking" : "");
}

std::string Cursor(const PtyProgram& program) {
  return std::to_string(program.CursorRow()) + "," + std::to_string(program.CursorColumn()) +
         (program.CursorVisible() ? " shown" : " hidden");
}

void Quit(PtyProgram& program) {
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("q");
  const PtyExit exit = program.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
}

constexpr auto ParamName = [](const auto& testInfo) { return std::string(testInfo.param.name); };

// ---------------------------------------------------------------------------------------------
// Adding.

TEST(AddScreen, OneRecordIsStoredExactlyAsTypedWithItsPromptsAndBanner) {
  PtyProgram program;
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("a");
  ASSERT_TRUE(AwaitText(program, 11, 25, "County: ")) << program.Dump();

  EXPECT_EQ(program.Text(10, 25, 40), kBanner);
  // Every cell in the colours it was written or blanked in, the blanks' foreground included.
  for (int column = 25; column <= 64; ++column) {
    EXPECT_EQ(Colors(program, 10, column), "4 on 7 blinking") << column;
  }
  // Inside the menu's box (0 on 11 before the clear) and outside it: cleared in 4 on 11.
  for (const auto& [row, column] : {std::pair{10, 24}, {10, 65}, {13, 30}, {17, 40}, {1, 1}, {19, 40}, {25, 80}}) {
    EXPECT_EQ(Colors(program, row, column), "4 on 3") << row << "," << column;
  }
  EXPECT_EQ(NonBlank(program, 1, 9), "") << program.Dump();
  EXPECT_EQ(NonBlank(program, 12, 25), "") << program.Dump();
  EXPECT_EQ(Colors(program, 11, 25), "0 on 3");
  EXPECT_EQ(Cursor(program), "11,33 shown");

  program.Send("  JACKSON-MS  \r");
  ASSERT_TRUE(AwaitText(program, 13, 25, "Callsign: ")) << program.Dump();
  EXPECT_EQ(program.Text(11, 25, 22), "County:   JACKSON-MS  ");
  EXPECT_EQ(Colors(program, 11, 35), "0 on 3");
  EXPECT_EQ(Cursor(program), "13,35 shown");

  program.Send("W5XYZ\r");
  ASSERT_TRUE(AwaitText(program, 15, 25, "City: ? ")) << program.Dump();
  EXPECT_EQ(program.Text(13, 25, 15), "Callsign: W5XYZ");
  EXPECT_EQ(Cursor(program), "15,33 shown");

  program.Send("JACKSON\r");
  ASSERT_TRUE(AwaitText(program, 17, 25, "Band: ? ")) << program.Dump();
  EXPECT_EQ(program.Text(15, 25, 15), "City: ? JACKSON");
  EXPECT_EQ(Cursor(program), "17,33 shown");

  program.Send("40\r");
  ASSERT_TRUE(AwaitText(program, 19, 25, "Mode: ? ")) << program.Dump();
  EXPECT_EQ(program.Text(17, 25, 10), "Band: ? 40");
  EXPECT_EQ(Cursor(program), "19,33 shown");

  program.Send("SSB\r");
  ASSERT_TRUE(AwaitText(program, 23, 25, kQuestion)) << program.Dump();
  EXPECT_EQ(program.Text(19, 25, 11), "Mode: ? SSB");
  EXPECT_EQ(Colors(program, 23, 25), "0 on 3");
  EXPECT_FALSE(program.CursorVisible());
  // On disk before the question is answered.
  const std::optional<std::string> log = program.LogBytes();
  ASSERT_TRUE(log);
  EXPECT_EQ(*log, Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB"));
  ASSERT_EQ(log->size(), 58u);
  EXPECT_EQ(log->substr(0, 25), "JACKSON-MS               ");
  EXPECT_EQ(log->substr(25, 8), "W5XYZ   ");
  EXPECT_EQ(log->substr(53, 2), std::string("\x28\x00", 2));
  EXPECT_EQ(log->substr(55, 3), "SSB");

  program.Send("n");
  Quit(program);
  EXPECT_EQ(program.LogBytes(), Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB"));
}

struct AnswerCase {
  const char* name;
  const char* key;
  bool continues;
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class AddScreenAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AddScreenAnswer, YContinuesEveryOtherKeyEndsTheScreen) {
  PtyProgram program;
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("a");
  ASSERT_TRUE(AwaitText(program, 11, 25, "County: ")) << program.Dump();
  program.Send(Keys("ADAMS-OH", "K2", "COLUMBUS", "20", "CW"));
  ASSERT_TRUE(AwaitText(program, 23, 25, kQuestion)) << program.Dump();
  program.Send(GetParam().key);

  std::string expected = Record("ADAMS-OH", "K2", "COLUMBUS", 20, "CW");
  if (GetParam().continues) {
    // A fresh screen: the earlier record's text and the question are gone.
    ASSERT_TRUE(Await(program, [&] { return program.Text(23, 25, 5) == "     "; })) << program.Dump();
    EXPECT_EQ(program.Text(10, 25, 40), kBanner);
    EXPECT_EQ(program.Text(11, 25, 8), "County: ");
    EXPECT_EQ(NonBlank(program, 1, 9), "") << program.Dump();
    EXPECT_EQ(NonBlank(program, 12, 25), "") << program.Dump();
    EXPECT_EQ(program.Text(11, 33, 8), "        ");
    EXPECT_EQ(Cursor(program), "11,33 shown");
    program.Send(Keys("LEE-FL", "K3", "TAMPA", "-1", "FM"));
    ASSERT_TRUE(AwaitText(program, 19, 25, "Mode: ? FM")) << program.Dump();
    ASSERT_TRUE(AwaitText(program, 23, 25, kQuestion)) << program.Dump();
    expected += Record("LEE-FL", "K3", "TAMPA", -1, "FM");
    program.Send("N");
  }
  Quit(program);
  EXPECT_EQ(program.LogBytes(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AddScreenAnswer,
    ::testing::Values(AnswerCase{"SmallY", "y", true}, AnswerCase{"CapitalY", "Y", true},
                      AnswerCase{"CapitalN", "N", false}, AnswerCase{"SmallN", "n", false},
                      AnswerCase{"Esc", "\x1b", false}, AnswerCase{"Enter", "\r", false},
                      AnswerCase{"OtherLetter", "x", false},
                      // Ctrl-C is a key like any other at a single-key read.
                      AnswerCase{"CtrlC", "\x03", false}),
    ParamName);

TEST(AddScreen, LongCountyKeepsItsFirst25AndEmptyLinesStoreBlanksAndZero) {
  PtyProgram program;
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("a");
  ASSERT_TRUE(AwaitText(program, 11, 25, "County: ")) << program.Dump();
  program.Send("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\r\r\r\r\r");
  ASSERT_TRUE(AwaitText(program, 23, 25, kQuestion)) << program.Dump();
  EXPECT_EQ(program.Text(11, 33, 30), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  const std::string expected = Record("ABCDEFGHIJKLMNOPQRSTUVWXY", "", "", 0, "");
  EXPECT_EQ(program.LogBytes(), expected);
  EXPECT_EQ(expected.substr(25), std::string(28, ' ') + std::string("\0\0", 2) + "   ");

  // With one record the menu's S opens the Search screen, where the first 20 characters find it
  // and the display shows all 25 stored ones.
  program.Send("n");
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("s");
  ASSERT_TRUE(AwaitText(program, 9, 5, kPrompt)) << program.Dump();
  program.Send("ABCDEFGHIJKLMNOPQRST\r");
  ASSERT_TRUE(AwaitText(program, 10, 25, "County/State ==> ")) << program.Dump();
  EXPECT_EQ(program.Text(10, 42, 25), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(program.Text(11, 25, 25), "Callsign     ==>         ");
  EXPECT_EQ(program.Text(13, 25, 26), "Band         ==>  0 meters");
  program.Send("q\r");
  Quit(program);
  EXPECT_EQ(program.LogBytes(), expected);
}

TEST(AddScreen, SeveralRecordsAddedInOneVisitAreAllFound) {
  PtyProgram program;
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("a");
  ASSERT_TRUE(AwaitText(program, 11, 25, "County: ")) << program.Dump();
  // Typed out of order: only the sort at the end of the visit lets the search find them all.
  program.Send(Keys("ZULU-TX", "K1", "AUSTIN", "20", "CW") + "y" + Keys("ADAMS-OH", "K2", "ADA", "40", "FM") +
               "Y" + Keys("MIDDLE-CA", "K3", "FRESNO", "80", "SSB"));
  ASSERT_TRUE(AwaitText(program, 19, 25, "Mode: ? SSB")) << program.Dump();
  ASSERT_TRUE(AwaitText(program, 23, 25, kQuestion)) << program.Dump();
  program.Send("\x1b");
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();  // (an Esc followed at once by s would be Alt-S)
  program.Send("s");
  ASSERT_TRUE(AwaitText(program, 9, 5, kPrompt)) << program.Dump();
  for (const auto& [county, callsign] :
       {std::pair{"ADAMS-OH", "K2      "}, {"ZULU-TX", "K1      "}, {"MIDDLE-CA", "K3      "}}) {
    program.Send(std::string(county) + "\r");
    ASSERT_TRUE(AwaitText(program, 10, 42, Field(county, 25))) << county << "\n" << program.Dump();
    EXPECT_EQ(program.Text(11, 42, 8), callsign);
  }
  program.Send("q\r");
  Quit(program);
  EXPECT_EQ(program.LogBytes(), Record("ZULU-TX", "K1", "AUSTIN", 20, "CW") +
                                    Record("ADAMS-OH", "K2", "ADA", 40, "FM") +
                                    Record("MIDDLE-CA", "K3", "FRESNO", 80, "SSB"));
}

// Refused lines: each retry goes below the row of the Enter, and once the rows run out the
// screen scrolls; the fields after it keep their own rows and the question stays at row 23.
TEST(AddScreen, RefusedLinesRetryOnTheRowsBelowAndTheQuestionStaysAtRow23) {
  PtyProgram program;
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("a");
  ASSERT_TRUE(AwaitText(program, 11, 25, "County: ")) << program.Dump();

  // An unquoted comma: Enter on row 11, row 12 untouched, Redo on 13, the prompt again on 14.
  program.Send("JACKSON, MS\r");
  ASSERT_TRUE(AwaitText(program, 14, 1, "County: ")) << program.Dump();
  EXPECT_EQ(program.Text(13, 1, 16), "Redo from start ");
  EXPECT_EQ(Colors(program, 13, 1), "0 on 3");
  EXPECT_EQ(NonBlank(program, 12, 12), "") << program.Dump();
  EXPECT_EQ(program.Text(11, 25, 19), "County: JACKSON, MS");
  EXPECT_EQ(Cursor(program), "14,9 shown");

  // In quotes the comma is taken; the Callsign prompt still goes to row 13, column 25.
  program.Send("\"JACKSON, MS\"\r");
  ASSERT_TRUE(AwaitText(program, 13, 25, "Callsign: ")) << program.Dump();
  EXPECT_EQ(program.Text(13, 1, 15), "Redo from start");
  EXPECT_EQ(program.Text(14, 1, 21), "County: \"JACKSON, MS\"");

  program.Send("K\rC\r");
  ASSERT_TRUE(AwaitText(program, 17, 25, "Band: ? ")) << program.Dump();

  // Letters at the Band prompt on row 17: Redo at row 19, "Band: ? " at row 20.
  program.Send("abc\r");
  ASSERT_TRUE(AwaitText(program, 20, 1, "Band: ? ")) << program.Dump();
  EXPECT_EQ(program.Text(19, 1, 16), "Redo from start ");
  EXPECT_EQ(NonBlank(program, 18, 18), "") << program.Dump();
  EXPECT_EQ(Cursor(program), "20,9 shown");

  // Out of range on row 20: the message on 22, Redo on 23, the prompt on 24.
  program.Send("32768\r");
  ASSERT_TRUE(AwaitText(program, 24, 1, "Band: ? ")) << program.Dump();
  EXPECT_EQ(program.Text(22, 1, 9), "Overflow ");
  EXPECT_EQ(program.Text(23, 1, 16), "Redo from start ");
  EXPECT_EQ(NonBlank(program, 21, 21), "") << program.Dump();

  // Enter on row 24, the last row of the viewport, scrolls rows 1 to 24 up by one.
  program.Send("12\r");
  ASSERT_TRUE(AwaitText(program, 19, 25, "Mode: ? ")) << program.Dump();
  EXPECT_EQ(program.Text(9, 25, 40), kBanner);
  EXPECT_EQ(program.Text(10, 25, 19), "County: JACKSON, MS");
  EXPECT_EQ(program.Text(12, 1, 15), "Redo from start");
  EXPECT_EQ(program.Text(12, 25, 11), "Callsign: K");
  EXPECT_EQ(program.Text(16, 25, 11), "Band: ? abc");
  EXPECT_EQ(program.Text(19, 1, 13), "Band: ? 32768");
  EXPECT_EQ(program.Text(21, 1, 8), "Overflow");
  EXPECT_EQ(program.Text(22, 1, 15), "Redo from start");
  EXPECT_EQ(program.Text(23, 1, 10), "Band: ? 12");
  EXPECT_EQ(NonBlank(program, 24, 25), "") << program.Dump();

  program.Send("CW\r");
  ASSERT_TRUE(AwaitText(program, 23, 25, kQuestion)) << program.Dump();
  EXPECT_EQ(program.Text(19, 25, 10), "Mode: ? CW");
  EXPECT_EQ(program.Text(23, 1, 10), "Band: ? 12");
  EXPECT_EQ(program.LogBytes(), Record("JACKSON, MS", "K", "C", 12, "CW"));

  program.Send("n");
  Quit(program);
  EXPECT_EQ(program.LogBytes(), Record("JACKSON, MS", "K", "C", 12, "CW"));
}

// ---------------------------------------------------------------------------------------------
// Searching.

TEST(SearchScreen, FoundCountyIsShownThenScrolledUpOneRow) {
  PtyOptions options;
  options.logBytes = Record("JACKSON-MS", "K5ABC", "JACKSON", 20, "SSB");
  PtyProgram program(options);
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("s");
  ASSERT_TRUE(AwaitText(program, 9, 5, kPrompt)) << program.Dump();
  // The first prompt in the menu's 4 on 11, on a screen cleared in them.
  EXPECT_EQ(Colors(program, 9, 5), "4 on 3");
  EXPECT_EQ(Colors(program, 9, 65), "4 on 3");
  EXPECT_EQ(NonBlank(program, 1, 8), "") << program.Dump();
  EXPECT_EQ(NonBlank(program, 10, 25), "") << program.Dump();
  EXPECT_EQ(Cursor(program), "9,67 shown");

  program.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitText(program, 10, 25, "County/State ==> ")) << program.Dump();
  EXPECT_EQ(program.Text(10, 25, 42), "County/State ==> JACKSON-MS               ");
  EXPECT_EQ(program.Text(11, 25, 25), "Callsign     ==> K5ABC   ");
  EXPECT_EQ(program.Text(12, 25, 37), "City/Town    ==> JACKSON             ");
  EXPECT_EQ(program.Text(13, 25, 27), "Band         ==>  20 meters");
  EXPECT_EQ(program.Text(14, 25, 20), "Mode         ==> SSB");
  for (const auto& [row, column] : {std::pair{10, 25}, {10, 42}, {11, 46}, {13, 43}, {13, 51}, {14, 44}}) {
    EXPECT_EQ(Colors(program, row, column), "4 on 3") << row << "," << column;
  }
  // Nothing else on those rows, row 15 empty, the rows outside the viewport untouched.
  EXPECT_EQ(program.Text(10, 1, 24), std::string(24, ' '));
  EXPECT_EQ(program.Text(13, 52, 29), std::string(29, ' '));
  EXPECT_EQ(NonBlank(program, 15, 25), "") << program.Dump();
  EXPECT_EQ(NonBlank(program, 1, 8), "") << program.Dump();
  // The scroll blanked row 15 in the display's colours, 4 on 11, over the menu's old box too.
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(Colors(program, 15, column), "4 on 3") << column;
  // The next prompt in 0 on 11 on the row that was row 10: the typed text has left the viewport.
  EXPECT_EQ(program.Text(9, 1, 80), "    " + kPrompt + std::string(14, ' '));
  EXPECT_EQ(Colors(program, 9, 5), "0 on 3");
  EXPECT_EQ(Cursor(program), "9,67 shown");

  program.Send("q\r");
  Quit(program);
}

TEST(SearchScreen, SecondDisplayLandsOneRowLowerOverTheFirst) {
  PtyOptions options;
  options.logBytes =
      Record("LONG-CA", "K1", "SAN FRANCISCO BAYXYZ", 40, "CW") + Record("B-CA", "W2", "X", 20, "FM");
  PtyProgram program(options);
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("s");
  ASSERT_TRUE(AwaitText(program, 9, 5, kPrompt)) << program.Dump();
  program.Send("LONG-CA\r");
  ASSERT_TRUE(AwaitText(program, 10, 42, "LONG-CA")) << program.Dump();
  EXPECT_EQ(program.Text(12, 42, 20), "SAN FRANCISCO BAYXYZ");

  program.Send("B-CA\r");
  ASSERT_TRUE(AwaitText(program, 10, 42, "B-CA ")) << program.Dump();
  // The first display moved up: its county line is on row 9 under the prompt, which covers it
  // from column 5 on.
  EXPECT_EQ(program.Text(9, 1, 80), "    " + kPrompt + std::string(14, ' '));
  EXPECT_EQ(program.Text(10, 25, 42), "County/State ==> B-CA                     ");
  // The new callsign over the old city: the end of the longer city stays visible.
  EXPECT_EQ(program.Text(11, 25, 37), "Callsign     ==> W2      CISCO BAYXYZ");
  EXPECT_EQ(program.Text(12, 25, 37), "City/Town    ==> X                   ");
  EXPECT_EQ(program.Text(13, 25, 27), "Band         ==>  20 meters");
  EXPECT_EQ(program.Text(14, 25, 20), "Mode         ==> FM ");
  EXPECT_EQ(NonBlank(program, 15, 25), "") << program.Dump();

  program.Send("q\r");
  Quit(program);
}

TEST(SearchScreen, NotFoundIsPrintedWhereTheInputLineEnded) {
  PtyOptions options;
  options.logBytes = Record("JACKSON-MS", "K5ABC", "JACKSON", 20, "SSB");
  PtyProgram program(options);
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("s");
  ASSERT_TRUE(AwaitText(program, 9, 5, kPrompt)) << program.Dump();

  // Small letters do not find the county stored in capitals.
  program.Send("jackson-ms\r");
  ASSERT_TRUE(AwaitText(program, 10, 1, "County not found.")) << program.Dump();
  EXPECT_EQ(Colors(program, 10, 1), "4 on 7");
  EXPECT_EQ(Colors(program, 10, 17), "4 on 7");
  EXPECT_EQ(program.Background(10, 18), 3);
  EXPECT_EQ(program.Text(10, 18, 63), std::string(63, ' '));
  // The prompt again, now in 0 on 11; the earlier text stays until typing covers it.
  EXPECT_EQ(program.Text(9, 5, 72), kPrompt + "jackson-ms");
  EXPECT_EQ(Colors(program, 9, 5), "0 on 3");
  EXPECT_EQ(Cursor(program), "9,67 shown");
  EXPECT_EQ(NonBlank(program, 11, 25), "") << program.Dump();

  // 14 characters end in column 80: the input's line end is on row 10, the message on row 11.
  program.Send("ABCDEFGHIJKLMN\r");
  ASSERT_TRUE(AwaitText(program, 11, 1, "County not found.")) << program.Dump();
  EXPECT_EQ(program.Text(9, 67, 14), "ABCDEFGHIJKLMN");
  // The editor put the cursor on row 10, column 1 and wrote a blank there, over the C of the
  // earlier message.
  EXPECT_EQ(program.Text(10, 1, 17), " ounty not found.");
  EXPECT_EQ(program.Background(10, 1), 3);
  EXPECT_EQ(Colors(program, 11, 1), "4 on 7");
  EXPECT_EQ(Colors(program, 9, 67), "0 on 3");

  program.Send("Q\r");
  Quit(program);
}

// The retry of a refused line stays inside the viewport; the quoted text then finds the county.
TEST(SearchScreen, CountyWithACommaIsFoundOnlyInQuotes) {
  PtyOptions options;
  options.logBytes = Record("JACKSON, MS", "K5ABC", "JACKSON", 20, "SSB");
  PtyProgram program(options);
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("s");
  ASSERT_TRUE(AwaitText(program, 9, 5, kPrompt)) << program.Dump();

  program.Send("JACKSON, MS\r");
  ASSERT_TRUE(AwaitText(program, 12, 1, kPrompt)) << program.Dump();
  EXPECT_EQ(program.Text(11, 1, 16), "Redo from start ");
  EXPECT_EQ(NonBlank(program, 10, 10), "") << program.Dump();
  EXPECT_EQ(Cursor(program), "12,63 shown");

  program.Send("\"JACKSON, MS\"\r");
  ASSERT_TRUE(AwaitText(program, 10, 25, "County/State ==> JACKSON, MS ")) << program.Dump();
  EXPECT_EQ(program.Text(11, 25, 25), "Callsign     ==> K5ABC   ");
  EXPECT_EQ(NonBlank(program, 15, 25), "") << program.Dump();
  EXPECT_EQ(NonBlank(program, 1, 8), "") << program.Dump();

  program.Send("q\r");
  Quit(program);
}

TEST(SearchScreen, KeysAreTheFirst20CharactersEqualKeysShowOneRecordAndQLeaves) {
  PtyOptions options;
  options.logBytes = Record("ABCDEFGHIJKLMNOPQRSTUVW-XY", "FIRST", "", 1, "") +
                     Record("SAME-TX", "ONE", "", 2, "") + Record("SAME-TX", "TWO", "", 3, "") +
                     Record("SAME-TX", "THREE", "", 4, "");
  PtyProgram program(options);
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("s");
  ASSERT_TRUE(AwaitText(program, 9, 5, kPrompt)) << program.Dump();

  program.Send("ABCDEFGHIJKLMNOPQRST\r");
  ASSERT_TRUE(AwaitText(program, 10, 42, "ABCDEFGHIJKLMNOPQRSTUVW-X")) << program.Dump();
  EXPECT_EQ(program.Text(11, 42, 8), "FIRST   ");

  // The whole county is longer than any key: not found. Its 26 characters wrap onto row 10.
  program.Send("ABCDEFGHIJKLMNOPQRSTUVW-XY\r");
  ASSERT_TRUE(AwaitText(program, 11, 1, "County not found.")) << program.Dump();
  EXPECT_EQ(program.Text(9, 67, 14), "ABCDEFGHIJKLMN");
  EXPECT_EQ(program.Text(10, 1, 12), "OPQRSTUVW-XY");

  program.Send("SAME-TX\r");
  ASSERT_TRUE(AwaitText(program, 10, 42, "SAME-TX ")) << program.Dump();
  const std::string first = program.Text(11, 42, 8);
  EXPECT_TRUE(first == "ONE     " || first == "TWO     " || first == "THREE   ") << first;
  program.Send("ABCDEFGHIJKLMNOPQRST\r");
  ASSERT_TRUE(AwaitText(program, 10, 42, "ABCDEFGHIJKLMNOPQRST")) << program.Dump();
  program.Send("SAME-TX\r");
  ASSERT_TRUE(AwaitText(program, 10, 42, "SAME-TX ")) << program.Dump();
  EXPECT_EQ(program.Text(11, 42, 8), first);

  // q with blanks around it leaves; the menu is drawn again over the whole screen.
  program.Send("  q  \r");
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  EXPECT_EQ(NonBlank(program, 1, 4, 7), "") << program.Dump();
  EXPECT_EQ(NonBlank(program, 20, 25, 7), "") << program.Dump();
  EXPECT_EQ(program.Text(9, 1, 18), std::string(18, ' '));
  EXPECT_EQ(program.Background(9, 1), 7);
  EXPECT_EQ(program.Text(10, 55, 26), std::string(26, ' '));
  EXPECT_FALSE(program.CursorVisible());

  // Q ends the run on a cleared screen.
  program.Send("Q");
  const PtyExit exit = program.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(NonBlank(program, 1, 25), "") << program.Dump();
  EXPECT_EQ(Cursor(program), "1,1 shown");
  EXPECT_EQ(program.LogBytes(), options.logBytes);
}

// ---------------------------------------------------------------------------------------------
// Control bytes in a stored field reach the terminal as glyphs, never as control bytes; the
// codes the screen acts on act on the screen model only.

TEST(SearchScreen, ControlBytesInFieldsShowAsGlyphsOrActOnTheScreenOnly) {
  PtyOptions options;
  // ESC [ 2 J behind the 20 characters of the key, and C0 and C1 bytes in the callsign; a BEL in
  // a city; a form feed in a mode.
  options.logBytes = Record("ABCDEFGHIJKLMNOPQRST\x1b[2J", std::string("\x01\x7f\x9b\x90\x00\xff", 6), "",
                            1, "") +
                     Record("BELL", "K", "AB\x07" "CD", 1, "") + Record("FF", "K", "", 1, "A\x0c" "B");
  PtyProgram program(options);
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("s");
  ASSERT_TRUE(AwaitText(program, 9, 5, kPrompt)) << program.Dump();

  const std::size_t before = program.Output().size();
  program.Send("ABCDEFGHIJKLMNOPQRST\r");
  ASSERT_TRUE(AwaitText(program, 10, 25, "County/State ==> ")) << program.Dump();
  EXPECT_EQ(program.Text(10, 42, 25), "ABCDEFGHIJKLMNOPQRST←[2J ");
  EXPECT_EQ(program.Code(10, 62), 27);
  EXPECT_EQ(program.Text(11, 42, 8), "☺⌂¢É    ");
  for (const auto& [column, code] : {std::pair{42, 1}, {43, 127}, {44, 155}, {45, 144}, {46, 32}, {47, 32}}) {
    EXPECT_EQ(program.Code(11, column), code) << column;
  }
  // The terminal was not cleared: the prompt, the rest of the display and the rows around it
  // are as the program drew them.
  EXPECT_EQ(program.Output().find("\x1b[2J", before), std::string::npos);
  // (The search text wrapped onto row 10; after the scroll its OPQR stays left of the prompt.)
  EXPECT_EQ(program.Text(9, 1, 80), "OPQR" + kPrompt + std::string(14, ' '));
  EXPECT_EQ(program.Text(11, 25, 17), "Callsign     ==> ");
  EXPECT_EQ(program.Text(13, 25, 26), "Band         ==>  1 meters");
  EXPECT_EQ(program.Text(14, 25, 20), "Mode         ==>    ");
  EXPECT_EQ(NonBlank(program, 1, 8), "") << program.Dump();
  EXPECT_EQ(NonBlank(program, 15, 25), "") << program.Dump();
  EXPECT_EQ(Cursor(program), "9,67 shown");

  // The bell rings once and takes no cell.
  const int bells = program.Bells();
  program.Send("BELL\r");
  ASSERT_TRUE(AwaitText(program, 10, 42, "BELL ")) << program.Dump();
  EXPECT_EQ(program.Text(12, 25, 22), "City/Town    ==> ABCD ");
  EXPECT_EQ(program.Bells(), bells + 1);

  // The form feed clears the viewport, rows 9 to 15, and puts the cursor at row 9, column 1,
  // where the B lands; its line end goes to row 10 and the next prompt covers row 9 from column 5.
  program.Send("FF\r");
  ASSERT_TRUE(Await(program, [&] { return program.Code(9, 1) == 'B'; })) << program.Dump();
  EXPECT_EQ(program.Text(9, 1, 80), "B   " + kPrompt + std::string(14, ' '));
  EXPECT_EQ(NonBlank(program, 10, 15), "") << program.Dump();
  EXPECT_EQ(NonBlank(program, 1, 8), "") << program.Dump();
  EXPECT_EQ(NonBlank(program, 16, 25), "") << program.Dump();
  EXPECT_EQ(Cursor(program), "9,67 shown");

  program.Send("q\r");
  Quit(program);
}

// A file size limit stops the record write: part way, or, at the limit itself, before its first
// byte (where the system would end the process by a signal). Either way the run ends with its
// report, not by the signal, and hands the terminal back.
TEST(AddScreen, AFileSizeLimitEndsTheRunWithAReport) {
  struct Case {
    rlim_t limit;
    const char* message;
    int status;
    std::size_t kept;  // bytes of the second record left in the file
  };
  const std::string first = Record("ADAMS-OH", "K2", "ADA", 40, "FM");
  const std::string second = Record("LEE-FL", "K3", "TAMPA", 20, "CW");
  for (const Case c : {Case{100, "Disk full", 61, 42}, Case{58, "Bad record number", 63, 0}}) {
    SCOPED_TRACE(c.message);
    PtyOptions options;
    options.logBytes = first;
    struct rlimit found {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &found), 0);
    struct rlimit limited = found;
    limited.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    PtyProgram program(options);  // the program inherits the limit
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &found), 0);

    ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
    program.Send("a");
    ASSERT_TRUE(AwaitText(program, 11, 25, "County: ")) << program.Dump();
    program.Send(Keys("LEE-FL", "K3", "TAMPA", "20", "CW"));
    // The report on the row below the Mode line's line end, the key wait below it.
    ASSERT_TRUE(AwaitText(program, 23, 1, kHitAnyKey)) << program.Dump();
    EXPECT_TRUE(program.Text(21, 1, 80).starts_with(std::string(c.message) + " in module LOG-B    at address "))
        << program.Dump();
    program.Send("x");
    const PtyExit exit = program.WaitExit();
    EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
    EXPECT_EQ(exit.status, c.status);
    EXPECT_EQ(program.LogBytes(), first + second.substr(0, c.kept));
    EXPECT_TRUE(program.CursorVisible());
    EXPECT_TRUE(program.PenIsDefault());
    ASSERT_TRUE(program.TerminalModes());
    EXPECT_NE(program.TerminalModes()->c_lflag & ICANON, 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// Ctrl-C and Ctrl-Break at the line input end the run.

struct BreakCase {
  const char* name;
  bool bySignal;  // SIGINT to the process instead of the byte 3
};
void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class AddScreenBreak : public ::testing::TestWithParam<BreakCase> {};

TEST_P(AddScreenBreak, BreakInTheThirdFieldEndsTheRunWithoutThatRecord) {
  PtyProgram program;
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("a");
  ASSERT_TRUE(AwaitText(program, 11, 25, "County: ")) << program.Dump();
  program.Send(Keys("ADAMS-OH", "K2", "ADA", "40", "FM"));
  ASSERT_TRUE(AwaitText(program, 23, 25, kQuestion)) << program.Dump();
  program.Send("y");
  ASSERT_TRUE(Await(program, [&] { return program.Text(23, 25, 5) == "     "; })) << program.Dump();
  program.Send("LEE-FL\rK3\r");
  ASSERT_TRUE(AwaitText(program, 15, 25, "City: ? ")) << program.Dump();
  if (GetParam().bySignal) {
    program.Send("TAMP");
    ASSERT_TRUE(AwaitText(program, 15, 33, "TAMP")) << program.Dump();
    program.Signal(SIGINT);
  } else {
    program.Send("TAMP\x03");  // the typed-ahead characters reach the line first
  }

  ASSERT_TRUE(AwaitText(program, 15, 25, "City: ? TAMP*Break*")) << program.Dump();
  ASSERT_TRUE(AwaitText(program, 16, 1, kHitAnyKey)) << program.Dump();
  EXPECT_EQ(program.Text(15, 44, 37), std::string(37, ' '));
  program.Settle(300ms);
  EXPECT_TRUE(program.Running()) << "no wait for a key";
  EXPECT_EQ(program.LogBytes(), Record("ADAMS-OH", "K2", "ADA", 40, "FM"));

  program.Send(" ");
  const PtyExit exit = program.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 130);
  EXPECT_EQ(program.LogBytes(), Record("ADAMS-OH", "K2", "ADA", 40, "FM"));
  EXPECT_TRUE(program.CursorVisible());
  EXPECT_TRUE(program.PenIsDefault());
}

INSTANTIATE_TEST_SUITE_P(Keys, AddScreenBreak,
                         ::testing::Values(BreakCase{"CtrlC", false}, BreakCase{"Interrupt", true}),
                         ParamName);

// The search text ends in column 80, so the cursor stands on row 10, column 1: "*Break*" goes there.
TEST(SearchScreen, InterruptAfterTextEndingInColumn80BreaksOnTheNextRow) {
  PtyOptions options;
  options.logBytes = Record("JACKSON-MS", "K5ABC", "JACKSON", 20, "SSB");
  PtyProgram program(options);
  ASSERT_TRUE(AwaitMenu(program)) << program.Dump();
  program.Send("s");
  ASSERT_TRUE(AwaitText(program, 9, 5, kPrompt)) << program.Dump();
  program.Send("ABCDEFGHIJKLMN");
  ASSERT_TRUE(AwaitText(program, 9, 67, "ABCDEFGHIJKLMN")) << program.Dump();
  EXPECT_EQ(Cursor(program), "10,1 shown");
  program.Signal(SIGINT);

  ASSERT_TRUE(AwaitText(program, 10, 1, "*Break*")) << program.Dump();
  ASSERT_TRUE(AwaitText(program, 11, 1, kHitAnyKey)) << program.Dump();
  EXPECT_EQ(program.Text(9, 5, 76), kPrompt + "ABCDEFGHIJKLMN");
  program.Settle(300ms);
  program.Send("x");
  const PtyExit exit = program.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 130);
  EXPECT_EQ(program.LogBytes(), options.logBytes);
}

}  // namespace
}  // namespace countylog::testing
