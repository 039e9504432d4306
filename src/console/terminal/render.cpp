#include "console/terminal/render.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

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

// Which colour of the pen a parameter sets.
enum class ColorPlane { Foreground, Background };

void AppendColor(std::string& out, ColorPlane plane, int color, ColorMode mode) {
  out += ColorParameters(mode)[static_cast<std::size_t>(plane == ColorPlane::Background ? 16 + color : color)];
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
  Writer(const RenderTarget& target, const DrawnFrame& last, Frame& shown)
      : mode_(target.mode), caps_(target.capabilities), shown_(shown), row_(last.terminalRow),
        column_(last.terminalColumn), pen_(last.pen), penKnown_(last.penKnown) {}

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

  // Moves to a cell of `frame` by the shortest of: a cursor address, moves along the row and
  // the column the terminal takes, or writing the unchanged cells in between again when they
  // are in the current pen.
  void MoveTo(int row, int column, const Frame& frame) {
    if (row == row_ && column == column_) return;
    std::string best;
    AppendCup(best, row, column);
    const auto consider = [&best](const std::string& candidate) {
      if (candidate.size() < best.size()) best = candidate;
    };
    // After column 80 the terminal may be waiting to wrap, or may be wider: only an address, or
    // a carriage return, is safe.
    const bool placed = column_ >= 1 && column_ <= kColumns;
    if (placed && row == row_) {
      Horizontal(column_, column, consider);
    } else if (placed) {
      Vertical(row_, row, [&](const std::string& vertical) {
        if (column == column_) {
          consider(vertical);
        } else {
          Horizontal(column_, column, [&](const std::string& horizontal) { consider(vertical + horizontal); });
        }
      });
    }
    if (caps_.carriageReturn) {
      // CR LF: a new line whatever the terminal does with LF, and it never scrolls above row 25.
      std::string start = "\r";
      if (row > row_ && caps_.lineFeed && row - row_ <= 3) start.append(static_cast<std::size_t>(row - row_), '\n');
      const auto from = [&](const std::string& prefix) {
        if (column == 1) {
          consider(prefix);
        } else {
          Horizontal(1, column, [&](const std::string& horizontal) { consider(prefix + horizontal); });
        }
      };
      if (row == row_ || start.size() > 1) {
        from(start);
      } else {
        Vertical(row_, row, [&](const std::string& vertical) { from(start + vertical); });
      }
    }
    bool rewrite = false;
    if (placed && row == row_ && column > column_ && column - column_ <= kLongestRewrite && penKnown_) {
      const int limit = static_cast<int>(best.size());
      int cost = 0;
      for (int c = column_; c < column && cost < limit; ++c) {
        const Cell& cell = frame.At(row, c);
        cost = cell.attribute == pen_ ? cost + static_cast<int>(GlyphBytes()[cell.code].size()) : limit;
      }
      rewrite = cost < limit;
    }
    if (rewrite) {
      for (int c = column_; c < column; ++c) {
        out_ += GlyphBytes()[frame.At(row, c).code];
        shown_.At(row, c) = frame.At(row, c);
      }
    } else {
      out_ += best;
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
      AppendColor(out_, ColorPlane::Foreground, Foreground(attribute), mode_);
      out_ += ';';
      AppendColor(out_, ColorPlane::Background, Background(attribute), mode_);
      if (Blinking(attribute)) out_ += ";5";
    } else {
      bool first = true;
      const auto separate = [&] {
        if (!first) out_ += ';';
        first = false;
      };
      if (Foreground(attribute) != Foreground(pen_)) {
        separate();
        AppendColor(out_, ColorPlane::Foreground, Foreground(attribute), mode_);
      }
      if (Background(attribute) != Background(pen_)) {
        separate();
        AppendColor(out_, ColorPlane::Background, Background(attribute), mode_);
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

  // The glyph just put, `count` more times; the cells after it are `frame`'s.
  void Repeat(int count, const Frame& frame) {
    out_ += "\x1b[";
    if (count != 1) AppendNumber(out_, count);
    out_ += 'b';
    for (int i = 0; i < count; ++i, ++column_) shown_.At(row_, column_) = frame.At(row_, column_);
  }

  // Erases `count` cells from the cursor in the pen, which is `frame`'s blanks' attribute there;
  // to the end of the line when `count` reaches column 80 and the line may be erased. The
  // cursor stays.
  void Erase(int count, bool wholeLine, const Frame& frame) {
    out_ += "\x1b[";
    if (wholeLine) {
      count = kColumns + 1 - column_;
      out_ += 'K';
    } else {
      if (count != 1) AppendNumber(out_, count);
      out_ += 'X';
    }
    for (int i = 0; i < count; ++i) shown_.At(row_, column_ + i) = frame.At(row_, column_ + i);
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
  static std::string Csi(int count, char final) {
    std::string out = "\x1b[";
    if (count != 1) AppendNumber(out, count);
    out += final;
    return out;
  }

  // Every way the terminal takes from `from` to `to` on one row, first the ones used always.
  template <typename Consider>
  void Horizontal(int from, int to, Consider&& consider) const {
    if (from == to) return consider(std::string());
    if (caps_.columnAddress) consider(to == 1 ? std::string("\x1b[G") : Csi(to, 'G'));
    if (to > from && caps_.forward) consider(Csi(to - from, 'C'));
    if (to < from && caps_.back) consider(Csi(from - to, 'D'));
    if (to < from && caps_.backspace && from - to <= 2) consider(std::string(static_cast<std::size_t>(from - to), '\b'));
    if (to == 1 && caps_.carriageReturn) consider(std::string("\r"));
  }

  // Every way from row `from` to row `to` in the same column.
  template <typename Consider>
  void Vertical(int from, int to, Consider&& consider) const {
    if (from == to) return consider(std::string());
    if (to > from && caps_.down) consider(Csi(to - from, 'B'));
    if (to < from && caps_.up) consider(Csi(from - to, 'A'));
    if (caps_.rowAddress) consider(Csi(to, 'd'));
  }

  ColorMode mode_;
  Capabilities caps_;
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

// The blank attribute most cells of `frame` have, if any blank may be erased to (a blinking
// one may not: an erase does not blink).
std::optional<std::uint8_t> CommonestBlank(const Frame& frame) {
  std::array<int, 256> counts{};
  for (const Cell& cell : frame.cells) {
    if (IsBlank(cell.code) && !Blinking(cell.attribute)) ++counts[cell.attribute];
  }
  const auto most = std::max_element(counts.begin(), counts.end());
  if (*most == 0) return std::nullopt;
  return static_cast<std::uint8_t>(most - counts.begin());
}

// Which cells the bytes must write: those the terminal does not hold alike already.
enum class Start : std::uint8_t { Changes, Erased, Everything };

// Cells alike on the terminal when their attributes are: the blanks' codes show the same glyph.
bool SameGlyph(std::uint8_t a, std::uint8_t b) { return a == b || (IsBlank(a) && IsBlank(b)); }

// The cells are written row by row, or colour by colour (each row by row), whichever is shorter:
// a screen of boxes and shadows then needs a colour switch per colour, not per row.
enum class DrawOrder : std::uint8_t { Rows, Colours };

RenderResult Draw(const DrawnFrame& last, const Frame& next, const RenderTarget& target, Start start,
                  std::uint8_t eraseTo, DrawOrder order) {
  const Capabilities& caps = target.capabilities;
  const bool full = start != Start::Changes;
  RenderResult result;
  Frame& shown = result.drawn.frame;  // the terminal's cells as the bytes leave them
  shown = start == Start::Everything ? next : last.frame;
  Writer writer(target, last, shown);
  std::string& out = writer.Out();
  if (full) out.reserve(8192);
  if (!last.valid) {
    out += "\x1b[?25l";
  }
  if (start == Start::Everything) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    writer.ForgetPen();
    writer.SetPosition(1, 1);
  } else if (start == Start::Erased) {
    if (!last.valid) writer.ForgetPen();
    writer.SetPen(eraseTo);
    if (!last.valid) {
      out += "\x1b[H";
      writer.SetPosition(1, 1);
    }
    out += "\x1b[2J";
    for (Cell& cell : shown.cells) cell = Cell{32, eraseTo};
  }

  bool skipUnseen = start == Start::Changes && SkipUnseenChanges(shown, next);
  const auto needs = [&](int row, int column) {
    if (start == Start::Everything) return true;
    const Cell& cell = next.At(row, column);
    if (SameLook(cell, shown.At(row, column))) return false;
    return !(skipUnseen && SameToTheEye(cell, shown.At(row, column)));
  };
  // Blanks may be erased to only where an erase fills in the pen's colours.
  const bool erase = caps.backgroundErase && (caps.eraseCharacters || (caps.eraseLine && target.exactSize));
  // The colours of the passes: one pass of every colour, or a pass a colour, the pen's first.
  const auto passes = [&] {
    std::vector<int> colours;
    if (order == DrawOrder::Rows) {
      colours.push_back(-1);
      return colours;
    }
    std::array<bool, 256> seen{};
    if (writer.PenKnown()) {
      colours.push_back(writer.Pen());
      seen[writer.Pen()] = true;
    }
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const std::uint8_t attribute = next.At(row, column).attribute;
        if (!seen[attribute] && needs(row, column)) {
          seen[attribute] = true;
          colours.push_back(attribute);
        }
      }
    }
    return colours;
  };
  const bool runs = caps.repeat || erase;
  const auto drawPass = [&](int pass) {
    const auto wanted = [&](int row, int column) {
      return needs(row, column) && (pass < 0 || next.At(row, column).attribute == pass);
    };
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        if (!wanted(row, column)) continue;
        const Cell& cell = next.At(row, column);
        const std::string& glyph = GlyphBytes()[cell.code];
        // The run of cells alike from here, and the last of them that must be written.
        int end = column;
        while (runs && end < kColumns && next.At(row, end + 1).attribute == cell.attribute &&
               SameGlyph(next.At(row, end + 1).code, cell.code)) {
          ++end;
        }
        int lastNeeded = column;
        for (int c = column + 1; c <= end; ++c) {
          if (wanted(row, c)) lastNeeded = c;
        }
        const int count = lastNeeded - column + 1;
        const int written = count * static_cast<int>(glyph.size());
        // A repeat that ends on column 79 leaves libvterm waiting to wrap, as if on column 80: such
        // a run repeats one cell less and writes its last.
        const int repeats = lastNeeded == kColumns - 1 ? count - 1 : count;
        const int repeated = caps.repeat && repeats > 1
                                 ? static_cast<int>(glyph.size()) * (1 + count - repeats) + 3 +
                                       (repeats == 2 ? 0 : Digits(repeats - 1))
                                 : written;
        writer.MoveTo(row, column, next);
        if (erase && IsBlank(cell.code) && !Blinking(cell.attribute) && count > 1) {
          bool later = false;  // more to write on this row, beyond the run
          for (int c = lastNeeded + 1; c <= kColumns && !later; ++c) later = wanted(row, c);
          const int onward = later ? 3 + Digits(count) : 0;  // the move over the erased cells
          const bool line = caps.eraseLine && target.exactSize && end == kColumns;
          const int erased = (line ? 3 : caps.eraseCharacters ? 3 + Digits(count) : written) + onward;
          if (erased < std::min(written, repeated)) {
            writer.SetPen(cell.attribute);
            writer.Erase(count, line, next);
            column = lastNeeded;
            continue;
          }
        }
        writer.Put(cell);
        if (repeated < written) {
          writer.Repeat(repeats - 1, next);
          column += repeats - 1;
        }
      }
    }
  };
  for (const int pass : passes()) drawPass(pass);
  // Runs and rewrites pass over some of the blanks left, in their new foreground. Those still left
  // must be as many again when this frame is drawn once more, or that draw sends them: where too
  // few are left, they are sent now.
  if (skipUnseen && !SkipUnseenChanges(shown, next)) {
    skipUnseen = false;
    for (const int pass : passes()) drawPass(pass);
  }

  if (next.bells > 0) out.append(static_cast<std::size_t>(next.bells), '\a');

  const int cursorRow = ClampRow(next.cursorRow);
  const int cursorColumn = ClampColumn(next.cursorColumn);
  if (next.cursor == CursorShape::Hidden) {
    if (last.valid && last.shownCursor != CursorShape::Hidden) out += "\x1b[?25l";
    // Hidden, it still stands on the screen's cursor cell, as the terminal reports it. Cells
    // written again on the way are written as the terminal holds them, blanks left included.
    writer.MoveTo(cursorRow, cursorColumn, shown);
  } else {
    // A shown cursor waits for typing, which comes in the colours of the text before it (the
    // prompt): set the pen now, in the large frame, so that each typed character costs little.
    writer.SetPen(next.At(cursorRow, ClampColumn(next.cursorColumn - 1)).attribute);
    if (writer.Row() != cursorRow || writer.Column() != cursorColumn) {
      writer.Address(cursorRow, cursorColumn);
    }
    const bool wasShown = last.valid && last.shownCursor != CursorShape::Hidden;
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

}  // namespace

RenderResult RenderFrame(const DrawnFrame& last, const Frame& next, const RenderTarget& target) {
  // A terminal known by its entry gets the shorter of the two orders; an unknown one, rows.
  const auto draw = [&](Start start, std::uint8_t eraseTo) {
    RenderResult rows = Draw(last, next, target, start, eraseTo, DrawOrder::Rows);
    // A small frame gains nothing worth a second draw.
    if (!target.capabilities.entry || rows.bytes.size() < 64) return rows;
    RenderResult colours = Draw(last, next, target, start, eraseTo, DrawOrder::Colours);
    return colours.bytes.size() < rows.bytes.size() ? colours : rows;
  };
  // Where an erase of the display fills in the pen's colours and touches nothing beyond the
  // screen, a full frame starts from one erase to its commonest blank.
  const std::optional<std::uint8_t> blank =
      target.capabilities.backgroundErase && target.exactSize ? CommonestBlank(next) : std::nullopt;
  if (!last.valid) return blank ? draw(Start::Erased, *blank) : draw(Start::Everything, 0);
  RenderResult changes = draw(Start::Changes, 0);
  // Later frames erase the display only to clear it: any other is cheap enough in line erases.
  const bool cleared = blank && std::all_of(next.cells.begin(), next.cells.end(), [&](const Cell& cell) {
    return IsBlank(cell.code) && cell.attribute == *blank;
  });
  if (cleared && changes.bytes.size() > 16) {
    RenderResult erased = draw(Start::Erased, *blank);
    if (erased.bytes.size() < changes.bytes.size()) return erased;
  }
  return changes;
}

std::string RenderRestore(const DrawnFrame& last) {
  std::string out = "\x1b[0m";
  Writer::AppendCup(out, ClampRow(last.frame.cursorRow), ClampColumn(last.frame.cursorColumn));
  out += "\x1b[0 q\x1b[?25h";
  return out;
}

}  // namespace countylog
