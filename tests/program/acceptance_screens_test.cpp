// Acceptance of the screens as the user sees them: the menu, the empty-log notice, the Add
// Counties screen and the Search screen, checked cell by cell on a real terminal, and COU.DAT
// byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <functional>
#include <optional>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log_bytes.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

constexpr std::string_view kBanner = "  TYPE COUNTY LIKE THIS ==> JACKSON-MS  ";
constexpr std::string_view kQuestion = "Add another [Y/N]? ";
constexpr std::string_view kSearchPrompt =
    "Type a county to search for (or Q to quit) and press <ENTER>: ";
constexpr std::string_view kNotFound = "County not found.";
constexpr std::string_view kRedo = "Redo from start";
static_assert(kBanner.size() == 40);
static_assert(kQuestion.size() == 19);
static_assert(kSearchPrompt.size() == 62);

// What one cell must show. Foreground and blinking count only where a glyph is drawn.
struct Cell {
  int code = 32;
  int foreground = 0;
  int background = 0;
  bool blink = false;
};

// The expected screen, painted with colours as the program sets them (foreground 0..31,
// background 0..15) and held as they show (foreground mod 16, blinking, background mod 8).
class Picture {
 public:
  explicit Picture(int background) {
    for (auto& row : cells_) row.fill(Cell{32, 0, background % 8, false});
  }
  Picture& Code(int row, int column, int code, int foreground, int background) {
    cells_.at(row - 1).at(column - 1) = Cell{code, foreground % 16, background % 8, foreground >= 16};
    return *this;
  }
  Picture& Put(int row, int column, std::string_view text, int foreground, int background) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      Code(row, column + static_cast<int>(i), static_cast<unsigned char>(text[i]), foreground, background);
    }
    return *this;
  }
  const Cell& At(int row, int column) const { return cells_.at(row - 1).at(column - 1); }

 private:
  std::array<std::array<Cell, 80>, 25> cells_{};
};

::testing::AssertionResult Shows(const PtyProgram& p, const Picture& want) {
  std::string diffs;
  int count = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell& w = want.At(row, column);
      std::string what;
      const int code = p.Code(row, column);
      if (code != w.code) what += " code " + std::to_string(code) + " want " + std::to_string(w.code);
      const int background = p.Background(row, column);
      if (background != w.background) {
        what += " bg " + std::to_string(background) + " want " + std::to_string(w.background);
      }
      if (w.code != 32 && w.code != 0) {
        const int foreground = p.Foreground(row, column);
        if (foreground != w.foreground) {
          what += " fg " + std::to_string(foreground) + " want " + std::to_string(w.foreground);
        }
        if (p.Blink(row, column) != w.blink) what += w.blink ? " not blinking" : " blinking";
      }
      if (!what.empty()) {
        if (count < 30) diffs += "  (" + std::to_string(row) + "," + std::to_string(column) + ")" + what + "\n";
        ++count;
      }
    }
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " cells differ:\n" << diffs << p.Dump();
}

// The finished main menu.
Picture Menu() {
  Picture pic(15);
  for (int row = 6; row <= 19; ++row) pic.Put(row, 26, std::string(34, ' '), 0, 0);
  pic.Code(5, 19, 201, 0, 11).Code(5, 54, 187, 0, 11);
  pic.Code(18, 19, 200, 0, 11).Code(18, 54, 188, 0, 11);
  for (int column = 20; column <= 53; ++column) pic.Code(5, column, 205, 0, 11).Code(18, column, 205, 0, 11);
  for (int row = 6; row <= 17; ++row) {
    pic.Code(row, 19, 186, 0, 11).Put(row, 20, std::string(34, ' '), 0, 11).Code(row, 54, 186, 0, 11);
  }
  pic.Put(10, 23, "(A)dd Counties", 0, 11)
      .Put(6, 29, " VESTRAMOLIDANE", 0, 11)
      .Put(7, 35, "LOG", 0, 11)
      .Put(8, 31, " MAIN MENU", 0, 11)
      .Put(11, 23, "(S)earch For Counties", 0, 11)
      .Put(12, 23, "(Q)uit Return to Dos", 0, 11)
      .Put(14, 23, "BE SURE YOUR CAPS LOCK IS ON", 4, 11)
      .Put(16, 22, " Select a key...", 4, 11);
  return pic;
}

// The Add Counties screen as each record starts: the banner and the County prompt.
Picture AddStart() {
  Picture pic(11);
  pic.Put(10, 25, kBanner, 20, 15).Put(11, 25, "County: ", 0, 11);
  return pic;
}

// The Search screen as it opens: the first prompt in the menu's colours.
Picture SearchStart() {
  Picture pic(11);
  pic.Put(9, 5, kSearchPrompt, 4, 11);
  return pic;
}

struct Shown {
  std::string county, callsign, city, band, mode;  // band as printed, e.g. " 40 "
};

// The five lines of a found record, the county line on `row`.
void PutDisplay(Picture& pic, int row, const Shown& r) {
  pic.Put(row, 25, "County/State ==> " + Field(r.county, 25), 4, 11)
      .Put(row + 1, 25, "Callsign     ==> " + Field(r.callsign, 8), 4, 11)
      .Put(row + 2, 25, "City/Town    ==> " + Field(r.city, 20), 4, 11)
      .Put(row + 3, 25, "Band         ==> " + r.band + "meters", 4, 11)
      .Put(row + 4, 25, "Mode         ==> " + Field(r.mode, 3), 4, 11);
}

PtyOptions WithLog(std::string bytes) {
  PtyOptions options;
  options.logBytes = std::move(bytes);
  return options;
}

::testing::AssertionResult Await(PtyProgram& p, const std::function<bool()>& condition,
                                 std::string_view what) {
  if (!p.WaitUntil(condition)) return ::testing::AssertionFailure() << "never came: " << what << "\n" << p.Dump();
  p.Settle(100ms);
  return ::testing::AssertionSuccess();
}

bool InputAt(const PtyProgram& p, int row, int column) {
  return p.CursorVisible() && p.CursorRow() == row && p.CursorColumn() == column;
}

// The line input waiting at a cell, its cursor the overwrite underline.
::testing::AssertionResult AwaitInput(PtyProgram& p, int row, int column,
                                      const std::function<bool()>& also = [] { return true; }) {
  auto result = Await(p, [&] { return InputAt(p, row, column) && also(); },
                      "input at " + std::to_string(row) + "," + std::to_string(column));
  if (result && p.Screen().CursorShape() != VtermScreen::Shape::Underline) {
    return ::testing::AssertionFailure() << "the input cursor is not an underline";
  }
  return result;
}

::testing::AssertionResult AwaitMenu(PtyProgram& p) {
  return Await(p, [&] {
    return !p.CursorVisible() && p.Text(16, 22, 16) == " Select a key..." && p.Code(18, 54) == 188 &&
           p.Text(22, 25, 1) == " ";
  }, "the menu");
}

::testing::AssertionResult AwaitQuestion(PtyProgram& p) {
  return Await(p, [&] { return !p.CursorVisible() && p.Text(23, 25, 19) == kQuestion; }, "Add another");
}

// Q at the menu: the cleared screen in background 11, the cursor shown at the top left, status 0.
void QuitFromMenu(PtyProgram& p) {
  p.Send("Q");
  const PtyExit end = p.WaitExit();
  ASSERT_TRUE(end.exited) << p.Dump();
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(Shows(p, Picture(11)));
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 1);
  EXPECT_EQ(p.CursorColumn(), 1);
  EXPECT_TRUE(p.PenIsDefault());
}

// ---------------------------------------------------------------------------------------------
// Main menu and the empty-log notice

TEST(AcceptanceMenu, FirstStartDrawsMenuIgnoresOtherKeysAndQuitLeavesClearedScreen) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  ASSERT_TRUE(p.LogBytes().has_value()) << "the log is created at the first start";
  EXPECT_EQ(*p.LogBytes(), "");

  // Letters, digits, Enter, Esc, arrows, F1, Alt-x, Ctrl-C and Ctrl-Break are no choice.
  for (std::string_view key : {"x", "1", "\r", "\x1b", "\x1b[A", "\x1bOP", "\x1bx", "\x03", " ", "b"}) {
    p.Send(key);
    p.Settle(100ms);
  }
  p.Signal(SIGINT);
  p.Settle(200ms);
  ASSERT_TRUE(p.Running()) << p.Dump();
  EXPECT_TRUE(Shows(p, Menu()));
  EXPECT_FALSE(p.CursorVisible());
  EXPECT_EQ(p.Bells(), 0);

  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), std::optional<std::string>(""));
}

TEST(AcceptanceMenu, SearchOnEmptyLogShowsNoticeAndAnyKeyRedrawsMenu) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));

  Picture notice = Menu();
  notice.Put(22, 25, "No Counties in file yet. ", 4, 15).Put(23, 25, "Press any key to continue.", 4, 15);

  // The key that leaves the notice is discarded, even when it is one of A, S, Q.
  for (std::string_view leave : {"A", "Q", "s"}) {
    SCOPED_TRACE(std::string("key at the notice: ") + std::string(leave));
    p.Send("s");
    ASSERT_TRUE(Await(p, [&] { return p.Text(23, 25, 26) == "Press any key to continue."; }, "notice"));
    EXPECT_TRUE(Shows(p, notice));
    EXPECT_FALSE(p.CursorVisible());
    p.Send(leave);
    ASSERT_TRUE(AwaitMenu(p));
    ASSERT_TRUE(p.Running());
    EXPECT_TRUE(Shows(p, Menu()));
  }
  QuitFromMenu(p);
}

TEST(AcceptanceMenu, SixteenColourTerminalShowsTheSameColours) {
  PtyOptions options;
  options.Set("COLORTERM", std::nullopt);
  PtyProgram p(options);
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  p.Send("S");
  ASSERT_TRUE(Await(p, [&] { return p.Text(23, 25, 26) == "Press any key to continue."; }, "notice"));
  Picture notice = Menu();
  notice.Put(22, 25, "No Counties in file yet. ", 4, 15).Put(23, 25, "Press any key to continue.", 4, 15);
  EXPECT_TRUE(Shows(p, notice));
  p.Send(" ");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
}

TEST(AcceptanceMenu, FullLogRefusesAddWithNoticeAndStillSearches) {
  std::string log;
  for (int n = 1; n <= 32767; ++n) {
    char county[16];
    std::snprintf(county, sizeof county, "C%05d", n);
    log += Record(county, "K0AA", "TOWN", 20, "CW");
  }
  PtyProgram p(WithLog(log));
  ASSERT_TRUE(AwaitMenu(p));

  p.Send("a");
  ASSERT_TRUE(Await(p, [&] { return p.Text(23, 25, 26) == "Press any key to continue."; }, "full notice"));
  Picture notice = Menu();
  notice.Put(22, 25, "The log is full: 32767 counties. ", 4, 15).Put(23, 25, "Press any key to continue.", 4, 15);
  EXPECT_TRUE(Shows(p, notice));
  p.Send("y");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));

  p.Send("S");
  ASSERT_TRUE(AwaitInput(p, 9, 67));
  p.Send("C32767\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 42, 6) == "C32767"; }));
  Picture found(11);
  found.Put(9, 5, kSearchPrompt, 0, 11);
  PutDisplay(found, 10, {"C32767", "K0AA", "TOWN", " 20 ", "CW"});
  EXPECT_TRUE(Shows(p, found));
  p.Send("q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

// ---------------------------------------------------------------------------------------------
// Add Counties screen

TEST(AcceptanceAdd, TwoRecordsOnEmptyLogThenBothAreFound) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));

  p.Send("a");
  ASSERT_TRUE(AwaitInput(p, 11, 33, [&] { return p.Text(10, 25, 40) == kBanner; }));
  EXPECT_TRUE(Shows(p, AddStart()));

  Picture first = AddStart();
  p.Send("  JACKSON-MS  \r");
  ASSERT_TRUE(AwaitInput(p, 13, 35));
  first.Put(11, 33, "  JACKSON-MS  ", 0, 11).Put(13, 25, "Callsign: ", 0, 11);
  EXPECT_TRUE(Shows(p, first));
  p.Send("W5XYZ\r");
  ASSERT_TRUE(AwaitInput(p, 15, 33));
  first.Put(13, 35, "W5XYZ", 0, 11).Put(15, 25, "City: ? ", 0, 11);
  EXPECT_TRUE(Shows(p, first));
  p.Send("JACKSON\r");
  ASSERT_TRUE(AwaitInput(p, 17, 33));
  first.Put(15, 33, "JACKSON", 0, 11).Put(17, 25, "Band: ? ", 0, 11);
  EXPECT_TRUE(Shows(p, first));
  p.Send("40\r");
  ASSERT_TRUE(AwaitInput(p, 19, 33));
  first.Put(17, 33, "40", 0, 11).Put(19, 25, "Mode: ? ", 0, 11);
  EXPECT_TRUE(Shows(p, first));
  p.Send("SSB\r");
  ASSERT_TRUE(AwaitQuestion(p));
  first.Put(19, 33, "SSB", 0, 11).Put(23, 25, kQuestion, 0, 11);
  EXPECT_TRUE(Shows(p, first));
  const std::string record1 = Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB");
  EXPECT_EQ(p.LogBytes(), record1) << "the record is in the log before the question is answered";

  // y goes on like Y: the second record starts on a freshly cleared screen.
  p.Send("y");
  ASSERT_TRUE(AwaitInput(p, 11, 33, [&] { return p.Text(23, 25, 19) != kQuestion; }));
  EXPECT_TRUE(Shows(p, AddStart()));

  // Empty lines are accepted: blank text fields, band 0.
  Picture second = AddStart();
  const std::vector<std::pair<int, int>> inputs = {{13, 35}, {15, 33}, {17, 33}, {19, 33}};
  const std::vector<std::pair<int, std::string_view>> prompts = {
      {13, "Callsign: "}, {15, "City: ? "}, {17, "Band: ? "}, {19, "Mode: ? "}};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    p.Send("\r");
    ASSERT_TRUE(AwaitInput(p, inputs[i].first, inputs[i].second));
    second.Put(prompts[i].first, 25, prompts[i].second, 0, 11);
    EXPECT_TRUE(Shows(p, second));
  }
  p.Send("\r");
  ASSERT_TRUE(AwaitQuestion(p));
  second.Put(23, 25, kQuestion, 0, 11);
  EXPECT_TRUE(Shows(p, second));
  const std::string record2 = Record("", "", "", 0, "");
  EXPECT_EQ(p.LogBytes(), record1 + record2);

  // Enter is not Y: back to the menu, which now opens the Search screen.
  p.Send("\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  p.Send("s");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(9, 5, 62) == kSearchPrompt; }));
  EXPECT_TRUE(Shows(p, SearchStart()));

  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 42, 10) == "JACKSON-MS"; }));
  Picture search(11);
  search.Put(9, 5, kSearchPrompt, 0, 11);
  PutDisplay(search, 10, {"JACKSON-MS", "W5XYZ", "JACKSON", " 40 ", "SSB"});
  EXPECT_TRUE(Shows(p, search));

  // The empty text finds the record whose county is all blanks.
  p.Send("\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(13, 25, 26) == "Band         ==>  0 meters"; }));
  Picture blank(11);
  blank.Put(9, 5, kSearchPrompt, 0, 11);
  PutDisplay(blank, 10, {"", "", "", " 0 ", ""});
  EXPECT_TRUE(Shows(p, blank));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), record1 + record2);
}

// Types one line and waits for the input that follows it (or the question, after the mode).
struct Entry {
  std::string typed;
  int nextRow = 0;  // 0: the question "Add another" comes next
  int nextColumn = 0;
};

void EnterLines(PtyProgram& p, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    SCOPED_TRACE("typed: " + e.typed);
    p.Send(e.typed + "\r");
    if (e.nextRow == 0) {
      ASSERT_TRUE(AwaitQuestion(p));
    } else {
      ASSERT_TRUE(AwaitInput(p, e.nextRow, e.nextColumn));
    }
  }
}

void OpenAdd(PtyProgram& p) {
  p.Send("A");
  ASSERT_TRUE(AwaitInput(p, 11, 33, [&] { return p.Text(10, 25, 40) == kBanner; }));
  EXPECT_TRUE(Shows(p, AddStart()));
}

TEST(AcceptanceAdd, RejectedCityRetriesBelowAndLaterPromptsKeepTheirRows) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  OpenAdd(p);
  EnterLines(p, {{"\"JACKSON, MS\"", 13, 35}, {"K5Q", 15, 33}, {"A,B", 18, 9}});

  // Enter on row 15: row 16 untouched, the message on 17, the prompt again on 18.
  Picture pic = AddStart();
  pic.Put(11, 33, "\"JACKSON, MS\"", 0, 11)
      .Put(13, 25, "Callsign: K5Q", 0, 11)
      .Put(15, 25, "City: ? A,B", 0, 11)
      .Put(17, 1, kRedo, 0, 11)
      .Put(18, 1, "City: ? ", 0, 11);
  EXPECT_TRUE(Shows(p, pic));

  EnterLines(p, {{"NATCHEZ", 17, 33}, {"20", 19, 33}, {"CW", 0, 0}});
  pic.Put(18, 9, "NATCHEZ", 0, 11)
      .Put(17, 25, "Band: ? 20", 0, 11)
      .Put(19, 25, "Mode: ? CW", 0, 11)
      .Put(23, 25, kQuestion, 0, 11);
  EXPECT_TRUE(Shows(p, pic));
  EXPECT_EQ(p.LogBytes(), Record("JACKSON, MS", "K5Q", "NATCHEZ", 20, "CW"));

  p.Send("n");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
}

TEST(AcceptanceAdd, BandOverflowRetriesBelowAndModeKeepsItsRow) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  OpenAdd(p);
  EnterLines(p, {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 13, 35},
                 {"W1AW", 15, 33},
                 {"NEWINGTON", 17, 33},
                 {"32768", 21, 9}});

  // Enter on row 17: "Overflow" on 19, the retry message on 20, the prompt again on 21.
  Picture pic = AddStart();
  pic.Put(11, 33, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 0, 11)
      .Put(13, 25, "Callsign: W1AW", 0, 11)
      .Put(15, 25, "City: ? NEWINGTON", 0, 11)
      .Put(17, 25, "Band: ? 32768", 0, 11)
      .Put(19, 1, "Overflow", 0, 11)
      .Put(20, 1, kRedo, 0, 11)
      .Put(21, 1, "Band: ? ", 0, 11);
  EXPECT_TRUE(Shows(p, pic));

  EnterLines(p, {{"-1", 19, 33}, {"SSB", 0, 0}});
  pic.Put(21, 9, "-1", 0, 11).Put(19, 25, "Mode: ? SSB", 0, 11).Put(23, 25, kQuestion, 0, 11);
  EXPECT_TRUE(Shows(p, pic));
  EXPECT_EQ(p.LogBytes(), Record("ABCDEFGHIJKLMNOPQRSTUVWXY", "W1AW", "NEWINGTON", -1, "SSB"));

  p.Send("\x1b");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
}

// Two rejected modes push the input to the bottom. Under the start-up viewport (rows 1 to 24)
// the second "Redo from start" lands on row 24 and its line end scrolls; after a visit to the
// Search screen (rows 1 to 25) the prompt reaches row 25 first. Either way the question stays on
// row 23, column 25.
struct ModeRetryCase {
  const char* name;
  bool afterSearch;
  int promptRow;          // where the third Mode prompt is printed
  int shiftAtPrompt;      // rows scrolled by then
  int shiftAtQuestion;    // rows scrolled when the question is asked
};

class AcceptanceModeRetries : public ::testing::TestWithParam<ModeRetryCase> {};

// The screen as if nothing had scrolled, every row moved up by `shift`.
Picture ModeRetryScreen(int shift, bool accepted) {
  Picture pic(11);
  const auto put = [&](int row, int column, std::string_view text, int fg, int bg) {
    if (row - shift >= 1) pic.Put(row - shift, column, text, fg, bg);
  };
  put(10, 25, kBanner, 20, 15);
  put(11, 25, "County: HINDS-MS", 0, 11);
  put(13, 25, "Callsign: N5AB", 0, 11);
  put(15, 25, "City: ? JACKSON", 0, 11);
  put(17, 25, "Band: ? 80", 0, 11);
  put(19, 25, "Mode: ? A,B", 0, 11);
  put(21, 1, kRedo, 0, 11);
  put(22, 1, "Mode: ? A,B", 0, 11);
  put(24, 1, kRedo, 0, 11);
  put(25, 1, accepted ? "Mode: ? SSB" : "Mode: ? ", 0, 11);
  return pic;
}

TEST_P(AcceptanceModeRetries, QuestionStaysOnRow23) {
  const ModeRetryCase& c = GetParam();
  const std::string before = Record("ZZZ-MS", "K9ZZ", "ZION", 10, "FM");
  PtyProgram p(WithLog(before));
  ASSERT_TRUE(AwaitMenu(p));
  if (c.afterSearch) {
    p.Send("S");
    ASSERT_TRUE(AwaitInput(p, 9, 67));
    p.Send("Q\r");
    ASSERT_TRUE(AwaitMenu(p));
    EXPECT_TRUE(Shows(p, Menu()));
  }
  OpenAdd(p);
  EnterLines(p, {{"HINDS-MS", 13, 35}, {"N5AB", 15, 33}, {"JACKSON", 17, 33}, {"80", 19, 33},
                 {"A,B", 22, 9}, {"A,B", c.promptRow, 9}});
  EXPECT_TRUE(Shows(p, ModeRetryScreen(c.shiftAtPrompt, false)));

  EnterLines(p, {{"SSB", 0, 0}});
  Picture pic = ModeRetryScreen(c.shiftAtQuestion, true);
  pic.Put(23, 25, kQuestion, 0, 11);
  EXPECT_TRUE(Shows(p, pic));
  EXPECT_EQ(p.LogBytes(), before + Record("HINDS-MS", "N5AB", "JACKSON", 80, "SSB"));

  p.Send("N");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
}

INSTANTIATE_TEST_SUITE_P(Viewports, AcceptanceModeRetries,
                         ::testing::Values(ModeRetryCase{"StartUpViewport", false, 24, 1, 3},
                                           ModeRetryCase{"AfterSearch", true, 25, 0, 2}),
                         [](const ::testing::TestParamInfo<ModeRetryCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------
// Search screen

const Shown kJackson{"JACKSON-MS", "W5ABC", "PASCAGOULA BEACHES", " 40 ", "SSB"};
const Shown kAdams{"ADAMS-MS", "K5Q", "NATCHEZ", " 2 ", "CW"};
const std::string kJacksonRecord = Record("JACKSON-MS", "W5ABC", "PASCAGOULA BEACHES", 40, "SSB");
const std::string kAdamsRecord = Record("ADAMS-MS", "K5Q", "NATCHEZ", 2, "CW");

void OpenSearch(PtyProgram& p) {
  ASSERT_TRUE(AwaitMenu(p));
  p.Send("S");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(9, 5, 62) == kSearchPrompt; }));
  EXPECT_TRUE(Shows(p, SearchStart()));
}

TEST(AcceptanceSearch, SecondDisplayLandsBelowTheScrolledFirst) {
  const std::string log = kJacksonRecord + kAdamsRecord;
  PtyProgram p(WithLog(log));
  OpenSearch(p);

  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 42, 10) == "JACKSON-MS"; }));
  Picture first(11);
  first.Put(9, 5, kSearchPrompt, 0, 11);
  PutDisplay(first, 10, kJackson);
  EXPECT_TRUE(Shows(p, first));

  // The new callsign line is shorter than the old city line under it: the city's end stays.
  p.Send("ADAMS-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 42, 8) == "ADAMS-MS"; }));
  Picture second(11);
  second.Put(9, 5, kSearchPrompt, 0, 11);
  PutDisplay(second, 10, kAdams);
  second.Put(11, 50, "LA BEACHES", 4, 11);
  EXPECT_TRUE(Shows(p, second));

  p.Send("q\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

TEST(AcceptanceSearch, NotFoundMessagesOnRow10AndDisplayAfterThem) {
  const std::string log = kJacksonRecord + kAdamsRecord;
  PtyProgram p(WithLog(log));
  OpenSearch(p);

  p.Send("NOWHERE\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 1, 17) == kNotFound; }));
  Picture pic(11);
  pic.Put(9, 5, kSearchPrompt, 0, 11).Put(9, 67, "NOWHERE", 4, 11).Put(10, 1, kNotFound, 4, 15);
  EXPECT_TRUE(Shows(p, pic));

  // A shorter text covers only the start of the earlier one; the message comes on row 10 again.
  p.Send("XY\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(9, 67, 2) == "XY"; }));
  pic.Put(9, 67, "XY", 0, 11);
  EXPECT_TRUE(Shows(p, pic));

  // The display scrolls the message up to row 9; the prompt covers it from column 5 on.
  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(9, 1, 4) == "Coun"; }));
  Picture shown(11);
  shown.Put(9, 1, "Coun", 4, 15).Put(9, 5, kSearchPrompt, 0, 11);
  PutDisplay(shown, 10, kJackson);
  EXPECT_TRUE(Shows(p, shown));

  // A miss after a display: the message goes on row 10, left of the scrolled county line.
  p.Send("ZZZ\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 1, 17) == kNotFound; }));
  shown.Put(9, 67, "ZZZ", 0, 11).Put(10, 1, kNotFound, 4, 15);
  EXPECT_TRUE(Shows(p, shown));

  // 14 characters reach column 80: the input's blank at row 10, column 1 covers the C of the
  // message there, and the new message goes on row 11.
  p.Send("ABCDEFGHIJKLMN\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(11, 1, 17) == kNotFound; }));
  shown.Put(9, 67, "ABCDEFGHIJKLMN", 0, 11).Put(10, 1, " ", 0, 11).Put(11, 1, kNotFound, 4, 15);
  EXPECT_TRUE(Shows(p, shown));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

TEST(AcceptanceSearch, FourteenCharacterMissAnswersOnRow11) {
  PtyProgram p(WithLog(kJacksonRecord));
  OpenSearch(p);

  // The 14th character fills column 80: the input moves on to row 10, the line end to row 11.
  p.Send("ABCDEFGHIJKLMN\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(11, 1, 17) == kNotFound; }));
  Picture pic(11);
  pic.Put(9, 5, kSearchPrompt, 0, 11).Put(9, 67, "ABCDEFGHIJKLMN", 4, 11).Put(11, 1, kNotFound, 4, 15);
  EXPECT_TRUE(Shows(p, pic));

  // The display is drawn beside the message on row 11 and scrolls both up one row.
  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 1, 17) == kNotFound; }));
  Picture shown(11);
  shown.Put(9, 5, kSearchPrompt, 0, 11).Put(10, 1, kNotFound, 4, 15);
  PutDisplay(shown, 10, kJackson);
  EXPECT_TRUE(Shows(p, shown));

  p.Send("q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
}

TEST(AcceptanceSearch, LongCountyFoundByItsFirst20CharactersOnly) {
  const std::string log = Record("ABCDEFGHIJKLMNOPQRSTUVWXY", "N0CALL", "DENVER", 20, "FM");
  PtyProgram p(WithLog(log));
  OpenSearch(p);

  // 20 characters wrap: the last six on row 10, the line end to row 11. After the scroll
  // their first four stay on row 9 before the prompt.
  p.Send("ABCDEFGHIJKLMNOPQRST\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(9, 1, 4) == "OPQR"; }));
  Picture pic(11);
  pic.Put(9, 1, "OPQR", 4, 11).Put(9, 5, kSearchPrompt, 0, 11);
  PutDisplay(pic, 10, {"ABCDEFGHIJKLMNOPQRSTUVWXY", "N0CALL", "DENVER", " 20 ", "FM"});
  EXPECT_TRUE(Shows(p, pic));

  // All 25 characters: no hit; the text wraps onto row 10, the message comes on row 11.
  p.Send("ABCDEFGHIJKLMNOPQRSTUVWXY\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(11, 1, 17) == kNotFound; }));
  pic.Put(9, 67, "ABCDEFGHIJKLMN", 0, 11).Put(10, 1, "OPQRSTUVWXY", 0, 11).Put(11, 1, kNotFound, 4, 15);
  EXPECT_TRUE(Shows(p, pic));

  // Small letters do not find capitals.
  p.Send("abcdefghijklmnopqrst\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 1, 6) == "opqrst"; }));
  pic.Put(9, 67, "abcdefghijklmn", 0, 11).Put(10, 1, "opqrst", 0, 11);
  EXPECT_TRUE(Shows(p, pic));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

TEST(AcceptanceSearch, CommaNeedsQuotesAndTheRetryPromptIsOverwrittenByTheDisplay) {
  const std::string log = Record("JACKSON, MS", "W5ABC", "BILOXI", 40, "SSB");
  PtyProgram p(WithLog(log));
  OpenSearch(p);

  // Enter on row 9: row 10 untouched, the message on 11, the prompt again at row 12, column 1.
  p.Send("JACKSON, MS\r");
  ASSERT_TRUE(AwaitInput(p, 12, 63));
  Picture pic = SearchStart();
  pic.Put(9, 67, "JACKSON, MS", 4, 11).Put(11, 1, kRedo, 4, 11).Put(12, 1, kSearchPrompt, 4, 11);
  EXPECT_TRUE(Shows(p, pic));

  p.Send("\"JACKSON, MS\"\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 1, 15) == kRedo; }));
  Picture shown(11);
  shown.Put(9, 5, kSearchPrompt, 0, 11)
      .Put(10, 1, kRedo, 4, 11)
      .Put(11, 1, kSearchPrompt, 4, 11)
      .Put(11, 63, "\"JACKSON, MS\"", 4, 11);
  PutDisplay(shown, 10, {"JACKSON, MS", "W5ABC", "BILOXI", " 40 ", "SSB"});
  EXPECT_TRUE(Shows(p, shown));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
}

TEST(AcceptanceSearch, RetriesScrollTheViewportAndTheDisplayLandsOnWhatIsLeft) {
  PtyProgram p(WithLog(kJacksonRecord));
  OpenSearch(p);

  // The retries print in the menu's colours; the third rejected line reaches row 15, and from
  // there every line end scrolls rows 9 to 15.
  p.Send("A,B\r");
  ASSERT_TRUE(AwaitInput(p, 12, 63));
  p.Send("A,B\r");
  ASSERT_TRUE(AwaitInput(p, 15, 63));
  Picture pic = SearchStart();
  pic.Put(9, 67, "A,B", 4, 11)
      .Put(11, 1, kRedo, 4, 11)
      .Put(12, 1, kSearchPrompt, 4, 11)
      .Put(12, 63, "A,B", 4, 11)
      .Put(14, 1, kRedo, 4, 11)
      .Put(15, 1, kSearchPrompt, 4, 11);
  EXPECT_TRUE(Shows(p, pic));

  p.Send("A,B\r");
  ASSERT_TRUE(AwaitInput(p, 15, 63, [&] { return p.Text(9, 63, 3) == "A,B"; }));
  Picture scrolled(11);
  scrolled.Put(9, 1, kSearchPrompt, 4, 11)
      .Put(9, 63, "A,B", 4, 11)
      .Put(11, 1, kRedo, 4, 11)
      .Put(12, 1, kSearchPrompt, 4, 11)
      .Put(12, 63, "A,B", 4, 11)
      .Put(14, 1, kRedo, 4, 11)
      .Put(15, 1, kSearchPrompt, 4, 11);
  EXPECT_TRUE(Shows(p, scrolled));

  // Enter on row 15 scrolls once more; the display is drawn over rows 11 to 15 and scrolls.
  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(9, 1, 4) == "Redo"; }));
  Picture shown(11);
  shown.Put(9, 1, kRedo, 4, 11)
      .Put(9, 5, kSearchPrompt, 0, 11)
      .Put(10, 1, kSearchPrompt, 4, 11)
      .Put(12, 1, kRedo, 4, 11)
      .Put(13, 1, kSearchPrompt, 4, 11)
      .Put(13, 63, "JACKSON-MS", 4, 11);
  PutDisplay(shown, 10, kJackson);
  EXPECT_TRUE(Shows(p, shown));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
}

TEST(AcceptanceSearch, OnlyQWithBlanksAroundItQuits) {
  PtyProgram p(WithLog(kJacksonRecord));
  OpenSearch(p);
  p.Send("  q  \r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));

  p.Send("s");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(9, 5, 62) == kSearchPrompt; }));
  EXPECT_TRUE(Shows(p, SearchStart()));

  // Each of these is searched and missed; the message stays on row 10.
  struct Miss {
    std::string typed;  // the keys before Enter
    std::string shown;  // what they leave at row 9, column 67
  };
  const std::vector<Miss> misses = {{"", ""}, {"QUIT", "QUIT"}, {"\" Q \"", "\" Q \""},
                                    {"jackson-ms", "jackson-ms"}, {"QQ", "QQckson-ms"}};
  Picture pic(11);
  pic.Put(9, 5, kSearchPrompt, 0, 11).Put(10, 1, kNotFound, 4, 15);
  for (const Miss& miss : misses) {
    SCOPED_TRACE("typed: " + miss.typed);
    p.Send(miss.typed + "\r");
    ASSERT_TRUE(AwaitInput(p, 9, 67, [&] {
      return p.Foreground(9, 5) == 0 && p.Text(10, 1, 17) == kNotFound &&
             p.Text(9, 67, static_cast<int>(miss.shown.size())) == miss.shown;
    }));
    pic.Put(9, 67, miss.typed, 0, 11);
    EXPECT_TRUE(Shows(p, pic));
  }

  // A quoted q is the text q, which quits.
  p.Send("\"q\"\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), kJacksonRecord);
}

TEST(AcceptanceSearch, SameKeyFindsTheSameRecordEveryTime) {
  // Three records share one key. The sort moves JONES-MS to the front and leaves record 1
  // where the search probes first.
  const std::string log = Record("SMITH-MS", "AA1", "ONE", 10, "CW") + Record("SMITH-MS", "BB2", "TWO", 20, "CW") +
                          Record("SMITH-MS", "CC3", "THREE", 30, "CW") + Record("JONES-MS", "ZZ9", "X", 6, "AM");
  PtyProgram p(WithLog(log));
  OpenSearch(p);
  const Shown smith{"SMITH-MS", "AA1", "ONE", " 10 ", "CW"};
  Picture pic(11);
  pic.Put(9, 5, kSearchPrompt, 0, 11);
  PutDisplay(pic, 10, smith);

  p.Send("SMITH-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 42, 8) == "SMITH-MS"; }));
  EXPECT_TRUE(Shows(p, pic));
  p.Send("JONES-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 42, 8) == "JONES-MS"; }));
  p.Send("SMITH-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 42, 8) == "SMITH-MS"; }));
  EXPECT_TRUE(Shows(p, pic));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

TEST(AcceptanceSearch, ControlCodesInFieldsActWhenShown) {
  // Code 1 shows its glyph and code 7 rings; code 12 clears the viewport in the middle of the
  // city, and the rest of the display goes on from row 9.
  const std::string log = Record("GLYPH-MS", "A\x01\x07" "B", "TOWN", 10, "CW") +
                          Record("CLEAR-MS", "K1", "X\x0cYZ", 5, "CW");
  PtyProgram p(WithLog(log));
  OpenSearch(p);

  p.Send("GLYPH-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 42, 8) == "GLYPH-MS"; }));
  Picture glyph(11);
  glyph.Put(9, 5, kSearchPrompt, 0, 11);
  PutDisplay(glyph, 10, {"GLYPH-MS", "", "TOWN", " 10 ", "CW"});
  glyph.Put(11, 42, "A", 4, 11).Code(11, 43, 1, 4, 11).Put(11, 44, "B", 4, 11);
  EXPECT_TRUE(Shows(p, glyph));
  EXPECT_EQ(p.Bells(), 1);

  p.Send("CLEAR-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(13, 25, 17) == "Band         ==> "; }));
  Picture cleared(11);
  cleared.Put(9, 5, kSearchPrompt, 0, 11)
      .Put(13, 25, "Band         ==>  5 meters", 4, 11)
      .Put(14, 25, "Mode         ==> CW ", 4, 11);
  EXPECT_TRUE(Shows(p, cleared));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

// ---------------------------------------------------------------------------------------------
// The function-key line on row 25 and terminal resizes across the screens

// Row 25 with the key line in the given colours.
void PutKeyLine(Picture& pic, int foreground, int background) {
  pic.Put(25, 1, std::string(80, ' '), foreground, background);
  for (int key = 1; key <= 10; ++key) pic.Put(25, 1 + 8 * (key - 1), std::to_string(key), foreground, background);
}

TEST(AcceptanceKeyLine, StaysOnRow25AndTakesTheColoursOfEachClear) {
  const std::string before = Record("ZZZ-MS", "K9ZZ", "ZION", 10, "FM");
  PtyProgram p(WithLog(before));
  OpenSearch(p);

  p.Send("\x14");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(25, 73, 2) == "10"; }));
  Picture search = SearchStart();
  PutKeyLine(search, 4, 11);
  EXPECT_TRUE(Shows(p, search));

  // Q first: the foreground is still 4 when the menu clears with background 15.
  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  Picture menu = Menu();
  PutKeyLine(menu, 4, 15);
  EXPECT_TRUE(Shows(p, menu));

  p.Send("S");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(9, 5, 62) == kSearchPrompt; }));
  EXPECT_TRUE(Shows(p, search));
  p.Send("ZZZ-MS\r");
  ASSERT_TRUE(AwaitInput(p, 9, 67, [&] { return p.Text(10, 42, 6) == "ZZZ-MS"; }));
  Picture found(11);
  found.Put(9, 5, kSearchPrompt, 0, 11);
  PutDisplay(found, 10, {"ZZZ-MS", "K9ZZ", "ZION", " 10 ", "FM"});
  PutKeyLine(found, 4, 11);
  EXPECT_TRUE(Shows(p, found));

  // After a display the foreground is 0.
  p.Send("q\r");
  ASSERT_TRUE(AwaitMenu(p));
  menu = Menu();
  PutKeyLine(menu, 0, 15);
  EXPECT_TRUE(Shows(p, menu));

  // With the key line shown the viewport is rows 1 to 24: the scrolls of the retries leave
  // row 25 alone.
  p.Send("a");
  ASSERT_TRUE(AwaitInput(p, 11, 33, [&] { return p.Text(10, 25, 40) == kBanner; }));
  Picture add = AddStart();
  PutKeyLine(add, 4, 11);
  EXPECT_TRUE(Shows(p, add));
  EnterLines(p, {{"HINDS-MS", 13, 35}, {"N5AB", 15, 33}, {"JACKSON", 17, 33}, {"80", 19, 33},
                 {"A,B", 22, 9}, {"A,B", 24, 9}, {"SSB", 0, 0}});
  Picture question = ModeRetryScreen(3, true);
  question.Put(23, 25, kQuestion, 0, 11);
  PutKeyLine(question, 4, 11);
  EXPECT_TRUE(Shows(p, question));
  EXPECT_EQ(p.LogBytes(), before + Record("HINDS-MS", "N5AB", "JACKSON", 80, "SSB"));

  p.Send("n");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, menu));

  // The end blanks the key line: the screen is left empty in background 11.
  QuitFromMenu(p);
}

TEST(AcceptanceResize, TooSmallThenBackRedrawsTheWholeScreen) {
  PtyProgram p(WithLog(kJacksonRecord));
  ASSERT_TRUE(AwaitMenu(p));
  OpenAdd(p);
  p.Send("HINDS-MS\r");
  ASSERT_TRUE(AwaitInput(p, 13, 35));
  Picture pic = AddStart();
  pic.Put(11, 33, "HINDS-MS", 0, 11).Put(13, 25, "Callsign: ", 0, 11);
  EXPECT_TRUE(Shows(p, pic));

  p.Resize(20, 60);
  p.Settle(300ms);
  ASSERT_TRUE(p.Running());
  p.Resize(25, 80);
  ASSERT_TRUE(AwaitInput(p, 13, 35, [&] { return p.Text(10, 25, 40) == kBanner; }));
  EXPECT_TRUE(Shows(p, pic));

  // Typing goes on where it was.
  p.Send("N5AB\r");
  ASSERT_TRUE(AwaitInput(p, 15, 33));
  pic.Put(13, 35, "N5AB", 0, 11).Put(15, 25, "City: ? ", 0, 11);
  EXPECT_TRUE(Shows(p, pic));
}

}  // namespace
}  // namespace countylog::testing
