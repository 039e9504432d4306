/*
 * Checks TextScreen, a model of a 25 by 80 screen with a cursor, a viewport, two colours and a key
 * line on row 25. A test makes calls on the screen and reads the outcome back through View, which
 * gives the cells and the cursor as shown, and through getters such as Row and Column. The screen
 * reports illegal arguments through a Stop, whose output lands in a recording console, so a test
 * can compare the report and go on. Most tests first fill the rows with a letter each, so that a
 * row that moved, was blanked or stayed can be told by its content.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "console/text_screen.h"
#include "recording_stop_console.h"
#include "stop/stop.h"

namespace countylog {
namespace {

using testing::EndStatus;
using testing::RecordingStopConsole;

// Also the colours a new screen prints in before SetColors is called, which several tests rely on.
constexpr std::uint8_t kWhiteOnBlack = 0x07;
constexpr std::uint8_t kYellowOnBlue = 0x1E;  // 14 on 1

// Returns the raw codes, so control codes and line-drawing codes can be compared too, but not the
// attributes. The range must stay within the row: row 14, column 42, count 4 reads columns 42 to
// 45.
std::string Cells(const TextScreen& screen, int row, int column, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c) {
    text += static_cast<char>(screen.View().At(row, c).code);
  }
  return text;
}

std::string Row(const TextScreen& screen, int row) { return Cells(screen, row, 1, kColumns); }

// Every cell of the row is a blank in this attribute.
bool BlankIn(const TextScreen& screen, int row, std::uint8_t attribute) {
  // The cell must hold code 32. Codes 0 and 255 look blank as well but do not pass.
  for (int c = 1; c <= kColumns; ++c) {
    if (screen.View().At(row, c) != Cell{32, attribute}) return false;
  }
  return true;
}

// Row 1 is 80 times 'A' and row 25 is 80 times 'Y'. After a scroll by one, row 9 equals
// Marker(10), so the content tells where a row came from.
std::string Marker(int row) { return std::string(kColumns, static_cast<char>('A' + row - 1)); }

// The members build on each other, the stop on the console and the screen on the stop, so the
// order of declaration has to stay.
struct ScreenTest : ::testing::Test {
  RecordingStopConsole console;
  Stop stop{console};
  TextScreen screen{stop};

  // Row r holds 80 times the letter 'A' + r - 1 in white on black; viewport 1..25 after.
  void FillRows() {
    // Tests call this again after setting a viewport such as 9 to 15, under which MoveCursor
    // refuses most rows. The reset makes the rows reachable first.
    screen.ResetViewport();
    for (int row = 1; row <= kRows; ++row) {
      screen.MoveCursor(row, 1);
      // Exactly 80 characters leave the cursor at column 81 without wrapping, so row 25 can be
      // filled without a scroll. The text takes the current colours, which are white on black if
      // the test has set no others.
      screen.PrintText(Marker(row));
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Writing, the column 81 and the fit rule.

TEST_F(ScreenTest, WrappingAndTheFitRule) {
  // A text that does not fit in the rest of its row starts on the next row, unless the cursor is
  // at column 1 already. Ten characters at 71 end on 80 and stay; at 75 they would end on 84 and
  // move. A hundred from column 40 move down first, then wrap after 80 and end at column 20 of row
  // 7.
  struct Case {
    const char* name;
    int column;
    int length;
    bool lineEnd;
    int firstRow, firstColumn;  // where the first character went
    int lastRow, lastColumn;    // where the last one went
    int cursorRow, cursorColumn;
  } cases[] = {
      {"80 with line end: one row down", 1, 80, true, 5, 1, 5, 80, 6, 1},
      {"80 without: column 81", 1, 80, false, 5, 1, 5, 80, 5, 81},
      {"10 at 71 fits", 71, 10, false, 5, 71, 5, 80, 5, 81},
      {"10 at 75 moves down", 75, 10, false, 6, 1, 6, 10, 6, 11},
      {"100 from column 1", 1, 100, false, 5, 1, 6, 20, 6, 21},
      {"100 at 40 moves down first", 40, 100, false, 6, 1, 7, 20, 7, 21},
      {"1 at 80 fits", 80, 1, false, 5, 80, 5, 80, 5, 81},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen.ClearScreen();
    screen.MoveCursor(5, c.column);
    std::string text(static_cast<std::size_t>(c.length), 'x');
    // Different marks at both ends show where the text began and where it ended. A text of one
    // character would lose its first mark to the second, so it gets a mark of its own.
    text.front() = '<';
    text.back() = '>';
    if (c.length == 1) text = "!";
    if (c.lineEnd) {
      screen.PrintLine(text);
    } else {
      screen.PrintText(text);
    }
    EXPECT_EQ(screen.View().At(c.firstRow, c.firstColumn).code, text.front());
    EXPECT_EQ(screen.View().At(c.lastRow, c.lastColumn).code, text.back());
    EXPECT_EQ(screen.Row(), c.cursorRow);
    EXPECT_EQ(screen.Column(), c.cursorColumn);
    EXPECT_EQ(screen.View().cursorRow, c.cursorRow);
    // Column reports the 81 itself, while the view shows the cursor on column 80, the last cell
    // there is.
    EXPECT_EQ(screen.View().cursorColumn, std::min(c.cursorColumn, kColumns));
    // When the whole text moved down, no part of it may have been written on row 5 before that was
    // decided.
    if (c.firstRow == 6) {
      EXPECT_EQ(Row(screen, 5), std::string(80, ' '));  // nothing left behind
    }
  }
}

TEST_F(ScreenTest, AfterColumn80TheNextCharacterOrLineEndGoesOneRowDown) {
  screen.ClearScreen();
  screen.MoveCursor(3, 1);
  screen.PrintText(std::string(80, 'a'));
  screen.PrintLine("");  // a line end at column 81: one row, not two
  EXPECT_EQ(screen.Row(), 4);
  EXPECT_EQ(screen.Column(), 1);

  // The fit rule would move a new text at column 81 on its own; the character that
  // follows column 80 inside one text shows the wrap itself.
  screen.MoveCursor(10, 1);
  screen.PrintText(std::string(80, 'c') + "d");
  EXPECT_EQ(screen.View().At(11, 1).code, 'd');
  EXPECT_EQ(screen.Column(), 2);
}

TEST_F(ScreenTest, EmptyTextWithoutLineEndDoesNothing) {
  screen.ClearScreen();
  screen.MoveCursor(24, 80);
  screen.PrintText("x");
  // Taken with the cursor waiting at column 81. The empty text must not trigger the wrap that a
  // character or a line end would cause.
  const Frame before = screen.View();
  screen.PrintText("");
  EXPECT_EQ(screen.View(), before);
  EXPECT_EQ(screen.Column(), 81);
}

// ---------------------------------------------------------------------------------------------
// Line ends and scrolling.

TEST_F(ScreenTest, LineEndOnViewportBottomScrollsOnlyTheViewport) {
  FillRows();
  screen.SetViewport(9, 15);
  screen.SetColors(14, 1);
  screen.MoveCursor(15, 1);
  screen.PrintLine("x");
  for (int row = 1; row <= 8; ++row) EXPECT_EQ(Row(screen, row), Marker(row)) << row;
  for (int row = 16; row <= 25; ++row) EXPECT_EQ(Row(screen, row), Marker(row)) << row;
  // Rows 10 to 15 have moved up by one, so the old content of row 9 is gone.
  for (int row = 9; row <= 13; ++row) EXPECT_EQ(Row(screen, row), Marker(row + 1)) << row;
  // The x replaced the first letter of row 15 before the line end scrolled that row up to 14.
  EXPECT_EQ(Row(screen, 14), "x" + Marker(15).substr(1));
  // The row that a scroll opens takes the current colours, not those of the row that left.
  EXPECT_TRUE(BlankIn(screen, 15, kYellowOnBlue));
  EXPECT_EQ(screen.Row(), 15);
  EXPECT_EQ(screen.Column(), 1);
}

TEST_F(ScreenTest, LineEndOutsideTheViewport) {
  FillRows();
  screen.SetViewport(9, 15);
  // Row 25 (key line off) is allowed; its line end lands on the viewport's bottom and scrolls.
  screen.MoveCursor(25, 40);
  screen.PrintLine("");
  EXPECT_EQ(screen.Row(), 15);
  EXPECT_EQ(screen.Column(), 1);
  EXPECT_EQ(Row(screen, 9), Marker(10));
  EXPECT_TRUE(BlankIn(screen, 15, kWhiteOnBlack));
  EXPECT_EQ(Row(screen, 25), Marker(25));

  // Below the viewport but above row 25, a line end just moves down.
  screen.PlaceCursor(20, 5);
  // Row 20 lies outside the viewport, so MoveCursor would refuse it and PlaceCursor was used. The
  // line end goes from 20 to 21 and scrolls nothing, unlike the one from row 25.
  screen.LineEnd();
  EXPECT_EQ(screen.Row(), 21);
  EXPECT_EQ(Row(screen, 20), Marker(20));
}

TEST_F(ScreenTest, StartUpViewportLeavesRow25AloneUntilReset) {
  FillRows();
  screen.SetViewport(1, 24);  // as at start-up
  screen.MoveCursor(24, 1);
  screen.PrintLine("");
  EXPECT_EQ(Row(screen, 1), Marker(2));
  EXPECT_TRUE(BlankIn(screen, 24, kWhiteOnBlack));
  EXPECT_EQ(Row(screen, 25), Marker(25));
  EXPECT_EQ(screen.Row(), 24);

  screen.ResetViewport();
  // With the key line off, the reset viewport includes row 25, which the start-up viewport left
  // out.
  EXPECT_EQ(screen.ViewportBottom(), 25);
  screen.MoveCursor(24, 1);
  screen.PrintLine("");
  EXPECT_EQ(screen.Row(), 25);
  EXPECT_EQ(Row(screen, 1), Marker(2));  // no scroll yet
  screen.PrintLine("");
  EXPECT_EQ(screen.Row(), 25);
  // The second scroll of this test, so row 1 now shows what began on row 3. This one took in all
  // 25 rows, so the letters of row 25 stand on row 24.
  EXPECT_EQ(Row(screen, 1), Marker(3));
  EXPECT_EQ(Row(screen, 24), Marker(25));
  EXPECT_TRUE(BlankIn(screen, 25, kWhiteOnBlack));
}

TEST_F(ScreenTest, OneRowViewportIsBlanked) {
  FillRows();
  screen.SetViewport(12, 12);
  // SetViewport has put the cursor on row 12, the only row. The line end finds no other row to
  // move up, so the text just written is blanked.
  screen.PrintLine("abc");
  EXPECT_TRUE(BlankIn(screen, 12, kWhiteOnBlack));
  EXPECT_EQ(Row(screen, 11), Marker(11));
  EXPECT_EQ(Row(screen, 13), Marker(13));
  EXPECT_EQ(screen.Row(), 12);
}

// ---------------------------------------------------------------------------------------------
// Integers.

TEST_F(ScreenTest, PrintIntegerFormatAndPlace) {
  // A blank stands in the place of the sign for zero and above, and a blank follows the digits. So
  // 20 takes four cells and -32768, the longest, takes seven.
  struct Case {
    std::int16_t value;
    const char* text;
  } cases[] = {{20, " 20 "}, {0, " 0 "}, {-32768, "-32768 "}, {32767, " 32767 "}, {-5, "-5 "}};
  for (const auto& c : cases) {
    screen.ClearScreen();
    screen.PrintInteger(c.value);
    const std::string expected = c.text;
    // One cell more than the text is read, which shows that nothing was written after the trailing
    // blank.
    EXPECT_EQ(Cells(screen, 1, 1, static_cast<int>(expected.size()) + 1), expected + " ");
    EXPECT_EQ(screen.Column(), static_cast<int>(expected.size()) + 1);
  }

  screen.ClearScreen();
  screen.MoveCursor(14, 25);
  screen.PrintText("Band         ==> ");
  // The label has 17 characters: 25 + 17 = 42.
  EXPECT_EQ(screen.Column(), 42);
  screen.PrintInteger(20);
  EXPECT_EQ(Cells(screen, 14, 42, 4), " 20 ");

  // The fit rule takes the whole number: 4 characters at column 78 go to the next row.
  screen.MoveCursor(3, 78);
  screen.PrintInteger(20);
  EXPECT_EQ(Cells(screen, 3, 78, 3), "   ");
  EXPECT_EQ(Cells(screen, 4, 1, 4), " 20 ");
}

// ---------------------------------------------------------------------------------------------
// Colours.

TEST_F(ScreenTest, ColorsDeriveTheAttribute) {
  // The low four bits of the foreground and the low three of the background are kept, and a
  // foreground of 16 or more sets the blink bit. For 20 on 15: 20 is 16 + 4 and 15 becomes 7,
  // which gives 0xF4. For 31 on 8 the background becomes 0, which gives 0x8F.
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  } cases[] = {
      {7, 15, 0x77},   // background 15 shows as white
      {0, 11, 0x30},   // 11 shows as cyan
      {20, 15, 0xF4},  // blinking red on white
      {14, 1, 0x1E},
      {31, 8, 0x8F},
  };
  for (const auto& c : cases) {
    screen.SetColors(c.foreground, c.background);
    // The getters give the numbers as passed in, not the reduced ones, so a later call that sets
    // one colour starts from the other's full value.
    EXPECT_EQ(screen.Foreground(), c.foreground);  // kept as given
    EXPECT_EQ(screen.Background(), c.background);
    screen.MoveCursor(1, 1);
    screen.PrintText("A");
    EXPECT_EQ(screen.View().At(1, 1), (Cell{'A', c.attribute})) << c.foreground << " on " << c.background;
  }
}

TEST_F(ScreenTest, OneColourGivenKeepsTheOther) {
  screen.SetColors(14, 1);
  // An empty optional leaves that colour as it was. The foreground stays 14 and the background 15
  // is reduced to 7, so the attribute is 0x7E.
  screen.SetColors(std::nullopt, 15);
  EXPECT_EQ(screen.Foreground(), 14);
  EXPECT_EQ(screen.Attribute(), 0x7E);  // yellow on white
  screen.SetColors(20, std::nullopt);
  EXPECT_EQ(screen.Background(), 15);
  EXPECT_EQ(screen.Attribute(), 0xF4);
}

TEST_F(ScreenTest, ClearTakesTheCurrentColoursAndOldCellsKeepTheirs) {
  screen.SetColors(std::nullopt, 15);
  screen.ClearScreen();
  // Row 25 is included although the start-up viewport ends at 24, because ClearScreen blanks that
  // row too.
  for (int row = 1; row <= kRows; ++row) EXPECT_TRUE(BlankIn(screen, row, 0x77)) << row;
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 1);
  screen.SetColors(0, 11);
  EXPECT_EQ(screen.View().At(1, 1).attribute, 0x77);  // SetColors changes nothing shown
}

// ---------------------------------------------------------------------------------------------
// Error 5: the run ends with status 5, the report names it, the operation has no effect.

TEST(ScreenErrors, OutOfRangeArgumentsEndTheRunWithIllegalFunctionCall) {
  // The setup brings the screen into a state and the call then makes one illegal call. The
  // location is handed in, so the test knows which place the report has to name.
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> setUp;
    std::function<void(TextScreen&, Stop&, std::source_location)> call;
  };
  const auto none = [](TextScreen&) {};
  // Leaves a text, colours, a viewport and a cursor that differ from those of a new screen, so an
  // unwanted reset would show.
  const auto search = [](TextScreen& s) {
    s.ClearScreen();
    s.SetColors(4, 11);
    s.SetViewport(9, 15);
    s.MoveCursor(12, 30);
    s.PrintText("field");
  };
  // With the key line shown, row 25 belongs to it, and the viewport may reach no further than row
  // 24.
  const auto keyLineShown = [](TextScreen& s) {
    s.ToggleKeyLine();
    s.ResetViewport();
  };
  // The calls pass the location as their last argument. Left to a default, it would be the place
  // inside the lambda and not the one the report is compared with.
  const Case cases[] = {
      {"foreground 32", none, [](TextScreen& s, Stop&, auto w) { s.SetColors(32, std::nullopt, w); }},
      {"foreground -1", none, [](TextScreen& s, Stop&, auto w) { s.SetColors(-1, 0, w); }},
      {"background 16", search, [](TextScreen& s, Stop&, auto w) { s.SetColors(0, 16, w); }},
      {"background -1", search, [](TextScreen& s, Stop&, auto w) { s.SetColors(std::nullopt, -1, w); }},
      {"row below viewport", search, [](TextScreen& s, Stop&, auto w) { s.MoveCursor(16, 1, w); }},
      {"row above viewport", search, [](TextScreen& s, Stop&, auto w) { s.MoveCursor(8, 1, w); }},
      {"column 0", search, [](TextScreen& s, Stop&, auto w) { s.MoveCursor(10, 0, w); }},
      {"column 81", search, [](TextScreen& s, Stop&, auto w) { s.MoveCursor(10, 81, w); }},
      {"row 25 under key line", keyLineShown, [](TextScreen& s, Stop&, auto w) { s.MoveCursor(25, 1, w); }},
      {"viewport top 0", search, [](TextScreen& s, Stop&, auto w) { s.SetViewport(0, 5, w); }},
      {"viewport upside down", search, [](TextScreen& s, Stop&, auto w) { s.SetViewport(6, 5, w); }},
      {"viewport bottom 26", none, [](TextScreen& s, Stop&, auto w) { s.SetViewport(1, 26, w); }},
      {"viewport to 25 under key line", keyLineShown,
       [](TextScreen& s, Stop&, auto w) { s.SetViewport(1, 25, w); }},
      {"BlankText -1", search, [](TextScreen&, Stop& st, auto w) { (void)BlankText(-1, st, w); }},
      {"RepeatText -1", none, [](TextScreen&, Stop& st, auto w) { (void)RepeatText(-1, 65, st, w); }},
      {"RepeatText code 256", none, [](TextScreen&, Stop& st, auto w) { (void)RepeatText(2, 256, st, w); }},
      {"CharText 256", none, [](TextScreen&, Stop& st, auto w) { (void)CharText(256, st, w); }},
      {"CharText -1", none, [](TextScreen&, Stop& st, auto w) { (void)CharText(-1, st, w); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own console, stop and screen, so the output holds a single report and no
    // state passes between cases.
    RecordingStopConsole console;
    Stop stop(console);
    auto screen = std::make_unique<TextScreen>(stop);
    c.setUp(*screen);
    const Frame frame = screen->View();
    // Saved besides the frame because the view shows column 81 as 80 and would hide a change
    // between the two.
    const int column = screen->Column();
    const int foreground = screen->Foreground(), background = screen->Background();
    const int top = screen->ViewportTop(), bottom = screen->ViewportBottom();
    const auto where = std::source_location::current();

    // EndStatus gives back the status the run ended with and lets the test continue, so the screen
    // can be examined after the failed call.
    EXPECT_EQ(EndStatus([&] { c.call(*screen, stop, where); }), error::kIllegalFunctionCall);
    // The report names the caller's place, not the screen's.
    EXPECT_EQ(console.output, FatalReport(error::kIllegalFunctionCall, where));
    EXPECT_NE(console.output.find("Illegal function call"), std::string::npos);
    EXPECT_EQ(screen->View(), frame);
    EXPECT_EQ(screen->Column(), column);
    // Several cases pair an illegal colour with a legal one, such as foreground 0 with background
    // 16. The legal one must not be stored either, so both have to be checked before anything
    // changes.
    EXPECT_EQ(screen->Foreground(), foreground);
    EXPECT_EQ(screen->Background(), background);
    EXPECT_EQ(screen->ViewportTop(), top);
    EXPECT_EQ(screen->ViewportBottom(), bottom);
  }
}

TEST_F(ScreenTest, ArgumentsAtTheEdgesOfTheirRangesAreAccepted) {
  screen.MoveCursor(25, 80);  // row 25 under the start-up viewport, key line off
  EXPECT_EQ(screen.Row(), 25);
  screen.SetColors(31, 15);
  screen.SetColors(0, 0);
  screen.SetViewport(25, 25);
  // A viewport of row 25 alone is legal while the key line is off, and the cursor goes to its top
  // row.
  EXPECT_EQ(screen.Row(), 25);
  screen.SetViewport(1, 25);
  EXPECT_EQ(BlankText(0, stop), "");
  EXPECT_EQ(BlankText(3, stop), "   ");
  EXPECT_EQ(RepeatText(3, 205, stop), "\xCD\xCD\xCD");
  EXPECT_EQ(RepeatText(0, 205, stop), "");
  // The expected string is built with a length, since the literal "\0" would convert to an empty
  // string and not to one character of code 0.
  EXPECT_EQ(CharText(0, stop), std::string(1, '\0'));
  EXPECT_EQ(CharText(255, stop), "\xFF");
  // No report was written, so none of the calls above was taken as an error.
  EXPECT_TRUE(console.output.empty());
}

TEST_F(ScreenTest, CursorAndViewportCallsChangeNoCells) {
  FillRows();
  const Frame before = screen.View();
  screen.SetViewport(9, 15);
  EXPECT_EQ(screen.Row(), 9);
  EXPECT_EQ(screen.Column(), 1);
  screen.MoveCursor(12, 7);
  screen.SetColors(20, 3);
  screen.ResetViewport();
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 1);
  // Only the cells are compared, because both viewport calls move the cursor to the top row of the
  // new viewport.
  EXPECT_EQ(screen.View().cells, before.cells);
}

// ---------------------------------------------------------------------------------------------
// ClearScreen and the key line.

const std::string kKeyLine =
    "1       2       3       4       5       6       7       8       9       10      ";

TEST_F(ScreenTest, ClearScreenUnderTheSearchViewport) {
  FillRows();
  screen.SetViewport(9, 15);
  screen.SetColors(4, 11);
  // Blanks the viewport's rows and row 25 in the current colours, 4 on 11, which is 0x34. Rows 1
  // to 8 and 16 to 24 keep their letters, and the cursor goes to 9,1.
  screen.ClearScreen();
  for (int row = 9; row <= 15; ++row) EXPECT_TRUE(BlankIn(screen, row, 0x34)) << row;
  EXPECT_TRUE(BlankIn(screen, 25, 0x34));  // outside the viewport, blanked all the same
  EXPECT_EQ(Row(screen, 8), Marker(8));
  EXPECT_EQ(Row(screen, 16), Marker(16));
  EXPECT_EQ(Row(screen, 24), Marker(24));
  EXPECT_EQ(screen.Row(), 9);
  EXPECT_EQ(screen.Column(), 1);
}

TEST_F(ScreenTest, KeyLineIsDrawnByClearScreenAndNarrowsTheViewport) {
  screen.ClearScreen();
  screen.SetColors(14, 1);
  screen.MoveCursor(10, 33);
  // Switching the line on draws it at once in the current colours, without waiting for a clear.
  screen.ToggleKeyLine();
  EXPECT_TRUE(screen.KeyLine());
  // Ten labels of eight columns each fill the 80 columns.
  EXPECT_EQ(Row(screen, 25), kKeyLine);
  for (int c = 1; c <= kColumns; ++c) EXPECT_EQ(screen.View().At(25, c).attribute, kYellowOnBlue);
  EXPECT_EQ(screen.Row(), 10);  // cursor and viewport as they were
  EXPECT_EQ(screen.Column(), 33);
  EXPECT_EQ(screen.ViewportBottom(), 24);

  screen.SetColors(0, 11);
  // With the key line shown, row 25 is drawn again in the new colours instead of being blanked,
  // and row 24 is an ordinary blank row.
  screen.ClearScreen();
  EXPECT_EQ(Row(screen, 25), kKeyLine);
  EXPECT_EQ(screen.View().At(25, 1).attribute, 0x30);  // drawn afresh
  EXPECT_TRUE(BlankIn(screen, 24, 0x30));

  screen.ResetViewport();
  EXPECT_EQ(screen.ViewportBottom(), 24);

  screen.SetColors(std::nullopt, 15);
  screen.ToggleKeyLine();
  EXPECT_FALSE(screen.KeyLine());
  // Switching the line off blanks row 25 in the colours of that moment: foreground 0 on 15 is
  // 0x70. From then on a reset viewport may use the row again.
  EXPECT_TRUE(BlankIn(screen, 25, 0x70));
  screen.ResetViewport();
  EXPECT_EQ(screen.ViewportBottom(), 25);
}

TEST_F(ScreenTest, HandBackBlanksAShownKeyLineOnly) {
  screen.ClearScreen();
  screen.MoveCursor(25, 1);
  screen.PrintText("last row");
  // Without a key line, row 25 holds the program's own text, and that has to stay.
  screen.HandBack();
  EXPECT_EQ(Cells(screen, 25, 1, 8), "last row");

  screen.ToggleKeyLine();
  screen.SetColors(4, 15);
  screen.HandBack();
  EXPECT_FALSE(screen.KeyLine());
  EXPECT_TRUE(BlankIn(screen, 25, 0x74));
}

// ---------------------------------------------------------------------------------------------
// Control characters in a printed text.

TEST_F(ScreenTest, FieldHoldingCode12ClearsTheViewportAndCode1ShowsItsGlyph) {
  FillRows();
  screen.SetViewport(9, 15);
  screen.SetColors(4, 11);
  screen.MoveCursor(11, 25);
  // The literal is split because C and D are hex digits and would be read as part of the escape.
  // AB is written on row 11 and wiped by code 12, which works like ClearScreen and puts the cursor
  // at 9,1. CD goes there, and the line end leads to row 10.
  screen.PrintLine("AB\x0C" "CD");
  for (int row = 10; row <= 15; ++row) EXPECT_TRUE(BlankIn(screen, row, 0x34)) << row;
  EXPECT_EQ(Cells(screen, 9, 1, 3), "CD ");  // written after the clear, from the top
  EXPECT_TRUE(BlankIn(screen, 25, 0x34));
  EXPECT_EQ(Row(screen, 8), Marker(8));
  EXPECT_EQ(screen.Row(), 10);

  screen.MoveCursor(12, 1);
  // The length is given because the text contains a code 0, where a plain literal would end. All
  // three codes are stored as glyphs and move the cursor by one column each.
  screen.PrintText(std::string_view("\x01\x00\x1B", 3));
  EXPECT_EQ(screen.View().At(12, 1), (Cell{1, 0x34}));
  EXPECT_EQ(screen.View().At(12, 2), (Cell{0, 0x34}));
  EXPECT_EQ(screen.View().At(12, 3), (Cell{27, 0x34}));
  EXPECT_EQ(screen.Column(), 4);
}

TEST_F(ScreenTest, BellWritesNothingAndIsCountedOncePerFrame) {
  screen.ClearScreen();
  screen.MoveCursor(3, 5);
  // Split before the b, which would otherwise count as a hex digit of the escape. The two bells
  // take no cells, so a and b stand side by side.
  screen.PrintText("a\x07\x07" "b");
  EXPECT_EQ(Cells(screen, 3, 5, 3), "ab ");
  // TakeFrame hands out the bells rung so far and resets the count, so the same bells cannot be
  // rung again with the next frame.
  EXPECT_EQ(screen.TakeFrame().bells, 2);
  EXPECT_EQ(screen.TakeFrame().bells, 0);
}

TEST_F(ScreenTest, TabWritesBlanksToTheNextStop) {
  // The stops are at columns 9, 17 and so on up to 73. From 8 the tab writes one blank and from 9
  // it writes eight. From 73 and beyond there is no stop left in the row, so the blanks run to
  // column 80 and the cursor waits at 81.
  struct Case {
    int column;
    int endRow, endColumn;
  } cases[] = {{1, 5, 9}, {8, 5, 9}, {9, 5, 17}, {72, 5, 73}, {73, 5, 81}, {80, 5, 81}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    FillRows();
    screen.SetColors(14, 1);
    screen.MoveCursor(5, c.column);
    screen.PrintText("\t");
    EXPECT_EQ(screen.Row(), c.endRow);
    EXPECT_EQ(screen.Column(), c.endColumn);
    for (int col = c.column; col < c.endColumn; ++col) {
      EXPECT_EQ(screen.View().At(5, col), (Cell{32, kYellowOnBlue})) << col;
    }
    // A neighbour of the blanks still holds row 5's letter: the cell before them or, for a tab
    // from column 1, the cell at the stop.
    EXPECT_EQ(screen.View().At(5, c.column == 1 ? 9 : c.column - 1).code, 'E');
    // FillRows prints in the current colours, so they are put back for the next case.
    screen.SetColors(7, 0);
  }
  // In a text: "ab", tab, "c" puts c on column 9; a tab from column 81 starts the next row.
  screen.ClearScreen();
  screen.PrintText("ab\tc");
  EXPECT_EQ(screen.View().At(1, 9).code, 'c');
  screen.MoveCursor(3, 1);
  screen.PrintText(std::string(80, 'x') + "\ty");
  // The tab meets column 81, so it first wraps to row 4. There it writes blanks on columns 1 to 8,
  // and y follows on 9.
  EXPECT_EQ(Cells(screen, 4, 1, 10), "        y ");
}

TEST_F(ScreenTest, CursorControlCodesAtTheEdgesOfTheViewport) {
  // The cases run under the viewport 9 to 15. Codes 28 to 31 move right, left, up and down and
  // stop at the viewport's edges. Outside the viewport, moves up and down and those that would
  // wrap to another row do nothing. Code 11 goes to the viewport's top left, and codes 10 and 13
  // are line ends.
  struct Case {
    const char* name;
    int code;
    int row, column;
    int endRow, endColumn;
  } cases[] = {
      {"28 inside", 28, 10, 5, 10, 6},
      {"28 at column 80 wraps", 28, 10, 80, 11, 1},
      {"28 at 80 on the bottom row stays", 28, 15, 80, 15, 80},
      {"29 inside", 29, 10, 5, 10, 4},
      {"29 at column 1 wraps up", 29, 10, 1, 9, 80},
      {"29 at column 1 on the top row stays", 29, 9, 1, 9, 1},
      {"30 inside", 30, 12, 7, 11, 7},
      {"30 on the top row stays", 30, 9, 7, 9, 7},
      {"30 outside the viewport stays", 30, 25, 7, 25, 7},
      {"31 inside", 31, 14, 7, 15, 7},
      {"31 on the bottom row stays", 31, 15, 7, 15, 7},
      {"31 outside the viewport stays", 31, 25, 7, 25, 7},
      {"31 above the viewport stays", 31, 5, 7, 5, 7},
      {"28 at 80 outside the viewport stays", 28, 5, 80, 5, 80},
      {"29 at column 1 outside the viewport stays", 29, 25, 1, 25, 1},
      {"11 goes to the top row", 11, 13, 40, 9, 1},
      {"13 is a line end", 13, 13, 40, 14, 1},
      {"10 on the bottom row scrolls", 10, 15, 40, 15, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillRows();
    screen.SetViewport(9, 15);
    screen.PlaceCursor(c.row, c.column);  // row 5 is no MoveCursor row here
    screen.PrintText(std::string(1, static_cast<char>(c.code)));
    EXPECT_EQ(screen.Row(), c.endRow);
    EXPECT_EQ(screen.Column(), c.endColumn);
    // Apart from the line feed on the bottom row, which scrolls, the codes only move the cursor,
    // so every row must keep its letters.
    if (c.code != 10) {
      for (int row = 1; row <= kRows; ++row) EXPECT_EQ(Row(screen, row), Marker(row)) << row;
    } else {
      EXPECT_EQ(Row(screen, 9), Marker(10));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// What the line input uses.

TEST_F(ScreenTest, WriteCharShowsControlCodesAsGlyphs) {
  FillRows();
  screen.SetViewport(9, 15);
  screen.MoveCursor(10, 79);
  // In a printed text these three would clear, end the line and ring. WriteChar stores them as
  // they are, and the third meets column 81 and goes to 11,1.
  for (const std::uint8_t code : {std::uint8_t{12}, std::uint8_t{13}, std::uint8_t{7}}) {
    screen.WriteChar(code);
  }
  EXPECT_EQ(screen.View().At(10, 79).code, 12);
  EXPECT_EQ(screen.View().At(10, 80).code, 13);
  EXPECT_EQ(screen.View().At(11, 1).code, 7);  // the column-81 rule
  EXPECT_EQ(screen.TakeFrame().bells, 0);
  EXPECT_EQ(Row(screen, 9), Marker(9));
}

TEST_F(ScreenTest, CursorBackAndPlaceCursor) {
  screen.ClearScreen();
  screen.PlaceCursor(10, 1);
  // From column 1 the cursor goes back to column 80 of the row above. At 1,1 there is nothing
  // before it and it stays, and from column 81 it returns to 80.
  screen.CursorBack();
  EXPECT_EQ(screen.Row(), 9);
  EXPECT_EQ(screen.Column(), 80);
  screen.PlaceCursor(1, 1);
  screen.CursorBack();
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 1);
  screen.PlaceCursor(7, 81);
  screen.CursorBack();
  EXPECT_EQ(screen.Column(), 80);

  screen.ToggleKeyLine();  // row 25 is no longer a MoveCursor row, PlaceCursor does not check
  screen.PlaceCursor(25, 81);
  EXPECT_EQ(screen.Row(), 25);
  EXPECT_EQ(screen.Column(), 81);
  EXPECT_EQ(screen.View().cursorColumn, 80);
  EXPECT_TRUE(console.output.empty());
}

// ---------------------------------------------------------------------------------------------
// Start-up and the fatal report.

TEST_F(ScreenTest, NothingIsDrawnUntilTheProgramWrites) {
  // Takes over the cursor's position without writing a cell. Moves, colours and an empty text
  // leave Drawn false too; it turns true with the first call that changes cells, here the clear.
  screen.TakeOver(7, 12);
  EXPECT_EQ(screen.Row(), 7);
  EXPECT_EQ(screen.Column(), 12);
  screen.SetColors(0, 11);
  screen.MoveCursor(3, 3);
  EXPECT_FALSE(screen.Drawn());
  screen.PrintText("");
  EXPECT_FALSE(screen.Drawn());
  screen.ClearScreen();
  EXPECT_TRUE(screen.Drawn());
}

TEST_F(ScreenTest, StartOnRow25MovesToRow24AndScrollsAtTheFirstOperation) {
  screen.TakeOver(25, 10);
  EXPECT_EQ(screen.Row(), 24);
  EXPECT_EQ(screen.Column(), 10);
  screen.WriteReport("Z");  // stands for what the terminal showed there
  // The start on row 25 left one scroll owing, and the first operation performs it before its own
  // work: Z goes from row 24 to 23 and row 24 becomes blank. WriteReport did not set it off.
  screen.MoveCursor(5, 5);
  EXPECT_EQ(screen.View().At(23, 10).code, 'Z');
  EXPECT_EQ(screen.View().At(24, 10).code, ' ');
  screen.MoveCursor(5, 5);  // once only
  EXPECT_EQ(screen.View().At(23, 10).code, 'Z');
}

TEST_F(ScreenTest, ReportKeepsCellColoursAndIgnoresTheViewport) {
  FillRows();
  screen.SetViewport(9, 15);
  screen.SetColors(14, 1);
  screen.MoveCursor(15, 3);
  screen.PrintText("typed");
  // The cursor is on the viewport's bottom row, where a printed line end would scroll. The report
  // ignores the viewport and goes on to row 16, then to row 17 after its text.
  screen.WriteReport("\r\nOops\r\n");
  // The P is row 16's own letter, so the report replaced four cells and did not clear the rest of
  // the row.
  EXPECT_EQ(Cells(screen, 16, 1, 5), "OopsP");
  EXPECT_EQ(screen.View().At(16, 1).attribute, kWhiteOnBlack);  // the cell's own colours
  EXPECT_EQ(Cells(screen, 15, 3, 5), "typed");
  EXPECT_EQ(screen.Row(), 17);
  EXPECT_EQ(screen.Column(), 1);
}

TEST_F(ScreenTest, ReportOnRow25ScrollsAll25RowsAndWrapsPastColumn80) {
  FillRows();
  screen.SetViewport(9, 15);
  screen.SetColors(4, 11);
  screen.PlaceCursor(25, 79);
  screen.WriteReport("abc");
  // c went past column 80: the whole screen scrolled, the new row blank in 4 on 11.
  EXPECT_EQ(Row(screen, 1), Marker(2));
  // Rows inside and below the viewport 9 to 15 have moved alike, so the scroll took in the whole
  // screen.
  EXPECT_EQ(Row(screen, 9), Marker(10));
  EXPECT_EQ(Row(screen, 16), Marker(17));
  EXPECT_EQ(Cells(screen, 24, 79, 2), "ab");
  // The new row was blanked in 0x34 before c was written. A report keeps the colours it finds, so
  // c has the same attribute.
  EXPECT_EQ(screen.View().At(25, 1), (Cell{'c', 0x34}));
  EXPECT_EQ(screen.View().At(25, 2), (Cell{' ', 0x34}));

  screen.WriteReport("\r\n");
  // One scroll more, not two: the carriage return and the line feed together make a single line
  // end.
  EXPECT_EQ(Row(screen, 1), Marker(3));
  EXPECT_EQ(screen.Row(), 25);
  EXPECT_EQ(screen.Column(), 1);
}

}  // namespace
}  // namespace countylog
