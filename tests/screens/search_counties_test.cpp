#include <gtest/gtest.h>

#include "program_fixture.h"
#include "text.h"

namespace countylog {
namespace {

using testing::CellsText;
using testing::MakeRecord;
using testing::ProgramRun;
using testing::RowText;
using testing::WriteLog;

constexpr std::uint8_t kBlackOnCyan = 0x30;  // 0 on 11
constexpr std::uint8_t kRedOnCyan = 0x34;    // 4 on 11
constexpr std::uint8_t kRedOnWhite = 0x74;   // 4 on 15
using testing::kSearch;
using testing::PromptCells;

TEST(SearchCounties, FoundCountyIsShownThenScrolledUpOneRow) {
  ProgramRun program;
  WriteLog(program.directory.LogPath(), {MakeRecord("JACKSON-MS", "K5ABC", "JACKSON", 20, "SSB")});
  program.Type("s");
  program.Type("JACKSON-MS\r");  // keys 2..12
  program.Type("q\rq");
  EXPECT_EQ(program.Execute(), 0);

  const Frame& first = program.Before(1);
  EXPECT_EQ(PromptCells(first, kSearch), kSearch.text);
  EXPECT_EQ(first.At(kSearch.row, kSearch.column).attribute, kRedOnCyan);
  EXPECT_EQ(first.cursorRow, 9);
  EXPECT_EQ(first.cursorColumn, 67);
  EXPECT_EQ(first.At(1, 1).attribute, kRedOnCyan);  // cleared in 4 on 11

  const Frame& shown = program.Before(12);
  EXPECT_EQ(CellsText(shown, 10, 25, 42), "County/State ==> JACKSON-MS               ");
  EXPECT_EQ(CellsText(shown, 11, 25, 25), "Callsign     ==> K5ABC   ");
  EXPECT_EQ(CellsText(shown, 12, 25, 37), "City/Town    ==> JACKSON             ");
  EXPECT_EQ(CellsText(shown, 13, 25, 27), "Band         ==>  20 meters");
  EXPECT_EQ(CellsText(shown, 14, 25, 20), "Mode         ==> SSB");
  EXPECT_EQ(shown.At(10, 25).attribute, kRedOnCyan);
  EXPECT_EQ(shown.At(14, 44).attribute, kRedOnCyan);
  EXPECT_EQ(RowText(shown, 15), std::string(80, ' '));
  // The next prompt in 0 on 11, over the row that was row 10.
  EXPECT_EQ(PromptCells(shown, kSearch), kSearch.text);
  EXPECT_EQ(shown.At(kSearch.row, kSearch.column).attribute, kBlackOnCyan);
  EXPECT_EQ(RowText(shown, 8), std::string(80, ' '));
  EXPECT_EQ(RowText(shown, 16), std::string(80, ' '));
}

TEST(SearchCounties, NotFoundGoesWhereTheInputLineEnded) {
  ProgramRun program;
  WriteLog(program.directory.LogPath(), {MakeRecord("JACKSON-MS", "K5ABC", "JACKSON", 20, "SSB")});
  program.Type("s");
  program.Type("jackson-ms\r");       // 2..12: case counts
  program.Type("ABCDEFGHIJKLMN\r");   // 13..27: 14 characters fill column 80
  program.Type("q\rq");
  EXPECT_EQ(program.Execute(), 0);

  const Frame& shortText = program.Before(12);
  EXPECT_EQ(CellsText(shortText, 10, 1, 17), "County not found.");
  EXPECT_EQ(shortText.At(10, 1).attribute, kRedOnWhite);
  EXPECT_EQ(shortText.At(10, 18).attribute, kRedOnCyan);
  EXPECT_EQ(shortText.At(kSearch.row, kSearch.column).attribute, kBlackOnCyan);

  const Frame& longText = program.Before(27);
  EXPECT_EQ(CellsText(longText, 11, 1, 17), "County not found.");
  EXPECT_EQ(CellsText(longText, kSearch.row, kSearch.input, 14), "ABCDEFGHIJKLMN");
}

TEST(SearchCounties, SecondDisplayLandsOneRowLowerOverTheFirst) {
  ProgramRun program;
  WriteLog(program.directory.LogPath(),
           {MakeRecord("LONG-CA", "K1", "SAN FRANCISCO BAYXYZ", 40, "CW"),
            MakeRecord("B-CA", "W2", "X", 20, "FM")});
  program.Type("s");
  program.Type("LONG-CA\r");  // 2..9
  program.Type("B-CA\r");     // 10..14
  program.Type("q\rq");
  EXPECT_EQ(program.Execute(), 0);
  const Frame& second = program.Before(14);
  EXPECT_EQ(CellsText(second, 10, 42, 4), "B-CA");
  // Row 11 holds the new callsign, with the end of the earlier, longer city behind it.
  EXPECT_EQ(CellsText(second, 11, 25, 37), "Callsign     ==> W2      CISCO BAYXYZ");
  // The first display has moved up: its county on row 9 is covered by the prompt from column 5.
  EXPECT_EQ(CellsText(second, 9, 1, 4), "    ");
}

TEST(SearchCounties, KeysOfTwentyCharactersAndEqualKeys) {
  ProgramRun program;
  WriteLog(program.directory.LogPath(),
           {MakeRecord("ABCDEFGHIJKLMNOPQRSTUVW-XY", "FIRST", "", 1, ""),
            MakeRecord("SAME-TX", "ONE", "", 2, ""), MakeRecord("SAME-TX", "TWO", "", 3, ""),
            MakeRecord("SAME-TX", "THREE", "", 4, "")});
  program.Type("s");
  program.Type("ABCDEFGHIJKLMNOPQRST\r");       // 2..22: the first 20 find it
  program.Type("ABCDEFGHIJKLMNOPQRSTUVW-XY\r");  // 23..49: the whole county does not
  program.Type("SAME-TX\r");                     // 50..57
  program.Type("SAME-TX\r");                     // 58..65
  program.Type("  q  \rq");
  EXPECT_EQ(program.Execute(), 0);
  EXPECT_EQ(CellsText(program.Before(22), 10, 42, 25), "ABCDEFGHIJKLMNOPQRSTUVW-X");
  const Frame& whole = program.Before(49);
  EXPECT_EQ(CellsText(whole, 11, 1, 17), "County not found.");  // the text wrapped onto row 10
  const std::string first = CellsText(program.Before(57), 11, 42, 8);
  EXPECT_EQ(CellsText(program.Before(65), 11, 42, 8), first);
  // Five entries, sorted: the probe at position 3 is one of the three equal keys.
  EXPECT_TRUE(first == "ONE     " || first == "TWO     " || first == "THREE   ") << first;
  // Back at the menu with the viewport reset to the whole screen.
  EXPECT_EQ(program.run->Screen().ViewportTop(), 1);
  EXPECT_EQ(program.run->Screen().ViewportBottom(), 25);
}

TEST(SearchCounties, ControlBytesInAFieldShowAsGlyphsOrActAsTheScreenSays) {
  ProgramRun program;
  // ESC [ 2 J behind the 20 characters of the key, a BEL in the city, a form feed in the mode.
  CountyRecord escape = MakeRecord("ABCDEFGHIJKLMNOPQRST\x1b" "[2J", "ESC", "", 1, "");
  CountyRecord bell = MakeRecord("BELL", "K", "AB\x07" "CD", 1, "");
  CountyRecord formFeed = MakeRecord("FF", "K", "", 1, "A\x0c" "B");
  WriteLog(program.directory.LogPath(), {escape, bell, formFeed});
  program.Type("s");
  program.Type("ABCDEFGHIJKLMNOPQRST\r");  // 2..22
  program.Type("BELL\r");                  // 23..27
  program.Type("FF\r");                    // 28..30
  program.Type("q\rq");
  EXPECT_EQ(program.Execute(), 0);

  const Frame& glyphs = program.Before(22);
  EXPECT_EQ(CellsText(glyphs, 10, 42, 25), "ABCDEFGHIJKLMNOPQRST\x1b" "[2J ");
  EXPECT_EQ(CellsText(glyphs, 11, 42, 3), "ESC");

  // The bell rings once and leaves no cell: "CD" follows "AB" directly.
  const Frame& rang = program.Before(27);
  EXPECT_EQ(CellsText(rang, 12, 42, 5), "ABCD ");
  EXPECT_EQ(program.display.bells, 1);

  // The form feed clears the viewport (rows 9 to 15) and puts the cursor at row 9, column 1;
  // "B" lands there and its line end takes the cursor to row 10.
  const Frame& cleared = program.Before(30);
  EXPECT_EQ(RowText(cleared, 10), std::string(80, ' '));
  EXPECT_EQ(RowText(cleared, 14), std::string(80, ' '));
  EXPECT_EQ(cleared.At(9, 1).code, 'B');
  EXPECT_EQ(PromptCells(cleared, kSearch), kSearch.text);
}

}  // namespace
}  // namespace countylog
