/*
 * Drives the line editor and the typed input fields on an in-memory screen, then checks the stored
 * values, the cells, the cursor and the bells. Rig connects the parts: the script holds bursts of
 * keys, the keyboard's wait callback notes the cursor and releases the next burst, and the
 * LineInput writes to the TextScreen. A script must therefore be complete before EditLine or
 * InputFields is called, since an empty script is the end of input. Tables cover numbers, text
 * items, editing keys and keys without effect. The break tests use a full Console instead, because
 * its screen has to show the message.
 */
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/keys.h"
#include "console/line_input.h"
#include "console/text_screen.h"
#include "program_fixture.h"
#include "recording_stop_console.h"
#include "scripted_keys.h"

namespace countylog {
namespace {

using testing::CellsText;
using testing::EndStatus;
using testing::RecordingStopConsole;

constexpr Key kLeft = Key::Extended(scan::kLeft);
constexpr Key kRight = Key::Extended(scan::kRight);
constexpr Key kHome = Key::Extended(scan::kHome);
constexpr Key kIns = Key::Extended(scan::kIns);
constexpr Key kDel = Key::Extended(scan::kDel);
constexpr Key kEnter = Key::Char(13);
constexpr std::uint8_t kPattern = 0x1E;  // yellow on blue, unlike anything the input writes

// A line input on a real screen. Keys come in bursts: the next burst is typed only once the
// program has taken every key of the one before, so Type() is a user slower than the program
// and TypeAhead() is type-ahead.
class Rig {
 public:
  // Clearing first gives blank cells everywhere, which the tests rely on when they expect rows of
  // blanks.
  Rig() { screen.ClearScreen(); }

  // One burst for each character, so the editor finds no second key waiting and handles them
  // singly. Type("7\r") adds two entries to the script.
  void Type(std::string_view text) {
    for (const char c : text) script.push_back({Key::Char(static_cast<std::uint8_t>(c))});
  }
  void Press(Key key) { script.push_back({key}); }
  void Press(Key key, int times) {
    for (int i = 0; i < times; ++i) Press(key);
  }
  // One burst for the whole text: the keys are all queued at once, and the editor can take several
  // of them as a group.
  void TypeAhead(std::string_view text) {
    std::vector<Key> burst;
    for (const char c : text) burst.push_back(Key::Char(static_cast<std::uint8_t>(c)));
    script.push_back(burst);
  }

  Text Edit(int row, int column) {
    screen.MoveCursor(row, column);
    return input.EditLine();
  }

  // A whole row of some character in colours the input never uses.
  void FillRow(int row, char code) {
    // Colours 14 on 1 make the attribute 1 * 16 + 14 = 0x1E, the value of kPattern. Both must
    // change together, or RowUntouched fails for rows that nobody wrote to.
    screen.SetColors(14, 1);
    screen.MoveCursor(row, 1);
    screen.PrintText(std::string(kColumns, code));
    // Back to 7 on 0, attribute 0x07, so that what the input writes differs from the pattern even
    // where the character is the same.
    screen.SetColors(7, 0);
  }
  bool RowUntouched(int row, char code) const {
    for (int column = 1; column <= kColumns; ++column) {
      // Code and attribute are both compared: a cell rewritten with its own character in normal
      // colours still counts as touched.
      const Cell& cell = screen.View().At(row, column);
      if (cell.code != static_cast<std::uint8_t>(code) || cell.attribute != kPattern) return false;
    }
    return true;
  }

  std::string Cells(int row, int column, int count) const {
    return CellsText(screen.View(), row, column, count);
  }
  int Bells() const { return screen.View().bells; }

  // The state just before a key is taken. With single-key bursts waits[i] belongs to the key with
  // index i, counted from 0, and so shows the effect of the keys before it.
  struct Wait {
    int row;
    int column;
    CursorShape shape;
  };

  // The order of the members matters: stop is built from console, screen from stop, keyboard from
  // keys and stop, and input from screen, keyboard and stop.
  RecordingStopConsole console;
  Stop stop{console};
  TextScreen screen{stop};
  ScriptedKeys keys;
  std::deque<std::vector<Key>> script;
  std::vector<Wait> waits;
  std::function<void()> onWait;  // runs at every wait, before the next burst is typed
  Keyboard keyboard{keys, stop, [this] {
                      waits.push_back({screen.Row(), screen.Column(), screen.View().cursor});
                      if (onWait) onWait();
                      // A new burst waits until the queue is empty, otherwise single keys would
                      // pile up and turn into type-ahead. Once the script is empty too nothing is
                      // pushed, and the reader meets the end of input.
                      if (keys.Remaining() == 0 && !script.empty()) {
                        for (const Key& key : script.front()) keys.Push(key);
                        script.pop_front();
                      }
                    }};
  LineInput input{screen, keyboard, stop};
};

// ---------------------------------------------------------------------------------------------
// Integer items through the whole input.

struct BandCase {
  std::string line;
  std::optional<std::int16_t> value;  // accepted with this value, or rejected
  // Overflow: a number outside the 16 bits of the item. Type mismatch: the number does not suit
  // its own suffix, as in 2.5% or 40000%. Empty: the line is no number, or it has the wrong count
  // of items.
  std::string message;                // shown before "Redo from start" when rejected
};

// GoogleTest finds this overload through the argument's namespace and names a failing case by its
// line instead of by raw bytes.
void PrintTo(const BandCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class BandPrompt : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandPrompt, StoresTheNumberOrAsksAgain) {
  const BandCase& c = GetParam();
  Rig rig;
  // No line in the table gives 99, so a value that was not stored cannot pass for a right one.
  std::int16_t band = 99;
  rig.Type(c.line + "\r");
  // The answer for a second round. An accepted line leaves these two bursts in the script, a
  // rejected one uses them up.
  rig.Type("7\r");
  rig.screen.MoveCursor(17, 25);
  rig.input.InputFields("Band: ", QuestionMark::Added, {InputTarget::Integer(band)});

  // "Band: ? " takes 8 cells, 2 of them from the added question mark and blank.
  EXPECT_EQ(rig.Cells(17, 25, 8 + static_cast<int>(c.line.size())), "Band: ? " + c.line);
  EXPECT_EQ(rig.Cells(18, 1, kColumns), std::string(kColumns, ' '));
  if (c.value) {
    EXPECT_EQ(band, *c.value) << c.line;
    EXPECT_EQ(rig.script.size(), 2u) << "a second line was read";
    EXPECT_EQ(rig.screen.Row(), 18);
    EXPECT_EQ(rig.screen.Column(), 1);
    return;
  }
  EXPECT_EQ(band, 7) << c.line;
  // A rejected line leaves row 18 free. For 32768, Overflow stands on row 19, Redo on 20, the new
  // prompt on 21 and the cursor ends on 22; without a message everything from Redo on is one row
  // higher.
  int row = 19;
  if (!c.message.empty()) {
    EXPECT_EQ(rig.Cells(row, 1, 20), c.message + std::string(20 - c.message.size(), ' '));
    ++row;
  }
  EXPECT_EQ(rig.Cells(row, 1, 20), "Redo from start     ") << c.line;
  // The prompt is repeated in column 1, not in column 25 where the first one started.
  EXPECT_EQ(rig.Cells(row + 1, 1, 10), "Band: ? 7 ");
  EXPECT_EQ(rig.screen.Row(), row + 2);
}

// Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 32767.5 would become
// 32768 and overflows. &H and &O numbers are 16-bit patterns, so &HFFFF is -1 and &H10000
// overflows; a bare & means octal, and &17 is 15. Blanks inside a decimal number are skipped, as
// in 12 34, but &H 1C is rejected. A suffix is judged first: 70000& is a valid long number and
// only then too large for the item, whereas 2147483648& already fails its suffix.
INSTANTIATE_TEST_SUITE_P(
    Lines, BandPrompt,
    ::testing::Values(
        BandCase{"10", 10, ""}, BandCase{"- 5", -5, ""}, BandCase{"12 34", 1234, ""},
        BandCase{"2.5", 2, ""}, BandCase{"3.5", 4, ""}, BandCase{"-2.5", -2, ""},
        BandCase{"1E2", 100, ""}, BandCase{"1D2", 100, ""}, BandCase{"&H1C", 28, ""},
        BandCase{"&HFFFF", -1, ""}, BandCase{"&H-1", -1, ""}, BandCase{"&O17", 15, ""},
        BandCase{"&17", 15, ""}, BandCase{"&H", 0, ""}, BandCase{"-32768", -32768, ""},
        BandCase{"1 000", 1000, ""}, BandCase{"+5", 5, ""}, BandCase{".5", 0, ""},
        BandCase{"12%", 12, ""}, BandCase{"", 0, ""}, BandCase{"  42  ", 42, ""},
        BandCase{"32768", std::nullopt, "Overflow"}, BandCase{"1E10", std::nullopt, "Overflow"},
        BandCase{"&H10000", std::nullopt, "Overflow"},
        BandCase{"32767.5", std::nullopt, "Overflow"},
        BandCase{"2.5%", std::nullopt, "Type mismatch"},
        BandCase{"1E10&", std::nullopt, "Type mismatch"}, BandCase{"abc", std::nullopt, ""},
        BandCase{"12abc", std::nullopt, ""}, BandCase{"-&H1", std::nullopt, ""},
        BandCase{"1,2", std::nullopt, ""}, BandCase{"12,", std::nullopt, ""},
        BandCase{"1e2", 100, ""}, BandCase{"&h1c", 28, ""}, BandCase{"&H8000", -32768, ""},
        BandCase{"&H-8000", -32768, ""}, BandCase{"&O177777", -1, ""}, BandCase{"&H1C%", 28, ""},
        BandCase{"32767", 32767, ""}, BandCase{"2.5!", 2, ""}, BandCase{"3.5#", 4, ""},
        BandCase{"100&", 100, ""}, BandCase{"1 2. 5", 12, ""}, BandCase{"1E 2", 100, ""},
        BandCase{"1.5E1", 15, ""}, BandCase{"0.5", 0, ""}, BandCase{"-32768.5", -32768, ""},
        BandCase{"1E2%", 100, ""}, BandCase{"&O", 0, ""}, BandCase{"+", 0, ""}, BandCase{"-", 0, ""},
        BandCase{".", 0, ""}, BandCase{"1E400", std::nullopt, "Overflow"},
        BandCase{"&H-8001", std::nullopt, "Overflow"}, BandCase{"70000&", std::nullopt, "Overflow"},
        BandCase{"&O200000", std::nullopt, "Overflow"}, BandCase{"&H 1C", std::nullopt, ""},
        BandCase{"2147483648&", std::nullopt, "Type mismatch"},
        BandCase{"1.5&", std::nullopt, "Type mismatch"}, BandCase{"40000%", std::nullopt, "Type mismatch"}));

// ---------------------------------------------------------------------------------------------
// Text items.

struct TextCase {
  std::string line;
  std::optional<std::string> text;  // accepted as this text, or rejected
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class TextPrompt : public ::testing::TestWithParam<TextCase> {};

// The same line goes to a field of fixed length and to a variable text, and the parsing must
// agree. The difference lies in storing: the field is padded with blanks to 25 characters, or cut
// there, so the line of 30 characters keeps its first 25.
TEST_P(TextPrompt, FixedAndVariableTargetsAgree) {
  const TextCase& c = GetParam();
  for (const bool fixed : {true, false}) {
    Rig rig;
    std::array<char, 25> county;
    // The filler shows up in the comparison if the store leaves the rest of the field unpadded.
    county.fill('#');
    Text search = "before";
    rig.Type(c.line + "\r");
    rig.Type("OK\r");
    rig.screen.MoveCursor(9, 5);
    if (fixed) {
      rig.input.InputFields("County: ", QuestionMark::Omitted, {InputTarget::Fixed(county)});
    } else {
      rig.input.InputFields("Search: ", QuestionMark::Omitted, {InputTarget::Variable(search)});
    }
    // After a rejection the second line, OK, is the one that must be stored.
    const std::string expected = c.text.value_or("OK");
    if (fixed) {
      EXPECT_EQ(std::string(county.data(), 25),
                expected.substr(0, 25) + std::string(25 - std::min<std::size_t>(25, expected.size()), ' '))
          << c.line;
    } else {
      EXPECT_EQ(search, expected) << c.line;
    }
    // The line is on row 9 and the row below stays free, so Redo appears on row 11 exactly when
    // the first line was rejected.
    EXPECT_EQ(rig.Cells(11, 1, 15) == "Redo from start", !c.text.has_value()) << c.line;
  }
}

// Unquoted text loses the blanks at both ends and ends at a comma, which makes two items and a
// rejection. Quotes keep blanks and commas; after the closing quote only blanks may follow, so
// "AB" C is rejected. Without a closing quote the text runs to the end of the line, trailing
// blanks included. A quote that is not the first character is plain text.
INSTANTIATE_TEST_SUITE_P(
    Lines, TextPrompt,
    ::testing::Values(TextCase{"  JACKSON-MS  ", "JACKSON-MS"},
                      TextCase{"JACKSON, MS", std::nullopt},
                      TextCase{"\"JACKSON, MS\"", "JACKSON, MS"},
                      TextCase{"\"AB\" C", std::nullopt},
                      TextCase{"\"AB\"   ", "AB"},
                      TextCase{"  \"AB, C  ", "AB, C  "},
                      TextCase{"\"\"", ""},
                      TextCase{"", ""},
                      TextCase{"     ", ""},
                      TextCase{"  Q  ", "Q"},
                      TextCase{"\" Q \"", " Q "},
                      TextCase{"AB\"C\"", "AB\"C\""},
                      TextCase{"a\x01" "b\xff", "a\x01" "b\xff"},
                      TextCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
                      TextCase{"jackson-ms", "jackson-ms"},
                      TextCase{"  \"AB\"  ", "AB"},
                      TextCase{"\"  Q  \"", "  Q  "},
                      TextCase{"AB,", std::nullopt}));

// Three lines fail in turn, and the fourth supplies both values. A failed attempt takes the line,
// a free row and Redo; the number that is too large adds its message, so the prompts stand on rows
// 2, 6, 9 and 12. A wrong count of items gives Redo alone.
TEST(InputFields, SeveralTargetsAreStoredOnlyWhenTheWholeLineFits) {
  Rig rig;
  Text name = "old";
  std::int16_t number = 5;
  rig.Type("ABC, 99999\r");  // the text fits, the number does not
  rig.Type("ABC\r");         // one item short
  rig.Type("ABC, 1, 2\r");   // one item too many
  rig.Type("\"X,Y\" , -3\r");
  rig.screen.MoveCursor(2, 1);
  rig.input.InputFields("", QuestionMark::Added,
                        {InputTarget::Variable(name), InputTarget::Integer(number)});
  EXPECT_EQ(name, "X,Y");
  EXPECT_EQ(number, -3);
  EXPECT_EQ(rig.Cells(2, 1, 12), "? ABC, 99999");
  EXPECT_EQ(rig.Cells(4, 1, 8), "Overflow");
  EXPECT_EQ(rig.Cells(5, 1, 15), "Redo from start");
  EXPECT_EQ(rig.Cells(6, 1, 5), "? ABC");
  EXPECT_EQ(rig.Cells(8, 1, 15), "Redo from start");
  EXPECT_EQ(rig.Cells(9, 1, 11), "? ABC, 1, 2");
  EXPECT_EQ(rig.Cells(11, 1, 15), "Redo from start");
  EXPECT_EQ(rig.Cells(12, 1, 12), "? \"X,Y\" , -3");
}

TEST(InputFields, RejectedCountyLineKeepsTheFieldAndTheRowBelow) {
  Rig rig;
  std::array<char, 25> county;
  county.fill('#');
  // Row 12 is the one passed over between the rejected line and Redo, row 15 the one the cursor
  // ends on. The pattern proves that a line end moves the cursor without clearing the row it
  // reaches.
  rig.FillRow(12, '.');
  rig.FillRow(15, '.');
  rig.Type("JACKSON, MS\r");
  rig.Type("\"JACKSON, MS\"\r");
  rig.screen.MoveCursor(11, 25);
  rig.input.InputFields("County: ", QuestionMark::Omitted, {InputTarget::Fixed(county)});

  EXPECT_EQ(std::string(county.data(), 25), "JACKSON, MS              ");
  EXPECT_EQ(rig.Cells(11, 25, 19), "County: JACKSON, MS");
  EXPECT_TRUE(rig.RowUntouched(12, '.'));
  EXPECT_EQ(rig.Cells(13, 1, 16), "Redo from start ");
  EXPECT_EQ(rig.Cells(14, 1, 22), "County: \"JACKSON, MS\" ");
  EXPECT_TRUE(rig.RowUntouched(15, '.'));
  EXPECT_EQ(rig.screen.Row(), 15);
}

TEST(InputFields, RejectedLineWhileTheFieldIsBeingRetypedLeavesItUnchanged) {
  Rig rig;
  std::array<char, 8> callsign;
  callsign.fill('#');
  // The comma makes two items for one target, so this is rejected. The script is then empty, and
  // the second prompt meets the end of input.
  rig.Type("A,B\r");
  // End of input during the retry: the run ends with the field as it was before the call.
  rig.screen.MoveCursor(13, 25);
  EXPECT_EQ(EndStatus([&] {
              rig.input.InputFields("Callsign: ", QuestionMark::Omitted, {InputTarget::Fixed(callsign)});
            }),
            error::kInputPastEnd);
  EXPECT_EQ(std::string(callsign.data(), 8), "########");
  EXPECT_NE(rig.console.output.find("Input past end of file"), std::string::npos);
}

TEST(InputFields, RetryAtTheBottomOfASmallViewportScrollsOnlyTheViewport) {
  Rig rig;
  // Row 1 is filled with A, row 2 with B and so on, so a row that has moved can be recognised: the
  // O cells belong to row 15.
  for (int row = 1; row <= 24; ++row) rig.FillRow(row, static_cast<char>('A' + row - 1));
  rig.screen.SetViewport(9, 15);
  rig.screen.MoveCursor(15, 5);
  Text search;
  rig.Type("A,B\r");
  rig.Type("AB\r");
  rig.input.InputFields("Find: ", QuestionMark::Omitted, {InputTarget::Variable(search)});

  EXPECT_EQ(search, "AB");
  for (int row = 1; row <= 8; ++row) EXPECT_TRUE(rig.RowUntouched(row, static_cast<char>('A' + row - 1)));
  for (int row = 16; row <= 24; ++row) EXPECT_TRUE(rig.RowUntouched(row, static_cast<char>('A' + row - 1)));
  // Four line ends on the last row: the first line, a blank row, Redo, the second line, a blank row.
  EXPECT_EQ(rig.Cells(11, 1, 12), "OOOOFind: A,");
  EXPECT_EQ(rig.Cells(12, 1, kColumns), std::string(kColumns, ' '));
  EXPECT_EQ(rig.Cells(13, 1, 16), "Redo from start ");
  EXPECT_EQ(rig.Cells(14, 1, 9), "Find: AB ");
  EXPECT_EQ(rig.Cells(15, 1, kColumns), std::string(kColumns, ' '));
  EXPECT_EQ(rig.screen.Row(), 15);
}

TEST(InputFields, ShowsThePromptQuestionMarkAndTheCursorWhileWaiting) {
  Rig rig;
  Text city;
  rig.Type("ab");
  rig.Press(kIns);
  rig.Type("c\r");
  rig.screen.MoveCursor(15, 25);
  rig.input.InputFields("City: ", QuestionMark::Added, {InputTarget::Variable(city)});
  EXPECT_EQ(city, "abc");
  ASSERT_GE(rig.waits.size(), 5u);
  // The prompt with its question mark is 8 wide, so the text starts at 25 + 8 = 33.
  EXPECT_EQ(rig.waits[0].column, 33);
  EXPECT_EQ(rig.waits[0].shape, CursorShape::Underline);
  EXPECT_EQ(rig.waits[2].column, 35);
  // Index 3 is the wait after Ins: a block cursor marks insert mode.
  EXPECT_EQ(rig.waits[3].shape, CursorShape::Block);
  // Once the line is taken the cursor is hidden again.
  EXPECT_EQ(rig.screen.View().cursor, CursorShape::Hidden);
}

// ---------------------------------------------------------------------------------------------
// The editor.

TEST(EditLine, TheLineHoldsAtMost255Characters) {
  Rig rig;
  rig.Type(std::string(255, 'x'));
  rig.Type("y");
  rig.Type("\t");
  rig.Press(kRight);
  rig.Press(kEnter);
  EXPECT_EQ(rig.Edit(2, 1), std::string(255, 'x'));
  EXPECT_EQ(rig.Bells(), 3);
  // Three full rows hold 240 characters, and the other 15 are on row 5, which leaves the cursor in
  // column 16.
  EXPECT_EQ(rig.Cells(5, 1, 16), std::string(15, 'x') + ' ');
  EXPECT_EQ(rig.screen.Row(), 5);
  EXPECT_EQ(rig.screen.Column(), 16);
}

// A group goes in whole or not at all. Ten characters on top of 250 are refused with a single
// bell, though five would have fitted; the next group of five then brings the line to exactly 255.
TEST(EditLine, TypeAheadGoesInByGroupsAndAGroupTooLongIsRefusedWhole) {
  Rig rig;
  rig.Type(std::string(250, 'x'));
  rig.TypeAhead("abcdefghij");  // would make 260: refused with one bell
  rig.TypeAhead("12345");
  rig.Press(kEnter);
  EXPECT_EQ(rig.Edit(2, 1), std::string(250, 'x') + "12345");
  EXPECT_EQ(rig.Bells(), 1);

  // 40 characters typed ahead at once all arrive, in groups of at most 16.
  Rig ahead;
  ahead.TypeAhead("0123456789012345678901234567890123456789\r");
  EXPECT_EQ(ahead.Edit(2, 1), "0123456789012345678901234567890123456789");
  EXPECT_EQ(ahead.Cells(2, 1, 41), "0123456789012345678901234567890123456789 ");
}

TEST(EditLine, Backspace) {
  Rig first;
  first.Type("abc");
  first.Press(kHome);
  // At the start of the line there is nothing to the left, and Backspace removes the character
  // under the cursor instead, here the a.
  first.Type("\b\r");
  EXPECT_EQ(first.Edit(3, 10), "bc");
  EXPECT_EQ(first.Cells(3, 10, 4), "bc  ");
  EXPECT_EQ(first.Bells(), 0);

  Rig empty;
  empty.FillRow(3, '.');
  empty.Type("\b\b\r");
  EXPECT_EQ(empty.Edit(3, 10), "");
  // On an empty line Backspace must not even write a blank, which would break the pattern.
  EXPECT_TRUE(empty.RowUntouched(3, '.'));
  EXPECT_EQ(empty.Bells(), 0);

  Rig middle;
  middle.Type("abcd");
  // Left puts the cursor on d, so Backspace takes the c before it and d moves up.
  middle.Press(kLeft);
  middle.Type("\b\r");
  EXPECT_EQ(middle.Edit(3, 10), "abd");
  EXPECT_EQ(middle.Cells(3, 10, 5), "abd  ");
}

// Right at the end of the line lengthens it by a blank. InputFields trims such blanks from
// unquoted text, while EditLine returns them, as the second half shows.
TEST(EditLine, RightAtTheEndAddsABlankThatAnUnquotedTextDrops) {
  Rig rig;
  Text text;
  rig.Type("ab");
  rig.Press(kRight);
  rig.Press(kRight);
  rig.Press(kEnter);
  rig.screen.MoveCursor(2, 1);
  rig.input.InputFields("", QuestionMark::Omitted, {InputTarget::Variable(text)});
  EXPECT_EQ(text, "ab");

  Rig raw;
  raw.Type("ab");
  raw.Press(kRight);
  raw.Press(kEnter);
  EXPECT_EQ(raw.Edit(2, 1), "ab ");
}

TEST(EditLine, TabFillsToTheNextMultipleOfEightOfTheLine) {
  Rig insert;
  insert.Type("abc\tZ\r");
  // The tab stop counts from the start of the line: index 3 goes to 8 with five blanks, wherever
  // the line stands on the screen.
  EXPECT_EQ(insert.Edit(2, 7), "abc     Z");  // column 7 does not matter

  Rig overwrite;
  overwrite.Type("abcdefghij");
  overwrite.Press(kHome);
  overwrite.Press(kRight, 3);
  overwrite.Type("\tZ\r");
  // In overwrite mode the five blanks replace d to h, Z replaces i, and only j is left.
  EXPECT_EQ(overwrite.Edit(2, 1), "abc     Zj");

  Rig inserting;
  inserting.Type("abcdefghij");
  inserting.Press(kHome);
  inserting.Press(kRight, 3);
  inserting.Press(kIns);
  inserting.Type("\t\r");
  // In insert mode the same five blanks push the rest of the line to the right.
  EXPECT_EQ(inserting.Edit(2, 1), "abc     defghij");
}

TEST(EditLine, LeftArrowEndsInsertMode) {
  Rig rig;
  rig.Type("abcd");
  rig.Press(kHome);
  rig.Press(kIns);
  rig.Type("XY");
  rig.Press(kLeft);
  rig.Type("Z\r");
  // After XY the cursor is on a. Left moves it to Y and returns to overwriting, so Z replaces Y;
  // had insert mode stayed on, the line would be XZYabcd.
  EXPECT_EQ(rig.Edit(2, 1), "XZabcd");
  EXPECT_EQ(rig.Cells(2, 1, 7), "XZabcd ");
  ASSERT_EQ(rig.waits.size(), 11u);
  EXPECT_EQ(rig.waits[7].shape, CursorShape::Block);      // before Y
  EXPECT_EQ(rig.waits[9].shape, CursorShape::Underline);  // before Z
}

TEST(EditLine, EnterInTheMiddleTakesTheWholeLineAndLeavesTheCursorThere) {
  Rig rig;
  rig.Type("hello");
  rig.Press(kLeft, 2);
  rig.Press(kEnter);
  EXPECT_EQ(rig.Edit(4, 20), "hello");
  EXPECT_EQ(rig.screen.Row(), 4);
  // The end of hello is column 25 and two steps left make 23. EditLine itself writes no line end,
  // so row and column stay.
  EXPECT_EQ(rig.screen.Column(), 23);
  EXPECT_EQ(rig.screen.View().cursor, CursorShape::Hidden);
}

TEST(EditLine, EscBlanksWhatWasTypedAndNothingElse) {
  Rig rig;
  rig.FillRow(5, 'Z');
  rig.Type("abc\x1b");
  rig.Type("d\r");
  EXPECT_EQ(rig.Edit(5, 10), "d");
  // The three typed cells were blanked and d went into the first of them. Column 13, where the
  // cursor stood before Esc, still has its pattern.
  EXPECT_EQ(rig.Cells(5, 9, 6), "Zd  ZZ");
  EXPECT_EQ(rig.screen.View().At(5, 13).attribute, kPattern);
  EXPECT_EQ(rig.screen.View().At(5, 12).attribute, 0x07);
  EXPECT_EQ(rig.screen.Column(), 11);
}

// From column 75 the letters a to f fill row 5 up to column 80, and g to j go to row 6. Five
// Backspaces remove j back to f, and the cells they leave must become blank on both rows.
TEST(EditLine, WrapsPastColumn80AndBackspaceReturnsToTheRowAbove) {
  Rig rig;
  rig.FillRow(6, '.');
  rig.Type("abcdefghij");
  rig.Type("\b\b\b\b\b");
  rig.Press(kLeft);
  rig.Type("\r");
  EXPECT_EQ(rig.Edit(5, 75), "abcde");
  EXPECT_EQ(rig.Cells(5, 75, 6), "abcde ");
  EXPECT_EQ(rig.Cells(6, 1, 5), "    .");
  ASSERT_GE(rig.waits.size(), 17u);
  EXPECT_EQ(rig.waits[10].row, 6);  // after j
  EXPECT_EQ(rig.waits[10].column, 5);
  EXPECT_EQ(rig.waits[14].row, 6);  // after the fourth Backspace: g is gone, the cursor where it stood
  EXPECT_EQ(rig.waits[14].column, 1);
  EXPECT_EQ(rig.waits[15].row, 5);  // then back to column 80 of the row above
  EXPECT_EQ(rig.waits[15].column, 80);
  EXPECT_EQ(rig.waits[16].column, 79);

  Rig left;
  left.Type("abcdefg");
  left.Press(kLeft, 2);
  left.Type("X\r");
  EXPECT_EQ(left.Edit(5, 75), "abcdeXg");
  EXPECT_EQ(left.waits[8].row, 6);  // on g, in column 1
  EXPECT_EQ(left.waits[8].column, 1);
  EXPECT_EQ(left.waits[9].row, 5);  // on f, in column 80 of the row above
  EXPECT_EQ(left.waits[9].column, 80);
  EXPECT_EQ(left.Cells(5, 80, 1), "X");
}

// The wrap scrolls the viewport, so the row on which the line started moves from 15 to 14. Home
// has to use the new row: with the old one X would land in the wrong place.
TEST(EditLine, WrappingOnTheLastRowOfTheViewportScrollsTheLineAlong) {
  Rig rig;
  rig.FillRow(16, '.');
  rig.screen.SetViewport(9, 15);
  rig.Type("abcdefghij");
  rig.Press(kHome);
  rig.Type("X\r");
  EXPECT_EQ(rig.Edit(15, 75), "Xbcdefghij");
  EXPECT_EQ(rig.Cells(14, 75, 6), "Xbcdef");
  EXPECT_EQ(rig.Cells(15, 1, 4), "ghij");
  EXPECT_EQ(rig.screen.Row(), 14);
  EXPECT_EQ(rig.screen.Column(), 76);
  EXPECT_TRUE(rig.RowUntouched(16, '.'));
}

// The text fills columns 71 to 80, and the cursor needs a cell behind it. That is column 1 of row
// 6, which is blanked, while column 2 keeps its pattern. Enter then moves on from row 6, not from
// row 5.
TEST(EditLine, TextEndingInColumn80PutsTheCursorOnABlankOnTheNextRow) {
  Rig rig;
  rig.FillRow(6, '.');
  Text text;
  rig.Type("0123456789\r");
  rig.screen.MoveCursor(5, 71);
  rig.input.InputFields("", QuestionMark::Omitted, {InputTarget::Variable(text)});
  EXPECT_EQ(text, "0123456789");
  EXPECT_EQ(rig.waits.back().row, 6);
  EXPECT_EQ(rig.waits.back().column, 1);
  EXPECT_EQ(rig.Cells(6, 1, 2), " .");
  EXPECT_EQ(rig.Cells(5, 71, 10), "0123456789");
  EXPECT_EQ(rig.screen.Row(), 7);  // the line end after Enter
  EXPECT_EQ(rig.screen.Column(), 1);
}

// The prompt takes columns 73 to 80, so the text starts at column 1 of the next row. The dot after
// ab shows that no more of that row is written than the text needs.
TEST(EditLine, PromptEndingInColumn80StartsTheTextOnTheNextRow) {
  Rig rig;
  rig.FillRow(6, '.');
  Text text;
  rig.Type("ab\r");
  rig.screen.MoveCursor(5, 73);
  rig.input.InputFields("Prompt: ", QuestionMark::Omitted, {InputTarget::Variable(text)});
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(rig.Cells(5, 73, 8), "Prompt: ");
  EXPECT_EQ(rig.waits[0].row, 6);
  EXPECT_EQ(rig.waits[0].column, 1);
  EXPECT_EQ(rig.Cells(6, 1, 3), "ab.");
}

TEST(EditLine, KeysWithoutAUseRingTheBellOrDoNothing) {
  Rig rig;
  rig.FillRow(3, '.');
  rig.Type("ab");
  // The elements of a braced list in a loop must share one type, hence the explicit std::uint8_t
  // around 30.
  for (const std::uint8_t s : {scan::kUp, scan::kDown, scan::kPgUp, scan::kPgDn, scan::kCtrlHome,
                               scan::kShiftTab, scan::kCtrl2, std::uint8_t{30} /* Alt-A */,
                               scan::kAlt1, scan::kShiftF1, scan::kAltF12}) {
    rig.Press(Key::Extended(s));
  }
  rig.Type("\x07\x0c\x1e\x1f");
  for (const std::uint8_t s : {scan::kF1, scan::kF12, scan::kCtrlUp, scan::kAltOther}) {
    rig.Press(Key::Extended(s));
  }
  rig.Press(Key::Char(0));
  rig.Press(kEnter);
  EXPECT_EQ(rig.Edit(3, 1), "ab");
  // The 11 keys of the first loop and the 4 control characters ring; the second loop and the
  // character 0 stay silent.
  EXPECT_EQ(rig.Bells(), 15);
  EXPECT_EQ(rig.Cells(3, 1, 3), "ab.");
  for (std::size_t i = 2; i < rig.waits.size(); ++i) EXPECT_EQ(rig.waits[i].column, 3) << i;
}

struct KeysCase {
  const char* name;
  std::vector<Key> keys;  // Enter follows
  std::string line;
};

// The cast turns a byte such as \xff into code 255 where char is signed.
std::vector<Key> Chars(std::string_view text) {
  std::vector<Key> keys;
  for (const char c : text) keys.push_back(Key::Char(static_cast<std::uint8_t>(c)));
  return keys;
}

// Takes the first list by value and appends to that copy, so calls can be nested to mix typed text
// with special keys.
std::vector<Key> Then(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class EditKeys : public ::testing::TestWithParam<KeysCase> {};

// Most rows end by typing X, which shows both where the cursor stood and whether it inserted or
// overwrote.
TEST_P(EditKeys, GiveTheLine) {
  Rig rig;
  for (const Key& key : GetParam().keys) rig.Press(key);
  rig.Press(kEnter);
  EXPECT_EQ(rig.Edit(2, 1), GetParam().line);
  // Whatever the keys did, the screen shows the line followed by blanks over the rest.
  EXPECT_EQ(rig.Cells(2, 1, static_cast<int>(GetParam().line.size()) + 1), GetParam().line + ' ');
}

// Control characters double as editing keys: \x0b is Home, \x0e End, \x1d Left, \x1c Right, \x12
// insert mode, \x02 and \x06 a word left and right. For "one two", Left goes to the last o, \x02
// to the t, and X gives "one Xwo". Moving the cursor ends insert mode, deleting does not: with b
// and c left, X gives Xbc, while overwriting would give Xc. \x7f is an ordinary character here, as
// turning the erase byte into Backspace belongs to the key decoder.
INSTANTIATE_TEST_SUITE_P(
    Table, EditKeys,
    ::testing::Values(
        KeysCase{"HomeOverwrites", Chars("abcdef\x0bX"), "Xbcdef"},
        KeysCase{"EndAppends", Chars("abcdef\x0b\x0eX"), "abcdefX"},
        KeysCase{"CtrlBracketIsLeft", Chars("abc\x1d\x1dX"), "aXc"},
        KeysCase{"CtrlBackslashIsRight", Chars("abc\x0b\x1cX"), "aXc"},
        KeysCase{"CtrlRInserts", Chars("abc\x0b\x12X"), "Xabc"},
        KeysCase{"CtrlJEndsInsertMode", Chars("abc\x0b\x12\x0aX"), "Xbc"},
        KeysCase{"CtrlUErases", Chars("abc\x15X"), "X"},
        KeysCase{"CtrlEErasesToTheEnd", Chars("abcdef\x0b\x1c\x1c\x05"), "ab"},
        KeysCase{"CtrlEndErasesToTheEnd", Then(Chars("abcdef\x0b\x1c"), {Key::Extended(scan::kCtrlEnd)}), "a"},
        KeysCase{"CtrlHIsBackspace", Chars("abc\x08"), "ab"},
        KeysCase{"CtrlIIsTab", Chars("ab\x09"), "ab      "},
        KeysCase{"CtrlTChangesNothingInTheLine", Chars("ab\x14" "c\x14"), "abc"},
        KeysCase{"DelUnderTheCursor", Then(Chars("abc\x0b"), {kDel}), "bc"},
        KeysCase{"DelAtTheEndDoesNothing", Then(Chars("abc"), {kDel}), "abc"},
        KeysCase{"InsertInTheMiddle", Then(Chars("abef\x1d\x1d"), Then({kIns}, Chars("cd"))), "abcdef"},
        KeysCase{"InsertStaysOnAfterTyping", Then(Chars("ab\x0b"), Then({kIns}, Chars("12\x7f"))), "12\x7f" "ab"},
        KeysCase{"ControlCodesThatAreCharacters",
                 Chars("\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a\x7f\xff"),
                 "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a\x7f\xff"},
        KeysCase{"OverwriteMayGrowTheLine", Chars("abc\x1dXYZ"), "abXYZ"},
        KeysCase{"CtrlLeftGoesToTheWordStart",
                 Then(Chars("one, two  three"), {Key::Extended(scan::kCtrlLeft), Key::Extended(scan::kCtrlLeft), Key::Char('X')}),
                 "one, Xwo  three"},
        KeysCase{"CtrlBFromInsideAWord", Chars("one two\x1d\x02X"), "one Xwo"},
        KeysCase{"CtrlLeftStopsAtIndex0", Chars("  ab\x02\x02X"), "X ab"},
        KeysCase{"CtrlRightGoesToTheNextWord",
                 Then(Chars("one, two  three\x0b"), {Key::Extended(scan::kCtrlRight), Key::Char('X')}),
                 "one, Xwo  three"},
        KeysCase{"CtrlFTwiceFromAWord", Chars("one two  three\x0b\x06\x06X"), "one two  Xhree"},
        KeysCase{"CtrlFAtTheLastWordGoesToTheEnd", Chars("one two\x0b\x06\x06X"), "one twoX"},
        KeysCase{"CtrlRightAtTheEndStays", Chars("ab\x06X"), "abX"},
        KeysCase{"LeftAtIndex0Stays", Chars("ab\x0b\x1dX"), "Xb"},
        KeysCase{"CtrlLeftOverTrailingBlanks", Chars("ab  \x02X"), "Xb  "},
        KeysCase{"UnderscoreIsNoWordCharacter", Chars("ab_cd\x02X"), "ab_Xd"},
        KeysCase{"InsTwiceOverwrites", Then(Chars("abc\x0b"), {kIns, kIns, Key::Char('X')}), "Xbc"},
        KeysCase{"RightEndsInsertMode", Then(Chars("abc\x0b"), {kIns, kRight, Key::Char('X')}), "aXc"},
        KeysCase{"HomeEndsInsertMode", Then(Chars("abc"), {kIns, kHome, Key::Char('X')}), "Xbc"},
        KeysCase{"BackspaceKeepsInsertMode", Then(Chars("abc\x0b"), {kRight, kIns, Key::Char(8), Key::Char('X')}),
                 "Xbc"},
        KeysCase{"DelKeepsInsertMode", Then(Chars("abc\x0b"), {kIns, kDel, Key::Char('X')}), "Xbc"},
        KeysCase{"CtrlTKeepsInsertMode", Then(Chars("abc\x0b"), Then({kIns}, Chars("\x14X\x14"))), "Xabc"},
        KeysCase{"F1KeepsInsertMode", Then(Chars("abc\x0b"), {kIns, Key::Extended(scan::kF1), Key::Char('X')}),
                 "Xabc"}),
    [](const auto& param) { return std::string(param.param.name); });

// Keys without a use at the line: each rings the bell or does nothing, and leaves the line,
// the cursor and insert mode as they were.
struct NoOpCase {
  const char* name;
  Key key;
  int bells;
};

class NoOpKeys : public ::testing::TestWithParam<NoOpCase> {};

// The tested key comes between Ins and X. The result Xab needs both the cursor on a and insert
// mode still on: overwriting would give Xb, and a cursor one place further aXb.
TEST_P(NoOpKeys, LeaveTheLineAndInsertModeAsTheyWere) {
  Rig rig;
  rig.Type("ab");
  rig.Press(kHome);
  rig.Press(kIns);
  rig.Press(GetParam().key);
  rig.Type("X\r");
  EXPECT_EQ(rig.Edit(2, 1), "Xab");
  EXPECT_EQ(rig.Bells(), GetParam().bells);
  // One wait for each key: a, b, Home, Ins, the tested key, X and Enter.
  ASSERT_EQ(rig.waits.size(), 7u);
  EXPECT_EQ(rig.waits[5].column, 1);  // before X: the cursor where Home put it
  EXPECT_EQ(rig.waits[5].shape, CursorShape::Block);
}

// Silent are the plain function keys, Ctrl-Up, Ctrl-Down, kAltOther and the character 0; the other
// keys in the table ring once. The names become part of the test names, so they must be unique and
// free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Keys, NoOpKeys,
    ::testing::Values(
        NoOpCase{"Up", Key::Extended(scan::kUp), 1}, NoOpCase{"Down", Key::Extended(scan::kDown), 1},
        NoOpCase{"PgUp", Key::Extended(scan::kPgUp), 1}, NoOpCase{"PgDn", Key::Extended(scan::kPgDn), 1},
        NoOpCase{"CtrlHome", Key::Extended(scan::kCtrlHome), 1},
        NoOpCase{"CtrlPgUp", Key::Extended(scan::kCtrlPgUp), 1},
        NoOpCase{"CtrlPgDn", Key::Extended(scan::kCtrlPgDn), 1},
        NoOpCase{"ShiftTab", Key::Extended(scan::kShiftTab), 1}, NoOpCase{"Ctrl2", Key::Extended(scan::kCtrl2), 1},
        NoOpCase{"CtrlG", Key::Char(7), 1}, NoOpCase{"CtrlL", Key::Char(12), 1}, NoOpCase{"Ctrl6", Key::Char(30), 1},
        NoOpCase{"CtrlHyphen", Key::Char(31), 1}, NoOpCase{"AltLetter", Key::Extended(16), 1},
        NoOpCase{"AltDigit", Key::Extended(scan::kAlt1 + 4), 1},
        NoOpCase{"AltHyphen", Key::Extended(scan::kAltMinus), 1},
        NoOpCase{"AltEquals", Key::Extended(scan::kAltEquals), 1},
        NoOpCase{"ShiftF1", Key::Extended(scan::kShiftF1), 1}, NoOpCase{"CtrlF5", Key::Extended(scan::kCtrlF1 + 4), 1},
        NoOpCase{"AltF12", Key::Extended(scan::kAltF12), 1}, NoOpCase{"F1", Key::Extended(scan::kF1), 0},
        NoOpCase{"F5", Key::Extended(scan::kF1 + 4), 0}, NoOpCase{"F12", Key::Extended(scan::kF12), 0},
        NoOpCase{"CtrlUp", Key::Extended(scan::kCtrlUp), 0}, NoOpCase{"CtrlDown", Key::Extended(scan::kCtrlDown), 0},
        NoOpCase{"AltOther", Key::Extended(scan::kAltOther), 0}, NoOpCase{"Nul", Key::Char(0), 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(EditLine, CtrlTTogglesTheKeyLine) {
  Rig rig;
  rig.Type("a\x14\x14\r");
  bool shown = false;
  std::string row25;
  // The second Ctrl-T hides the key line before EditLine returns, so row 25 has to be copied
  // during the wait in which it is visible.
  rig.onWait = [&] {
    if (rig.screen.KeyLine() && !shown) {
      shown = true;
      row25 = rig.Cells(25, 1, 20);
    }
  };
  EXPECT_EQ(rig.Edit(2, 1), "a");
  EXPECT_TRUE(shown);
  EXPECT_EQ(row25, "1       2       3   ");
  EXPECT_FALSE(rig.screen.KeyLine());
  // Hiding the key line must also erase its row.
  EXPECT_EQ(rig.Cells(25, 1, kColumns), std::string(kColumns, ' '));
}

// Inside a line the end of input is an error with its own status, unlike ReadKey, where it ends
// the run with 0. The two characters come without Enter, so no line is ever complete.
TEST(EditLine, EndOfInputIsTheFatalInputPastEnd) {
  Rig rig;
  rig.TypeAhead("AB");
  rig.screen.MoveCursor(2, 1);
  EXPECT_EQ(EndStatus([&] { rig.input.EditLine(); }), error::kInputPastEnd);
  // The compared part is 24 characters long: a line end of 2 and a message of 22.
  EXPECT_EQ(rig.console.output.substr(0, 24), "\r\nInput past end of file");
  EXPECT_EQ(rig.Cells(2, 1, 2), "AB");  // what was typed is shown before the report
}

// ---------------------------------------------------------------------------------------------
// Ctrl-C and Ctrl-Break: "*Break*" through the console, right after the typed text.

struct BreakCase {
  const char* name;
  std::vector<Key> keys;
};

class BreakKeys : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakKeys, WriteBreakAfterTheTextAndStoreNothing) {
  RecordingStopConsole plain;
  // Stop needs a console when it is built, and Console needs the Stop. The recording console fills
  // the place until SetConsole puts the real one in, which must happen before the break.
  Stop stop(plain);
  MemoryDisplay display;
  ScriptedKeys keys;
  Console console(stop, display, keys, ConsoleStreams{true, true, 1});
  stop.SetConsole(console);
  LineInput input(console.Screen(), console.Keys(), stop);
  TextScreen& screen = console.Screen();
  screen.ClearScreen();
  screen.MoveCursor(11, 25);
  for (const Key& key : GetParam().keys) keys.Push(key);
  // Four keys wait behind the break. They must be discarded, or the D would at once answer the
  // request to hit any key.
  keys.PushText("DEF\r");
  std::array<char, 25> county;
  county.fill('#');

  EXPECT_EQ(EndStatus([&] { input.InputFields("County: ", QuestionMark::Omitted, {InputTarget::Fixed(county)}); }),
            kBreakStatus);
  EXPECT_EQ(std::string(county.data(), 25), std::string(25, '#'));
  // The message follows the end of the typed text even when the cursor was moved back into it.
  EXPECT_EQ(CellsText(screen.View(), 11, 25, 19), "County: ABC*Break* ");
  EXPECT_EQ(CellsText(screen.View(), 12, 1, 31), "Hit any key to return to system");
  EXPECT_EQ(keys.Discarded(), 4u);
}

// In the second case two Left keys put the cursor on B before the break. In the third, Left
// returns to B, which is typed over again and followed by C, so the line reads ABC in all three.
INSTANTIATE_TEST_SUITE_P(
    Keys, BreakKeys,
    ::testing::Values(BreakCase{"CtrlC", Chars("ABC\x03")},
                      BreakCase{"CtrlBreakInTheMiddle",
                                Then(Chars("ABC"), {kLeft, kLeft, Key::Extended(scan::kCtrlBreak)})},
                      BreakCase{"CtrlCWithTypeAheadPending", Chars("AB\x1d" "BC\x03")}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace countylog
