#include "console/terminal/render.h"

#include <algorithm>
#include <array>

#include "console/terminal/cp437.h"

namespace countylog {
namespace {

constexpr std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// PC colour 0..7 (black blue green cyan red magenta brown white) to its ANSI number.
constexpr std::array<int, 8> kAnsiOrder = {0, 4, 2, 6, 1, 5, 3, 7};

// Longest gap of unchanged cells that may be written again instead of moving over it.
constexpr int kLongestRewrite = 8;

int Foreground(std::uint8_t attribute) { return attribute & 0x0F; }
bool IsBlank(std::uint8_t code) { return code == 32 || code == 0 || code == 255; }
int Background(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }
bool Blinking(std::uint8_t attribute) { return (attribute & 0x80) != 0; }

// The UTF-8 of every code's glyph, made once.
const std::array<std::string, 256>& GlyphBytes() {
  static const auto table = [] {
    std::array<std::string, 256> bytes;
    for (int code = 0; code < 256; ++code) {
      AppendUtf8(bytes[static_cast<std::size_t>(code)], Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    }
    return bytes;
  }();
  return table;
}

void AppendNumber(std::string& out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out += digits[--n];
}

int Digits(int value) { return value >= 100 ? 3 : value >= 10 ? 2 : 1; }

// The SGR parameters of every colour, foreground 0..15 then background 0..7, made once a mode.
const std::array<std::string, 24>& ColorParameters(ColorMode mode) {
  static const auto make = [](ColorMode m) {
    std::array<std::string, 24> table;
    for (int i = 0; i < 24; ++i) {
      const bool background = i >= 16;
      const int color = background ? i - 16 : i;
      std::string& out = table[static_cast<std::size_t>(i)];
      if (m == ColorMode::TrueColor) {
        const std::uint32_t rgb = kVgaPalette[static_cast<std::size_t>(color)];
        out = background ? "48;2;" : "38;2;";
        AppendNumber(out, static_cast<int>(rgb >> 16));
        out += ';';
        AppendNumber(out, static_cast<int>((rgb >> 8) & 0xFF));
        out += ';';
        AppendNumber(out, static_cast<int>(rgb & 0xFF));
      } else {
        const int ansi = kAnsiOrder[static_cast<std::size_t>(color & 7)];
        AppendNumber(out, background ? 40 + ansi : (color < 8 ? 30 : 90) + ansi);
      }
    }
    return table;
  };
  static const auto ansi = make(ColorMode::Ansi16);
  static const auto truecolor = make(ColorMode::TrueColor);
  return mode == ColorMode::TrueColor ? truecolor : ansi;
}

void AppendColor(std::string& out, bool background, int color, ColorMode mode) {
  out += ColorParameters(mode)[static_cast<std::size_t>(background ? 16 + color : color)];
}

int ClampRow(int row) { return std::clamp(row, 1, kRows); }
int ClampColumn(int column) { return std::clamp(column, 1, kColumns); }

// Cells the terminal holds alike: codes 0, 32 and 255 are all the blank glyph. The attribute
// counts whole, the unseen foreground of a blank included: the terminal's cell keeps the screen's.
bool SameLook(const Cell& a, const Cell& b) {
  return a.attribute == b.attribute && (a.code == b.code || (IsBlank(a.code) && IsBlank(b.code)));
}

// Blanks alike to the eye: a blank shows its background and blink, never its foreground.
bool SameToTheEye(const Cell& a, const Cell& b) {
  return IsBlank(a.code) && IsBlank(b.code) && (a.attribute & 0xF0) == (b.attribute & 0xF0);
}

// A frame whose changes are mostly the unseen foreground of blanks (a clear in another
// foreground over a screen that then looks the same, as the menu's after a notice) leaves those
// blanks as they are: sending them would cost kilobytes and change nothing to the eye. Where
// the screen changes visibly anyway, the blanks are sent exactly.
constexpr int kMostUnseenChanges = 240;

bool SkipUnseenChanges(const Frame& shown, const Frame& next) {
  int unseen = 0;
  int visible = 0;
  for (std::size_t i = 0; i < next.cells.size(); ++i) {
    if (SameLook(next.cells[i], shown.cells[i])) continue;
    if (SameToTheEye(next.cells[i], shown.cells[i])) {
      ++unseen;
    } else {
      ++visible;
    }
  }
  return unseen > kMostUnseenChanges && unseen > 4 * visible;
}

// The bytes of one frame, with the terminal's cursor, pen and cells as the bytes leave them.
class Writer {
 public:
  Writer(ColorMode mode, const DrawnFrame& last, Frame& shown)
      : mode_(mode), shown_(shown), row_(last.terminalRow), column_(last.terminalColumn),
        pen_(last.pen), penKnown_(last.penKnown) {}

  std::string& Out() { return out_; }
  int Row() const { return row_; }
  int Column() const { return column_; }
  std::uint8_t Pen() const { return pen_; }
  bool PenKnown() const { return penKnown_; }

  void ForgetPen() { penKnown_ = false; }
  void SetPosition(int row, int column) {
    row_ = row;
    column_ = column;
  }

  // Moves to a cell of `frame` by the cheapest of: a cursor address, a move along the row, or
  // writing the unchanged cells in between again when they are in the current pen.
  void MoveTo(int row, int column, const Frame& frame) {
    if (row == row_ && column == column_) return;
    int best = CupCost(row, column);
    enum class How { Cup, Forward, Back, Column, Rewrite } how = How::Cup;
    // After column 80 the terminal may be waiting to wrap, or may be wider: only an address is safe.
    const bool onRow = row == row_ && column_ >= 1 && column_ <= kColumns;
    if (onRow) {
      const int columnCost = 3 + (column == 1 ? 0 : Digits(column));
      if (columnCost < best) {
        best = columnCost;
        how = How::Column;
      }
      const int distance = column > column_ ? column - column_ : column_ - column;
      const int stepCost = 3 + (distance == 1 ? 0 : Digits(distance));
      if (stepCost < best) {
        best = stepCost;
        how = column > column_ ? How::Forward : How::Back;
      }
      if (column > column_ && column - column_ <= kLongestRewrite && penKnown_) {
        int cost = 0;
        for (int c = column_; c < column && cost < best; ++c) {
          const Cell& cell = frame.At(row, c);
          cost = cell.attribute == pen_ ? cost + static_cast<int>(GlyphBytes()[cell.code].size()) : best;
        }
        if (cost < best) how = How::Rewrite;
      }
    }
    switch (how) {
      case How::Cup:
        AppendCup(out_, row, column);
        break;
      case How::Column:
        out_ += "\x1b[";
        if (column != 1) AppendNumber(out_, column);
        out_ += 'G';
        break;
      case How::Forward:
      case How::Back: {
        const int distance = column > column_ ? column - column_ : column_ - column;
        out_ += "\x1b[";
        if (distance != 1) AppendNumber(out_, distance);
        out_ += how == How::Forward ? 'C' : 'D';
        break;
      }
      case How::Rewrite:
        for (int c = column_; c < column; ++c) {
          out_ += GlyphBytes()[frame.At(row, c).code];
          shown_.At(row, c) = frame.At(row, c);
        }
        break;
    }
    row_ = row;
    column_ = column;
  }

  void Address(int row, int column) {
    AppendCup(out_, row, column);
    row_ = row;
    column_ = column;
  }

  void SetPen(std::uint8_t attribute) {
    if (penKnown_ && attribute == pen_) return;
    out_ += "\x1b[";
    if (!penKnown_) {
      out_ += "0;";
      AppendColor(out_, false, Foreground(attribute), mode_);
      out_ += ';';
      AppendColor(out_, true, Background(attribute), mode_);
      if (Blinking(attribute)) out_ += ";5";
    } else {
      bool first = true;
      const auto separate = [&] {
        if (!first) out_ += ';';
        first = false;
      };
      if (Foreground(attribute) != Foreground(pen_)) {
        separate();
        AppendColor(out_, false, Foreground(attribute), mode_);
      }
      if (Background(attribute) != Background(pen_)) {
        separate();
        AppendColor(out_, true, Background(attribute), mode_);
      }
      if (Blinking(attribute) != Blinking(pen_)) {
        separate();
        out_ += Blinking(attribute) ? "5" : "25";
      }
    }
    out_ += 'm';
    pen_ = attribute;
    penKnown_ = true;
  }

  // The cell's glyph, never its code: a control code shows as its picture.
  void Put(const Cell& cell) {
    SetPen(cell.attribute);
    out_ += GlyphBytes()[cell.code];
    shown_.At(row_, column_) = cell;
    ++column_;
  }

  static void AppendCup(std::string& out, int row, int column) {
    out += "\x1b[";
    if (row != 1 || column != 1) AppendNumber(out, row);
    if (column != 1) {
      out += ';';
      AppendNumber(out, column);
    }
    out += 'H';
  }

 private:
  static int CupCost(int row, int column) {
    if (row == 1 && column == 1) return 3;
    return 3 + Digits(row) + (column == 1 ? 0 : 1 + Digits(column));
  }

  ColorMode mode_;
  Frame& shown_;
  std::string out_;
  int row_;
  int column_;
  std::uint8_t pen_;
  bool penKnown_;
};

void AppendShape(std::string& out, CursorShape shape) {
  out += shape == CursorShape::Block ? "\x1b[1 q" : "\x1b[3 q";
}

}  // namespace

RenderResult RenderFrame(const DrawnFrame& last, const Frame& next, ColorMode mode) {
  const bool full = !last.valid;
  RenderResult result;
  Frame& shown = result.drawn.frame;  // the terminal's cells as the bytes leave them
  shown = full ? next : last.frame;
  Writer writer(mode, last, shown);
  std::string& out = writer.Out();
  if (full) {
    out.reserve(8192);
    out += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    writer.ForgetPen();
    writer.SetPosition(1, 1);
  }

  const bool skipUnseen = !full && SkipUnseenChanges(shown, next);
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = next.At(row, column);
      if (!full && SameLook(cell, shown.At(row, column))) continue;
      if (skipUnseen && SameToTheEye(cell, shown.At(row, column))) continue;
      if (full && column == 1 && row > 1) {
        writer.Address(row, 1);
      } else {
        writer.MoveTo(row, column, next);
      }
      writer.Put(cell);
    }
  }

  if (next.bells > 0) out.append(static_cast<std::size_t>(next.bells), '\a');

  const int cursorRow = ClampRow(next.cursorRow);
  const int cursorColumn = ClampColumn(next.cursorColumn);
  if (next.cursor == CursorShape::Hidden) {
    if (!full && last.shownCursor != CursorShape::Hidden) out += "\x1b[?25l";
    // Hidden, it still stands on the screen's cursor cell, as the terminal reports it.
    writer.MoveTo(cursorRow, cursorColumn, next);
  } else {
    // A shown cursor waits for typing, which comes in the colours of the text before it (the
    // prompt): set the pen now, in the large frame, so that each typed character costs little.
    writer.SetPen(next.At(cursorRow, ClampColumn(next.cursorColumn - 1)).attribute);
    if (writer.Row() != cursorRow || writer.Column() != cursorColumn) {
      writer.Address(cursorRow, cursorColumn);
    }
    const bool wasShown = !full && last.shownCursor != CursorShape::Hidden;
    if (!wasShown || last.shownCursor != next.cursor) AppendShape(out, next.cursor);
    if (!wasShown) out += "\x1b[?25h";
  }

  shown.cursorRow = next.cursorRow;
  shown.cursorColumn = next.cursorColumn;
  shown.cursor = next.cursor;
  shown.bells = 0;
  result.drawn.valid = true;
  result.drawn.terminalRow = writer.Row();
  result.drawn.terminalColumn = writer.Column();
  result.drawn.pen = writer.Pen();
  result.drawn.penKnown = writer.PenKnown();
  result.drawn.shownCursor = next.cursor;
  result.bytes = std::move(out);
  return result;
}

std::string RenderRestore(const DrawnFrame& last) {
  std::string out = "\x1b[0m";
  Writer::AppendCup(out, ClampRow(last.frame.cursorRow), ClampColumn(last.frame.cursorColumn));
  out += "\x1b[0 q\x1b[?25h";
  return out;
}

}  // namespace countylog
