// The Search screen on a terminal, cell by cell: a found record and where the next one lands,
// "County not found." where the input line ended, the keys the search compares, how Q leaves,
// retries in the viewport, and control codes in a stored field.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "expected_screens.h"
#include "log_bytes.h"
#include "program_steps.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

const Shown kJackson{"JACKSON-MS", "W5ABC", "PASCAGOULA BEACHES", " 40 ", "SSB"};
const Shown kAdams{"ADAMS-MS", "K5Q", "NATCHEZ", " 2 ", "CW"};
const std::string kJacksonRecord = Record("JACKSON-MS", "W5ABC", "PASCAGOULA BEACHES", 40, "SSB");
const std::string kAdamsRecord = Record("ADAMS-MS", "K5Q", "NATCHEZ", 2, "CW");

// The program at the Search screen's first prompt.
void StartSearch(PtyProgram& p) {
  ASSERT_TRUE(AwaitMenu(p));
  OpenSearch(p, "S");
  EXPECT_TRUE(Shows(p, SearchStart()));
}

// Colours of one cell as "fg on bg".
std::string Colors(const PtyProgram& p, int row, int column) {
  return std::to_string(p.Foreground(row, column)) + " on " + std::to_string(p.Background(row, column));
}

TEST(SearchScreen, FoundCountyIsShownThenScrolledUpOneRow) {
  PtyProgram p(WithLog(Record("JACKSON-MS", "K5ABC", "JACKSON", 20, "SSB")));
  StartSearch(p);
  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 10) == "JACKSON-MS"; }));
  Picture pic(11);
  pic.Put(kSearch);
  PutDisplay(pic, 10, {"JACKSON-MS", "K5ABC", "JACKSON", " 20 ", "SSB"});
  EXPECT_TRUE(Shows(p, pic));
  // The display's blanks too are in 4 on 11, and the scroll blanked row 15 in them, over the
  // menu's old box as well; the typed text has left the viewport.
  for (const auto& [row, column] : {std::pair{10, 42}, {11, 46}, {13, 43}, {13, 51}, {14, 44}}) {
    EXPECT_EQ(Colors(p, row, column), "4 on 3") << row << "," << column;
  }
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(Colors(p, 15, column), "4 on 3") << column;
  EXPECT_EQ(Colors(p, kSearch.row, kSearch.column), "0 on 3");
  p.Send("q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
}

TEST(SearchScreen, SecondDisplayLandsBelowTheScrolledFirst) {
  const std::string log = kJacksonRecord + kAdamsRecord;
  PtyProgram p(WithLog(log));
  StartSearch(p);

  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 10) == "JACKSON-MS"; }));
  Picture first(11);
  first.Put(kSearch);
  PutDisplay(first, 10, kJackson);
  EXPECT_TRUE(Shows(p, first));

  // The new callsign line is shorter than the old city line under it: the city's end stays.
  p.Send("ADAMS-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 8) == "ADAMS-MS"; }));
  Picture second(11);
  second.Put(kSearch);
  PutDisplay(second, 10, kAdams);
  second.Put(11, 50, "LA BEACHES", 4, 11);
  EXPECT_TRUE(Shows(p, second));

  p.Send("q\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

TEST(SearchScreen, NotFoundMessagesOnRow10AndDisplayAfterThem) {
  const std::string log = kJacksonRecord + kAdamsRecord;
  PtyProgram p(WithLog(log));
  StartSearch(p);

  // The first prompt's text is in the menu's 4 on 11; later ones in 0 on 11.
  p.Send("NOWHERE\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 1, 17) == kNotFound; }));
  Picture pic(11);
  pic.Put(kSearch).PutTyped(kSearch, "NOWHERE", 4, 11).Put(10, 1, kNotFound, 4, 15);
  EXPECT_TRUE(Shows(p, pic));

  // A shorter text covers only the start of the earlier one; the message comes on row 10 again.
  p.Send("XY\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return FieldText(p, kSearch, 2) == "XY"; }));
  pic.PutTyped(kSearch, "XY", 0, 11);
  EXPECT_TRUE(Shows(p, pic));

  // The display scrolls the message up to row 9; the prompt covers it from column 5 on.
  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(9, 1, 4) == "Coun"; }));
  Picture shown(11);
  shown.Put(9, 1, "Coun", 4, 15).Put(kSearch);
  PutDisplay(shown, 10, kJackson);
  EXPECT_TRUE(Shows(p, shown));

  // A miss after a display: the message goes on row 10, left of the scrolled county line.
  p.Send("ZZZ\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 1, 17) == kNotFound; }));
  shown.PutTyped(kSearch, "ZZZ", 0, 11).Put(10, 1, kNotFound, 4, 15);
  EXPECT_TRUE(Shows(p, shown));

  // 14 characters reach column 80: the input's blank at row 10, column 1 covers the C of the
  // message there, and the new message goes on row 11.
  p.Send("ABCDEFGHIJKLMN\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(11, 1, 17) == kNotFound; }));
  shown.PutTyped(kSearch, "ABCDEFGHIJKLMN", 0, 11).Put(10, 1, " ", 0, 11).Put(11, 1, kNotFound, 4, 15);
  EXPECT_TRUE(Shows(p, shown));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

TEST(SearchScreen, FourteenCharacterMissAnswersOnRow11) {
  PtyProgram p(WithLog(kJacksonRecord));
  StartSearch(p);

  // The 14th character fills column 80: the input moves on to row 10, the line end to row 11.
  p.Send("ABCDEFGHIJKLMN\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(11, 1, 17) == kNotFound; }));
  Picture pic(11);
  pic.Put(kSearch).PutTyped(kSearch, "ABCDEFGHIJKLMN", 4, 11).Put(11, 1, kNotFound, 4, 15);
  EXPECT_TRUE(Shows(p, pic));

  // The display is drawn beside the message on row 11 and scrolls both up one row.
  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 1, 17) == kNotFound; }));
  Picture shown(11);
  shown.Put(kSearch).Put(10, 1, kNotFound, 4, 15);
  PutDisplay(shown, 10, kJackson);
  EXPECT_TRUE(Shows(p, shown));

  p.Send("q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
}

TEST(SearchScreen, LongCountyFoundByItsFirst20CharactersOnly) {
  const std::string log = Record("ABCDEFGHIJKLMNOPQRSTUVWXY", "N0CALL", "DENVER", 20, "FM");
  PtyProgram p(WithLog(log));
  StartSearch(p);

  // 20 characters wrap: the last six on row 10, the line end to row 11. After the scroll
  // their first four stay on row 9 before the prompt.
  p.Send("ABCDEFGHIJKLMNOPQRST\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(9, 1, 4) == "OPQR"; }));
  Picture pic(11);
  pic.Put(9, 1, "OPQR", 4, 11).Put(kSearch);
  PutDisplay(pic, 10, {"ABCDEFGHIJKLMNOPQRSTUVWXY", "N0CALL", "DENVER", " 20 ", "FM"});
  EXPECT_TRUE(Shows(p, pic));

  // All 25 characters: no hit; the text wraps onto row 10, the message comes on row 11.
  p.Send("ABCDEFGHIJKLMNOPQRSTUVWXY\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(11, 1, 17) == kNotFound; }));
  pic.PutTyped(kSearch, "ABCDEFGHIJKLMN", 0, 11).Put(10, 1, "OPQRSTUVWXY", 0, 11).Put(11, 1, kNotFound, 4, 15);
  EXPECT_TRUE(Shows(p, pic));

  // Small letters do not find capitals.
  p.Send("abcdefghijklmnopqrst\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 1, 6) == "opqrst"; }));
  pic.PutTyped(kSearch, "abcdefghijklmn", 0, 11).Put(10, 1, "opqrst", 0, 11);
  EXPECT_TRUE(Shows(p, pic));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

TEST(SearchScreen, CommaNeedsQuotesAndTheRetryPromptIsOverwrittenByTheDisplay) {
  const std::string log = Record("JACKSON, MS", "W5ABC", "BILOXI", 40, "SSB");
  PtyProgram p(WithLog(log));
  StartSearch(p);

  // Enter on row 9: row 10 untouched, the message on 11, the prompt again at row 12, column 1.
  p.Send("JACKSON, MS\r");
  ASSERT_TRUE(AwaitInput(p, 12, 63));
  Picture pic = SearchStart();
  pic.PutTyped(kSearch, "JACKSON, MS", 4, 11).Put(11, 1, kRedo, 4, 11).Put(kSearch.Again(12), "", 4, 11);
  EXPECT_TRUE(Shows(p, pic));

  p.Send("\"JACKSON, MS\"\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 1, 15) == kRedo; }));
  Picture shown(11);
  shown.Put(kSearch)
      .Put(10, 1, kRedo, 4, 11)
      .Put(kSearch.Again(11), "", 4, 11)
      .Put(11, 63, "\"JACKSON, MS\"", 4, 11);
  PutDisplay(shown, 10, {"JACKSON, MS", "W5ABC", "BILOXI", " 40 ", "SSB"});
  EXPECT_TRUE(Shows(p, shown));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
}

TEST(SearchScreen, RetriesScrollTheViewportAndTheDisplayLandsOnWhatIsLeft) {
  PtyProgram p(WithLog(kJacksonRecord));
  StartSearch(p);

  // The retries print in the menu's colours; the third rejected line reaches row 15, and from
  // there every line end scrolls rows 9 to 15.
  p.Send("A,B\r");
  ASSERT_TRUE(AwaitInput(p, 12, 63));
  p.Send("A,B\r");
  ASSERT_TRUE(AwaitInput(p, 15, 63));
  Picture pic = SearchStart();
  pic.PutTyped(kSearch, "A,B", 4, 11)
      .Put(11, 1, kRedo, 4, 11)
      .Put(kSearch.Again(12), "", 4, 11)
      .Put(12, 63, "A,B", 4, 11)
      .Put(14, 1, kRedo, 4, 11)
      .Put(kSearch.Again(15), "", 4, 11);
  EXPECT_TRUE(Shows(p, pic));

  p.Send("A,B\r");
  ASSERT_TRUE(AwaitInput(p, 15, 63, [&] { return p.Text(9, 63, 3) == "A,B"; }));
  Picture scrolled(11);
  scrolled.Put(kSearch.Again(9), "", 4, 11)
      .Put(9, 63, "A,B", 4, 11)
      .Put(11, 1, kRedo, 4, 11)
      .Put(kSearch.Again(12), "", 4, 11)
      .Put(12, 63, "A,B", 4, 11)
      .Put(14, 1, kRedo, 4, 11)
      .Put(kSearch.Again(15), "", 4, 11);
  EXPECT_TRUE(Shows(p, scrolled));

  // Enter on row 15 scrolls once more; the display is drawn over rows 11 to 15 and scrolls.
  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(9, 1, 4) == "Redo"; }));
  Picture shown(11);
  shown.Put(9, 1, kRedo, 4, 11)
      .Put(kSearch)
      .Put(kSearch.Again(10), "", 4, 11)
      .Put(12, 1, kRedo, 4, 11)
      .Put(kSearch.Again(13), "", 4, 11)
      .Put(13, 63, "JACKSON-MS", 4, 11);
  PutDisplay(shown, 10, kJackson);
  EXPECT_TRUE(Shows(p, shown));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
}

TEST(SearchScreen, BlanksAroundTheTextGoAndOnlyQWithBlanksAroundItQuits) {
  PtyProgram p(WithLog(kJacksonRecord));
  StartSearch(p);
  p.Send("  JACKSON-MS  \r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 10) == "JACKSON-MS"; }));
  p.Send("  q  \r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));

  OpenSearch(p);
  EXPECT_TRUE(Shows(p, SearchStart()));
  // Each of these is searched and missed; the message stays on row 10.
  struct Miss {
    std::string typed;  // the keys before Enter
    std::string shown;  // what they leave at row 9, column 67
  };
  const std::vector<Miss> misses = {{"", ""}, {"QUIT", "QUIT"}, {"\" Q \"", "\" Q \""},
                                    {"jackson-ms", "jackson-ms"}, {"QQ", "QQckson-ms"}};
  Picture pic(11);
  pic.Put(kSearch).Put(10, 1, kNotFound, 4, 15);
  for (const Miss& miss : misses) {
    SCOPED_TRACE("typed: " + miss.typed);
    p.Send(miss.typed + "\r");
    ASSERT_TRUE(AwaitInput(p, kSearch, [&] {
      return p.Foreground(kSearch.row, kSearch.column) == 0 && p.Text(10, 1, 17) == kNotFound &&
             FieldText(p, kSearch, static_cast<int>(miss.shown.size())) == miss.shown;
    }));
    pic.PutTyped(kSearch, miss.typed, 0, 11);
    EXPECT_TRUE(Shows(p, pic));
  }

  // A quoted q is the text q, which quits.
  p.Send("\"q\"\r");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), kJacksonRecord);
}

TEST(SearchScreen, SameKeyFindsTheSameRecordEveryTime) {
  // Three records share one key. The sort moves JONES-MS to the front and leaves record 1
  // where the search probes first.
  const std::string log = Record("SMITH-MS", "AA1", "ONE", 10, "CW") + Record("SMITH-MS", "BB2", "TWO", 20, "CW") +
                          Record("SMITH-MS", "CC3", "THREE", 30, "CW") + Record("JONES-MS", "ZZ9", "X", 6, "AM");
  PtyProgram p(WithLog(log));
  StartSearch(p);
  Picture pic(11);
  pic.Put(kSearch);
  PutDisplay(pic, 10, {"SMITH-MS", "AA1", "ONE", " 10 ", "CW"});

  p.Send("SMITH-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 8) == "SMITH-MS"; }));
  EXPECT_TRUE(Shows(p, pic));
  p.Send("JONES-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 8) == "JONES-MS"; }));
  p.Send("SMITH-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 8) == "SMITH-MS"; }));
  EXPECT_TRUE(Shows(p, pic));

  p.Send("Q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

// ---------------------------------------------------------------------------------------------
// Control bytes in a stored field reach the terminal as glyphs, never as control bytes; the
// codes the screen acts on (bell, tab, code 29, form feed) act on the screen model only.

TEST(SearchScreen, ControlBytesInFieldsShowAsGlyphsOrActOnTheScreenOnly) {
  const std::string log =
      Record("ABCDEFGHIJKLMNOPQRST\x1b[2J", std::string("\x01\x7f\x9b\x90\x00\xff", 6), "", 1, "") +
      Record("BELL", "W5\x07X", "A\tB\x1d" "C", 40, "S\x01" "B") + Record("CLEAR-MS", "K1", "X\x0cYZ", 5, "CW") +
      Record("FF", "K", "", 1, "A\x0c" "B");
  PtyProgram p(WithLog(log));
  StartSearch(p);

  // ESC [ 2 J behind the 20 characters of the key, C0 and C1 bytes in the callsign: glyphs.
  const std::size_t before = p.Output().size();
  p.Send("ABCDEFGHIJKLMNOPQRST\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 25, 17) == "County/State ==> "; }));
  EXPECT_EQ(p.Text(10, 42, 25), "ABCDEFGHIJKLMNOPQRST←[2J ");
  EXPECT_EQ(p.Code(10, 62), 27);
  EXPECT_EQ(p.Text(11, 42, 8), "☺⌂¢É    ");
  for (const auto& [column, code] : {std::pair{42, 1}, {43, 127}, {44, 155}, {45, 144}, {46, 32}, {47, 32}}) {
    EXPECT_EQ(p.Code(11, column), code) << column;
  }
  // The terminal was not cleared: the prompt, the rest of the display and the rows around it
  // are as the program drew them. (The search text wrapped onto row 10; after the scroll its
  // OPQR stays left of the prompt.)
  EXPECT_EQ(p.Output().find("\x1b[2J", before), std::string::npos);
  EXPECT_EQ(p.Text(9, 1, 80), "OPQR" + std::string(kSearchPrompt) + std::string(14, ' '));
  EXPECT_EQ(p.Text(13, 25, 26), "Band         ==>  1 meters");
  EXPECT_EQ(p.Text(14, 25, 20), "Mode         ==>    ");
  EXPECT_EQ(NonBlankCells(p, 1, 8), "") << p.Dump();
  EXPECT_EQ(NonBlankCells(p, 15, 25), "") << p.Dump();

  // The bell rings once and takes no cell; Tab writes blanks to the next stop (column 49), code
  // 29 moves the cursor back one cell; code 1 shows its glyph.
  const int bells = p.Bells();
  p.Send("BELL\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 5) == "BELL "; }));
  EXPECT_EQ(p.Bells(), bells + 1);
  EXPECT_EQ(p.Text(11, 25, 24), "Callsign     ==> W5X    ");
  EXPECT_EQ(p.Text(12, 42, 9), "A      C ");
  EXPECT_EQ(p.Text(14, 42, 3), "S☺B");
  EXPECT_EQ(p.Code(14, 43), 1);

  // A form feed in the city clears the viewport, rows 9 to 15; the rest of the display goes on
  // from row 9 and scrolls away, leaving the band and mode lines.
  p.Send("CLEAR-MS\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(13, 25, 26) == "Band         ==>  5 meters"; }));
  Picture cleared(11);
  cleared.Put(kSearch)
      .Put(13, 25, "Band         ==>  5 meters", 4, 11)
      .Put(14, 25, "Mode         ==> CW ", 4, 11);
  EXPECT_TRUE(Shows(p, cleared));

  // In the mode, the last line: the B lands on row 9, column 1, its line end goes to row 10 and
  // the next prompt covers row 9 from column 5.
  p.Send("FF\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Code(9, 1) == 'B'; }));
  Picture ff(11);
  ff.Put(9, 1, "B", 4, 11).Put(kSearch);
  EXPECT_TRUE(Shows(p, ff));

  p.Send("q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

}  // namespace
}  // namespace countylog::testing
