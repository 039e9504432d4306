/*
 * Drives the program with scripted keys and checks the Add Counties screen: what stands at each
 * prompt, and which 58-byte records end up in the log. A test queues its keys, and a prepared log
 * if it needs one, before Execute runs the program through them and returns the exit status;
 * frames and file are looked at after that. Before(n) is the screen as it stood when key n,
 * counted from 0, was about to be read. Any change to the typed text therefore shifts the key
 * numbers in the assertions after it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "console/keys.h"
#include "program_fixture.h"
#include "text.h"

namespace countylog {
namespace {

using testing::kBandPrompt;
using testing::kCallsignPrompt;
using testing::kCityPrompt;
using testing::kCountyPrompt;
using testing::kModePrompt;
using testing::kQuestion;
using testing::kQuestionPrompt;
using testing::PromptCells;
using testing::CellsText;
using testing::MakeRecord;
using testing::ProgramRun;
using testing::ReadFileBytes;

// The low four bits are the foreground, the next three the background and the top bit blink, so a
// background above 7 folds: 11 becomes 3, which gives 0x30 and 0x34. Foreground 20 is 16 for blink
// plus 4, and 15 folds to 7: 0x80 + 0x70 + 0x04 = 0xF4.
constexpr std::uint8_t kBlackOnCyan = 0x30;      // 0 on 11
constexpr std::uint8_t kRedOnCyan = 0x34;        // 4 on 11
constexpr std::uint8_t kBlinkRedOnWhite = 0xF4;  // 20 on 15

TEST(AddCounties, OneRecordIsStoredExactlyAsTyped) {
  ProgramRun program;
  program.Type("a");
  program.Type("  JACKSON-MS  \r");  // keys 1..15
  program.Type("W5XYZ\r");           // 16..21
  program.Type("JACKSON\r");         // 22..29
  program.Type("40\r");              // 30..32
  program.Type("SSB\r");             // 33..36
  program.Type("n");                 // 37
  program.Type("q");
  EXPECT_EQ(program.Execute(), 0);

  // The blanks typed around the county are echoed on the screen but not stored.
  EXPECT_EQ(ReadFileBytes(program.directory.LogPath()),
            testing::Bytes(MakeRecord("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB")));
  const std::string bytes = ReadFileBytes(program.directory.LogPath());
  ASSERT_EQ(bytes.size(), 58u);
  EXPECT_EQ(bytes.substr(0, 25), "JACKSON-MS               ");
  // Band is a two-byte number, low byte first: 40 is 28 00. The explicit length 2 keeps the zero
  // byte, which would otherwise end the literal.
  EXPECT_EQ(bytes.substr(53, 2), std::string("\x28\x00", 2));

  // The first record's screen: cleared in 4 on 11, the blinking banner, the County prompt.
  const Frame& start = program.Before(1);
  EXPECT_EQ(CellsText(start, 10, 25, 40), "  TYPE COUNTY LIKE THIS ==> JACKSON-MS  ");
  for (int column = 25; column <= 64; ++column) {
    EXPECT_EQ(start.At(10, column).attribute, kBlinkRedOnWhite) << column;
  }
  // The cell just left of the banner still has the colour of the clear, so the banner starts
  // exactly at column 25.
  EXPECT_EQ(start.At(10, 24).attribute, kRedOnCyan);
  EXPECT_EQ(start.At(1, 1).attribute, kRedOnCyan);
  EXPECT_EQ(PromptCells(start, kCountyPrompt), kCountyPrompt.text);
  EXPECT_EQ(start.At(kCountyPrompt.row, kCountyPrompt.column).attribute, kBlackOnCyan);
  EXPECT_EQ(start.cursorRow, kCountyPrompt.row);
  EXPECT_EQ(start.cursorColumn, kCountyPrompt.input);

  // Typed text follows County and Callsign directly, City/Band/Mode after "? ".
  const Frame& callsign = program.Before(16);
  EXPECT_EQ(PromptCells(callsign, kCountyPrompt, "  JACKSON-MS  "), kCountyPrompt.With("  JACKSON-MS  "));
  EXPECT_EQ(PromptCells(callsign, kCallsignPrompt), kCallsignPrompt.text);
  EXPECT_EQ(callsign.cursorColumn, kCallsignPrompt.input);
  const Frame& city = program.Before(22);
  EXPECT_EQ(PromptCells(city, kCallsignPrompt, "W5XYZ"), kCallsignPrompt.With("W5XYZ"));
  EXPECT_EQ(PromptCells(city, kCityPrompt), kCityPrompt.text);
  EXPECT_EQ(city.cursorColumn, kCityPrompt.input);
  const Frame& band = program.Before(30);
  EXPECT_EQ(PromptCells(band, kBandPrompt), kBandPrompt.text);
  const Frame& mode = program.Before(33);
  EXPECT_EQ(PromptCells(mode, kBandPrompt, "40"), kBandPrompt.With("40"));
  EXPECT_EQ(PromptCells(mode, kModePrompt), kModePrompt.text);

  // The question after the append, in 0 on 11.
  const Frame& question = program.Before(37);
  EXPECT_EQ(PromptCells(question, kModePrompt, "SSB"), kModePrompt.With("SSB"));
  EXPECT_EQ(PromptCells(question, kQuestionPrompt), kQuestion);
  EXPECT_EQ(question.At(kQuestionPrompt.row, kQuestionPrompt.column).attribute, kBlackOnCyan);
}

// Small y and capital Y must both go on to another record; Esc stands for the other keys here, and
// AddCountiesAnswer tries more of them.
TEST(AddCounties, YContinuesOtherKeysEndAndEveryRecordIsFoundAfterwards) {
  ProgramRun program;
  program.Type("a");
  program.Type("ZULU-TX\rK1\rA\r20\rCW\ry");
  program.Type("ADAMS-OH\rK2\rB\r40\rFM\rY");
  program.Type("MIDDLE-CA\rK3\rC\r80\rSSB\r\x1b");  // Esc ends the screen
  program.Type("s");
  program.Type("ADAMS-OH\r");
  // ZULU-TX stands before ADAMS-OH in the file but is searched after it, so a search that went on
  // from the last match would miss it.
  program.Type("ZULU-TX\r");
  program.Type("MIDDLE-CA\r");
  program.Type("q\rq");
  EXPECT_EQ(program.Execute(), 0);
  EXPECT_EQ(ReadFileBytes(program.directory.LogPath()),
            testing::Bytes(MakeRecord("ZULU-TX", "K1", "A", 20, "CW")) +
                testing::Bytes(MakeRecord("ADAMS-OH", "K2", "B", 40, "FM")) +
                testing::Bytes(MakeRecord("MIDDLE-CA", "K3", "C", 80, "SSB")));
  // Each search showed its county; after the scroll the newest display stands on rows 10 to 14.
  // Keys: a (1), three records (20, 21, 23), s (66), then each search text.
  EXPECT_EQ(CellsText(program.Before(75), 10, 42, 8), "ADAMS-OH");
  // Counted from 0, s is key 65 and ADAMS-OH with its Enter 66 to 74, so Before(75) has its
  // result; the eight keys of ZULU-TX then lead to Before(83).
  EXPECT_EQ(CellsText(program.Before(83), 10, 42, 7), "ZULU-TX");
  EXPECT_EQ(CellsText(program.Before(93), 10, 42, 9), "MIDDLE-CA");
}

// At the question only Y goes on: any other key ends the visit, and the next key is the menu's.
struct AnswerCase {
  const char* name;
  Key key;
};

class AddCountiesAnswer : public ::testing::TestWithParam<AnswerCase> {};

// The final q tells the two outcomes apart: after an ended visit it meets the menu and quits with
// 0, while a continued visit would take it as the first letter of a county. Ctrl-C is an ordinary
// answer at this question, unlike inside a field, where it breaks the run with 130.
TEST_P(AddCountiesAnswer, EndsTheVisit) {
  ProgramRun program;
  program.Type("aADAMS-OH\rK2\rCOLUMBUS\r20\rCW\r");
  program.Press(GetParam().key);
  program.Type("q");
  EXPECT_EQ(program.Execute(), 0);
  // The menu is what the last key found.
  EXPECT_EQ(CellsText(program.Before(program.KeysTyped() - 1), 16, 22, 16), " Select a key...");
  EXPECT_EQ(ReadFileBytes(program.directory.LogPath()),
            testing::Bytes(MakeRecord("ADAMS-OH", "K2", "COLUMBUS", 20, "CW")));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AddCountiesAnswer,
    ::testing::Values(AnswerCase{"CapitalN", Key::Char('N')}, AnswerCase{"SmallN", Key::Char('n')},
                      AnswerCase{"Esc", Key::Char(27)}, AnswerCase{"Enter", Key::Char(13)},
                      AnswerCase{"OtherLetter", Key::Char('x')}, AnswerCase{"CtrlC", Key::Char(3)},
                      AnswerCase{"ExtendedKey", Key::Extended(scan::kDown)}),
    [](const auto& param) { return std::string(param.param.name); });

// Of the 30 characters typed, the 25 up to Y are kept. The first Enter ends the county and the
// other four leave Callsign, City, Band and Mode empty; an empty Band counts as 0 and is not asked
// again, unlike letters.
TEST(AddCounties, LongCountyKeepsItsFirst25AndEmptyLinesStoreBlanksAndZero) {
  ProgramRun program;
  program.Type("a");
  program.Type("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\r\r\r\r\rn");
  program.Type("q");
  EXPECT_EQ(program.Execute(), 0);
  EXPECT_EQ(ReadFileBytes(program.directory.LogPath()),
            testing::Bytes(MakeRecord("ABCDEFGHIJKLMNOPQRSTUVWXY", "", "", 0, "")));
}

// A refused entry moves its own prompt down, but the prompts after it keep their fixed rows, so
// they may be drawn over what the retry left.
TEST(AddCounties, RetriesKeepTheirRowsAndTheQuestionStaysAtRow23) {
  ProgramRun program;
  program.Type("a");
  program.Type("JACKSON, MS\r");      // 1..12: refused, unquoted comma
  program.Type("\"JACKSON, MS\"\r");  // 13..26
  program.Type("K\rC\r");              // 27..30
  program.Type("abc\r");               // 31..34: Band letters refused
  program.Type("12\r");                // 35..37
  program.Type("CW\r");                // 38..40
  program.Type("n");                   // 41
  program.Type("q");
  EXPECT_EQ(program.Execute(), 0);
  EXPECT_EQ(ReadFileBytes(program.directory.LogPath()),
            testing::Bytes(MakeRecord("JACKSON, MS", "K", "C", 12, "CW")));

  // County on row 11 refused: row 12 untouched, Redo at row 13, the prompt again at row 14.
  const Frame& county = program.Before(13);
  EXPECT_EQ(CellsText(county, 12, 1, 80), std::string(80, ' '));
  EXPECT_EQ(CellsText(county, 13, 1, 16), "Redo from start ");
  EXPECT_EQ(PromptCells(county, kCountyPrompt.Again(14)), kCountyPrompt.text);
  EXPECT_EQ(county.cursorRow, 14);
  EXPECT_EQ(county.cursorColumn, kCountyPrompt.Again(14).input);

  // The Callsign prompt still goes to row 13, over the Redo line.
  EXPECT_EQ(PromptCells(program.Before(27), kCallsignPrompt), kCallsignPrompt.text);

  // Band letters on row 17: Redo at row 19, "Band: ? " again at row 20.
  const Frame& band = program.Before(35);
  EXPECT_EQ(CellsText(band, 19, 1, 15), "Redo from start");
  EXPECT_EQ(PromptCells(band, kBandPrompt.Again(20)), kBandPrompt.text);
  // Mode still at row 19, column 25; the question at row 23, column 25.
  const Frame& question = program.Before(41);
  EXPECT_EQ(PromptCells(question, kModePrompt, "CW"), kModePrompt.With("CW"));
  EXPECT_EQ(PromptCells(question, kQuestionPrompt), kQuestion);
}

// A record reaches the file as a whole after its last field, so a break in City leaves the
// finished first record and no part of the second. The status is 130, the usual 128 + 2 for an
// interrupt.
TEST(AddCounties, BreakInTheThirdFieldWritesNothingOfThatRecord) {
  ProgramRun program;
  program.Type("a");
  program.Type("ADAMS-OH\rK2\rB\r40\rFM\ry");  // one whole record
  program.Type("LEE-FL\rK3\rTAMP");
  program.Type("\x03");
  const int status = program.Execute();
  EXPECT_EQ(status, 130);
  EXPECT_EQ(ReadFileBytes(program.directory.LogPath()),
            testing::Bytes(MakeRecord("ADAMS-OH", "K2", "B", 40, "FM")));
  EXPECT_EQ(PromptCells(program.display.last, kCityPrompt, "TAMP*Break*"), kCityPrompt.With("TAMP*Break*"));
}

}  // namespace
}  // namespace countylog

namespace countylog {
namespace {

TEST(AddCounties, TheRecordThatFillsTheLogEndsTheScreenWhateverTheAnswer) {
  ProgramRun program;
  testing::WriteLog(program.directory.LogPath(), {});
  // Growing the file fills it with zero bytes, a quick way to 32766 records. That leaves room for
  // exactly one more before the limit of 32767.
  std::filesystem::resize_file(program.directory.LogPath(), 32766 * 58);
  program.Type("a");
  program.Type("LAST-TX\rK\rC\r20\rCW\r");  // keys 1..19
  program.Type("y");                        // 20: Y, but the log is full
  program.Type("a");                        // 21: the menu shows the log-full notice
  program.Type("x");
  program.Type("q");
  EXPECT_EQ(program.Execute(), 0);
  const std::string log = ReadFileBytes(program.directory.LogPath());
  // The size also shows that the second a added nothing.
  ASSERT_EQ(log.size(), 32767u * 58u);
  EXPECT_EQ(log.substr(32766u * 58u), testing::Bytes(MakeRecord("LAST-TX", "K", "C", 20, "CW")));
  // Counted from 0, y is key 19 and the second a is key 20. Before(20) is thus the menu that came
  // in spite of the Y, and Before(21) the notice.
  EXPECT_EQ(CellsText(program.Before(20), 16, 22, 16), " Select a key...");
  EXPECT_EQ(CellsText(program.Before(21), 22, 25, 33), "The log is full: 32767 counties. ");
}

}  // namespace
}  // namespace countylog
