// The renderer on frames made from the bytes, with capabilities from the bytes: a full draw and
// two steps after it, each fed to a terminal emulator, which must then show exactly the frame.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/terminal/cp437.h"
#include "console/terminal/render.h"
#include "vterm_screen.h"

namespace {

using countylog::testing::CellColor;
using countylog::ColorMode;
using countylog::CursorShape;
using countylog::Frame;

// Indexed by a cell's four colour bits: 1 adds blue, 2 green, 4 red, 8 brightness. Entry 6 breaks
// the pattern: it is brown, 0xAA5500, and not 0xAAAA00.
constexpr std::uint32_t kVga[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// ANSI numbers its colours with red in bit 0 and blue in bit 2, the reverse of the cell attribute,
// so 1 becomes 4 and 3 becomes 6, while 0, 2, 5 and 7 stay.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bright red, 12, is 0xFF5555 in true colour; in the 16 colours it is kAnsi[4] + 8, index 9.
CellColor Expected(int color, ColorMode mode) {
  if (mode == ColorMode::TrueColor) return CellColor::Rgb(kVga[color]);
  return CellColor::Indexed(kAnsi[color & 7] + (color >= 8 ? 8 : 0));
}

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return next_ >= size_; }
  // Past the end it gives zeros, so a short input still fills a whole frame and every flag; the
  // end is asked for only between steps.
  std::uint8_t Next() { return next_ < size_ ? data_[next_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

// Failures that belong to no single cell pass 0,0 as the place.
void Fail(const char* what, int row, int column, const countylog::testing::VtermScreen& term) {
  std::fprintf(stderr, "%s at %d,%d\n%s", what, row, column, term.Dump().c_str());
  std::abort();
}

// These three codes draw no ink in code page 437, so only the background half of the attribute can
// be seen.
bool Blank(std::uint8_t code) { return code == 0 || code == 32 || code == 255; }

// The terminal holds exactly `held` (the renderer's record of it), which looks like `frame`:
// the same but for the foreground of blanks, which shows nowhere.
void Check(const countylog::testing::VtermScreen& term, const Frame& held, const Frame& frame, ColorMode mode,
           int bells) {
  for (int row = 1; row <= term.Rows(); ++row) {
    for (int column = 1; column <= term.Columns(); ++column) {
      // The terminal may have a 26th row or an 81st column; those cells must keep the space and
      // default background they started with.
      if (row > countylog::kRows || column > countylog::kColumns) {
        if (term.Character(row, column) != U' ' || term.Background(row, column) != CellColor{}) {
          Fail("written beyond the screen", row, column, term);
        }
        continue;
      }
      const countylog::Cell& cell = held.At(row, column);
      const countylog::Cell& wanted = frame.At(row, column);
      // The record may differ from the frame only where both are blank with the same high four
      // bits: {0, 0x17} passes for {32, 0x1E}, but {32, 0x27} does not.
      if (!(cell == wanted) &&
          !(Blank(cell.code) && Blank(wanted.code) && (cell.attribute & 0xF0) == (wanted.attribute & 0xF0))) {
        Fail("kept a cell that looks otherwise", row, column, term);
      }
      // The terminal is compared with the record and not with the frame, because a blank may
      // rightly keep an older foreground. A record that strays from the terminal would spoil the
      // next step, which is drawn from it.
      const countylog::testing::ScreenCell seen = term.Cell(row, column);
      if (seen.character != countylog::Cp437ToUnicode(cell.code)) Fail("glyph", row, column, term);
      if (seen.foreground != Expected(cell.attribute & 0x0F, mode)) Fail("fg", row, column, term);
      if (seen.background != Expected((cell.attribute >> 4) & 7, mode)) Fail("bg", row, column, term);
      // Bit 7 of the attribute is blink, which is why the background above is masked to three
      // bits.
      if (seen.blink != ((cell.attribute & 0x80) != 0) || seen.otherAttributes) Fail("attributes", row, column, term);
    }
  }
  const bool shown = frame.cursor != CursorShape::Hidden;
  if (term.CursorVisible() != shown) Fail("cursor visibility", 0, 0, term);
  if (shown) {
    // A frame's cursor may stand at column 81, just past a full row; the terminal must then show
    // it in column 80.
    const int column = frame.cursorColumn > countylog::kColumns ? countylog::kColumns : frame.cursorColumn;
    if (term.CursorRow() != frame.cursorRow || term.CursorColumn() != column) Fail("cursor", 0, 0, term);
    const auto shape = frame.cursor == CursorShape::Block ? countylog::testing::VtermScreen::Shape::Block
                                                          : countylog::testing::VtermScreen::Shape::Underline;
    if (term.CursorShape() != shape) Fail("cursor shape", 0, 0, term);
  }
  if (term.ScrolledLines() != 0) Fail("scrolled", 0, 0, term);
  // The terminal counts bells from its creation, so the caller passes the sum over all steps so
  // far.
  if (term.Bells() != bells) Fail("bells", 0, 0, term);
}

void Cursor(Frame& frame, Bytes& in) {
  const std::uint8_t b = in.Next();
  frame.cursor = static_cast<CursorShape>(b % 3);
  frame.cursorRow = 1 + in.Next() % countylog::kRows;
  // Gives 1 to 81, so that the place past the last column is tried too.
  frame.cursorColumn = 1 + in.Next() % (countylog::kColumns + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const std::uint8_t flags = in.Next();
  const ColorMode mode = (flags & 1) != 0 ? ColorMode::TrueColor : ColorMode::Ansi16;
  countylog::testing::VtermScreen term((flags & 2) != 0 ? 26 : 25, (flags & 4) != 0 ? 81 : 80);
  // Any set of capabilities; a whole-line or whole-display erase only where the terminal is the screen.
  const std::uint8_t a = in.Next();
  const std::uint8_t b = in.Next();
  countylog::RenderTarget target;
  target.mode = mode;
  countylog::Capabilities& caps = target.capabilities;
  caps.backgroundErase = (a & 1) != 0;
  caps.eraseCharacters = (a & 2) != 0;
  caps.eraseLine = (a & 4) != 0;
  caps.repeat = (a & 8) != 0;
  caps.columnAddress = (a & 16) != 0;
  caps.rowAddress = (a & 32) != 0;
  caps.forward = (a & 64) != 0;
  caps.back = (a & 128) != 0;
  caps.up = (b & 1) != 0;
  caps.down = (b & 2) != 0;
  caps.backspace = (b & 4) != 0;
  caps.carriageReturn = (b & 8) != 0;
  caps.lineFeed = (b & 16) != 0;
  caps.entry = (b & 64) != 0;
  target.exactSize = (b & 32) != 0 && (flags & 6) == 0;

  // The first frame: a pattern of cells repeated from the bytes.
  Frame frame;
  // 1 to 64 pairs of code and attribute, so that 2 * pattern never exceeds the 128 bytes of the
  // array.
  const std::size_t pattern = 1 + in.Next() % 64;
  std::uint8_t cells[128];
  for (std::size_t i = 0; i < 2 * pattern; ++i) cells[i] = in.Next();
  for (std::size_t i = 0; i < frame.cells.size(); ++i) {
    // The pairs repeat over the frame: with a pattern of 3, cell 4 takes bytes 8 % 6 = 2 and 9 % 6
    // = 3, the same as cell 1.
    frame.cells[i] = countylog::Cell{cells[(2 * i) % (2 * pattern)], cells[(2 * i + 1) % (2 * pattern)]};
  }
  Cursor(frame, in);
  // Nothing is drawn yet, so the first step has to bring out the whole frame; later steps start
  // from the record of the one before.
  countylog::DrawnFrame drawn;
  int bells = 0;
  for (int step = 0; step < 3; ++step) {
    frame.bells = in.Next() % 3;
    bells += frame.bells;
    const countylog::RenderResult result = countylog::RenderFrame(drawn, frame, target);
    term.Write(result.bytes);
    Check(term, result.drawn.frame, frame, mode, bells);
    drawn = result.drawn;
    // The same frame again, with no bell to ring, must cost no bytes at all. This also holds for
    // blanks whose recorded foreground differs from the frame's.
    frame.bells = 0;
    if (countylog::RenderFrame(drawn, frame, target).bytes.size() != 0) std::abort();
    if (in.Empty()) break;
    // Changes: runs of cells at places from the bytes.
    const int runs = in.Next() % 8;
    for (int r = 0; r < runs; ++r) {
      // Two bytes, as one would reach only the first 256 cells; the remainder keeps the start
      // inside the frame.
      std::size_t at = (std::size_t{in.Next()} << 8 | in.Next()) % frame.cells.size();
      const int length = 1 + in.Next() % 100;
      const std::uint8_t attribute = in.Next();
      const std::uint8_t code = in.Next();
      const std::uint8_t stride = static_cast<std::uint8_t>(1 + in.Next() % 3);
      // A stride of 2 or 3 leaves untouched cells between changed ones, and a long run goes on
      // over row ends. The code wraps at 256, and the run stops at the last cell.
      for (int k = 0; k < length && at < frame.cells.size(); ++k, at += stride) {
        frame.cells[at] = countylog::Cell{static_cast<std::uint8_t>(code + k), attribute};
      }
    }
    if ((in.Next() & 1) != 0) Cursor(frame, in);
    // Blanks that change only their foreground, or turn into another blank code.
    const std::uint8_t recolour = in.Next();
    // With 0xE3, bit 0 turns the change on, the high half makes the foreground 14, and bit 1 makes
    // the code 0. The background half is kept, so each blank looks as it did.
    if ((recolour & 1) != 0) {
      for (countylog::Cell& cell : frame.cells) {
        if (Blank(cell.code)) {
          cell.attribute = static_cast<std::uint8_t>((cell.attribute & 0xF0) | (recolour >> 4));
          cell.code = (recolour & 2) != 0 ? 0 : (recolour & 4) != 0 ? 255 : 32;
        }
      }
    }
  }
  return 0;
}
