// A terminal emulator (libvterm) to read back what bytes sent to a terminal show.
//
//   VtermScreen screen;                 // 25 by 80, UTF-8, cursor visible, default colours
//   screen.Write(bytes);                // as if the terminal received them
//   screen.Character(1, 1)              // rows and columns are 1-based
//   screen.Foreground(1, 1)             // CellColor: Default, Indexed (SGR 30..37, 90..97) or Rgb
//   screen.Cell(1, 1)                   // character, colours and attributes at once
//   screen.CursorRow(), CursorVisible(), CursorShape(), Bells(), ScrolledLines()
//
// Cells never written (or erased) read as U+0020 in the default colours. Everything the
// terminal would answer to a query is kept in Replies(). Self-contained: it needs only
// libvterm, so fuzz targets can compile it in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace countylog::testing {

// A cell's colour as the terminal holds it.
struct CellColor {
  enum class Kind : std::uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  int index = 0;          // Indexed: 0..255 (0..7 from SGR 30..37 / 40..47, 8..15 from 90..97)
  std::uint32_t rgb = 0;  // Rgb: 0xRRGGBB
  bool operator==(const CellColor&) const = default;

  static CellColor Indexed(int index) { return CellColor{Kind::Indexed, index, 0}; }
  static CellColor Rgb(std::uint32_t rgb) { return CellColor{Kind::Rgb, 0, rgb}; }
};
std::string Describe(const CellColor& color);  // "default", "index 4", "rgb AA5500"

// Everything a cell shows, read at once.
struct ScreenCell {
  char32_t character = U' ';
  CellColor foreground;
  CellColor background;
  bool blink = false;
  bool otherAttributes = false;  // bold, underline, italic, reverse, strike or another font
};

class VtermScreen {
 public:
  enum class Shape : std::uint8_t { Block, Underline, Bar };

  explicit VtermScreen(int rows = 25, int columns = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Write(std::string_view bytes);
  void Resize(int rows, int columns);

  int Rows() const;
  int Columns() const;

  // Cells, 1-based; a position outside the terminal throws std::out_of_range.
  ScreenCell Cell(int row, int column) const;
  char32_t Character(int row, int column) const;
  std::string Text(int row, int column, int length) const;  // UTF-8
  std::string RowText(int row) const;                       // the whole row, UTF-8
  CellColor Foreground(int row, int column) const;
  CellColor Background(int row, int column) const;
  bool Blink(int row, int column) const;
  // Any attribute other than colours and blink (bold, underline, italic, reverse, strike, font).
  bool OtherAttributes(int row, int column) const;

  // The cursor: its cell (while waiting to wrap after the last column it reads as that column).
  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const { return cursorVisible_; }
  Shape CursorShape() const { return cursorShape_; }
  bool CursorBlinks() const { return cursorBlink_; }

  // The pen that later text would be written with.
  bool PenIsDefault() const;

  int Bells() const { return bells_; }
  int ScrolledLines() const { return scrolled_; }  // lines pushed off the top
  const std::string& Replies() const { return replies_; }

  // A picture of the screen's characters for failure messages.
  std::string Dump() const;

 private:
  struct Callbacks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursorVisible_ = true;
  Shape cursorShape_ = Shape::Block;
  bool cursorBlink_ = true;
  int bells_ = 0;
  int scrolled_ = 0;
  std::string replies_;
};

}  // namespace countylog::testing
