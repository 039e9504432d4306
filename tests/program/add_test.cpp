// The Add Counties screen on a terminal, cell by cell, and COU.DAT byte by byte: the prompts and
// their rows, the question, refused lines and their retries, the log's own limits, a resize.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expected_screens.h"
#include "log_bytes.h"
#include "program_steps.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

TEST(AddScreen, TwoRecordsOnEmptyLogThenBothAreFound) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  OpenAdd(p);
  // Every cell in the colours it was written or blanked in, the blanks' foreground included:
  // cleared in 4 on 11 inside the menu's old box and outside it, the banner blinking 4 on 15.
  EXPECT_TRUE(Shows(p, AddStart(4)));

  Picture first = AddStart();
  p.Send("  JACKSON-MS  \r");
  ASSERT_TRUE(AwaitInput(p, kCallsignPrompt));
  first.Put(kCountyPrompt, "  JACKSON-MS  ").Put(kCallsignPrompt);
  EXPECT_TRUE(Shows(p, first));
  p.Send("W5XYZ\r");
  ASSERT_TRUE(AwaitInput(p, kCityPrompt));
  first.Put(kCallsignPrompt, "W5XYZ").Put(kCityPrompt);
  EXPECT_TRUE(Shows(p, first));
  p.Send("JACKSON\r");
  ASSERT_TRUE(AwaitInput(p, kBandPrompt));
  first.Put(kCityPrompt, "JACKSON").Put(kBandPrompt);
  EXPECT_TRUE(Shows(p, first));
  p.Send("40\r");
  ASSERT_TRUE(AwaitInput(p, kModePrompt));
  first.Put(kBandPrompt, "40").Put(kModePrompt);
  EXPECT_TRUE(Shows(p, first));
  p.Send("SSB\r");
  ASSERT_TRUE(AwaitQuestion(p));
  first.Put(kModePrompt, "SSB").Put(kQuestionPrompt);
  EXPECT_TRUE(Shows(p, first));
  const std::string record1 = Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB");
  EXPECT_EQ(p.LogBytes(), record1) << "the record is in the log before the question is answered";

  // y goes on like Y: the second record starts on a freshly cleared screen.
  p.Send("y");
  ASSERT_TRUE(AwaitInput(p, kCountyPrompt, [&] { return !PromptShown(p, kQuestionPrompt); }));
  EXPECT_TRUE(Shows(p, AddStart()));

  // Empty lines are accepted: blank text fields, band 0.
  Picture second = AddStart();
  for (std::size_t i = 1; i < kAddPrompts.size(); ++i) {
    p.Send("\r");
    ASSERT_TRUE(AwaitInput(p, kAddPrompts[i]));
    second.Put(kAddPrompts[i]);
    EXPECT_TRUE(Shows(p, second));
  }
  p.Send("\r");
  ASSERT_TRUE(AwaitQuestion(p));
  second.Put(kQuestionPrompt);
  EXPECT_TRUE(Shows(p, second));
  const std::string record2 = Record("", "", "", 0, "");
  EXPECT_EQ(p.LogBytes(), record1 + record2);

  // Enter is not Y: back to the menu, which now opens the Search screen.
  p.Send("\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  OpenSearch(p);
  EXPECT_TRUE(Shows(p, SearchStart()));

  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 10) == "JACKSON-MS"; }));
  Picture search(11);
  search.Put(kSearch);
  PutDisplay(search, 10, {"JACKSON-MS", "W5XYZ", "JACKSON", " 40 ", "SSB"});
  EXPECT_TRUE(Shows(p, search));

  // The empty text finds the record whose county is all blanks.
  p.Send("\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(13, 25, 26) == "Band         ==>  0 meters"; }));
  Picture blank(11);
  blank.Put(kSearch);
  PutDisplay(blank, 10, {"", "", "", " 0 ", ""});
  EXPECT_TRUE(Shows(p, blank));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), record1 + record2);
}

// Keys typed ahead carry over prompts and the question; the records go in out of order, and
// only the sort at the end of the visit lets the search find them all.
TEST(AddScreen, SeveralRecordsTypedAheadInOneVisitAreAllFound) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  OpenAdd(p);
  p.Send("ZULU-TX\rK1\rAUSTIN\r20\rCW\ry" "ADAMS-OH\rK2\rADA\r40\rFM\rY" "MIDDLE-CA\rK3\rFRESNO\r80\rSSB\r");
  ASSERT_TRUE(AwaitQuestion(p));
  EXPECT_TRUE(ShowsPrompt(p, kModePrompt, "SSB"));
  p.Send("\x1b");
  ASSERT_TRUE(AwaitMenu(p));  // (an Esc followed at once by s would be Alt-S)
  OpenSearch(p);
  for (const auto& [county, callsign] :
       {std::pair{"ADAMS-OH", "K2      "}, {"ZULU-TX", "K1      "}, {"MIDDLE-CA", "K3      "}}) {
    p.Send(std::string(county) + "\r");
    ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 25) == Field(county, 25); })) << county;
    EXPECT_EQ(p.Text(11, 42, 8), callsign);
  }
  p.Send("q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), Record("ZULU-TX", "K1", "AUSTIN", 20, "CW") + Record("ADAMS-OH", "K2", "ADA", 40, "FM") +
                              Record("MIDDLE-CA", "K3", "FRESNO", 80, "SSB"));
}

// ---------------------------------------------------------------------------------------------
// Refused lines: each retry goes below the row of the Enter; the later prompts keep their rows.

TEST(AddScreen, RejectedCityRetriesBelowAndLaterPromptsKeepTheirRows) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  OpenAdd(p);
  // Enter on row 15: row 16 untouched, the message on 17, the prompt again on 18.
  const Prompt cityAgain = kCityPrompt.Again(18);
  EnterLines(p, {{"\"JACKSON, MS\"", kCallsignPrompt}, {"K5Q", kCityPrompt}, {"A,B", cityAgain}});
  Picture pic = AddStart();
  pic.Put(kCountyPrompt, "\"JACKSON, MS\"")
      .Put(kCallsignPrompt, "K5Q")
      .Put(kCityPrompt, "A,B")
      .Put(17, 1, kRedo, 0, 11)
      .Put(cityAgain);
  EXPECT_TRUE(Shows(p, pic));

  EnterLines(p, {{"NATCHEZ", kBandPrompt}, {"20", kModePrompt}, "CW"});
  pic.Put(cityAgain, "NATCHEZ").Put(kBandPrompt, "20").Put(kModePrompt, "CW").Put(kQuestionPrompt);
  EXPECT_TRUE(Shows(p, pic));
  EXPECT_EQ(p.LogBytes(), Record("JACKSON, MS", "K5Q", "NATCHEZ", 20, "CW"));

  p.Send("n");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
}

TEST(AddScreen, BandOverflowRetriesBelowAndModeKeepsItsRow) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  OpenAdd(p);
  // Enter on row 17: "Overflow" on 19, the retry message on 20, the prompt again on 21, all in
  // the current colours, 0 on 11.
  const Prompt bandAgain = kBandPrompt.Again(21);
  EnterLines(p, {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", kCallsignPrompt},
                 {"W1AW", kCityPrompt},
                 {"NEWINGTON", kBandPrompt},
                 {"32768", bandAgain}});
  Picture pic = AddStart();
  pic.Put(kCountyPrompt, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123")
      .Put(kCallsignPrompt, "W1AW")
      .Put(kCityPrompt, "NEWINGTON")
      .Put(kBandPrompt, "32768")
      .Put(19, 1, "Overflow", 0, 11)
      .Put(20, 1, kRedo, 0, 11)
      .Put(bandAgain);
  EXPECT_TRUE(Shows(p, pic));

  // The longer county keeps its first 25 characters.
  EnterLines(p, {{"-1", kModePrompt}, "SSB"});
  pic.Put(bandAgain, "-1").Put(kModePrompt, "SSB").Put(kQuestionPrompt);
  EXPECT_TRUE(Shows(p, pic));
  EXPECT_EQ(p.LogBytes(), Record("ABCDEFGHIJKLMNOPQRSTUVWXY", "W1AW", "NEWINGTON", -1, "SSB"));

  p.Send("\x1b");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
}

// A refused county, letters and an overflow at the Band prompt: the retries run down to the
// viewport's last row, and the Enter there scrolls rows 1 to 24 up by one.
TEST(AddScreen, RefusedLinesRunDownToTheLastRowAndScrollTheViewport) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  OpenAdd(p);

  // An unquoted comma: Enter on row 11, row 12 untouched, Redo on 13, the prompt again on 14.
  EnterLines(p, {{"JACKSON, MS", kCountyPrompt.Again(14)}});
  EXPECT_EQ(p.Text(13, 1, 16), "Redo from start ");
  EXPECT_EQ(NonBlankCells(p, 12, 12), "") << p.Dump();
  EXPECT_TRUE(ShowsPrompt(p, kCountyPrompt.Again(14)));
  EXPECT_EQ(p.Foreground(13, 1), 0);
  EXPECT_EQ(p.Background(13, 1), 3);

  // In quotes the comma is taken; the Callsign prompt still goes to row 13, column 25.
  EnterLines(p, {{"\"JACKSON, MS\"", kCallsignPrompt}, {"K", kCityPrompt}, {"C", kBandPrompt}});
  EXPECT_EQ(p.Text(13, 1, 15), "Redo from start");
  EXPECT_TRUE(ShowsPrompt(p, kCountyPrompt.Again(14), "\"JACKSON, MS\""));

  // Letters at the Band prompt on row 17: Redo at row 19, "Band: ? " at row 20.
  EnterLines(p, {{"abc", kBandPrompt.Again(20)}});
  EXPECT_EQ(p.Text(19, 1, 16), "Redo from start ");
  EXPECT_EQ(NonBlankCells(p, 18, 18), "") << p.Dump();

  // Out of range on row 20: the message on 22, Redo on 23, the prompt on 24.
  EnterLines(p, {{"32768", kBandPrompt.Again(24)}});
  EXPECT_EQ(p.Text(22, 1, 9), "Overflow ");
  EXPECT_EQ(p.Text(23, 1, 16), "Redo from start ");
  EXPECT_EQ(NonBlankCells(p, 21, 21), "") << p.Dump();

  // The Mode prompt keeps its row; everything above it has moved up one.
  EnterLines(p, {{"12", kModePrompt}});
  const auto up = [](const Prompt& prompt) { return Prompt{prompt.text, prompt.row - 1, prompt.column, prompt.input}; };
  EXPECT_EQ(p.Text(9, 25, 40), kBanner);
  EXPECT_TRUE(ShowsPrompt(p, up(kCountyPrompt), "JACKSON, MS"));
  EXPECT_EQ(p.Text(12, 1, 15), "Redo from start");
  EXPECT_TRUE(ShowsPrompt(p, up(kCallsignPrompt), "K"));
  EXPECT_TRUE(ShowsPrompt(p, up(kBandPrompt), "abc"));
  EXPECT_TRUE(ShowsPrompt(p, kBandPrompt.Again(19), "32768"));
  EXPECT_EQ(p.Text(21, 1, 8), "Overflow");
  EXPECT_EQ(p.Text(22, 1, 15), "Redo from start");
  EXPECT_TRUE(ShowsPrompt(p, kBandPrompt.Again(23), "12"));
  EXPECT_EQ(NonBlankCells(p, 24, 25), "") << p.Dump();

  EnterLines(p, {"CW"});
  EXPECT_TRUE(ShowsPrompt(p, kModePrompt, "CW"));
  EXPECT_TRUE(ShowsPrompt(p, kBandPrompt.Again(23), "12"));
  EXPECT_EQ(p.LogBytes(), Record("JACKSON, MS", "K", "C", 12, "CW"));
  p.Send("n");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
}

// Two rejected modes push the input to the bottom. Under the start-up viewport (rows 1 to 24)
// the second "Redo from start" lands on row 24 and its line end scrolls; after a visit to the
// Search screen (rows 1 to 25) the prompt reaches row 25 first. Either way the question stays on
// row 23, column 25.
struct ModeRetryCase {
  const char* name;
  bool afterSearch;
  int promptRow;        // where the third Mode prompt is printed
  int shiftAtPrompt;    // rows scrolled by then
  int shiftAtQuestion;  // rows scrolled when the question is asked
};

class AddModeRetries : public ::testing::TestWithParam<ModeRetryCase> {};

TEST_P(AddModeRetries, QuestionStaysOnRow23) {
  const ModeRetryCase& c = GetParam();
  const std::string before = Record("ZZZ-MS", "K9ZZ", "ZION", 10, "FM");
  PtyProgram p(WithLog(before));
  ASSERT_TRUE(AwaitMenu(p));
  if (c.afterSearch) {
    OpenSearch(p, "S");
    p.Send("Q\r");
    ASSERT_TRUE(AwaitMenu(p));
  }
  OpenAdd(p, "A");
  EnterLines(p, {{"HINDS-MS", kCallsignPrompt}, {"N5AB", kCityPrompt}, {"JACKSON", kBandPrompt},
                 {"80", kModePrompt}, {"A,B", kModePrompt.Again(22)}, {"A,B", kModePrompt.Again(c.promptRow)}});
  EXPECT_TRUE(Shows(p, RetriedModesScreen(c.shiftAtPrompt, false)));

  EnterLines(p, {"SSB"});
  Picture pic = RetriedModesScreen(c.shiftAtQuestion, true);
  pic.Put(kQuestionPrompt);
  EXPECT_TRUE(Shows(p, pic));
  EXPECT_EQ(p.LogBytes(), before + Record("HINDS-MS", "N5AB", "JACKSON", 80, "SSB"));

  p.Send("N");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
}

INSTANTIATE_TEST_SUITE_P(Viewports, AddModeRetries,
                         ::testing::Values(ModeRetryCase{"StartUpViewport", false, 24, 1, 3},
                                           ModeRetryCase{"AfterSearch", true, 25, 0, 2}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---------------------------------------------------------------------------------------------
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
    struct rlimit found {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &found), 0);
    struct rlimit limited = found;
    limited.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    PtyProgram p(WithLog(first));  // the program inherits the limit
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &found), 0);

    ASSERT_TRUE(AwaitMenu(p));
    OpenAdd(p);
    p.Send("LEE-FL\rK3\rTAMPA\r20\rCW\r");
    // The report on the row below the Mode line's line end, the key wait below it.
    ASSERT_TRUE(AwaitBreakWait(p, 23));
    EXPECT_TRUE(p.Text(21, 1, 80).starts_with(std::string(c.message) + " in module LOG-B    at address "))
        << p.Dump();
    p.Send("x");
    const PtyExit exit = p.WaitExit();
    EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
    EXPECT_EQ(exit.status, c.status);
    EXPECT_EQ(p.LogBytes(), first + second.substr(0, c.kept));
    EXPECT_TRUE(p.CursorVisible());
    EXPECT_TRUE(p.PenIsDefault());
    EXPECT_TRUE(ModesRestored(p));
  }
}

// ---------------------------------------------------------------------------------------------
// A resize in the middle of a line: too small, then back, redraws the whole screen and the
// editing goes on where it was.

TEST(AddScreen, TooSmallThenBackRedrawsTheWholeScreenAndTheLineGoesOn) {
  PtyProgram p(WithLog(Record("JACKSON-MS", "W5ABC", "PASCAGOULA BEACHES", 40, "SSB")));
  ASSERT_TRUE(AwaitMenu(p));
  OpenAdd(p, "A");
  EnterLines(p, {{"HINDS-MS", kCallsignPrompt}});
  p.Send("N5AC\x1b[D");
  ASSERT_TRUE(AwaitInput(p, kCallsignPrompt, 3));
  Picture pic = AddStart();
  pic.Put(kCountyPrompt, "HINDS-MS").Put(kCallsignPrompt, "N5AC");
  EXPECT_TRUE(Shows(p, pic));

  p.Resize(20, 60);
  ASSERT_TRUE(Await(p, [&] { return p.RowText(1).find("80 columns") != std::string::npos; }, "the size notice"));
  p.Resize(25, 80);
  ASSERT_TRUE(AwaitInput(p, kCallsignPrompt, 3, [&] { return p.Text(10, 25, 40) == kBanner; }));
  EXPECT_TRUE(Shows(p, pic));

  p.Send("B\r");
  ASSERT_TRUE(AwaitInput(p, kCityPrompt));
  pic.Put(kCallsignPrompt, "N5AB").Put(kCityPrompt);
  EXPECT_TRUE(Shows(p, pic));
  EnterLines(p, {{"", kBandPrompt}, {"", kModePrompt}, ""});
  EXPECT_EQ(p.LogBytes(), Record("JACKSON-MS", "W5ABC", "PASCAGOULA BEACHES", 40, "SSB") +
                              Record("HINDS-MS", "N5AB", "", 0, ""));
}

}  // namespace
}  // namespace countylog::testing
