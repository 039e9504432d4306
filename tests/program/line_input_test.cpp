// The line input through a real terminal: keys as terminals send them, decoded, edited, shown
// and stored; each family of key sequences once (the tables of keys, text items and number forms
// run in-process, in tests/console). Then the cursor's shapes, the 255-character limit, wrapping
// past column 80, the key line, and Ctrl-C and Ctrl-Break at a prompt.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "expected_screens.h"
#include "log_bytes.h"
#include "program_steps.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kIns = "\x1b[2~";
const std::string kDel = "\x1b[3~";
const std::string kBackspace = "\x7f";

// The program at the County input of the Add Counties screen.
std::unique_ptr<PtyProgram> AtCounty(std::optional<std::string> log = std::nullopt) {
  PtyOptions options;
  options.logBytes = std::move(log);
  auto program = std::make_unique<PtyProgram>(options);
  EXPECT_TRUE(AwaitMenu(*program));
  OpenAdd(*program);
  return program;
}

// The program at the Search screen's input, one record in the log.
std::unique_ptr<PtyProgram> AtSearch() {
  auto program = std::make_unique<PtyProgram>(WithLog(Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB")));
  EXPECT_TRUE(AwaitMenu(*program));
  OpenSearch(*program);
  return program;
}

// The same with 14 characters typed, the line's end in column 80, the cursor back at its start.
std::unique_ptr<PtyProgram> AtSearchRowFilled() {
  auto program = AtSearch();
  program->Send("ABCDEFGHIJKLMN");
  EXPECT_TRUE(AwaitInput(*program, 10, 1));
  program->Send(kHome);
  EXPECT_TRUE(AwaitInput(*program, kSearch));
  return program;
}

// ---------------------------------------------------------------------------------------------
// Each family of sequences once: what the line shows, where the cursor stands, what is stored.

struct FamilyCase {
  const char* name;
  std::string keys;    // sent at once, as a terminal sends what is typed quickly
  std::string screen;  // row 11 from column 33, 12 cells
  int cursorColumn;    // on row 11
  std::string stored;  // the county as typed into its field
  int bells = 0;
  bool inserting = false;  // insert mode on at the end
};
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

class LineInputFamilies : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(LineInputFamilies, LineCursorAndStoredText) {
  const FamilyCase& c = GetParam();
  auto program = AtCounty();
  PtyProgram& p = *program;
  p.Send(c.keys);
  const std::string screen = Padded(c.screen, 12);
  const auto shown = [&] { return FieldText(p, kCountyPrompt, 12) == screen; };
  EXPECT_TRUE(c.inserting ? AwaitInsertInput(p, kCountyPrompt.row, c.cursorColumn, shown)
                           : AwaitInput(p, kCountyPrompt.row, c.cursorColumn, shown));
  EXPECT_EQ(p.Bells(), c.bells);
  FinishRecord(p);
  EXPECT_EQ(p.Bells(), c.bells);
  EXPECT_EQ(p.LogBytes(), Record(c.stored, "", "", 0, ""));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, LineInputFamilies,
    ::testing::Values(
        // CSI with a final letter: Home, Right, End, Left.
        FamilyCase{"CsiLetters", "ABCD" + kHome + kRight + "X" + kEnd + kLeft + "Y", "AXCY", 37, "AXCY"},
        // SS3: the application-mode Home and End.
        FamilyCase{"Ss3", "ABC\x1bOHX\x1bOFY", "XBCY", 37, "XBCY"},
        // CSI with a number and a tilde: Home, Del, Ins, End.
        FamilyCase{"CsiTilde", "ABC\x1b[1~" + kDel + kIns + "X\x1b[4~D", "XBCD", 37, "XBCD"},
        // CSI with a modifier: Ctrl-Left twice, then Ctrl-End erases to the end.
        FamilyCase{"CsiModifiers", "AB CD-EF\x1b[1;5D\x1b[1;5DX\x1b[1;5F", "AB X", 37, "AB X"},
        // rxvt's own: SS3 with a small letter is Ctrl-Left.
        FamilyCase{"Rxvt", "AB CD\x1bOdX", "AB XD", 37, "AB XD"},
        // Control codes as editing keys: Ctrl-K Home, Ctrl-R Ins, Ctrl-N End, Ctrl-H, Tab.
        FamilyCase{"ControlCodes", "ABC\x0b\x12X\x0e\x08\tZ", "XAB     Z", 42, "XAB     Z"},
        // The terminal's erase byte, 127, is Backspace.
        FamilyCase{"EraseByte", "ABC" + kBackspace, "AB", 35, "AB"},
        // Alt with a letter rings and types nothing.
        FamilyCase{"AltLetter", "AB\x1bxC", "ABC", 36, "ABC", 1},
        // A sequence no key has is dropped whole.
        FamilyCase{"UnknownSequence", "AB\x1b[99~C", "ABC", 36, "ABC"},
        // Keys without a use at the line: the Linux console's F1 is silent, Alt-F12 rings; both
        // leave insert mode as it was.
        FamilyCase{"KeysWithoutAUse", "AB" + kHome + kIns + "\x1b[[A\x1b[24;3~X", "XAB", 34, "XAB", 1, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A lone Esc is Esc only once the gap after it has passed: it erases the line.
TEST(LineInput, LoneEscErasesTheLineAfterTheGap) {
  auto program = AtCounty();
  PtyProgram& p = *program;
  p.Send("ABCDEF\x1b");
  ASSERT_TRUE(AwaitInput(p, kCountyPrompt, [&] { return FieldText(p, kCountyPrompt, 6) == "      "; }));
  p.Send("Z");
  ASSERT_TRUE(AwaitInput(p, kCountyPrompt, 1));
  EXPECT_EQ(p.Bells(), 0);
  FinishRecord(p);
  EXPECT_EQ(p.LogBytes(), Record("Z", "", "", 0, ""));
}

// Characters below 32 that are no editing key, and UTF-8 letters code page 437 has, go into the
// line as characters; a character it lacks is dropped.
TEST(LineInput, ControlCodesAndCp437CharactersAreTypedAsCharacters) {
  auto program = AtCounty();
  PtyProgram& p = *program;
  const std::string codes = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a";
  p.Send(codes);
  p.Send("\xc3\xa9");      // é, code 130
  p.Send("\xe2\x82\xac");  // €, which code page 437 lacks: dropped
  p.Send("S");
  ASSERT_TRUE(AwaitInput(p, kCountyPrompt, 13, [&] { return FieldText(p, kCountyPrompt, 1, 12) == "S"; }));
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(p.Code(kCountyPrompt.row, kCountyPrompt.input + static_cast<int>(i)), static_cast<unsigned char>(codes[i]))
        << "cell " << i;
  }
  EXPECT_EQ(p.Code(11, 44), 130);
  EXPECT_EQ(p.Bells(), 0);
  FinishRecord(p);
  EXPECT_EQ(p.LogBytes(), Record(codes + "\x82" "S", "", "", 0, ""));
}

// Terminal keys through every field of a record, into the file.
TEST(LineInput, TerminalKeysEditEveryFieldThatIsStored) {
  auto program = AtCounty();
  PtyProgram& p = *program;
  p.Send("MS" + kHome + kIns + "JACKSON-" + kEnd + "X\x1b[1;5D\xc3\xa9");
  ASSERT_TRUE(AwaitInput(p, kCountyPrompt, 9, [&] { return FieldText(p, kCountyPrompt, 11) == "JACKSON-\xc3\xa9SX"; }));
  EXPECT_EQ(p.Code(11, 41), 130);
  p.Send("\r");
  ASSERT_TRUE(AwaitInput(p, kCallsignPrompt));
  p.Send("W5AB" + kLeft + kLeft + kBackspace + kDel + "\r");  // the 5 and the A go
  ASSERT_TRUE(AwaitInput(p, kCityPrompt));
  EnterLines(p, {{"JAXKSON\x1b[H\x1b[C\x1b[CC\x1b[3~", kBandPrompt}, {"4\x1b[H\x1b[2~-\x1b[F0", kModePrompt}, "SSB"});
  p.Send("n");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), Record("JACKSON-\x82SX", "WB", "JACSON", -40, "SSB"));
}

// ---------------------------------------------------------------------------------------------
// The cursor: a blinking underline in overwrite mode, a block in insert mode, hidden at
// single-key reads.

TEST(LineInput, CursorIsBlinkingUnderlineInOverwriteAndBlockInInsert) {
  auto program = AtCounty();
  PtyProgram& p = *program;
  auto shapeIs = [&](VtermScreen::Shape shape) {
    return p.WaitUntil([&] { return p.CursorVisible() && p.Screen().CursorShape() == shape; });
  };
  EXPECT_TRUE(shapeIs(VtermScreen::Shape::Underline));
  EXPECT_TRUE(p.Screen().CursorBlinks());
  p.Send("AB" + kIns);
  EXPECT_TRUE(shapeIs(VtermScreen::Shape::Block));
  EXPECT_TRUE(p.Screen().CursorBlinks());
  p.Send(kIns);
  EXPECT_TRUE(shapeIs(VtermScreen::Shape::Underline));
  p.Send(kIns);
  EXPECT_TRUE(shapeIs(VtermScreen::Shape::Block));
  p.Send(kLeft);  // ends insert mode
  EXPECT_TRUE(shapeIs(VtermScreen::Shape::Underline));
  p.Send(kIns);
  EXPECT_TRUE(shapeIs(VtermScreen::Shape::Block));
  // Every line starts in overwrite mode.
  p.Send("\r");
  ASSERT_TRUE(AwaitInput(p, kCallsignPrompt));
  p.Send("\r\r\r\r");
  ASSERT_TRUE(AwaitQuestion(p));
  EXPECT_FALSE(p.CursorVisible());
}

// ---------------------------------------------------------------------------------------------
// The 255-character limit.

TEST(LineInput, LineOf255IsAcceptedAndNothingMoreGoesIn) {
  auto program = AtCounty();
  PtyProgram& p = *program;
  std::string line;
  for (int i = 0; i < 255; ++i) line += static_cast<char>('A' + i % 26);
  p.Send(line);
  // 48 characters on row 11 (columns 33 to 80), 80 on rows 12 and 13, 47 on row 14.
  ASSERT_TRUE(AwaitInput(p, 14, 48));
  EXPECT_EQ(FieldText(p, kCountyPrompt, 48), line.substr(0, 48));
  EXPECT_EQ(p.Text(12, 1, 80), line.substr(48, 80));
  EXPECT_EQ(p.Text(14, 1, 47), line.substr(208));
  EXPECT_EQ(p.Bells(), 0);

  p.Send("Z");
  EXPECT_TRUE(AwaitBells(p, 1));
  p.Send("\t");
  EXPECT_TRUE(AwaitBells(p, 2));
  p.Send(kRight);
  EXPECT_TRUE(AwaitBells(p, 3));
  EXPECT_EQ(p.Text(14, 1, 48), line.substr(208) + " ");
  EXPECT_TRUE(AwaitInput(p, 14, 48));

  // Overwriting does not grow the line; inserting would.
  p.Send(kHome + "z");
  ASSERT_TRUE(AwaitInput(p, kCountyPrompt, 1));
  EXPECT_EQ(p.Bells(), 3);
  p.Send(kIns + "y");
  EXPECT_TRUE(AwaitBells(p, 4));
  EXPECT_EQ(FieldText(p, kCountyPrompt, 3), "zBC");
  EXPECT_EQ(p.Text(14, 47, 2), line.substr(254) + " ");
  // Two characters typed together over the last one would pass the end: both are refused.
  p.Send(kEnd + kLeft);
  ASSERT_TRUE(AwaitInput(p, 14, 47));
  p.Send("!?");
  EXPECT_TRUE(AwaitBells(p, 5));
  EXPECT_EQ(p.Text(14, 47, 2), line.substr(254) + " ");
  p.Send("!");
  ASSERT_TRUE(AwaitInput(p, 14, 48));
  EXPECT_EQ(p.Text(14, 47, 1), "!");
  EXPECT_EQ(p.Bells(), 5);
  FinishRecord(p);
  EXPECT_EQ(p.LogBytes(), Record("z" + line.substr(1, 24), "", "", 0, ""));
}

// Keys that reach the program together are one group, of at most sixteen: a group that would
// pass 255 is refused whole, with one bell.
TEST(LineInput, TypedAheadGroupPastTheLimitIsRefusedWholeWithOneBell) {
  auto program = AtCounty();
  PtyProgram& p = *program;
  p.Send(std::string(250, 'K'));
  // Index 250 is cell 282 after column 1 of row 11.
  ASSERT_TRUE(AwaitInput(p, 14, 43));
  p.Send("0123456789");
  EXPECT_TRUE(AwaitBells(p, 1));
  EXPECT_EQ(p.Text(14, 42, 6), "K     ");
  EXPECT_TRUE(AwaitInput(p, 14, 43));
  p.Send("12345");
  EXPECT_TRUE(AwaitInput(p, 14, 48, [&] { return p.Text(14, 42, 7) == "K12345 "; }));
  EXPECT_EQ(p.Bells(), 1);
}

TEST(LineInput, SixteenPendingCharactersGoInAsOneGroup) {
  auto program = AtCounty();
  PtyProgram& p = *program;
  p.Send(std::string(240, 'K'));
  // Index 240 is cell 272 after column 1 of row 11.
  ASSERT_TRUE(AwaitInput(p, 14, 33));
  // Twenty characters at once: the first sixteen would pass 255 and are refused together; the
  // last four are a group of their own and fit.
  p.Send("ABCDEFGHIJKLMNOPQRST");
  ASSERT_TRUE(AwaitInput(p, 14, 37));
  EXPECT_EQ(p.Text(14, 32, 6), "KQRST ");
  EXPECT_EQ(p.Bells(), 1);
}

// ---------------------------------------------------------------------------------------------
// Past column 80 at the Search prompt: typed text from column 67, the viewport rows 9 to 15.

TEST(LineInput, ThirteenCharactersLeaveTheCursorInColumn80) {
  auto program = AtSearch();
  PtyProgram& p = *program;
  p.Send("ABCDEFGHIJKLM");
  ASSERT_TRUE(AwaitInput(p, kSearch.row, 80));
  p.Send("\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 1, 17) == kNotFound; }));
  EXPECT_EQ(Trimmed(p.RowText(11)), "");
}

TEST(LineInput, EnterWithTheCursorOnTheFirstRowEndsTheInputThere) {
  auto program = AtSearchRowFilled();
  PtyProgram& p = *program;
  p.Send("\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 1, 17) == kNotFound; }));
  EXPECT_EQ(Trimmed(p.RowText(11)), "");
}

TEST(LineInput, LeftAndBackspaceFromColumnOneGoToColumn80OfTheRowAbove) {
  auto program = AtSearch();
  PtyProgram& p = *program;
  p.Send("ABCDEFGHIJKLMNO");
  ASSERT_TRUE(AwaitInput(p, 10, 2));
  EXPECT_EQ(p.Text(10, 1, 1), "O");
  p.Send(kLeft);
  ASSERT_TRUE(AwaitInput(p, 10, 1));
  p.Send(kLeft);
  ASSERT_TRUE(AwaitInput(p, kSearch.row, 80));
  p.Send(kRight);
  ASSERT_TRUE(AwaitInput(p, 10, 1));
  p.Send(kRight);
  ASSERT_TRUE(AwaitInput(p, 10, 2));
  EXPECT_EQ(FieldText(p, kSearch, 14), "ABCDEFGHIJKLMN");
  EXPECT_EQ(p.Text(10, 1, 2), "O ");
  EXPECT_EQ(p.Bells(), 0);

  p.Send(kBackspace);
  ASSERT_TRUE(AwaitInput(p, 10, 1));
  EXPECT_EQ(p.Text(10, 1, 1), " ");
  p.Send(kBackspace);
  ASSERT_TRUE(AwaitInput(p, kSearch.row, 80));
  EXPECT_EQ(FieldText(p, kSearch, 14), "ABCDEFGHIJKLM ");
  p.Send("\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 1, 17) == kNotFound; }));
}

TEST(LineInput, InsertAndDeleteCarryTheWrappedTail) {
  auto program = AtSearch();
  PtyProgram& p = *program;
  p.Send("ABCDEFGHIJKLMN");
  ASSERT_TRUE(AwaitInput(p, 10, 1));
  p.Send(kHome + kIns + "Z");
  ASSERT_TRUE(AwaitInsertInput(p, kSearch, 1, [&] { return p.Text(10, 1, 2) == "N "; }));
  EXPECT_EQ(FieldText(p, kSearch, 14), "ZABCDEFGHIJKLM");
  p.Send(kDel + kDel);
  ASSERT_TRUE(AwaitInsertInput(p, kSearch, 1, [&] { return FieldText(p, kSearch, 14) == "ZCDEFGHIJKLMN "; }));
  EXPECT_EQ(p.Text(10, 1, 2), "  ");
  p.Send("\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 1, 17) == kNotFound; }));
}

TEST(LineInput, TabStopsCountFromTheLineNotTheScreen) {
  auto program = AtSearch();
  PtyProgram& p = *program;
  p.Send("ABC");
  ASSERT_TRUE(AwaitInput(p, kSearch, 3));
  p.Send("\t");
  // Index 8 is column 75; the screen's own stop would be column 73.
  ASSERT_TRUE(AwaitInput(p, kSearch, 8));
  p.Send("\t");
  // Index 16 is column 3 of row 10: the line wraps after column 80.
  ASSERT_TRUE(AwaitInput(p, 10, 3));
  p.Send("D");
  ASSERT_TRUE(AwaitInput(p, 10, 4));
  EXPECT_EQ(FieldText(p, kSearch, 14), "ABC           ");
  EXPECT_EQ(p.Text(10, 1, 3), "  D");
}

// Only the line is drawn over what the row shows; Esc blanks only the typed characters, and the
// text searched for is the line, not the row.
TEST(LineInput, OnlyTheLineIsDrawnOverWhatTheRowShows) {
  auto program = AtSearch();
  PtyProgram& p = *program;
  p.Send("ABCDEFGH\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 1, 17) == kNotFound; }));
  EXPECT_EQ(FieldText(p, kSearch, 8), "ABCDEFGH");
  p.Send("XY");
  ASSERT_TRUE(AwaitInput(p, kSearch, 2));
  EXPECT_EQ(FieldText(p, kSearch, 8), "XYCDEFGH");
  p.Send(kBackspace);
  ASSERT_TRUE(AwaitInput(p, kSearch, 1));
  // One blank covers the shortened tail; the rest of the old text stays.
  EXPECT_EQ(FieldText(p, kSearch, 8), "X CDEFGH");
  p.Send("\x1b");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return FieldText(p, kSearch, 8) == "  CDEFGH"; }));
  p.Send("X\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return FieldText(p, kSearch, 1) == "X"; }));
  EXPECT_EQ(p.Text(10, 1, 17), kNotFound);
  EXPECT_EQ(FieldText(p, kSearch, 8), "X CDEFGH");
}

// Retries bring the prompt to row 15; a line wrapping there scrolls only the viewport, and the
// wrapped line keeps its characters in place while it is edited.
TEST(LineInput, ALineScrolledByItsOwnWrapKeepsItsCharactersInPlace) {
  auto program = AtSearch();
  PtyProgram& p = *program;
  p.Send("A,B\r");
  ASSERT_TRUE(AwaitInput(p, 12, 63));
  p.Send("C,D\r");
  ASSERT_TRUE(AwaitInput(p, 15, 63));
  p.Send("ABCDEFGHIJKLMNOPQR");
  ASSERT_TRUE(AwaitInput(p, 15, 1));
  // The line now begins on row 14.
  p.Send(kHome);
  ASSERT_TRUE(AwaitInput(p, 14, 63));
  p.Send(kEnd);
  ASSERT_TRUE(AwaitInput(p, 15, 1));
  p.Send("S");
  ASSERT_TRUE(AwaitInput(p, 15, 2));
  p.Send(kBackspace);
  ASSERT_TRUE(AwaitInput(p, 15, 1));
  p.Send(kBackspace);
  ASSERT_TRUE(AwaitInput(p, 14, 80));
  EXPECT_EQ(p.Text(14, 63, 18), "ABCDEFGHIJKLMNOPQ ");
  EXPECT_EQ(p.Text(15, 1, 1), " ");
  EXPECT_EQ(Trimmed(p.RowText(13)), "Redo from start");
  EXPECT_EQ(Trimmed(p.RowText(16)), "");
}

TEST(LineInput, RetriesAndWrappingScrollOnlyTheViewport) {
  auto program = AtSearch();
  PtyProgram& p = *program;
  p.Send("A,B\r");
  ASSERT_TRUE(AwaitInput(p, 12, 63));
  EXPECT_EQ(Trimmed(p.RowText(11)), "Redo from start");
  EXPECT_TRUE(ShowsPrompt(p, kSearch.Again(12)));
  p.Send("C,D\r");
  ASSERT_TRUE(AwaitInput(p, 15, 63));
  EXPECT_EQ(Trimmed(p.RowText(14)), "Redo from start");
  // 18 characters fill row 15 to column 80; the cursor's move to the next row scrolls rows 9 to 15.
  p.Send("ABCDEFGHIJKLMNOPQR");
  ASSERT_TRUE(AwaitInput(p, 15, 1));
  EXPECT_EQ(Trimmed(p.RowText(9)), "");
  EXPECT_EQ(Trimmed(p.RowText(10)), "Redo from start");
  EXPECT_EQ(p.Text(11, 63, 3), "C,D");
  EXPECT_EQ(Trimmed(p.RowText(13)), "Redo from start");
  EXPECT_EQ(p.Text(14, 63, 18), "ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ(Trimmed(p.RowText(8)), "");
  EXPECT_EQ(Trimmed(p.RowText(16)), "");
  p.Send("\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(14, 1, 17) == kNotFound; }));
  EXPECT_EQ(p.Text(12, 63, 18), "ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ(Trimmed(p.RowText(11)), "Redo from start");
  // The row blanked by the scroll after "County not found." took its colours, 4 on 15.
  EXPECT_EQ(p.Background(15, 1), 7);
  // The new prompt at column 5 covers the old one printed from column 1 on row 9.
  EXPECT_EQ(p.Text(9, 1, 4), "Type");
  EXPECT_EQ(Trimmed(p.RowText(8)), "");
  EXPECT_EQ(Trimmed(p.RowText(16)), "");
  EXPECT_EQ(p.Background(16, 1), 3);
}

// ---------------------------------------------------------------------------------------------
// The function-key line on row 25: Ctrl-T shows and hides it; each screen's clear draws it
// afresh in that clear's colours; with it shown the viewport is rows 1 to 24.

TEST(LineInput, KeyLineStaysOnRow25AndTakesTheColoursOfEachClear) {
  const std::string before = Record("ZZZ-MS", "K9ZZ", "ZION", 10, "FM");
  PtyProgram p(WithLog(before));
  ASSERT_TRUE(AwaitMenu(p));
  OpenSearch(p, "S");

  Picture search = SearchStart();
  PutKeyLine(search, 4, 11);
  p.Send("\x14");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(25, 73, 2) == "10"; }));
  EXPECT_TRUE(Shows(p, search));
  p.Send("\x14");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return Trimmed(p.RowText(25)).empty(); }));
  EXPECT_TRUE(Shows(p, SearchStart()));
  p.Send("\x14");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(25, 73, 2) == "10"; }));
  EXPECT_TRUE(Shows(p, search));

  // Q first: the foreground is still 4 when the menu clears with background 15.
  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  Picture menu = Menu();
  PutKeyLine(menu, 4, 15);
  EXPECT_TRUE(Shows(p, menu));

  OpenSearch(p, "S");
  EXPECT_TRUE(Shows(p, search));
  p.Send("ZZZ-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 6) == "ZZZ-MS"; }));
  Picture found(11);
  found.Put(kSearch);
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
  OpenAdd(p);
  Picture add = AddStart();
  PutKeyLine(add, 4, 11);
  EXPECT_TRUE(Shows(p, add));
  EnterLines(p, {{"HINDS-MS", kCallsignPrompt}, {"N5AB", kCityPrompt}, {"JACKSON", kBandPrompt},
                 {"80", kModePrompt}, {"A,B", kModePrompt.Again(22)}, {"A,B", kModePrompt.Again(24)}, "SSB"});
  Picture question = RetriedModesScreen(3, true);
  question.Put(kQuestionPrompt);
  PutKeyLine(question, 4, 11);
  EXPECT_TRUE(Shows(p, question));
  EXPECT_EQ(p.LogBytes(), before + Record("HINDS-MS", "N5AB", "JACKSON", 80, "SSB"));

  p.Send("n");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, menu));
  // The end blanks the key line: the screen is left empty in background 11.
  QuitFromMenu(p);
}

// ---------------------------------------------------------------------------------------------
// Ctrl-C and Ctrl-Break at a prompt: "*Break*" after the typed text, the key wait, status 130;
// the records stored before stay, the one being typed is not stored.

struct BreakCase {
  const char* name;
  bool bySignal;  // SIGINT to the process (Ctrl-Break) instead of the byte 3
};
void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class LineInputBreak : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LineInputBreak, BreakAfterTheTextEndsTheRunWithoutThatRecord) {
  const std::string first = Record("ADAMS-MS", "W5AA", "NATCHEZ", 40, "SSB");
  auto program = AtCounty(first);
  PtyProgram& p = *program;
  p.Send("HINDS-MS");
  FinishRecord(p, {"K5B", "JACKSON", "20", "CW"});
  const std::string both = first + Record("HINDS-MS", "K5B", "JACKSON", 20, "CW");
  ASSERT_EQ(p.LogBytes(), both);
  OpenAdd(p);
  EnterLines(p, {{"LEE-FL", kCallsignPrompt}, {"K3", kCityPrompt}});
  // The cursor inside the line: "*Break*" still goes after its end.
  p.Send("TAMP" + kHome + kRight);
  ASSERT_TRUE(AwaitInput(p, kCityPrompt, 1, [&] { return FieldText(p, kCityPrompt, 4) == "TAMP"; }));
  if (GetParam().bySignal) {
    p.Signal(SIGINT);
  } else {
    p.Send("\x03");
  }
  // The key wait on the row below; the rest of the prompt's row blank.
  ASSERT_TRUE(AwaitBreakWait(p, kCityPrompt.row + 1));
  const int toRowEnd = 81 - kCityPrompt.column;
  EXPECT_EQ(p.Text(kCityPrompt.row, kCityPrompt.column, toRowEnd), Padded(kCityPrompt.With("TAMP*Break*"), toRowEnd));
  EXPECT_TRUE(p.Running()) << "no wait for a key";
  EXPECT_EQ(p.LogBytes(), both);

  p.Send("x");
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 130);
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), kCityPrompt.row + 2);
  EXPECT_EQ(p.CursorColumn(), 1);
  // The terminal's default shape again, not the line input's underline.
  EXPECT_EQ(p.Screen().CursorShape(), VtermScreen::Shape::Block);
  EXPECT_TRUE(p.PenIsDefault());
  EXPECT_TRUE(ModesRestored(p));
  EXPECT_EQ(p.LogBytes(), both);
}

INSTANTIATE_TEST_SUITE_P(Keys, LineInputBreak,
                         ::testing::Values(BreakCase{"CtrlC", false}, BreakCase{"CtrlBreak", true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(LineInput, KeysTypedAfterCtrlCAreDiscardedBeforeTheWait) {
  auto program = AtCounty();
  PtyProgram& p = *program;
  p.Send("ABC\x03" "DEF");
  ASSERT_TRUE(p.WaitForText(kCountyPrompt.row, kCountyPrompt.input, "ABC*Break*")) << p.Dump();
  ASSERT_TRUE(AwaitBreakWait(p, 12));
  EXPECT_TRUE(p.Running());
  p.Send("\r");
  EXPECT_EQ(p.WaitExit().status, 130);
  EXPECT_EQ(p.LogBytes(), "");
}

// Ctrl-C typed ahead with the menu's key reaches the line input.
TEST(LineInput, CtrlCTypedAheadWithTheMenuKeyIsBreakAtTheFirstPrompt) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  p.Send("aAB\x03");
  ASSERT_TRUE(p.WaitForText(kCountyPrompt.row, kCountyPrompt.column, kCountyPrompt.With("AB*Break*"))) << p.Dump();
  ASSERT_TRUE(AwaitBreakWait(p, 12));
  p.Send("x");
  EXPECT_EQ(p.WaitExit().status, 130);
}

TEST(LineInput, BreakWithTheKeyLineShownBlanksRow25AtTheEnd) {
  auto program = AtCounty();
  PtyProgram& p = *program;
  p.Send("\x14" "AB");
  ASSERT_TRUE(AwaitInput(p, kCountyPrompt, 2, [&] { return p.Text(25, 1, 80) == KeyLineText(); }));
  // Shown by Ctrl-T, it takes the current colours, 0 on 11.
  EXPECT_EQ(p.Foreground(25, 1), 0);
  EXPECT_EQ(p.Background(25, 1), 3);
  p.Send("\x03");
  ASSERT_TRUE(AwaitBreakWait(p, 12));
  p.Send("x");
  EXPECT_EQ(p.WaitExit().status, 130);
  EXPECT_EQ(FieldText(p, kCountyPrompt, 9), "AB*Break*");
  EXPECT_EQ(Trimmed(p.RowText(25)), "");
}

// The search text ends in column 80 and the cursor stands at its start: "*Break*" goes after
// the end, on the next row.
TEST(LineInput, CtrlCAtAWrappedEndWritesBreakOnTheNextRow) {
  auto program = AtSearchRowFilled();
  PtyProgram& p = *program;
  p.Send("\x03");
  ASSERT_TRUE(p.WaitForText(10, 1, "*Break*")) << p.Dump();
  ASSERT_TRUE(AwaitBreakWait(p, 11));
  EXPECT_TRUE(ShowsPrompt(p, kSearch, "ABCDEFGHIJKLMN"));
  p.Send("x");
  const PtyExit end = p.WaitExit();
  EXPECT_EQ(end.status, 130);
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 12);
  EXPECT_EQ(p.CursorColumn(), 1);
  EXPECT_EQ(p.LogBytes(), Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB"));
}

TEST(LineInput, CtrlCWithOutputRedirectedWritesOnlyBreakAndDoesNotWait) {
  PtyOptions options;
  options.redirectStdout = true;
  PtyProgram p(options);
  ASSERT_TRUE(AwaitMenu(p));
  OpenAdd(p);
  p.Send("ABC");
  ASSERT_TRUE(AwaitInput(p, kCountyPrompt, 3));
  p.Send("\x03");
  const PtyExit end = p.WaitExit(5s);
  EXPECT_FALSE(end.timedOut);
  EXPECT_EQ(end.status, 130);
  EXPECT_EQ(p.StdoutBytes(), "*Break*");
  EXPECT_EQ(p.LogBytes(), std::string());
  // The screen's cursor was moved to the end of the text, and is shown there.
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), kCountyPrompt.row);
  EXPECT_EQ(p.CursorColumn(), kCountyPrompt.input + 3);
}

}  // namespace
}  // namespace countylog::testing
