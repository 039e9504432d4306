// Acceptance tests of the line input, the text screen rules and the ends of a run, driven through
// the built program on a terminal: the Add Counties prompts (County row 11, typed text from column
// 33; Callsign row 13; City, Band, Mode rows 15, 17, 19 after "? ") and the Search prompt (row 9,
// typed text from column 67, viewport rows 9 to 15).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "log_bytes.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

using namespace std::chrono_literals;

// Plays a user at a terminal: sends the bytes that keys produce to the built program and checks
// the screen cells, cursor, colours, bells, exit status and the bytes of COU.DAT. Most tests open
// a screen through a fixture, wait until the cursor stands at the expected prompt, send keys, and
// finish the record or the run before reading the log. The waits matter, because the program runs
// in its own process and keys sent too early would be taken as typed ahead. Tests of keys that
// change nothing wait a fixed time instead. The last groups feed redirected input, with or without
// a terminal, where bytes are taken singly and the end of input ends the run.
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kUp = "\x1b[A";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kIns = "\x1b[2~";
const std::string kDel = "\x1b[3~";
const std::string kCtrlLeft = "\x1b[1;5D";
const std::string kCtrlRight = "\x1b[1;5C";
const std::string kCtrlEnd = "\x1b[1;5F";
// This one byte also begins the longer sequences above, so it is told from them only by the pause
// that follows it.
const std::string kEsc = "\x1b";
const std::string kF1 = "\x1bOP";
// A terminal's Backspace key sends 127. In redirected input the same byte is an ordinary
// character, as InputBytesAreKeysWithoutSequences shows.
const std::string kBackspace = "\x7f";

// The prompt is 62 characters long. Printed from column 5 it puts the typed text at column 67;
// repeated after a retry from column 1 it puts it at column 63. The column numbers in the Search
// tests follow from these two places.
const std::string kSearchPrompt = "Type a county to search for (or Q to quit) and press <ENTER>: ";
const std::string kBreakWait = "Hit any key to return to system";
// The fatal report line on the screen (trailing blanks of the row allowed).
const std::string kAddress = "at address [0-9A-F]{4}:[0-9A-F]{4}";

// Only the right end is stripped, so leading blanks still prove the column where a row's text
// starts.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Text longer than the width is cut, not kept whole.
std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The cursor is hidden during single-key reads, so demanding a visible one means that a line input
// is waiting, not just that the position happens to match. Rows and columns count from 1.
bool WaitCursor(PtyProgram& program, int row, int column) {
  return program.WaitUntil([&] {
    return program.CursorVisible() && program.CursorRow() == row && program.CursorColumn() == column;
  });
}

// Bells come with the output of the key that rang them; none may follow.
bool WaitBells(PtyProgram& program, int bells) {
  // Waiting for the exact count could pass in the moment before one bell too many. The wait is
  // therefore for at least the count, and the exact comparison comes after the pause.
  const bool reached = program.WaitUntil([&] { return program.Bells() >= bells; });
  program.Settle(100ms);
  return reached && program.Bells() == bells;
}

// This text shows that the menu has been drawn. Tests wait for it before they send a menu key and
// again to see that a screen has been left.
bool WaitMenu(PtyProgram& program) { return program.WaitForText(16, 22, " Select a key..."); }

// Keys one after another; a lone Esc needs a pause so that it is not read as the start of a
// sequence or as Alt with the next key.
void SendKeys(PtyProgram& program, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    program.Send(key);
    if (key == kEsc) program.Settle(120ms);
  }
}

// The records are identical, so only their number matters to the tests. They use it on both sides
// of the limit: 32767 records start normally and 32768 do not.
std::string Records(int count) {
  const std::string record = Record("ADAMS-MS", "W5AA", "NATCHEZ", 40, "SSB");
  std::string bytes;
  bytes.reserve(record.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) bytes += record;
  return bytes;
}

// Compares the four flag words, not the control characters or line speeds. Modes that cannot be
// read count as not restored.
bool ModesRestored(const PtyProgram& program) {
  const auto now = program.TerminalModes();
  if (!now) return false;
  const struct termios& start = program.ModesAtStart();
  return now->c_iflag == start.c_iflag && now->c_oflag == start.c_oflag && now->c_cflag == start.c_cflag &&
         now->c_lflag == start.c_lflag;
}

class TempDirectory {
 public:
  TempDirectory() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // and holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "countylog-acc-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDirectory() {
    // The overload with an error code does not throw for a failed removal, which would end the
    // test process if it came out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a program is started on it.
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::optional<std::string> Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    // A missing file gives no value, while an empty file gives an empty string. Tests that expect
    // an empty COU.DAT rely on this difference to prove that the file was created.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

// The program at the County prompt of the Add Counties screen.
class InputAtAdd : public ::testing::Test {
 protected:
  // Leaves the program waiting at the empty County prompt with the cursor in column 33. A failed
  // ASSERT returns only from this helper, not from the test, so program_ is set before the first
  // check and later calls still have an object to work on.
  void Open(std::optional<std::string> log = std::nullopt) {
    PtyOptions options;
    options.logBytes = std::move(log);
    program_ = std::make_unique<PtyProgram>(options);
    ASSERT_TRUE(WaitMenu(*program_)) << program_->Dump();
    program_->Send("a");
    ASSERT_TRUE(program_->WaitForText(11, 25, "County: ")) << program_->Dump();
    ASSERT_TRUE(WaitCursor(*program_, 11, 33)) << program_->Dump();
  }

  // Enter at the current prompt, then the other prompts of a record on their usual rows, and N.
  void FinishRecord(const std::string& callsign = "", const std::string& city = "",
                    const std::string& band = "", const std::string& mode = "") {
    PtyProgram& p = *program_;
    p.Send("\r");
    ASSERT_TRUE(WaitCursor(p, 13, 35)) << p.Dump();
    p.Send(callsign + "\r");
    ASSERT_TRUE(WaitCursor(p, 15, 33)) << p.Dump();
    p.Send(city + "\r");
    ASSERT_TRUE(WaitCursor(p, 17, 33)) << p.Dump();
    p.Send(band + "\r");
    ASSERT_TRUE(WaitCursor(p, 19, 33)) << p.Dump();
    p.Send(mode + "\r");
    FinishQuestion();
  }

  // Separate from FinishRecord for tests that answer the prompts themselves, for instance after a
  // retry moved them to other rows.
  void FinishQuestion() {
    PtyProgram& p = *program_;
    ASSERT_TRUE(p.WaitForText(23, 25, "Add another [Y/N]? ")) << p.Dump();
    p.Send("n");
    ASSERT_TRUE(WaitMenu(p)) << p.Dump();
  }

  // The substitute text equals no real log, so a missing file fails a comparison even where an
  // empty log is expected.
  std::string Log() const { return program_->LogBytes().value_or("<no COU.DAT>"); }

  std::unique_ptr<PtyProgram> program_;
};

// ---------------------------------------------------------------------------------------------
// Editing keys at the County prompt: the line on the screen, the cursor cell and the stored text.

struct EditCase {
  const char* name;
  std::vector<std::string> keys;
  std::string screen;  // row 11 from column 33, 12 cells
  int cursorColumn;    // on row 11
  std::string stored;  // the county as typed into its field
  // Most cases leave this out, so silence is checked for them as well.
  int bells = 0;
};

// googletest finds this overload by argument type and prints the case's name in failures instead
// of its raw key bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class InputEditKeys : public InputAtAdd, public ::testing::WithParamInterface<EditCase> {};

TEST_P(InputEditKeys, LineCursorAndStoredText) {
  const EditCase& c = GetParam();
  Open();
  PtyProgram& p = *program_;
  SendKeys(p, c.keys);
  // Comparing 12 cells, blanks included, also catches characters left behind when the line got
  // shorter.
  const std::string screen = Padded(c.screen, 12);
  EXPECT_TRUE(p.WaitUntil([&] {
    return p.Text(11, 33, 12) == screen && p.CursorVisible() && p.CursorRow() == 11 &&
           p.CursorColumn() == c.cursorColumn;
  })) << p.Dump() << "cursor " << p.CursorRow() << "," << p.CursorColumn();
  // Enter is pressed with the cursor where the keys left it, so the stored text also shows that
  // the whole line is taken, not just the part before the cursor.
  FinishRecord();
  EXPECT_EQ(p.Bells(), c.bells);
  EXPECT_EQ(Log(), Record(c.stored, "", "", 0, ""));
}

// The cursor column is 33 plus the index in the line. In CtrlLeftToWordStart the cursor goes from
// index 8 back to 6, the E after the hyphen; X replaces it and the cursor ends at 33 + 7 = 40. In
// TabFromLineStart the Tab fills index 3 to 7 and D lands at index 8, so the cursor ends at 42.
// TabOverwrites blanks the same five places and leaves IJ, while TabInserts pushes DEF along.
// Screen and stored text differ where blanks at the ends are dropped on storing, as in
// CtrlLeftOverBlanks.
INSTANTIATE_TEST_SUITE_P(
    Keys, InputEditKeys,
    ::testing::Values(
        EditCase{"Typing", {"ABC"}, "ABC", 36, "ABC"},
        EditCase{"BackspaceDeletesLeft", {"ABC", kBackspace}, "AB", 35, "AB"},
        EditCase{"CtrlHIsBackspace", {"ABC", "\x08"}, "AB", 35, "AB"},
        EditCase{"BackspaceAtIndexZeroDeletesFirst", {"ABC", kHome, kBackspace}, "BC", 33, "BC"},
        EditCase{"BackspaceOnEmptyLineIsSilent", {kBackspace}, "", 33, ""},
        EditCase{"DelUnderCursor", {"ABC", kHome, kRight, kDel}, "AC", 34, "AC"},
        EditCase{"DelAtEndIsSilent", {"ABC", kDel}, "ABC", 36, "ABC"},
        EditCase{"LeftThenOverwrite", {"ABC", kLeft, "X"}, "ABX", 36, "ABX"},
        EditCase{"CtrlRightBracketIsLeft", {"ABC", "\x1d", "X"}, "ABX", 36, "ABX"},
        EditCase{"LeftAtIndexZeroStays", {"AB", kHome, kLeft, "X"}, "XB", 34, "XB"},
        EditCase{"RightMoves", {"ABC", kHome, kRight, "X"}, "AXC", 35, "AXC"},
        EditCase{"RightAtEndAddsBlank", {"ABC", kRight, "D"}, "ABC D", 38, "ABC D"},
        EditCase{"RightAtEndBlankDroppedByParse", {"ABC", kRight}, "ABC ", 37, "ABC"},
        EditCase{"CtrlBackslashIsRight", {"ABC", "\x1c", "D"}, "ABC D", 38, "ABC D"},
        EditCase{"Home", {"ABC", kHome, "X"}, "XBC", 34, "XBC"},
        EditCase{"HomeSs3", {"ABC", "\x1bOH", "X"}, "XBC", 34, "XBC"},
        EditCase{"HomeTilde", {"ABC", "\x1b[1~", "X"}, "XBC", 34, "XBC"},
        EditCase{"CtrlKIsHome", {"ABC", "\x0b", "X"}, "XBC", 34, "XBC"},
        EditCase{"End", {"ABC", kHome, kEnd, "D"}, "ABCD", 37, "ABCD"},
        EditCase{"EndTilde", {"ABC", kHome, "\x1b[4~", "D"}, "ABCD", 37, "ABCD"},
        EditCase{"CtrlNIsEnd", {"ABC", kHome, "\x0e", "D"}, "ABCD", 37, "ABCD"},
        EditCase{"CtrlLeftToWordStart", {"AB CD-EF", kCtrlLeft, "X"}, "AB CD-XF", 40, "AB CD-XF"},
        EditCase{"CtrlLeftTwice", {"AB CD-EF", kCtrlLeft, kCtrlLeft, "X"}, "AB XD-EF", 37, "AB XD-EF"},
        EditCase{"CtrlLeftOverBlanks", {"AB  ", kCtrlLeft, "X"}, "XB  ", 34, "XB"},
        EditCase{"CtrlLeftAtIndexZeroStays", {"AB", kHome, kCtrlLeft, "X"}, "XB", 34, "XB"},
        EditCase{"CtrlLeftUnderscoreIsNoWordCharacter", {"AB_CD", kCtrlLeft, "X"}, "AB_XD", 37, "AB_XD"},
        EditCase{"CtrlLeftRxvt", {"AB CD", "\x1bOd", "X"}, "AB XD", 37, "AB XD"},
        EditCase{"CtrlBIsCtrlLeft", {"AB CD", "\x02", "X"}, "AB XD", 37, "AB XD"},
        EditCase{"CtrlRightToNextWord", {"AB CD-EF", kHome, kCtrlRight, "X"}, "AB XD-EF", 37, "AB XD-EF"},
        EditCase{"CtrlRightToEnd",
                 {"AB CD-EF", kHome, kCtrlRight, kCtrlRight, kCtrlRight, "X"},
                 "AB CD-EFX",
                 42,
                 "AB CD-EFX"},
        EditCase{"CtrlRightAtEndStays", {"AB", kCtrlRight, "X"}, "ABX", 36, "ABX"},
        EditCase{"CtrlRightFromInsideAWord", {"ABC DEF", kHome, kRight, kCtrlRight, "X"}, "ABC XEF", 38, "ABC XEF"},
        EditCase{"CtrlRightRxvt", {"AB CD", kHome, "\x1bOc", "X"}, "AB XD", 37, "AB XD"},
        EditCase{"CtrlFIsCtrlRight", {"AB CD", kHome, "\x06", "X"}, "AB XD", 37, "AB XD"},
        EditCase{"CtrlEndErasesToEnd", {"ABCDEF", kHome, kRight, kRight, kCtrlEnd}, "AB", 35, "AB"},
        EditCase{"CtrlEIsCtrlEnd", {"ABCDEF", kHome, kRight, kRight, "\x05"}, "AB", 35, "AB"},
        EditCase{"EscErasesLine", {"ABCDEF", kEsc, "Z"}, "Z", 34, "Z"},
        EditCase{"CtrlUIsEsc", {"ABCDEF", "\x15", "Z"}, "Z", 34, "Z"},
        EditCase{"TabFromLineStart", {"ABC", "\t", "D"}, "ABC     D", 42, "ABC     D"},
        EditCase{"TabOverwrites", {"ABCDEFGHIJ", kHome, kRight, kRight, kRight, "\t"}, "ABC     IJ", 41,
                 "ABC     IJ"},
        EditCase{"TabInserts", {"ABCDEF", kHome, kRight, kRight, kRight, kIns, "\t", "X"}, "ABC     XDEF", 42,
                 "ABC     XDEF"},
        EditCase{"InsInserts", {"ABC", kHome, kIns, "X"}, "XABC", 34, "XABC"},
        EditCase{"CtrlRIsIns", {"ABC", kHome, "\x12", "X"}, "XABC", 34, "XABC"},
        EditCase{"InsTwiceOverwrites", {"ABC", kHome, kIns, kIns, "X"}, "XBC", 34, "XBC"},
        EditCase{"LeftEndsInsert", {"ABC", kHome, kIns, "XY", kLeft, "Z"}, "XZABC", 35, "XZABC"},
        EditCase{"RightEndsInsert", {"ABC", kHome, kIns, kRight, "X"}, "AXC", 35, "AXC"},
        EditCase{"HomeEndsInsert", {"ABC", kIns, kHome, "X"}, "XBC", 34, "XBC"},
        EditCase{"CtrlJEndsInsert", {"ABC", kHome, kIns, "\n", "X"}, "XBC", 34, "XBC"},
        EditCase{"BackspaceKeepsInsert", {"ABC", kHome, kRight, kIns, kBackspace, "X"}, "XBC", 34, "XBC"},
        EditCase{"DelKeepsInsert", {"ABC", kHome, kIns, kDel, "X"}, "XBC", 34, "XBC"},
        EditCase{"CtrlTKeepsLineAndInsert", {"ABC", kHome, kIns, "\x14", "X", "\x14"}, "XABC", 34, "XABC"},
        EditCase{"F1KeepsInsertSilently", {"ABC", kHome, kIns, kF1, "X"}, "XABC", 34, "XABC"},
        EditCase{"EnterInTheMiddleTakesWholeLine", {"ABCDEF", kHome, kRight}, "ABCDEF", 34, "ABCDEF"},
        EditCase{"UnknownSequenceDropped", {"AB", "\x1b[99~", "C"}, "ABC", 36, "ABC"},
        EditCase{"AltLetterRingsAndTypesNothing", {"AB", "\x1bx", "C"}, "ABC", 36, "ABC", 1}),
    [](const ::testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

// Keys that ring the bell and keys that are silent: neither changes the line nor insert mode.
struct NoOpKey {
  const char* name;
  std::string bytes;
  // Either 0 or 1 here: a refused key rings once, an ignored one not at all.
  int bells;
};

void PrintTo(const NoOpKey& c, std::ostream* os) { *os << c.name; }

class InputNoOpKeys : public InputAtAdd, public ::testing::WithParamInterface<NoOpKey> {};

TEST_P(InputNoOpKeys, LineAndInsertModeUnchanged) {
  const NoOpKey& c = GetParam();
  Open();
  PtyProgram& p = *program_;
  SendKeys(p, {"AB", kHome, kIns});
  // The block shape is the visible sign of insert mode. Without this wait the key under test could
  // arrive before the mode was on.
  ASSERT_TRUE(p.WaitUntil([&] { return WaitCursor(p, 11, 33) && p.Screen().CursorShape() == VtermScreen::Shape::Block; }))
      << p.Dump();
  p.Settle(100ms);
  p.Send(c.bytes);
  // There is no change to wait for when a key does nothing, so the test gives the program time to
  // do something wrong and then looks.
  p.Settle(150ms);
  EXPECT_EQ(p.Text(11, 33, 6), "AB    ");
  // Inserted before AB the X gives XAB; had the key ended insert mode, X would replace the A and
  // give XB.
  p.Send("X");  // still in insert mode
  EXPECT_TRUE(p.WaitUntil([&] { return p.Text(11, 33, 6) == "XAB   " && p.CursorColumn() == 34; }))
      << p.Dump();
  EXPECT_EQ(p.Bells(), c.bells);
  FinishRecord();
  EXPECT_EQ(Log(), Record("XAB", "", "", 0, ""));
}

// Ctrl-2 sends a zero byte, so its string needs an explicit length. The literal for Alt-5 is in
// two parts because the 5 would otherwise be read as another digit of the hex escape. Plain
// function keys are silent here, while those with Shift, Ctrl or Alt ring.
INSTANTIATE_TEST_SUITE_P(
    Keys, InputNoOpKeys,
    ::testing::Values(NoOpKey{"Up", kUp, 1}, NoOpKey{"UpSs3", "\x1bOA", 1}, NoOpKey{"Down", "\x1b[B", 1},
                      NoOpKey{"PgUp", "\x1b[5~", 1}, NoOpKey{"PgDn", "\x1b[6~", 1},
                      NoOpKey{"CtrlHome", "\x1b[1;5H", 1}, NoOpKey{"CtrlPgUp", "\x1b[5;5~", 1},
                      NoOpKey{"CtrlPgDn", "\x1b[6;5~", 1}, NoOpKey{"ShiftTab", "\x1b[Z", 1},
                      NoOpKey{"Ctrl2", std::string("\0", 1), 1}, NoOpKey{"CtrlG", "\x07", 1},
                      NoOpKey{"CtrlL", "\x0c", 1}, NoOpKey{"Ctrl6", "\x1e", 1}, NoOpKey{"CtrlHyphen", "\x1f", 1},
                      NoOpKey{"AltLetter", "\x1bq", 1}, NoOpKey{"AltDigit", "\x1b" "5", 1},
                      NoOpKey{"AltHyphen", "\x1b-", 1}, NoOpKey{"AltEquals", "\x1b=", 1},
                      NoOpKey{"ShiftF1", "\x1b[1;2P", 1}, NoOpKey{"CtrlF5", "\x1b[15;5~", 1},
                      NoOpKey{"AltF12", "\x1b[24;3~", 1}, NoOpKey{"F1", kF1, 0}, NoOpKey{"F1LinuxConsole", "\x1b[[A", 0}, NoOpKey{"F5", "\x1b[15~", 0},
                      NoOpKey{"F12", "\x1b[24~", 0}, NoOpKey{"CtrlUpIgnored", "\x1b[1;5A", 0},
                      NoOpKey{"CtrlDownIgnored", "\x1b[1;5B", 0}),
    [](const ::testing::TestParamInfo<NoOpKey>& param) { return std::string(param.param.name); });

TEST_F(InputAtAdd, ControlCodesAndCp437CharactersAreTypedAsCharacters) {
  Open();
  PtyProgram& p = *program_;
  // Eleven control codes that are not editing keys. With the é after them the line is 12
  // characters long, which puts the cursor at column 45 and the é in column 44.
  const std::string codes = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a";
  p.Send(codes);
  p.Send("\xc3\xa9");      // é, code 130
  p.Send("\xe2\x82\xac");  // €, which code page 437 lacks: dropped
  ASSERT_TRUE(WaitCursor(p, 11, 33 + 12)) << p.Dump();
  p.Settle(150ms);
  // Checked again after the pause because the dropped character was sent last: if it took a cell,
  // the cursor would move on to column 46 only now.
  EXPECT_EQ(p.CursorColumn(), 33 + 12);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(p.Code(11, 33 + static_cast<int>(i)), static_cast<unsigned char>(codes[i])) << "cell " << i;
  }
  EXPECT_EQ(p.Code(11, 44), 130);
  EXPECT_EQ(p.Bells(), 0);
  FinishRecord();
  // The é is stored as its single code page byte 0x82, not as the two bytes that the terminal
  // sent.
  EXPECT_EQ(Log(), Record(codes + "\x82", "", "", 0, ""));
}

TEST_F(InputAtAdd, CursorIsBlinkingUnderlineInOverwriteAndBlockInInsert) {
  Open();
  PtyProgram& p = *program_;
  // Requires the cursor to be visible too, so a shape set while it is hidden does not count.
  auto shapeIs = [&](VtermScreen::Shape shape) {
    return p.WaitUntil([&] { return p.CursorVisible() && p.Screen().CursorShape() == shape; });
  };
  EXPECT_TRUE(shapeIs(VtermScreen::Shape::Underline));
  EXPECT_TRUE(p.Screen().CursorBlinks());
  p.Send("AB");
  p.Send(kIns);
  EXPECT_TRUE(shapeIs(VtermScreen::Shape::Block));
  EXPECT_TRUE(p.Screen().CursorBlinks());
  // Ins works as a switch, so the next three keys go through overwrite and back to insert before
  // Left is tried.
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
  ASSERT_TRUE(WaitCursor(p, 13, 35)) << p.Dump();
  EXPECT_TRUE(shapeIs(VtermScreen::Shape::Underline));
  // Four empty answers, for Callsign, City, Band and Mode, lead to the question.
  p.Send("\r\r\r\r");
  ASSERT_TRUE(p.WaitForText(23, 25, "Add another [Y/N]? ")) << p.Dump();
  // Single-key reads keep the cursor hidden.
  EXPECT_TRUE(p.WaitUntil([&] { return !p.CursorVisible(); })) << p.Dump();
}

TEST_F(InputAtAdd, AResizeRedrawsTheLineAndEditingGoesOn) {
  Open();
  PtyProgram& p = *program_;
  SendKeys(p, {"ABCD", kLeft});
  ASSERT_TRUE(WaitCursor(p, 11, 36)) << p.Dump();
  // The smaller size can show neither row 25 nor column 80, so part of the screen has to be drawn
  // again when it grows back. The pause makes the program meet the small size by itself instead of
  // seeing just the final one.
  p.Resize(20, 60);
  p.Settle();
  p.Resize(25, 80);
  ASSERT_TRUE(p.WaitForText(11, 25, "County: ABCD")) << p.Dump();
  ASSERT_TRUE(p.WaitForText(10, 25, "  TYPE COUNTY LIKE THIS ==> JACKSON-MS  ")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 11, 36)) << p.Dump();
  // The cursor was on the D at index 3 before the resize. X replaces it, which shows that the
  // position in the line was kept and not only the place on the screen.
  p.Send("X");
  ASSERT_TRUE(p.WaitForText(11, 33, "ABCX")) << p.Dump();
  FinishRecord();
  EXPECT_EQ(Log(), Record("ABCX", "", "", 0, ""));
}

TEST_F(InputAtAdd, CtrlTShowsAndHidesTheKeyLineUntilTheEnd) {
  Open();
  PtyProgram& p = *program_;
  std::string keyLine;
  // Ten labels of 8 cells fill the 80 columns exactly; the last is "10" with six blanks.
  for (int key = 1; key <= 10; ++key) keyLine += Padded(std::to_string(key), 8);
  const std::string blank(80, ' ');
  p.Send("AB\x14");
  ASSERT_TRUE(p.WaitForText(25, 1, keyLine)) << p.Dump();
  EXPECT_EQ(p.Foreground(25, 1), 0);
  // The terminal shows background colours above 7 as the colour 8 lower, so 11 is read back as 3.
  // The other colour checks in these tests use the same rule.
  EXPECT_EQ(p.Background(25, 1), 3);
  // Drawing on row 25 must bring the cursor back to the line being edited, after the two
  // characters.
  EXPECT_TRUE(WaitCursor(p, 11, 35));
  p.Send("\x14");
  ASSERT_TRUE(p.WaitForText(25, 1, blank)) << p.Dump();
  p.Send("\x14");
  ASSERT_TRUE(p.WaitForText(25, 1, keyLine)) << p.Dump();
  FinishRecord();
  // The menu's clear draws the key line afresh in its colours (background 15 shows as 7).
  EXPECT_EQ(p.Text(25, 1, 80), keyLine);
  EXPECT_EQ(p.Background(25, 1), 7);
  // Quitting with the key line still shown must blank row 25 as well, which the checks after the
  // exit confirm.
  p.Send("q");
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(p.Text(25, 1, 80), blank);
  EXPECT_EQ(p.Background(25, 1), 3);
  EXPECT_EQ(Log(), Record("AB", "", "", 0, ""));
}

// ---------------------------------------------------------------------------------------------
// The 255-character limit.

TEST_F(InputAtAdd, LineOf255IsAcceptedAndNothingMoreGoesIn) {
  Open();
  PtyProgram& p = *program_;
  std::string line;
  // The repeating alphabet gives neighbouring cells different letters, so a line shifted by one
  // cell fails the comparisons below. A row of equal letters would not show it.
  for (int i = 0; i < 255; ++i) line += static_cast<char>('A' + i % 26);
  p.Send(line);
  // 48 characters on row 11 (columns 33 to 80), 80 on rows 12 and 13, 47 on row 14.
  ASSERT_TRUE(WaitCursor(p, 14, 48)) << p.Dump();
  EXPECT_EQ(p.Text(11, 33, 48), line.substr(0, 48));
  EXPECT_EQ(p.Text(12, 1, 80), line.substr(48, 80));
  // Rows 11 to 13 hold 48 + 80 + 80 = 208 characters, so row 14 begins with index 208 and holds
  // the last 47.
  EXPECT_EQ(p.Text(14, 1, 47), line.substr(208));
  p.Settle(100ms);
  EXPECT_EQ(p.Bells(), 0);

  p.Send("Z");
  EXPECT_TRUE(WaitBells(p, 1));
  p.Send("\t");
  EXPECT_TRUE(WaitBells(p, 2));
  // Right at the end of a line adds a blank, so on a full line it is refused like a typed
  // character.
  p.Send(kRight);
  EXPECT_TRUE(WaitBells(p, 3));
  EXPECT_EQ(p.Text(14, 1, 48), line.substr(208) + " ");
  EXPECT_TRUE(WaitCursor(p, 14, 48));

  // Overwriting does not grow the line; inserting would.
  SendKeys(p, {kHome, "z"});
  ASSERT_TRUE(WaitCursor(p, 11, 34)) << p.Dump();
  EXPECT_EQ(p.Bells(), 3);
  // The line is still full after the overwrite, so the same kind of key that was accepted a moment
  // ago is now refused, because inserting needs a 256th place.
  p.Send(kIns);
  p.Send("y");
  EXPECT_TRUE(WaitBells(p, 4));
  EXPECT_EQ(p.Text(11, 33, 3), "zBC");
  EXPECT_EQ(p.Text(14, 47, 2), line.substr(254) + " ");
  // Two characters typed together over the last one would pass the end: both are refused.
  SendKeys(p, {kEnd, kLeft});
  ASSERT_TRUE(WaitCursor(p, 14, 47)) << p.Dump();
  p.Settle(100ms);
  p.Send("!?");
  EXPECT_TRUE(WaitBells(p, 5));
  EXPECT_EQ(p.Text(14, 47, 2), line.substr(254) + " ");
  // Sent alone, one character over the last place keeps the length at 255 and is accepted without
  // a bell.
  p.Send("!");
  ASSERT_TRUE(WaitCursor(p, 14, 48)) << p.Dump();
  EXPECT_EQ(p.Text(14, 47, 1), "!");
  EXPECT_EQ(p.Bells(), 5);
  FinishRecord();
  // The county field holds 25 characters: the z and the 24 that follow it. The rest of the long
  // line is dropped, including the changed last character.
  EXPECT_EQ(Log(), Record("z" + line.substr(1, 24), "", "", 0, ""));
}

TEST_F(InputAtAdd, TypedAheadGroupPastTheLimitIsRefusedWholeWithOneBell) {
  Open();
  PtyProgram& p = *program_;
  // With 250 characters there are five places left. Ten more would make 260 and are refused
  // together, while the five sent afterwards fill the line to exactly 255.
  const std::string line(250, 'K');
  p.Send(line);
  // Index 250 is cell 282 after column 1 of row 11.
  ASSERT_TRUE(WaitCursor(p, 14, 43)) << p.Dump();
  // The pause separates the two writes, so the ten digits form a group of their own and do not
  // join the end of the first text.
  p.Settle(100ms);
  p.Send("0123456789");
  EXPECT_TRUE(WaitBells(p, 1));
  EXPECT_EQ(p.Text(14, 42, 6), "K     ");
  EXPECT_TRUE(WaitCursor(p, 14, 43));
  p.Send("12345");
  EXPECT_TRUE(p.WaitUntil([&] { return p.Text(14, 42, 7) == "K12345 " && p.CursorColumn() == 48; }))
      << p.Dump();
  EXPECT_EQ(p.Bells(), 1);
}

TEST_F(InputAtAdd, SixteenPendingCharactersGoInAsOneGroup) {
  Open();
  PtyProgram& p = *program_;
  // 240 plus a group of 16 is 256, one more than the line holds, so this length tells groups of
  // sixteen from smaller ones: a group of 15 would still fit.
  p.Send(std::string(240, 'K'));
  // Index 240 is cell 272 after column 1 of row 11.
  ASSERT_TRUE(WaitCursor(p, 14, 33)) << p.Dump();
  p.Settle(100ms);
  // Twenty characters at once: the first sixteen would pass 255 and are refused together; the
  // last four are a group of their own and fit.
  p.Send("ABCDEFGHIJKLMNOPQRST");
  ASSERT_TRUE(WaitCursor(p, 14, 37)) << p.Dump();
  // The cursor could stand here while more output is on its way, so the text and the bell count
  // are read after a pause.
  p.Settle(150ms);
  EXPECT_EQ(p.Text(14, 32, 6), "KQRST ");
  EXPECT_EQ(p.Bells(), 1);
}

TEST_F(InputAtAdd, KeysTypedAheadCarryOverPromptsAndTheQuestion) {
  Open();
  PtyProgram& p = *program_;
  // The whole string is sent at once: five answers, y for another record, five more answers and n.
  // No key may be lost when a prompt gives way to the next one or to the question.
  p.Send("HINDS-MS\rK5B\rJACKSON\r20\rCW\ryADAMS-MS\rW5AA\rNATCHEZ\r40\rSSB\rn");
  ASSERT_TRUE(WaitMenu(p)) << p.Dump();
  EXPECT_EQ(Log(), Record("HINDS-MS", "K5B", "JACKSON", 20, "CW") + Record("ADAMS-MS", "W5AA", "NATCHEZ", 40, "SSB"));
  // Ctrl-C typed ahead with the menu key reaches the line input.
  p.Send("aAB\x03");
  ASSERT_TRUE(p.WaitForText(11, 25, "County: AB*Break*")) << p.Dump();
  ASSERT_TRUE(p.WaitForText(12, 1, kBreakWait)) << p.Dump();
  // Keys that arrive right after the break are thrown away, so the key that ends the wait is sent
  // only after a pause.
  p.Settle(300ms);
  p.Send("x");
  EXPECT_EQ(p.WaitExit().status, 130);
}

// ---------------------------------------------------------------------------------------------
// Text items at the County prompt: what is stored, or the retry.

struct TextCase {
  const char* name;
  std::string line;
  std::optional<std::string> stored;  // nullopt: "Redo from start"
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class InputTextItems : public InputAtAdd, public ::testing::WithParamInterface<TextCase> {};

// Takes one of two paths. A stored case finishes the record and compares the county; a retried
// case checks where the message and the new prompt stand, answers OK and shows that the remaining
// prompts and the stored record are as usual.
TEST_P(InputTextItems, StoredOrRetried) {
  const TextCase& c = GetParam();
  Open();
  PtyProgram& p = *program_;
  p.Send(c.line);
  // Waiting for the end of the text before Enter also checks that each character takes one cell,
  // quotes and commas included.
  ASSERT_TRUE(WaitCursor(p, 11, 33 + static_cast<int>(c.line.size()))) << p.Dump();
  if (c.stored) {
    FinishRecord();
    EXPECT_EQ(Log(), Record(*c.stored, "", "", 0, ""));
    return;
  }
  p.Send("\r");
  // Row 12 untouched, the message on row 13, the prompt again on row 14, typing from column 9.
  ASSERT_TRUE(p.WaitForText(13, 1, "Redo from start")) << p.Dump();
  ASSERT_TRUE(p.WaitForText(14, 1, "County: ")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 14, 9)) << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(12)), "");
  EXPECT_EQ(p.Text(11, 33, static_cast<int>(c.line.size())), c.line);
  // The refused line must not have written anything; the log exists but is empty.
  EXPECT_EQ(p.LogBytes(), std::string());
  p.Send("OK");
  p.Send("\r");
  // The next prompt still has its own row and column.
  ASSERT_TRUE(p.WaitForText(13, 25, "Callsign: ")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 13, 35)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(WaitCursor(p, 15, 33)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(WaitCursor(p, 17, 33)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(WaitCursor(p, 19, 33)) << p.Dump();
  p.Send("\r");
  FinishQuestion();
  EXPECT_EQ(Log(), Record("OK", "", "", 0, ""));
}

// The field keeps 25 characters, so the 30 of LongerKeepsFirst25 end at Y. Quotes protect commas
// and outer blanks only when they open the text: in AB"C the quote is an ordinary character. An
// unclosed quote keeps even the trailing blank. A second item after a comma, even an empty one, or
// text after the closing quote makes the whole line a retry.
INSTANTIATE_TEST_SUITE_P(
    Lines, InputTextItems,
    ::testing::Values(TextCase{"BlanksAroundDropped", "  JACKSON-MS  ", "JACKSON-MS"},
                      TextCase{"SmallLettersKept", "jackson-ms", "jackson-ms"},
                      TextCase{"LongerKeepsFirst25", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
                      TextCase{"QuotedCommaKept", "\"JACKSON, MS\"", "JACKSON, MS"},
                      TextCase{"QuotedBlanksKept", "\"  Q  \"", "  Q  "},
                      TextCase{"BlanksAroundQuotesSkipped", "  \"AB\"  ", "AB"},
                      TextCase{"UnclosedQuoteTakesRest", "\"AB, C ", "AB, C "},
                      TextCase{"EmptyQuotes", "\"\"", ""},
                      TextCase{"QuoteInsideIsOrdinary", "AB\"C", "AB\"C"},
                      TextCase{"EmptyLine", "", ""},
                      TextCase{"BlanksOnly", "     ", ""},
                      TextCase{"UnquotedComma", "JACKSON, MS", std::nullopt},
                      TextCase{"TrailingComma", "AB,", std::nullopt},
                      TextCase{"TextAfterClosingQuote", "\"AB\" C", std::nullopt}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------
// Number forms at the Band prompt: the stored band, or the message and the retry rows.

struct BandCase {
  const char* name;
  std::string line;
  std::optional<int> band;  // nullopt: retried
  // The default initializer lets a case without a message leave the member out.
  std::string message = {};  // before "Redo from start", if any
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class InputBandForms : public InputAtAdd, public ::testing::WithParamInterface<BandCase> {};

TEST_P(InputBandForms, StoredOrRetried) {
  const BandCase& c = GetParam();
  Open();
  PtyProgram& p = *program_;
  p.Send("B\r");
  ASSERT_TRUE(WaitCursor(p, 13, 35)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(WaitCursor(p, 15, 33)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(p.WaitForText(17, 25, "Band: ? ")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 17, 33)) << p.Dump();
  p.Send(c.line);
  p.Send("\r");
  if (!c.band) {
    // The answer was on row 17 and row 18 stays blank. Without a message, "Redo from start" is on
    // row 19 and the new prompt on row 20. A message such as Overflow takes row 19 and moves them
    // to 20 and 21.
    int row = 19;
    if (!c.message.empty()) {
      ASSERT_TRUE(p.WaitForText(row, 1, c.message)) << p.Dump();
      ++row;
    }
    ASSERT_TRUE(p.WaitForText(row, 1, "Redo from start")) << p.Dump();
    ASSERT_TRUE(p.WaitForText(row + 1, 1, "Band: ? ")) << p.Dump();
    // The repeated prompt starts in column 1, and "Band: ? " has 8 characters, so typing starts at
    // column 9.
    ASSERT_TRUE(WaitCursor(p, row + 1, 9)) << p.Dump();
    EXPECT_EQ(Trimmed(p.RowText(18)), "");
    if (c.message.empty()) {
      EXPECT_EQ(Trimmed(p.RowText(19)), "Redo from start");
    }
    EXPECT_EQ(Trimmed(p.RowText(row)), "Redo from start");
    // The second answer is always 7, which is why value_or(7) below gives the expected band for a
    // retried case.
    p.Send("7\r");
  }
  ASSERT_TRUE(p.WaitForText(19, 25, "Mode: ? ")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 19, 33)) << p.Dump();
  p.Send("\r");
  FinishQuestion();
  EXPECT_EQ(Log(), Record("B", "", "", c.band.value_or(7), ""));
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. So 32767.5 becomes 32768 and
// overflows, while -32768.5 becomes -32768 and fits. Hex and octal digits fill 16 bits with a
// sign, so &HFFFF is -1, and &H-8001 would be -32769, too low. A number that does not fit its own
// type mark is a type mismatch, as 40000% shows; 70000& suits its mark and overflows only as a
// band.
INSTANTIATE_TEST_SUITE_P(
    Lines, InputBandForms,
    ::testing::Values(
        BandCase{"Plain", "10", 10}, BandCase{"BlanksAround", "  40  ", 40}, BandCase{"Plus", "+7", 7},
        BandCase{"MinusBlank", "- 5", -5}, BandCase{"BlankInDigits", "12 34", 1234},
        BandCase{"BlankInThousands", "1 000", 1000}, BandCase{"HalfDownToEven", "2.5", 2},
        BandCase{"HalfUpToEven", "3.5", 4}, BandCase{"NegativeHalf", "-2.5", -2},
        BandCase{"Exponent", "1E2", 100}, BandCase{"SmallExponent", "1e2", 100}, BandCase{"DExponent", "1D2", 100},
        BandCase{"Hex", "&H1C", 28}, BandCase{"SmallHex", "&h1c", 28}, BandCase{"HexAllOnes", "&HFFFF", -1},
        BandCase{"HexTopBit", "&H8000", -32768}, BandCase{"HexMinus", "&H-1", -1},
        BandCase{"HexMinusLowest", "&H-8000", -32768}, BandCase{"Octal", "&O17", 15}, BandCase{"OctalAllOnes", "&O177777", -1},
        BandCase{"HexWithMark", "&H1C%", 28},
        BandCase{"OctalBareAmpersand", "&17", 15}, BandCase{"Lowest", "-32768", -32768},
        BandCase{"Highest", "32767", 32767}, BandCase{"IntegerMark", "12%", 12},
        BandCase{"SingleMark", "2.5!", 2}, BandCase{"DoubleMark", "3.5#", 4}, BandCase{"LongMark", "100&", 100},
        BandCase{"BlanksInsideDecimal", "1 2. 5", 12}, BandCase{"BlankAfterExponentLetter", "1E 2", 100},
        BandCase{"PointExponent", "1.5E1", 15}, BandCase{"HalfToEvenZero", "0.5", 0},
        BandCase{"LowestHalf", "-32768.5", -32768}, BandCase{"IntegerMarkAfterExponent", "1E2%", 100},
        BandCase{"OctalNoDigits", "&O", 0}, BandCase{"PlusAlone", "+", 0},
        BandCase{"HexNoDigits", "&H", 0}, BandCase{"Empty", "", 0}, BandCase{"SignAlone", "-", 0},
        BandCase{"PointAlone", ".", 0},
        BandCase{"TooBig", "32768", std::nullopt, "Overflow"},
        BandCase{"TooBigExponent", "1E10", std::nullopt, "Overflow"},
        BandCase{"BeyondDouble", "1E400", std::nullopt, "Overflow"},
        BandCase{"HexMinusTooLow", "&H-8001", std::nullopt, "Overflow"},
        BandCase{"LongMarkTooBig", "70000&", std::nullopt, "Overflow"},
        BandCase{"HighestHalfRoundsOver", "32767.5", std::nullopt, "Overflow"},
        BandCase{"BlankInsideHex", "&H 1C", std::nullopt},
        BandCase{"HexPastSixteenBits", "&H10000", std::nullopt, "Overflow"},
        BandCase{"OctalPastSixteenBits", "&O200000", std::nullopt, "Overflow"},
        BandCase{"LongMarkPast32Bits", "2147483648&", std::nullopt, "Type mismatch"},
        BandCase{"LongMarkFraction", "1.5&", std::nullopt, "Type mismatch"},
        BandCase{"IntegerMarkFraction", "2.5%", std::nullopt, "Type mismatch"},
        BandCase{"IntegerMarkRange", "40000%", std::nullopt, "Type mismatch"},
        BandCase{"Letters", "abc", std::nullopt}, BandCase{"DigitsThenLetters", "12abc", std::nullopt},
        BandCase{"Comma", "1,2", std::nullopt}),
    [](const ::testing::TestParamInfo<BandCase>& param) { return std::string(param.param.name); });

TEST_F(InputAtAdd, RepeatedRetriesAtModeScrollTheViewportAndTheQuestionKeepsRow23) {
  Open();
  PtyProgram& p = *program_;
  p.Send("X");
  p.Send("\r");
  ASSERT_TRUE(WaitCursor(p, 13, 35)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(WaitCursor(p, 15, 33)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(WaitCursor(p, 17, 33)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(WaitCursor(p, 19, 33)) << p.Dump();
  // The comma makes the answer a retry: row 20 stays blank, the message takes row 21 and the
  // prompt row 22.
  p.Send("A,B\r");
  ASSERT_TRUE(WaitCursor(p, 22, 9)) << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(21)), "Redo from start");
  p.Send("C,D\r");
  // "Redo from start" on row 24, the viewport's last row: its line end scrolls rows 1 to 24.
  ASSERT_TRUE(WaitCursor(p, 24, 9)) << p.Dump();
  EXPECT_EQ(p.Text(9, 25, 40), "  TYPE COUNTY LIKE THIS ==> JACKSON-MS  ");
  // Enter on the last row of the viewport scrolls it twice more, three rows in all. The sample
  // line has therefore moved from row 10 to row 7, and the first Mode line from row 19 to row 16.
  p.Send("SSB\r");
  ASSERT_TRUE(p.WaitForText(23, 25, "Add another [Y/N]? ")) << p.Dump();
  EXPECT_EQ(p.Text(7, 25, 40), "  TYPE COUNTY LIKE THIS ==> JACKSON-MS  ");
  EXPECT_EQ(Trimmed(p.RowText(8)), std::string(24, ' ') + "County: X");
  EXPECT_EQ(Trimmed(p.RowText(16)), std::string(24, ' ') + "Mode: ? A,B");
  EXPECT_EQ(Trimmed(p.RowText(18)), "Redo from start");
  EXPECT_EQ(Trimmed(p.RowText(19)), "Mode: ? C,D");
  EXPECT_EQ(Trimmed(p.RowText(21)), "Redo from start");
  EXPECT_EQ(Trimmed(p.RowText(22)), "Mode: ? SSB");
  EXPECT_EQ(Trimmed(p.RowText(24)), "");
  EXPECT_EQ(Trimmed(p.RowText(25)), "");
  // The question was placed on its fixed row 23 in spite of the scrolling, and it still takes a
  // key as usual.
  p.Send("n");
  ASSERT_TRUE(WaitMenu(p)) << p.Dump();
  EXPECT_EQ(Log(), Record("X", "", "", 0, "SSB"));
}

TEST_F(InputAtAdd, RetriedBandShowsTheQuestionMarkAgain) {
  Open();
  PtyProgram& p = *program_;
  p.Send("X\r");
  ASSERT_TRUE(WaitCursor(p, 13, 35)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(WaitCursor(p, 15, 33)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(WaitCursor(p, 17, 33)) << p.Dump();
  // One more than the highest band, so the retry comes with a message and takes one row more than
  // a plain one.
  p.Send("32768\r");
  ASSERT_TRUE(WaitCursor(p, 21, 9)) << p.Dump();
  EXPECT_EQ(p.Text(19, 1, 9), "Overflow ");
  EXPECT_EQ(p.Text(20, 1, 16), "Redo from start ");
  EXPECT_EQ(p.Text(21, 1, 8), "Band: ? ");
  // Messages and the typed text take the current colours, 0 on 11.
  EXPECT_EQ(p.Foreground(20, 1), 0);
  EXPECT_EQ(p.Background(20, 1), 3);
  p.Send("40\r");
  ASSERT_TRUE(WaitCursor(p, 19, 33)) << p.Dump();
  // The Mode prompt starts at column 25 of the row that holds the message and does not clear the
  // row first, so both are seen together.
  EXPECT_EQ(p.Text(19, 1, 8), "Overflow");
  EXPECT_EQ(p.Text(19, 25, 8), "Mode: ? ");
  p.Send("CW\r");
  FinishQuestion();
  EXPECT_EQ(Log(), Record("X", "", "", 40, "CW"));
}

// ---------------------------------------------------------------------------------------------
// The Search prompt: typed text from column 67, wrapping past column 80, the viewport 9 to 15.

class InputAtSearch : public ::testing::Test {
 protected:
  // The default log holds one record, so a test can find JACKSON-MS or miss with other text.
  // Returns with the cursor at column 67, the first place of the search text.
  void Open(std::optional<std::string> log = Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB")) {
    PtyOptions options;
    options.logBytes = std::move(log);
    program_ = std::make_unique<PtyProgram>(options);
    ASSERT_TRUE(WaitMenu(*program_)) << program_->Dump();
    program_->Send("s");
    ASSERT_TRUE(program_->WaitForText(9, 5, kSearchPrompt)) << program_->Dump();
    ASSERT_TRUE(WaitCursor(*program_, 9, 67)) << program_->Dump();
  }

  std::unique_ptr<PtyProgram> program_;
};

TEST_F(InputAtSearch, FourteenCharactersFillColumn80AndTheAnswerLandsTwoRowsDown) {
  Open();
  PtyProgram& p = *program_;
  // The first character is in column 67, so the fourteenth fills column 80 and the cursor moves to
  // row 10. Enter goes down from there, which puts the answer on row 11 and leaves row 10 blank.
  p.Send("ABCDEFGHIJKLMN");
  ASSERT_TRUE(WaitCursor(p, 10, 1)) << p.Dump();
  EXPECT_EQ(p.Text(9, 67, 14), "ABCDEFGHIJKLMN");
  p.Send("\r");
  ASSERT_TRUE(p.WaitForText(11, 1, "County not found.")) << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(10)), "");
  // The answer is in 4 on 15, and a background of 15 is read back as 7.
  EXPECT_EQ(p.Foreground(11, 1), 4);
  EXPECT_EQ(p.Background(11, 1), 7);
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
}

TEST_F(InputAtSearch, ThirteenCharactersLeaveTheCursorInColumn80) {
  Open();
  PtyProgram& p = *program_;
  // One character fewer than a full row: the cursor rests in column 80 of row 9, so Enter leads to
  // row 10, not 11.
  p.Send("ABCDEFGHIJKLM");
  ASSERT_TRUE(WaitCursor(p, 9, 80)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(p.WaitForText(10, 1, "County not found.")) << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(11)), "");
}

TEST_F(InputAtSearch, EnterWithTheCursorOnTheFirstRowEndsTheInputThere) {
  Open();
  PtyProgram& p = *program_;
  p.Send("ABCDEFGHIJKLMN");
  ASSERT_TRUE(WaitCursor(p, 10, 1)) << p.Dump();
  // The text still reaches column 80, but the row of the answer follows from where the cursor is
  // when Enter is pressed. Compare Ctrl-C, which goes to the end of the text first.
  p.Send(kHome);
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  p.Send("\r");
  ASSERT_TRUE(p.WaitForText(10, 1, "County not found.")) << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(11)), "");
}

TEST_F(InputAtSearch, LeftFromColumnOneGoesToColumn80OfTheRowAbove) {
  Open();
  PtyProgram& p = *program_;
  // The fifteenth character is at index 14, which is column 1 of row 10. The two Left keys go over
  // the row boundary and the two Right keys come back over it.
  p.Send("ABCDEFGHIJKLMNO");
  ASSERT_TRUE(WaitCursor(p, 10, 2)) << p.Dump();
  EXPECT_EQ(p.Text(10, 1, 1), "O");
  p.Send(kLeft);
  ASSERT_TRUE(WaitCursor(p, 10, 1)) << p.Dump();
  p.Send(kLeft);
  ASSERT_TRUE(WaitCursor(p, 9, 80)) << p.Dump();
  p.Send(kRight);
  ASSERT_TRUE(WaitCursor(p, 10, 1)) << p.Dump();
  // This step ends just after the O, at index 15, the end of the line. No blank is added to the
  // line, because the cursor was still on a character when the key came.
  p.Send(kRight);
  ASSERT_TRUE(WaitCursor(p, 10, 2)) << p.Dump();
  EXPECT_EQ(p.Text(9, 67, 14), "ABCDEFGHIJKLMN");
  EXPECT_EQ(p.Text(10, 1, 2), "O ");
  EXPECT_EQ(p.Bells(), 0);
}

TEST_F(InputAtSearch, BackspaceFromColumnOneDeletesColumn80OfTheRowAbove) {
  Open();
  PtyProgram& p = *program_;
  p.Send("ABCDEFGHIJKLMNO");
  ASSERT_TRUE(WaitCursor(p, 10, 2)) << p.Dump();
  // Removes the O, which leaves the cursor at index 14 in column 1. The next Backspace has to find
  // the N in the row above.
  p.Send(kBackspace);
  ASSERT_TRUE(WaitCursor(p, 10, 1)) << p.Dump();
  EXPECT_EQ(p.Text(10, 1, 1), " ");
  p.Send(kBackspace);
  ASSERT_TRUE(WaitCursor(p, 9, 80)) << p.Dump();
  EXPECT_EQ(p.Text(9, 67, 14), "ABCDEFGHIJKLM ");
  // After both deletions the cursor is on row 9 again, so the answer comes on row 10. A remembered
  // wrap would have put it on row 11.
  p.Send("\r");
  ASSERT_TRUE(p.WaitForText(10, 1, "County not found.")) << p.Dump();
}

TEST_F(InputAtSearch, InsertAndDeleteCarryTheWrappedTail) {
  Open();
  PtyProgram& p = *program_;
  p.Send("ABCDEFGHIJKLMN");
  ASSERT_TRUE(WaitCursor(p, 10, 1)) << p.Dump();
  SendKeys(p, {kHome, kIns, "Z"});
  ASSERT_TRUE(p.WaitUntil([&] { return p.Text(10, 1, 2) == "N "; })) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 9, 68)) << p.Dump();
  EXPECT_EQ(p.Text(9, 67, 14), "ZABCDEFGHIJKLM");
  // The cursor is at index 1 after the Z, so the two Del keys remove A and B. Thirteen characters
  // are left, the N returns to row 9, and its old cell on row 10 must be blanked.
  SendKeys(p, {kDel, kDel});
  ASSERT_TRUE(p.WaitUntil([&] { return p.Text(9, 67, 14) == "ZCDEFGHIJKLMN "; })) << p.Dump();
  EXPECT_EQ(p.Text(10, 1, 2), "  ");
  EXPECT_TRUE(WaitCursor(p, 9, 68));
  p.Send("\r");
  ASSERT_TRUE(p.WaitForText(10, 1, "County not found.")) << p.Dump();
}

TEST_F(InputAtSearch, ALineScrolledByItsOwnWrapKeepsItsCharactersInPlace) {
  Open();
  PtyProgram& p = *program_;
  p.Send("A,B\r");
  ASSERT_TRUE(WaitCursor(p, 12, 63)) << p.Dump();
  // Two retries bring the prompt down to row 15, the last row of the viewport, with typing from
  // column 63.
  p.Send("C,D\r");
  ASSERT_TRUE(WaitCursor(p, 15, 63)) << p.Dump();
  // 63 + 17 = 80, so the eighteenth character fills the row and the cursor's move beyond it
  // scrolls the viewport. The input must then count its line from row 14, or Home and the redraws
  // below would go to the wrong row.
  p.Send("ABCDEFGHIJKLMNOPQR");
  ASSERT_TRUE(WaitCursor(p, 15, 1)) << p.Dump();
  // The line now begins on row 14.
  p.Send(kHome);
  ASSERT_TRUE(WaitCursor(p, 14, 63)) << p.Dump();
  p.Send(kEnd);
  ASSERT_TRUE(WaitCursor(p, 15, 1)) << p.Dump();
  p.Send("S");
  ASSERT_TRUE(WaitCursor(p, 15, 2)) << p.Dump();
  p.Send(kBackspace);
  ASSERT_TRUE(WaitCursor(p, 15, 1)) << p.Dump();
  // The S is gone already. This Backspace deletes the R in column 80 of the row above, so the
  // cursor moves back over the boundary made by the scroll.
  p.Send(kBackspace);
  ASSERT_TRUE(WaitCursor(p, 14, 80)) << p.Dump();
  EXPECT_EQ(p.Text(14, 63, 18), "ABCDEFGHIJKLMNOPQ ");
  EXPECT_EQ(p.Text(15, 1, 1), " ");
  EXPECT_EQ(Trimmed(p.RowText(13)), "Redo from start");
  EXPECT_EQ(Trimmed(p.RowText(16)), "");
}

TEST_F(InputAtSearch, TabStopsCountFromTheLineNotTheScreen) {
  Open();
  PtyProgram& p = *program_;
  // Three characters put the cursor at index 3. The first Tab writes five blanks up to index 8 and
  // the second writes eight up to index 16, which is where the columns below come from.
  p.Send("ABC");
  ASSERT_TRUE(WaitCursor(p, 9, 70)) << p.Dump();
  p.Send("\t");
  // Index 8 is column 75; the screen's own stop would be column 73.
  ASSERT_TRUE(WaitCursor(p, 9, 75)) << p.Dump();
  p.Send("\t");
  // Index 16 is column 3 of row 10: the line wraps after column 80.
  ASSERT_TRUE(WaitCursor(p, 10, 3)) << p.Dump();
  p.Send("D");
  ASSERT_TRUE(WaitCursor(p, 10, 4)) << p.Dump();
  EXPECT_EQ(p.Text(9, 67, 14), "ABC           ");
  EXPECT_EQ(p.Text(10, 1, 3), "  D");
}

TEST_F(InputAtSearch, OnlyTheLineIsDrawnOverWhatTheRowShows) {
  Open();
  PtyProgram& p = *program_;
  // Leaves old text in the row: the next prompt is drawn over the same cells but does not clear
  // what was typed after it.
  p.Send("ABCDEFGH\r");
  ASSERT_TRUE(p.WaitForText(10, 1, "County not found.")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  EXPECT_EQ(p.Text(9, 67, 8), "ABCDEFGH");
  p.Send("XY");
  ASSERT_TRUE(WaitCursor(p, 9, 69)) << p.Dump();
  EXPECT_EQ(p.Text(9, 67, 8), "XYCDEFGH");
  p.Send(kBackspace);
  ASSERT_TRUE(WaitCursor(p, 9, 68)) << p.Dump();
  // One blank covers the shortened tail; the rest of the old text stays.
  EXPECT_EQ(p.Text(9, 67, 8), "X CDEFGH");
  // Esc blanks only the typed characters.
  p.Send(kEsc);
  ASSERT_TRUE(p.WaitUntil([&] { return p.Text(9, 67, 8) == "  CDEFGH"; })) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  p.Send("X\r");
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  // The row 10 message is left from the first search, and the cursor was at column 67 before the
  // keys too, so neither proves that the second search is over. The pause gives it time to finish.
  p.Settle();
  // The search text was X alone, not what the row showed.
  EXPECT_EQ(p.Text(10, 1, 17), "County not found.");
  EXPECT_EQ(p.Text(9, 67, 8), "X CDEFGH");
}

TEST_F(InputAtSearch, TypedTextTakesTheCurrentColours) {
  Open();
  PtyProgram& p = *program_;
  p.Send("AB");
  ASSERT_TRUE(WaitCursor(p, 9, 69)) << p.Dump();
  // The first prompt and its text are in 4 on 11, left by the menu.
  EXPECT_EQ(p.Foreground(9, 5), 4);
  EXPECT_EQ(p.Foreground(9, 67), 4);
  EXPECT_EQ(p.Background(9, 67), 3);
  p.Send("\r");
  ASSERT_TRUE(p.WaitForText(10, 1, "County not found.")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  p.Send("CD");
  ASSERT_TRUE(WaitCursor(p, 9, 69)) << p.Dump();
  // After an answer the prompt is printed in 0 on 11, and the typed text follows it. The colours
  // belong to the moment of typing, not to the input field.
  EXPECT_EQ(p.Foreground(9, 5), 0);
  EXPECT_EQ(p.Foreground(9, 67), 0);
  EXPECT_EQ(p.Background(9, 67), 3);
}

TEST_F(InputAtSearch, BlanksAroundTheTextAreRemovedBeforeTheSearch) {
  Open();
  PtyProgram& p = *program_;
  p.Send("  JACKSON-MS  \r");
  // The county is shown in its full field width of 25, so the padding is part of the expected
  // text.
  ASSERT_TRUE(p.WaitForText(10, 25, "County/State ==> " + Padded("JACKSON-MS", 25))) << p.Dump();
  EXPECT_EQ(p.Text(13, 25, 27), "Band         ==>  40 meters");
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  // A Q between quotes keeps its blanks and is searched; Q with blanks around it quits.
  p.Send("\" Q \"\r");
  // The display scrolled up; the answer lands on row 10, over the start of its first line.
  ASSERT_TRUE(p.WaitForText(10, 1, "County not found.")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  // The quit letter is accepted in either case, and the blanks around it are dropped before it is
  // compared.
  p.Send("  q  \r");
  ASSERT_TRUE(WaitMenu(p)) << p.Dump();
}

TEST_F(InputAtSearch, RetriesAndWrappingScrollOnlyTheViewport) {
  Open();
  PtyProgram& p = *program_;
  // A retry moves the prompt down three rows: one blank row, the message, then the prompt. Two of
  // them go from row 9 to 12 to 15.
  p.Send("A,B\r");
  ASSERT_TRUE(WaitCursor(p, 12, 63)) << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(11)), "Redo from start");
  EXPECT_EQ(p.Text(12, 1, 62), kSearchPrompt);
  p.Send("C,D\r");
  ASSERT_TRUE(WaitCursor(p, 15, 63)) << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(14)), "Redo from start");
  // 18 characters fill row 15 to column 80; the cursor's move to the next row scrolls rows 9 to 15.
  p.Send("ABCDEFGHIJKLMNOPQR");
  ASSERT_TRUE(WaitCursor(p, 15, 1)) << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(9)), "");
  EXPECT_EQ(Trimmed(p.RowText(10)), "Redo from start");
  EXPECT_EQ(p.Text(11, 63, 3), "C,D");
  EXPECT_EQ(Trimmed(p.RowText(13)), "Redo from start");
  EXPECT_EQ(p.Text(14, 63, 18), "ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ(Trimmed(p.RowText(8)), "");
  EXPECT_EQ(Trimmed(p.RowText(16)), "");
  // Enter on the last row scrolls once and the line end after the answer scrolls again. The typed
  // line thus moves from row 14 to 12, and the answer from row 15 to 14.
  p.Send("\r");
  ASSERT_TRUE(p.WaitForText(14, 1, "County not found.")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  EXPECT_EQ(p.Text(12, 63, 18), "ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ(Trimmed(p.RowText(11)), "Redo from start");
  // The row blanked by the scroll after "County not found." took its colours, 4 on 15.
  EXPECT_EQ(p.Background(15, 1), 7);
  // The new prompt at column 5 covers the old one printed from column 1 on row 9.
  EXPECT_EQ(p.Text(9, 1, 4), "Type");
  EXPECT_EQ(Trimmed(p.RowText(8)), "");
  EXPECT_EQ(Trimmed(p.RowText(16)), "");
  // Rows 8 and 16 lie outside the viewport and keep their blanks and their colour through all this
  // scrolling.
  EXPECT_EQ(p.Background(16, 1), 3);
}

// Control codes in a shown record act on the screen as printed text; other codes below 32 show
// their glyphs.
TEST(InputShownRecord, ControlCodesInFieldsActWhenPrinted) {
  PtyOptions options;
  // The literals are split before C and B because both are hex digits and would be taken into the
  // escape in front of them.
  options.logBytes = Record("JACKSON-MS", "W5\x07X", "A\tB\x1d" "C", 40, "S\x01" "B");
  PtyProgram p(options);
  ASSERT_TRUE(WaitMenu(p)) << p.Dump();
  p.Send("s");
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(p.WaitForText(14, 25, "Mode         ==> ")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  // The bell sounds and writes nothing.
  EXPECT_EQ(p.Text(11, 25, 24), "Callsign     ==> W5X    ");
  EXPECT_EQ(p.Bells(), 1);
  // Tab writes blanks to the next stop (column 49); code 29 moves the cursor back one cell.
  EXPECT_EQ(p.Text(12, 42, 9), "A      C ");
  EXPECT_EQ(p.Code(14, 43), 1);
  EXPECT_EQ(p.Text(14, 42, 1), "S");
  EXPECT_EQ(p.Text(14, 44, 1), "B");
}

TEST(InputShownRecord, FormFeedInAFieldClearsTheViewport) {
  PtyOptions options;
  // The form feed stands between AB and CD, so the first part of the city is printed before the
  // clear and the second part after it.
  options.logBytes = Record("JACKSON-MS", "W5XYZ", "AB\x0c" "CD", 40, "SSB");
  PtyProgram p(options);
  ASSERT_TRUE(WaitMenu(p)) << p.Dump();
  p.Send("s");
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  p.Send("JACKSON-MS\r");
  ASSERT_TRUE(p.WaitForText(14, 25, "Mode         ==> SSB")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  // The clear took the rows of county, callsign and the start of the city; the rest of the
  // city went to row 9 and scrolled away with the mode's line end.
  EXPECT_EQ(p.Text(13, 25, 27), "Band         ==>  40 meters");
  for (int row = 10; row <= 12; ++row) EXPECT_EQ(Trimmed(p.RowText(row)), "") << "row " << row;
  EXPECT_EQ(p.Text(9, 1, 4), "    ");
  EXPECT_EQ(Trimmed(p.RowText(15)), "");
  EXPECT_EQ(Trimmed(p.RowText(16)), "");
}

// ---------------------------------------------------------------------------------------------
// Ctrl-C and Ctrl-Break at a prompt: "*Break*", the key wait, exit 130.

TEST_F(InputAtAdd, CtrlCWritesBreakAfterTheTextAndKeepsEarlierRecords) {
  const std::string first = Record("ADAMS-MS", "W5AA", "NATCHEZ", 40, "SSB");
  Open(first);
  PtyProgram& p = *program_;
  p.Send("HINDS-MS");
  FinishRecord("K5B", "JACKSON", "20", "CW");
  const std::string both = first + Record("HINDS-MS", "K5B", "JACKSON", 20, "CW");
  ASSERT_EQ(Log(), both);
  p.Send("a");
  ASSERT_TRUE(WaitCursor(p, 11, 33)) << p.Dump();
  // Puts the cursor in the middle of the text, so that the place of "*Break*" shows whether it
  // goes to the cursor or to the end of the line.
  SendKeys(p, {"ABC", kHome, kRight});
  ASSERT_TRUE(WaitCursor(p, 11, 34)) << p.Dump();
  p.Send("\x03");
  ASSERT_TRUE(p.WaitForText(11, 33, "ABC*Break*")) << p.Dump();
  ASSERT_TRUE(p.WaitForText(12, 1, kBreakWait)) << p.Dump();
  p.Settle(300ms);
  // The program must still be waiting for a key. Without this check an early exit with the same
  // status would pass.
  EXPECT_TRUE(p.Running());
  p.Send("x");
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 130);
  EXPECT_TRUE(p.CursorVisible());
  // "*Break*" ends row 11 and the wait line ends row 12, so the shell would go on from row 13.
  EXPECT_EQ(p.CursorRow(), 13);
  EXPECT_EQ(p.CursorColumn(), 1);
  // The terminal's default shape again, not the line input's underline.
  EXPECT_EQ(p.Screen().CursorShape(), VtermScreen::Shape::Block);
  EXPECT_TRUE(p.PenIsDefault());
  EXPECT_TRUE(ModesRestored(p));
  // The unfinished record is dropped, while the one loaded at the start and the one added in this
  // run both stay.
  EXPECT_EQ(Log(), both);
}

TEST_F(InputAtAdd, KeysTypedAfterCtrlCAreDiscardedBeforeTheWait) {
  Open();
  PtyProgram& p = *program_;
  // The literal is split because D, E and F are hex digits. The three keys are there to end the
  // wait too early if they are not discarded.
  p.Send("ABC\x03" "DEF");
  ASSERT_TRUE(p.WaitForText(11, 33, "ABC*Break*")) << p.Dump();
  ASSERT_TRUE(p.WaitForText(12, 1, kBreakWait)) << p.Dump();
  p.Settle(400ms);
  // If the typed-ahead keys had counted, the first of them would have ended the wait and the
  // program would be gone by now.
  EXPECT_TRUE(p.Running());
  p.Send("\r");
  const PtyExit end = p.WaitExit();
  EXPECT_EQ(end.status, 130);
  EXPECT_EQ(Log(), "");
}

TEST_F(InputAtAdd, BreakWithTheKeyLineShownBlanksRow25AtTheEnd) {
  Open();
  PtyProgram& p = *program_;
  p.Send("\x14" "AB");
  // The first labels are enough to show that the key line is on before the break comes.
  ASSERT_TRUE(p.WaitForText(25, 1, "1       2")) << p.Dump();
  ASSERT_TRUE(WaitCursor(p, 11, 35)) << p.Dump();
  p.Send("\x03");
  ASSERT_TRUE(p.WaitForText(12, 1, kBreakWait)) << p.Dump();
  p.Settle(300ms);
  p.Send("x");
  EXPECT_EQ(p.WaitExit().status, 130);
  EXPECT_EQ(p.Text(11, 33, 9), "AB*Break*");
  EXPECT_EQ(Trimmed(p.RowText(25)), "");
}

TEST_F(InputAtAdd, SigintAtAPromptActsAsCtrlBreak) {
  Open();
  PtyProgram& p = *program_;
  p.Send("AB");
  ASSERT_TRUE(WaitCursor(p, 11, 35)) << p.Dump();
  // Sent to the process as a signal, not typed as the byte 3, so it reaches the line input by
  // another way but must end the same.
  p.Signal(SIGINT);
  ASSERT_TRUE(p.WaitForText(11, 33, "AB*Break*")) << p.Dump();
  ASSERT_TRUE(p.WaitForText(12, 1, kBreakWait)) << p.Dump();
  p.Settle(300ms);  // past the pause, whose keys are discarded as typed ahead
  p.Send("x");
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 130);
  EXPECT_EQ(Log(), "");
}

TEST(InputBreak, CtrlCAtAWrappedEndWritesBreakOnTheNextRow) {
  PtyOptions options;
  options.logBytes = Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB");
  PtyProgram p(options);
  ASSERT_TRUE(WaitMenu(p)) << p.Dump();
  p.Send("s");
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  p.Send("ABCDEFGHIJKLMN");
  ASSERT_TRUE(WaitCursor(p, 10, 1)) << p.Dump();
  // The text ends at column 80, so its end position is column 1 of row 10. With the cursor moved
  // back to row 9, "*Break*" must still go to that end and not to the cursor.
  p.Send(kHome);
  ASSERT_TRUE(WaitCursor(p, 9, 67)) << p.Dump();
  p.Send("\x03");
  ASSERT_TRUE(p.WaitForText(10, 1, "*Break*")) << p.Dump();
  ASSERT_TRUE(p.WaitForText(11, 1, kBreakWait)) << p.Dump();
  p.Settle(300ms);  // past the pause, whose keys are discarded as typed ahead
  p.Send("x");
  const PtyExit end = p.WaitExit();
  EXPECT_EQ(end.status, 130);
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 12);
  EXPECT_EQ(p.CursorColumn(), 1);
}

TEST(InputBreak, CtrlCWithOutputRedirectedWritesOnlyBreakAndDoesNotWait) {
  PtyOptions options;
  options.redirectStdout = true;
  PtyProgram p(options);
  ASSERT_TRUE(WaitMenu(p)) << p.Dump();
  p.Send("a");
  ASSERT_TRUE(WaitCursor(p, 11, 33)) << p.Dump();
  p.Send("ABC");
  ASSERT_TRUE(WaitCursor(p, 11, 36)) << p.Dump();
  p.Send("\x03");
  // The short limit is the test of the missing wait: a program that asked for a key would still be
  // running when it runs out.
  const PtyExit end = p.WaitExit(5s);
  EXPECT_FALSE(end.timedOut);
  EXPECT_EQ(end.status, 130);
  // The screen's prompts and text do not go to the redirected output, so this word is the whole
  // content.
  EXPECT_EQ(p.StdoutBytes(), "*Break*");
  EXPECT_EQ(p.LogBytes(), std::string());
  // The screen's cursor was moved to the end of the text, and is shown there.
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 11);
  EXPECT_EQ(p.CursorColumn(), 36);
}

TEST(InputBreak, CtrlCAndSigintAtSingleKeyReadsAreOrdinaryKeys) {
  PtyProgram p;
  ASSERT_TRUE(WaitMenu(p)) << p.Dump();
  // Three keys the menu does not know: the control byte, the signal and an arrow. The menu must
  // stay as it was and still take the a that follows.
  p.Send("\x03");
  p.Signal(SIGINT);
  p.Send(kUp);
  p.Settle(300ms);
  EXPECT_TRUE(p.Running());
  EXPECT_EQ(p.Text(16, 22, 16), " Select a key...");
  p.Send("a");
  ASSERT_TRUE(WaitCursor(p, 11, 33)) << p.Dump();
  // Five empty answers make a blank record. It is stored before the question is asked, so it is in
  // the log at the end although the question was answered with Ctrl-C.
  p.Send("\r\r\r\r\r");
  ASSERT_TRUE(p.WaitForText(23, 25, "Add another [Y/N]? ")) << p.Dump();
  // Ctrl-C is a key other than Y: the screen ends.
  p.Send("\x03");
  ASSERT_TRUE(WaitMenu(p)) << p.Dump();
  EXPECT_TRUE(p.Running());
  p.Send("q");
  EXPECT_EQ(p.WaitExit().status, 0);
  EXPECT_EQ(p.LogBytes(), Record("", "", "", 0, ""));
}

// ---------------------------------------------------------------------------------------------
// The fatal report.

TEST(InputFatal, MoreThan32767RecordsAtStartIsOverflowBeforeTheFirstDraw) {
  PtyOptions options;
  // One record more than a signed 16-bit number can count.
  const std::string log = Records(32768);
  options.logBytes = log;
  PtyProgram p(options);
  p.Send("k");  // typed ahead: must not end the wait
  ASSERT_TRUE(p.WaitForText(4, 1, kBreakWait)) << p.Dump();
  // Row 1 holds at most the terminal's own echo of the key typed before the program took it over.
  EXPECT_TRUE(Trimmed(p.RowText(1)) == "" || Trimmed(p.RowText(1)) == "k") << p.Dump();
  // The report starts with a line break, so it is on row 2. A blank row follows, the wait line is
  // on row 4, and the cursor ends on row 5.
  EXPECT_TRUE(std::regex_match(Trimmed(p.RowText(2)), std::regex("Overflow in module LOG-B    " + kAddress)))
      << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(3)), "");
  // Nothing of a menu was drawn.
  EXPECT_EQ(Trimmed(p.RowText(16)), "");
  p.Settle(400ms);
  // The k was sent before the report and must have been discarded, so the wait goes on until the
  // x.
  EXPECT_TRUE(p.Running());
  p.Send("x");
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 6);
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 5);
  EXPECT_EQ(p.CursorColumn(), 1);
  EXPECT_TRUE(ModesRestored(p));
  // The stop comes while the log is being read, and the file must be left byte for byte as it was.
  EXPECT_EQ(p.LogBytes(), log);
}

TEST(InputFatal, OverflowReportWithoutATerminalIsTheOneLineAlwaysAtTheSamePlace) {
  TempDirectory directory;
  const std::string log = Records(32768);
  directory.Write("COU.DAT", log);
  const PlainRun first = RunWithoutTerminal(directory.Path(), "x");
  // The runs differ only in their input. Equal output shows that the reported address is the same
  // each time and that a waiting key changes nothing.
  const PlainRun second = RunWithoutTerminal(directory.Path(), "");
  EXPECT_EQ(first.status, 6);
  EXPECT_TRUE(std::regex_match(first.output, std::regex("\r\nOverflow in module LOG-B    " + kAddress + "\r\n")))
      << first.output;
  EXPECT_EQ(second.status, 6);
  EXPECT_EQ(first.output, second.output);
  EXPECT_EQ(directory.Read("COU.DAT"), log);
}

TEST(InputFatal, FullLogOf32767RecordsStillStarts) {
  PtyOptions options;
  // The highest count that is accepted, one below the log used in the overflow tests.
  options.logBytes = Records(32767);
  PtyProgram p(options);
  ASSERT_TRUE(WaitMenu(p)) << p.Dump();
  p.Send("q");
  EXPECT_EQ(p.WaitExit().status, 0);
}

TEST(InputFatal, InputEndingAtTheViewportsLastRowReportsBelowItWithoutAWait) {
  PtyOptions options;
  options.logBytes = Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB");
  // The s opens the search and two retries bring the prompt to row 15. The input then ends after
  // XY with no Enter, in the middle of a line.
  options.stdinBytes = "sA,B\rC,D\rXY";
  PtyProgram p(options);
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  // Input that ends inside a line is an error with status 62. At a single-key read it ends the run
  // with status 0, as the redirected tests show.
  EXPECT_EQ(end.status, 62);
  EXPECT_EQ(p.Text(15, 63, 2), "XY") << p.Dump();
  // The viewport did not scroll: the first prompt is still on row 9.
  EXPECT_EQ(p.Text(9, 5, 62), kSearchPrompt);
  EXPECT_TRUE(std::regex_match(Trimmed(p.RowText(16)),
                               std::regex("Input past end of file in module LOG-B    " + kAddress)))
      << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(17)), "");
  // The report sets no colours: it takes those of the cells, cleared in 4 on 11.
  EXPECT_EQ(p.Foreground(16, 1), 4);
  EXPECT_EQ(p.Background(16, 1), 3);
  // The input has ended, so no key could answer a wait, and the wait line must not appear.
  EXPECT_EQ(p.Screen().Dump().find(kBreakWait), std::string::npos);
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 17);
  EXPECT_EQ(p.CursorColumn(), 1);
}

TEST(InputFatal, AReportFromTheViewportsLastRowGoesOnToRow25AndScrollsTheWholeScreen) {
  PtyOptions options;
  // First visit to the Add Counties screen: the viewport is rows 1 to 24.
  options.stdinBytes = "aX\r\r\r\rA,B\rC,D\rZ";
  PtyProgram p(options);
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 62);
  // The second retry scrolled rows 1 to 24 once; the report's last line break scrolled all 25.
  EXPECT_EQ(p.Text(8, 25, 40), "  TYPE COUNTY LIKE THIS ==> JACKSON-MS  ") << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(22)), "Redo from start");
  // The Z was typed on row 24 and the report went to row 25. The report's closing line break
  // scrolled both up by one.
  EXPECT_EQ(Trimmed(p.RowText(23)), "Mode: ? Z");
  EXPECT_TRUE(std::regex_match(Trimmed(p.RowText(24)),
                               std::regex("Input past end of file in module LOG-B    " + kAddress)))
      << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(25)), "");
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 25);
  EXPECT_EQ(p.CursorColumn(), 1);
  // The first four answers were complete, but a record is written only after the Mode is accepted.
  EXPECT_EQ(p.LogBytes(), std::string());
}

TEST(InputFatal, OverflowWithOutputRedirectedGoesToTheFileWithoutAWait) {
  PtyOptions options;
  options.logBytes = Records(32768);
  options.redirectStdout = true;
  PtyProgram p(options);
  const PtyExit end = p.WaitExit(5s);
  EXPECT_FALSE(end.timedOut);
  EXPECT_EQ(end.status, 6);
  // Both line breaks around the report are part of the output, and the wait line is not.
  EXPECT_TRUE(std::regex_match(p.StdoutBytes(), std::regex("\r\nOverflow in module LOG-B    " + kAddress + "\r\n")))
      << p.StdoutBytes();
  EXPECT_EQ(p.Screen().Dump().find(kBreakWait), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Redirected standard input without a terminal.

TEST(InputRedirected, InputEndingAtAPromptIsInputPastEndOfFile) {
  TempDirectory directory;
  const PlainRun run = RunWithoutTerminal(directory.Path(), "aABC");
  EXPECT_EQ(run.status, 62);
  // The match covers the whole output, so it also proves that no prompt or screen text is written
  // without a terminal.
  EXPECT_TRUE(
      std::regex_match(run.output, std::regex("\r\nInput past end of file in module LOG-B    " + kAddress + "\r\n")))
      << run.output;
  // Starting the program creates the file. The county typed so far is not written.
  EXPECT_EQ(directory.Read("COU.DAT"), std::string());
}

TEST(InputRedirected, InputEndingAtASingleKeyReadEndsQuietly) {
  {
    TempDirectory directory;
    const PlainRun run = RunWithoutTerminal(directory.Path(), "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(directory.Read("COU.DAT"), std::string());
  }
  {
    TempDirectory directory;
    // Input ends at the question this time, after a complete record. The end counts as leaving the
    // screen, and the record is kept.
    const PlainRun run = RunWithoutTerminal(directory.Path(), "aHINDS-MS\r\r\r\r\r");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(directory.Read("COU.DAT"), Record("HINDS-MS", "", "", 0, ""));
  }
}

TEST(InputRedirected, InputBytesAreKeysWithoutSequences) {
  TempDirectory directory;
  // 127 is a character, 8 is Backspace, 10 does nothing, 27 is Esc at once.
  const std::string input = std::string("a") + "AB\x7f" "C\x08" "D\n\r" + "XY\x1b" "Z\r" + "\r" + "2\n0\r" + "\r" + "n";
  const PlainRun run = RunWithoutTerminal(directory.Path(), input);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(directory.Read("COU.DAT"), Record("AB\x7f" "D", "Z", "", 20, ""));
}

TEST(InputRedirected, CtrlCInTheInputIsBreak) {
  TempDirectory directory;
  // The bytes after the 3 are not used: nothing follows "*Break*" in the output, and no record is
  // stored.
  const PlainRun run = RunWithoutTerminal(directory.Path(), "aAB\x03" "CD\r");
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(run.output, "*Break*");
  EXPECT_EQ(directory.Read("COU.DAT"), std::string());
}

// ---------------------------------------------------------------------------------------------
// The end of a run: the cursor shown at the program's cursor position, the pen and modes reset.

TEST(InputRunEnd, QuitLeavesTheClearedScreenWithTheCursorAtTheTop) {
  PtyProgram p;
  ASSERT_TRUE(WaitMenu(p)) << p.Dump();
  // Checked before the quit so that the visible cursor afterwards is known to come from the end of
  // the run.
  EXPECT_FALSE(p.CursorVisible());
  p.Send("q");
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 1);
  EXPECT_EQ(p.CursorColumn(), 1);
  EXPECT_TRUE(p.PenIsDefault());
  EXPECT_TRUE(ModesRestored(p));
  EXPECT_EQ(p.Background(1, 1), 3);
  // Two opposite corners stand for the whole screen: the clear used background 11, read back as 3,
  // and reached the last cell.
  EXPECT_EQ(p.Background(25, 80), 3);
  EXPECT_EQ(Trimmed(p.RowText(16)), "");
}

TEST(InputRunEnd, RedirectedInputEndingAtTheMenuLeavesTheCursorAtRow17) {
  PtyOptions options;
  // An empty string is an input that ends at once, unlike leaving the option unset, where the
  // terminal supplies the keys.
  options.stdinBytes = "";
  PtyProgram p(options);
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(p.Text(16, 22, 16), " Select a key...") << p.Dump();
  EXPECT_TRUE(p.CursorVisible());
  // The menu's text on row 16 ends with a line break, so the run leaves the cursor at the start of
  // the next row.
  EXPECT_EQ(p.CursorRow(), 17);
  EXPECT_EQ(p.CursorColumn(), 1);
  EXPECT_TRUE(p.PenIsDefault());
}

TEST(InputRunEnd, RedirectedInputEndingAtTheQuestionLeavesTheCursorAfterIt) {
  PtyOptions options;
  options.stdinBytes = "aHINDS-MS\rK5B\rJACKSON\r20\rCW\r";
  PtyProgram p(options);
  const PtyExit end = p.WaitExit();
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(p.Text(23, 25, 19), "Add another [Y/N]? ") << p.Dump();
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 23);
  // The question has 19 characters from column 25, so the cell after it is column 44. It ends
  // without a line break, which keeps the cursor on row 23.
  EXPECT_EQ(p.CursorColumn(), 44);
  EXPECT_EQ(p.LogBytes(), Record("HINDS-MS", "K5B", "JACKSON", 20, "CW"));
}

}  // namespace
}  // namespace countylog::testing
