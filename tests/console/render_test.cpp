/*
 * Feeds frames to RenderFrame, writes the bytes it returns to an emulated terminal and compares
 * what that terminal then shows with the frame. A render takes the DrawnFrame of the one before
 * it, the new frame and a colour mode, and its result carries the bytes and the DrawnFrame for the
 * next call. The bytes are a difference against that DrawnFrame, so they have to reach the same
 * terminal in the same order. Random frames from fixed seeds cover the breadth, while frames built
 * by hand pin exact sequences and limits on the byte count. RenderRestore is tested as the last
 * step of such a chain.
 */
#include "console/terminal/render.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "console/terminal/cp437.h"
#include "expected_screens.h"
#include "pc_colors.h"
#include "vterm_screen.h"

namespace countylog {
namespace {

using testing::BlankCode;
using testing::CellColor;
using testing::ExpectedColor;
using testing::kBanner;
using testing::kCountyPrompt;
using testing::kNotFound;
using testing::kQuestionPrompt;
using testing::kSearch;
using testing::VtermScreen;

// Used in failure messages and as the suffix of the parameterised test names. GoogleTest wants
// those suffixes unique and made of letters, digits and underscores, so a new mode needs a text of
// that kind.
const char* Name(ColorMode mode) { return mode == ColorMode::TrueColor ? "truecolor" : "ansi16"; }

// Every cell of `frame` on the terminal's top left, its whole attribute (the foreground of a
// blank too), nothing beyond it, and the cursor, shown or hidden, on its cell.
::testing::AssertionResult Shows(const VtermScreen& term, const Frame& frame, ColorMode mode) {
  for (int row = 1; row <= term.Rows(); ++row) {
    for (int column = 1; column <= term.Columns(); ++column) {
      // A terminal may be larger than the frame, which has no cells out there to compare with. On
      // a 30 by 100 terminal, cell 3,81 must still be a blank on the default background.
      if (row > kRows || column > kColumns) {
        if (term.Character(row, column) != U' ' || term.Background(row, column) != CellColor{}) {
          return ::testing::AssertionFailure() << "written outside the screen at " << row << "," << column;
        }
        continue;
      }
      const Cell& cell = frame.At(row, column);
      // The terminal has decoded UTF-8, so the comparison is made in Unicode: code 1 in the frame
      // must show as U+263A.
      const char32_t glyph = Cp437ToUnicode(cell.code);
      // An attribute holds the foreground in its low four bits, the background in bits 4 to 6 and
      // blinking in bit 7. For example 0x9C is foreground 12 on background 1, blinking.
      const CellColor fg = ExpectedColor(cell.attribute & 0x0F, mode);
      const CellColor bg = ExpectedColor((cell.attribute >> 4) & 0x07, mode);
      const bool blink = (cell.attribute & 0x80) != 0;
      const testing::ScreenCell shown = term.Cell(row, column);
      // An attribute other than colour and blinking fails as well, because a frame's cell has no
      // bit that could ask for it.
      if (shown.character != glyph || shown.foreground != fg || shown.background != bg ||
          shown.blink != blink || shown.otherAttributes) {
        return ::testing::AssertionFailure()
               << Name(mode) << " cell " << row << "," << column << " code " << int{cell.code} << " attribute "
               << int{cell.attribute} << ": shows U+" << std::hex << static_cast<std::uint32_t>(shown.character)
               << std::dec << " fg " << Describe(shown.foreground) << " bg " << Describe(shown.background)
               << " blink " << shown.blink << "\n"
               << term.Dump();
      }
    }
  }
  // The position below is compared for a hidden cursor too. Shape and blinking are compared only
  // for a shown one.
  const bool shown = frame.cursor != CursorShape::Hidden;
  if (term.CursorVisible() != shown) {
    return ::testing::AssertionFailure() << "cursor visible " << term.CursorVisible();
  }
  // A frame may hold cursor column 81, the state after a character was written in column 80. A
  // terminal 80 columns wide has no such cell, so 80 is expected, on wider terminals too.
  const int column = std::min(frame.cursorColumn, kColumns);
  if (term.CursorRow() != frame.cursorRow || term.CursorColumn() != column) {
    return ::testing::AssertionFailure() << "cursor at " << term.CursorRow() << "," << term.CursorColumn()
                                         << ", wanted " << frame.cursorRow << "," << column;
  }
  if (shown) {
    const auto shape = frame.cursor == CursorShape::Block ? VtermScreen::Shape::Block : VtermScreen::Shape::Underline;
    // Both visible shapes have to blink. A steady block or underline fails here even if the shape
    // is right.
    if (term.CursorShape() != shape || !term.CursorBlinks()) {
      return ::testing::AssertionFailure() << "cursor shape " << static_cast<int>(term.CursorShape())
                                           << " blinking " << term.CursorBlinks();
    }
  }
  // The cells alone would not betray a scroll that was painted over afterwards, so the count of
  // scrolled lines is checked separately.
  if (term.ScrolledLines() != 0) return ::testing::AssertionFailure() << "the terminal scrolled";
  return ::testing::AssertionSuccess();
}

// The bytes hold nothing but CSI sequences, BELs (exactly `bells`) and UTF-8 text without C1 codes.
::testing::AssertionResult OnlySequencesAndText(std::string_view bytes, int bells) {
  int seen = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      std::size_t j = i + 1;
      if (j >= bytes.size() || bytes[j] != '[') return ::testing::AssertionFailure() << "ESC without [ at " << i;
      // The order of the two loops follows the CSI grammar: parameter bytes 0x30..0x3F, then
      // intermediate bytes 0x20..0x2F, then one final byte 0x40..0x7E. In "\x1b[3 q" these are
      // "3", the space and "q". A digit after the space would stop the second loop and fail as an
      // unfinished sequence.
      ++j;
      while (j < bytes.size() && bytes[j] >= 0x30 && bytes[j] <= 0x3F) ++j;
      while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x2F) ++j;
      if (j >= bytes.size() || bytes[j] < 0x40 || bytes[j] > 0x7E) {
        return ::testing::AssertionFailure() << "unfinished sequence at " << i;
      }
      i = j + 1;
    } else if (b == 0x07) {
      ++seen;
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      // Line feeds, carriage returns, backspaces and tabs end up here too, so the renderer may
      // move the cursor by CSI sequences alone.
      return ::testing::AssertionFailure() << "control byte " << int{b} << " at " << i;
    } else if (b < 0x80) {
      ++i;
    } else {
      // The lead byte gives the length: 0xE2 starts three bytes. A continuation byte in lead
      // position, 0x80..0xBF, gives 0 and fails, and so does a character cut off at the end of the
      // bytes.
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
      if (length == 0 || i + length > bytes.size()) return ::testing::AssertionFailure() << "bad UTF-8 at " << i;
      // The mask strips the length bits of the lead byte, and each further byte adds six bits. For
      // E2 98 BA: 0x02, then 0x98, then 0x263A.
      char32_t ch = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      for (std::size_t k = 1; k < length; ++k) ch = (ch << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      // A terminal may obey these code points even when they arrive as valid UTF-8. U+009B, for
      // one, means the same as ESC followed by [.
      if (ch >= 0x80 && ch <= 0x9F) return ::testing::AssertionFailure() << "C1 control at " << i;
      i += length;
    }
  }
  if (seen != bells) return ::testing::AssertionFailure() << seen << " bells, wanted " << bells;
  return ::testing::AssertionSuccess();
}

// Codes and attributes range over all 256 values, while cursor and bells keep the defaults of
// Frame. The numbers are drawn in a fixed order, so one more or one fewer draw changes every later
// frame of the same seed.
Frame RandomFrame(std::mt19937& random) {
  Frame frame;
  for (Cell& cell : frame.cells) {
    cell.code = static_cast<std::uint8_t>(random() & 0xFF);
    cell.attribute = static_cast<std::uint8_t>(random() & 0xFF);
  }
  return frame;
}

// The shape is cast from 0, 1 or 2. A further shape with a higher value would not be reached
// without a larger modulus.
void RandomCursor(Frame& frame, std::mt19937& random) {
  frame.cursor = static_cast<CursorShape>(random() % 3);
  frame.cursorRow = 1 + static_cast<int>(random() % kRows);
  frame.cursorColumn = 1 + static_cast<int>(random() % (kColumns + 1));  // 81 shows on 80
}

// A step as screens make them: runs of text in one colour, scattered cells, whole rows, bells.
void RandomChange(Frame& frame, std::mt19937& random) {
  // Zero to five edits: about one step in six edits no cells, which also exercises a render with
  // little or nothing to send.
  const int edits = static_cast<int>(random() % 6);
  for (int e = 0; e < edits; ++e) {
    const int row = 1 + static_cast<int>(random() % kRows);
    const int column = 1 + static_cast<int>(random() % kColumns);
    const std::uint8_t attribute = static_cast<std::uint8_t>(random() & 0xFF);
    switch (random() % 5) {
      case 0:  // one cell
        frame.At(row, column) = Cell{static_cast<std::uint8_t>(random()), attribute};
        break;
      case 1: {  // a run of text that may run on into the next rows
        const int length = 1 + static_cast<int>(random() % 120);
        // Zero-based index over the whole screen, so a run passes from column 80 to column 1 of
        // the next row. A run of 4 from row 1, column 79 covers indexes 78 to 81, which is 1,79 to
        // 1,80 and 2,1 to 2,2. The loop stops at the last cell.
        int index = (row - 1) * kColumns + column - 1;
        for (int i = 0; i < length && index < kRows * kColumns; ++i, ++index) {
          // Codes 32 to 126, so a run contains blanks among its letters, all in the one attribute.
          frame.cells[static_cast<std::size_t>(index)] = Cell{static_cast<std::uint8_t>(32 + random() % 95), attribute};
        }
        break;
      }
      case 2: {  // every other cell of a stretch: gaps worth writing over or moving across
        // Up to six cells, two columns apart: from column 10 these are 10, 12 and so on to 20, and
        // from column 76 just 76, 78 and 80. Only the code changes, so neighbours may differ in
        // attribute.
        for (int c = column; c <= kColumns && c < column + 12; c += 2) {
          frame.At(row, c).code = static_cast<std::uint8_t>(random());
        }
        break;
      }
      case 3:  // a whole row in one colour
        for (int c = 1; c <= kColumns; ++c) frame.At(row, c) = Cell{32, attribute};
        break;
      default:  // blanks that change only the foreground they do not show, and codes 0 and 255
        for (int c = 1; c <= kColumns; ++c) {
          Cell& cell = frame.At(row, c);
          // Cells with a visible glyph are left alone. A blank keeps its background and blink
          // bits, so 0x1E may become 0x13 but not 0x2E, and its code is swapped among three that
          // look the same. The step therefore alters nothing a user could see, yet Shows compares
          // the foreground too.
          if (BlankCode(cell.code)) {
            cell.attribute = static_cast<std::uint8_t>((cell.attribute & 0xF0) | (random() & 0x0F));
            cell.code = static_cast<std::uint8_t>(std::array{0, 32, 255}[random() % 3]);
          }
        }
        break;
    }
  }
  // About one step in five rings, one to three times. The other steps set the count to 0, so a
  // frame's bells are not repeated by the next one.
  frame.bells = random() % 5 == 0 ? 1 + static_cast<int>(random() % 3) : 0;
  // In two steps of three the cursor stays where it was while cells change elsewhere, so the
  // renderer has to bring it back after writing them.
  if (random() % 3 == 0) RandomCursor(frame, random);
}

// Screens as the program draws them, for what each step costs.
void Paint(Frame& frame, int row, int column, std::string_view text, std::uint8_t attribute) {
  // Writes cells only: it neither wraps nor moves the frame's cursor, so the text has to end by
  // column 80. The cast keeps codes above 127 intact, for example '\xC9' as 201.
  for (const char ch : text) frame.At(row, column++) = Cell{static_cast<std::uint8_t>(ch), attribute};
}

// The sizes used below are at least 25 by 80. Shows walks the terminal's cells, so on a smaller
// terminal it would pass over frame cells that are not there.
struct Sizes {
  int rows;
  int columns;
};

// Each TEST_P of this suite runs once for each colour mode, given by the instantiation further
// down, and reads its mode with GetParam.
class RenderInTerminal : public ::testing::TestWithParam<ColorMode> {};

TEST_P(RenderInTerminal, FullDrawShowsEveryCell) {
  const ColorMode mode = GetParam();
  std::mt19937 random(17);
  // A larger terminal shows the screen at its top left and must not be written beyond it.
  for (const Sizes size : {Sizes{25, 80}, Sizes{30, 100}}) {
    for (int round = 0; round < 4; ++round) {
      VtermScreen term(size.rows, size.columns);
      // Leaves old text, a red background as the current colour and the cursor away from the
      // corner. The first draw must give the right screen without counting on a clean terminal.
      term.Write("old text\r\n\x1b[41mmore old text");
      Frame frame = RandomFrame(random);
      RandomCursor(frame, random);
      frame.bells = round;
      // A default DrawnFrame stands for a terminal of unknown content, so this has to be a full
      // draw.
      const RenderResult result = RenderFrame(DrawnFrame{}, frame, mode);
      term.Write(result.bytes);
      ASSERT_TRUE(Shows(term, frame, mode));
      EXPECT_EQ(term.Bells(), round);
      ASSERT_TRUE(OnlySequencesAndText(result.bytes, round));
      EXPECT_TRUE(result.drawn.valid);
      // Bells belong to the bytes of one frame. In the last round three are rung, yet the frame
      // kept for the next comparison must hold 0, or it would not match the same screen without
      // bells.
      EXPECT_EQ(result.drawn.frame.bells, 0);
    }
  }
}

TEST_P(RenderInTerminal, EveryStepOfASequenceShowsItsFrame) {
  const ColorMode mode = GetParam();
  // On 25 by 80, writing column 80 leaves the terminal waiting to wrap. On 26 by 81 the cursor
  // simply goes on to column 81, so the renderer may not rely on either behaviour.
  for (const Sizes size : {Sizes{25, 80}, Sizes{26, 81}}) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      std::mt19937 random(seed);
      // One terminal lives through all 60 steps. A cell that one difference misses stays wrong on
      // it and is found by the comparison that follows.
      VtermScreen term(size.rows, size.columns);
      DrawnFrame drawn;
      Frame frame = RandomFrame(random);
      int bells = 0;
      for (int step = 0; step < 60; ++step) {
        const RenderResult result = RenderFrame(drawn, frame, mode);
        term.Write(result.bytes);
        // The terminal counts bells from its creation, so the expected number is a running sum,
        // while OnlySequencesAndText looks at the bells of this step alone.
        bells += frame.bells;
        ASSERT_TRUE(Shows(term, frame, mode)) << "seed " << seed << " step " << step;
        // What the renderer keeps as the terminal's cells is exactly what the terminal has.
        ASSERT_TRUE(Shows(term, result.drawn.frame, mode)) << "seed " << seed;
        ASSERT_TRUE(OnlySequencesAndText(result.bytes, frame.bells)) << "seed " << seed << " step " << step;
        ASSERT_EQ(term.Bells(), bells);
        drawn = result.drawn;
        frame.bells = 0;
        RandomChange(frame, random);
        // Takes effect in the render of step 31, which draws in full over a terminal still showing
        // the cells of step 30.
        if (step == 30) drawn.valid = false;  // a resize: drawn again in full
      }
    }
  }
}

TEST_P(RenderInTerminal, CellsOfControlCodesShowTheirGlyphs) {
  const ColorMode mode = GetParam();
  Frame frame;
  int code = 0;
  for (Cell& cell : frame.cells) {
    // Mostly the codes a terminal would obey: 0..31 (ESC and BEL among them) and 127.
    const int pick = code++ % 40;
    // Of every 40 cells, 32 hold the codes 0 to 31, four hold 127 and four hold 164 to 167. So
    // column 33 of row 1, where pick is 32, holds code 127, as checked at the end.
    cell.code = static_cast<std::uint8_t>(pick < 32 ? pick : pick < 36 ? 127 : 128 + pick);
    // The count was already raised, so the first cell gets 7 and the second 14. As 7 is odd, the
    // values modulo 256 run through every attribute.
    cell.attribute = static_cast<std::uint8_t>(code * 7);
  }
  frame.bells = 2;
  VtermScreen term;
  const RenderResult result = RenderFrame(DrawnFrame{}, frame, mode);
  EXPECT_TRUE(OnlySequencesAndText(result.bytes, 2));
  term.Write(result.bytes);
  EXPECT_TRUE(Shows(term, frame, mode));
  EXPECT_EQ(term.Character(1, 1), U' ');   // code 0
  EXPECT_EQ(term.Character(1, 2), U'☺');   // code 1
  EXPECT_EQ(term.Character(1, 28), U'←');  // code 27, ESC
  EXPECT_EQ(term.Character(1, 33), U'⌂');  // code 127
}

TEST_P(RenderInTerminal, NothingChangedSendsNothingAndBellsAlone) {
  const ColorMode mode = GetParam();
  std::mt19937 random(5);
  Frame frame = RandomFrame(random);
  for (const CursorShape shape : {CursorShape::Hidden, CursorShape::Underline, CursorShape::Block}) {
    frame.cursor = shape;
    frame.cursorRow = 7;
    // Column 81 is shown on column 80. That difference must not look like a cursor move when the
    // same frame is rendered again.
    frame.cursorColumn = 81;
    const DrawnFrame drawn = RenderFrame(DrawnFrame{}, frame, mode).drawn;
    // Empty means empty: a repeated frame may not even send its colour or cursor again.
    EXPECT_EQ(RenderFrame(drawn, frame, mode).bytes, "");
    Frame ringing = frame;
    ringing.bells = 3;
    // A bell does not move the cursor, so the three BELs need no positioning around them.
    EXPECT_EQ(RenderFrame(drawn, ringing, mode).bytes, "\a\a\a");
  }
}

TEST_P(RenderInTerminal, CursorShapeAndVisibilityAreSentWhenTheyChange) {
  const ColorMode mode = GetParam();
  VtermScreen term;
  Frame frame;
  DrawnFrame drawn;
  struct Step {
    CursorShape shape;
    int row, column;
    std::string_view wanted;    // must be in the bytes
    std::string_view unwanted;  // must not
  };
  // The steps form a chain, since each is rendered against the one before it. In these sequences
  // ?25l hides and ?25h shows the cursor, "3 q" is the blinking underline and "1 q" the blinking
  // block. Step 3 only moves a shown cursor, so ?25h must not come again; step 5 keeps the block,
  // so no shape may be sent.
  const Step steps[] = {
      {CursorShape::Hidden, 1, 1, "\x1b[?25l", "\x1b[?25h"},
      {CursorShape::Underline, 5, 10, "\x1b[3 q", "\x1b[1 q"},
      {CursorShape::Underline, 5, 11, "\x1b[5;11H", "\x1b[?25h"},
      {CursorShape::Block, 5, 11, "\x1b[1 q", "\x1b[?25h"},
      {CursorShape::Block, 25, 80, "\x1b[25;80H", " q"},
      {CursorShape::Hidden, 25, 80, "\x1b[?25l", " q"},
      {CursorShape::Block, 1, 1, "\x1b[?25h", "\x1b[3 q"},
  };
  for (const Step& step : steps) {
    frame.cursor = step.shape;
    frame.cursorRow = step.row;
    frame.cursorColumn = step.column;
    const RenderResult result = RenderFrame(drawn, frame, mode);
    term.Write(result.bytes);
    EXPECT_NE(result.bytes.find(step.wanted), std::string::npos) << ::testing::PrintToString(result.bytes);
    EXPECT_EQ(result.bytes.find(step.unwanted), std::string::npos) << ::testing::PrintToString(result.bytes);
    ASSERT_TRUE(Shows(term, frame, mode));
    drawn = result.drawn;
  }
}

TEST_P(RenderInTerminal, LastCellDoesNotScrollAndThenTheCursorIsPlaced) {
  const ColorMode mode = GetParam();
  VtermScreen term;
  Frame frame;
  // A marker in the top left corner, which would be lost if writing the last cell scrolled the
  // screen.
  frame.At(1, 1).code = 'T';
  // RenderFrame is called twice with the same arguments, here for the DrawnFrame and below for the
  // bytes. The pair belongs together only because equal arguments give equal results.
  DrawnFrame drawn = RenderFrame(DrawnFrame{}, frame, mode).drawn;
  term.Write(RenderFrame(DrawnFrame{}, frame, mode).bytes);
  // Both ends of a row and the last cell of the screen, then the cursor after them.
  frame.At(24, 80) = Cell{'A', 0x1E};
  frame.At(25, 1) = Cell{'B', 0x1E};
  frame.At(25, 80) = Cell{'C', 0x4F};
  const RenderResult result = RenderFrame(drawn, frame, mode);
  // A line feed on the bottom row would scroll, so none may be used to get from row 24 to row 25.
  EXPECT_EQ(result.bytes.find('\n'), std::string::npos);
  term.Write(result.bytes);
  EXPECT_TRUE(Shows(term, frame, mode));
  EXPECT_EQ(term.Character(1, 1), U'T');
  // The next frame starts from a terminal waiting to wrap: it must address its first cell.
  drawn = result.drawn;
  frame.At(25, 79).code = 'D';
  frame.cursor = CursorShape::Underline;
  frame.cursorRow = 25;
  frame.cursorColumn = 81;
  term.Write(RenderFrame(drawn, frame, mode).bytes);
  EXPECT_TRUE(Shows(term, frame, mode));
}

TEST_P(RenderInTerminal, BlanksAreSentAgainWhenTheirAttributeChanges) {
  const ColorMode mode = GetParam();
  VtermScreen term;
  Frame frame;
  for (Cell& cell : frame.cells) cell = Cell{32, 0x1E};  // yellow on blue
  const DrawnFrame drawn = RenderFrame(DrawnFrame{}, frame, mode).drawn;
  term.Write(RenderFrame(DrawnFrame{}, frame, mode).bytes);
  struct Change {
    Cell cell;
    bool sent;
  };
  // The flag says whether the change must produce bytes at all. The base cell is code 32 in 0x1E,
  // so the first two entries differ from it in code but not in looks.
  const Change changes[] = {
      {Cell{0, 0x1E}, false},    // code 0 and 255 are blanks too
      {Cell{255, 0x1E}, false},
      {Cell{32, 0x10}, true},    // another foreground, which the terminal's cell holds too
      {Cell{0, 0x1C}, true},
      {Cell{32, 0x2E}, true},    // another background
      {Cell{32, 0x9E}, true},    // blinking
      {Cell{'x', 0x1E}, true},   // a character
  };
  // Each change is rendered against the same base frame, so the changes do not add up.
  for (const Change& change : changes) {
    Frame next = frame;
    next.At(12, 40) = change.cell;
    const RenderResult result = RenderFrame(drawn, next, mode);
    EXPECT_EQ(!result.bytes.empty(), change.sent) << int{change.cell.code} << "/" << int{change.cell.attribute};
    // A fresh terminal gets the base frame and then this one difference. Even where nothing was
    // sent, it has to show the changed frame.
    VtermScreen shown;
    shown.Write(RenderFrame(DrawnFrame{}, frame, mode).bytes);
    shown.Write(result.bytes);
    EXPECT_TRUE(Shows(shown, next, mode)) << int{change.cell.code} << "/" << int{change.cell.attribute};
  }
}

TEST_P(RenderInTerminal, HiddenCursorStandsOnTheScreensCursorCell) {
  const ColorMode mode = GetParam();
  VtermScreen term;
  Frame frame;
  frame.cursorRow = 17;  // the menu's cursor, below its last line
  DrawnFrame drawn = RenderFrame(DrawnFrame{}, frame, mode).drawn;
  term.Write(RenderFrame(DrawnFrame{}, frame, mode).bytes);
  EXPECT_TRUE(Shows(term, frame, mode));
  // Text written elsewhere; the cursor moves on after it, still hidden.
  Paint(frame, kQuestionPrompt.row, kQuestionPrompt.column, kQuestionPrompt.text, 0x30);
  frame.cursorRow = kQuestionPrompt.row;
  frame.cursorColumn = kQuestionPrompt.input;
  // The question is written and the hidden cursor then has to stand on the input column, although
  // no one sees it there.
  RenderResult result = RenderFrame(drawn, frame, mode);
  term.Write(result.bytes);
  EXPECT_TRUE(Shows(term, frame, mode));
  // Only the cursor moves: one move and nothing else.
  frame.cursorRow = 1;
  frame.cursorColumn = 1;
  result = RenderFrame(result.drawn, frame, mode);
  // Without parameters this sequence means row 1, column 1. No colour, shape or visibility may
  // come along with it.
  EXPECT_EQ(result.bytes, "\x1b[H");
  term.Write(result.bytes);
  EXPECT_TRUE(Shows(term, frame, mode));
}

INSTANTIATE_TEST_SUITE_P(BothColorModes, RenderInTerminal,
                         ::testing::Values(ColorMode::Ansi16, ColorMode::TrueColor),
                         [](const ::testing::TestParamInfo<ColorMode>& p) { return std::string(Name(p.param)); });

TEST(Render, ColorsAreTheVgaPaletteOrTheAnsiOrder) {
  Frame frame;
  for (int fg = 0; fg < 16; ++fg) {
    // One cell for each of the 128 colour pairs: foreground 12 on background 1 is at row 2, column
    // 13, with attribute 0x1C.
    for (int bg = 0; bg < 8; ++bg) frame.At(1 + bg, 1 + fg) = Cell{'x', static_cast<std::uint8_t>(bg << 4 | fg)};
  }
  // The grid above leaves bit 7 clear, so blinking gets a cell of its own: 4 on 1 with the blink
  // bit, 0x94.
  frame.At(10, 1) = Cell{'b', 0x80 | 0x14};
  const std::string truecolor = RenderFrame(DrawnFrame{}, frame, ColorMode::TrueColor).bytes;
  EXPECT_NE(truecolor.find("38;2;170;85;0"), std::string::npos);  // brown AA5500
  EXPECT_NE(truecolor.find("48;2;0;0;170"), std::string::npos);   // blue 0000AA
  // Sixteen colours by SGR 30..37, 90..97 and 40..47 alone: the terminal's own palette.
  const std::string ansi = RenderFrame(DrawnFrame{}, frame, ColorMode::Ansi16).bytes;
  EXPECT_EQ(ansi.find("38;"), std::string::npos);
  EXPECT_EQ(ansi.find("48;"), std::string::npos);
  for (const ColorMode mode : {ColorMode::Ansi16, ColorMode::TrueColor}) {
    VtermScreen term;
    term.Write(RenderFrame(DrawnFrame{}, frame, mode).bytes);
    EXPECT_TRUE(Shows(term, frame, mode));
    EXPECT_TRUE(term.Blink(10, 1));
  }
}

TEST(Render, RestoreResetsColorsAndShowsTheCursorInTheDefaultShape) {
  VtermScreen term;
  Frame frame;
  frame.At(3, 4) = Cell{'Z', 0x9C};
  frame.cursorRow = 12;
  frame.cursorColumn = 81;
  frame.cursor = CursorShape::Underline;
  const DrawnFrame drawn = RenderFrame(DrawnFrame{}, frame, ColorMode::TrueColor).drawn;
  term.Write(RenderFrame(DrawnFrame{}, frame, ColorMode::TrueColor).bytes);
  EXPECT_EQ(term.CursorShape(), VtermScreen::Shape::Underline);
  const std::string restore = RenderRestore(drawn);
  // Built from the DrawnFrame alone: colours reset, cursor to row 12 and column 80 (81 has no
  // cell), default shape, cursor shown. The exact comparison also shows that nothing is cleared.
  EXPECT_EQ(restore, "\x1b[0m\x1b[12;80H\x1b[0 q\x1b[?25h");
  term.Write(restore);
  EXPECT_TRUE(term.PenIsDefault());
  EXPECT_TRUE(term.CursorVisible());
  EXPECT_EQ(term.CursorShape(), VtermScreen::Shape::Block);
  EXPECT_EQ(term.CursorRow(), 12);
  EXPECT_EQ(term.CursorColumn(), 80);
  EXPECT_EQ(term.Character(3, 4), U'Z');  // the cells stay
}

// The menu is drawn in the foreground left from before: 14 at the start, 0 after a notice.
Frame Menu(int foreground) {
  // Background 7 with the given foreground: 14 gives 0x7E and 0 gives 0x70, which look the same on
  // a blank.
  const auto blanks = static_cast<std::uint8_t>(0x70 | foreground);
  Frame frame;
  for (Cell& cell : frame.cells) cell = Cell{32, blanks};
  // A patch with background 0, painted before the box so that the box covers most of it. Only
  // columns 55 to 59 and row 19 stay visible, as a shadow at the right and below.
  for (int row = 6; row <= 19; ++row) Paint(frame, row, 26, std::string(34, ' '), static_cast<std::uint8_t>(foreground));
  // The box takes rows 5 to 18 and columns 19 to 54, a border cell on either side of 34 inner
  // ones. The codes are the double-line corners and edges of code page 437.
  Paint(frame, 5, 19, "\xC9" + std::string(34, '\xCD') + "\xBB", 0x30);
  for (int row = 6; row <= 17; ++row) Paint(frame, row, 19, "\xBA" + std::string(34, ' ') + "\xBA", 0x30);
  Paint(frame, 18, 19, "\xC8" + std::string(34, '\xCD') + "\xBC", 0x30);
  Paint(frame, 10, 23, "(A)dd Counties", 0x30);
  Paint(frame, 6, 29, " VESTRAMOLIDANE", 0x30);
  Paint(frame, 7, 35, "LOG", 0x30);
  Paint(frame, 8, 31, " MAIN MENU", 0x30);
  Paint(frame, 11, 23, "(S)earch For Counties", 0x30);
  Paint(frame, 12, 23, "(Q)uit Return to Dos", 0x30);
  Paint(frame, 14, 23, "BE SURE YOUR CAPS LOCK IS ON", 0x34);
  Paint(frame, 16, 22, " Select a key...", 0x34);
  frame.cursorRow = 17;
  return frame;
}

// The menu after a notice differs from the menu before it only in its blanks' unseen foreground
// and in the notice's cells: the terminal is sent the notice's cells alone. A screen that changes
// visibly anyway gets its blanks' foreground exactly.
TEST_P(RenderInTerminal, ARecolouringOfManyBlanksAloneIsNotSent) {
  const ColorMode mode = GetParam();
  // The box takes 36 by 14 cells, 504 of the 2000. The other 1496 all differ in foreground between
  // this frame and the menu with foreground 0, far more than fits in the 200 bytes allowed below.
  Frame notice = Menu(14);
  Paint(notice, 22, 25, "No Counties in file yet. ", 0x74);
  const RenderResult first = RenderFrame(DrawnFrame{}, notice, mode);
  const Frame again = Menu(0);
  const RenderResult back = RenderFrame(first.drawn, again, mode);
  EXPECT_LT(back.bytes.size(), 200u);
  VtermScreen term;
  term.Write(first.bytes);
  term.Write(back.bytes);
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& want = again.At(row, column);
      const testing::ScreenCell shown = term.Cell(row, column);
      EXPECT_EQ(shown.character, Cp437ToUnicode(want.code)) << row << "," << column;
      EXPECT_EQ(shown.background, ExpectedColor((want.attribute >> 4) & 0x07, mode)) << row << "," << column;
      // Shows cannot be used here, since the terminal keeps the old foreground of blanks that were
      // not sent. The foreground is compared only where a glyph makes it visible.
      if (want.code != 32) {
        EXPECT_EQ(shown.foreground, ExpectedColor(want.attribute & 0x0F, mode)) << row << "," << column;
      }
    }
  }

  // The Add Counties screen cleared over the menu: every cell exactly, blanks' foreground too.
  Frame add;
  for (Cell& cell : add.cells) cell = Cell{32, 0x34};
  Paint(add, kCountyPrompt.row, kCountyPrompt.column, kCountyPrompt.text, 0x30);
  VtermScreen cleared;
  cleared.Write(first.bytes);
  cleared.Write(back.bytes);
  // Rendered against back.drawn, which has to describe what the terminal really holds. If it
  // claimed foregrounds that were held back, a later difference could leave cells out.
  cleared.Write(RenderFrame(back.drawn, add, mode).bytes);
  EXPECT_TRUE(Shows(cleared, add, mode));
}

TEST_P(RenderInTerminal, TypingAndNoticesCostLittle) {
  const ColorMode mode = GetParam();
  VtermScreen term;
  // The Add Counties screen, drawn over the menu, waiting at the County prompt.
  const Frame menu = Menu(14);
  DrawnFrame drawn = RenderFrame(DrawnFrame{}, menu, mode).drawn;
  term.Write(RenderFrame(DrawnFrame{}, menu, mode).bytes);
  Frame add;
  for (Cell& cell : add.cells) cell = Cell{32, 0x34};
  Paint(add, 10, 25, kBanner, 0xF4);
  Paint(add, kCountyPrompt.row, kCountyPrompt.column, kCountyPrompt.text, 0x30);
  add.cursor = CursorShape::Underline;
  add.cursorRow = kCountyPrompt.row;
  add.cursorColumn = kCountyPrompt.input;
  RenderResult result = RenderFrame(drawn, add, mode);
  term.Write(result.bytes);
  drawn = result.drawn;
  for (const char ch : std::string_view("JACKSON-MS")) {
    // The character goes on the cursor's cell and the cursor then moves one on, as typing does.
    // One key may cost fewer than 30 bytes, so neither the row nor the screen can be sent again.
    add.At(kCountyPrompt.row, add.cursorColumn++) = Cell{static_cast<std::uint8_t>(ch), 0x30};
    result = RenderFrame(drawn, add, mode);
    EXPECT_LT(result.bytes.size(), 30u) << ::testing::PrintToString(result.bytes);
    term.Write(result.bytes);
    drawn = result.drawn;
  }
  EXPECT_TRUE(Shows(term, add, mode));

  // The Search prompt again, with "County not found." in other colours below it.
  Frame search;
  for (Cell& cell : search.cells) cell = Cell{32, 0x34};
  Paint(search, kSearch.row, kSearch.column, kSearch.text, 0x30);
  Paint(search, kSearch.row, kSearch.input, "FOO", 0x30);
  Paint(search, 12, 1, kNotFound, 0x74);  // the last cell this frame writes
  search.cursor = CursorShape::Underline;
  search.cursorRow = kSearch.row;
  search.cursorColumn = kSearch.input;
  result = RenderFrame(drawn, search, mode);
  term.Write(result.bytes);
  // Only the code is replaced, so the cell keeps its own attribute, which is not the 0x74 of the
  // text written last. The bytes have to hold a move, a colour change and the letter.
  search.At(9, 67).code = 'B';
  search.cursorColumn = 68;
  result = RenderFrame(result.drawn, search, mode);
  EXPECT_LT(result.bytes.size(), 30u) << ::testing::PrintToString(result.bytes);
  term.Write(result.bytes);
  EXPECT_TRUE(Shows(term, search, mode));
  drawn = result.drawn;

  // The menu again, its blanks now in the foreground 0 the screens leave; then the empty-log
  // notice over it and the menu once more: only the notice's cells change back.
  const Frame again = Menu(0);
  result = RenderFrame(drawn, again, mode);
  term.Write(result.bytes);
  // The search screen has another background, so the menu changes visibly here and its blanks must
  // arrive with their exact foreground.
  EXPECT_TRUE(Shows(term, again, mode));
  Frame notice = again;
  notice.cursorRow = 23;
  // The second line starts at column 25 and has 26 characters, so the cursor waits at 51.
  notice.cursorColumn = 51;
  Paint(notice, 22, 25, "No Counties in file yet. ", 0x74);
  Paint(notice, 23, 25, "Press any key to continue.", 0x74);
  result = RenderFrame(result.drawn, notice, mode);
  EXPECT_LT(result.bytes.size(), 200u) << ::testing::PrintToString(result.bytes);
  term.Write(result.bytes);
  result = RenderFrame(result.drawn, again, mode);
  EXPECT_LT(result.bytes.size(), 200u) << ::testing::PrintToString(result.bytes);
  term.Write(result.bytes);
  // The notice's own blanks go from 0x74 to 0x70, a difference no one sees, and are still expected
  // to be exact.
  EXPECT_TRUE(Shows(term, again, mode));
}

}  // namespace
}  // namespace countylog
