// The 80 by 25 colour text screen as a model of cells; it knows nothing of terminals.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

#include "stop/stop.h"
#include "text.h"

namespace countylog {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Cell {
  std::uint8_t code = 32;
  std::uint8_t attribute = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
  bool operator==(const Cell&) const = default;
};

enum class CursorShape : std::uint8_t { Hidden, Underline, Block };

// Everything a terminal needs to show one screen.
struct Frame {
  std::array<Cell, kRows * kColumns> cells{};
  int cursorRow = 1;     // 1..25
  int cursorColumn = 1;  // 1..80 (a cursor at 81 is shown on column 80)
  CursorShape cursor = CursorShape::Hidden;
  int bells = 0;         // bells rung since the previous frame
  bool operator==(const Frame&) const = default;

  Cell& At(int row, int column) { return cells[static_cast<std::size_t>((row - 1) * kColumns + column - 1)]; }
  const Cell& At(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
  }
};

class TextScreen {
 public:
  using Where = std::source_location;

  explicit TextScreen(Stop& stop);

  // Start-up: the screen as found, the cursor where the terminal's was (row 25 becomes 24).
  void TakeOver(int cursorRow, int cursorColumn);

  void ClearScreen();
  void SetColors(std::optional<int> foreground, std::optional<int> background,
                 Where where = Where::current());
  void MoveCursor(int row, int column, Where where = Where::current());
  // The text at the cursor; PrintLine ends the line after it.
  void PrintText(std::string_view text);
  void PrintLine(std::string_view text);
  void PrintInteger(std::int16_t value);
  void SetViewport(int top, int bottom, Where where = Where::current());
  void ResetViewport();

  // What the line input needs beyond the screens' calls.
  void WriteChar(std::uint8_t code);  // one character, control codes written as glyphs
  void LineEnd();
  void CursorBack();  // one cell back; from column 1 to column 80 of the row above
  void PlaceCursor(int row, int column);  // any row 1..25, column 1..81, unchecked
  void SetCursorShape(CursorShape shape) { frame_.cursor = shape; }
  void RingBell() { ++frame_.bells; }
  void ToggleKeyLine();

  // The fatal report: written at the cursor in the colours the cells have,
  // CR to column 1, LF down the whole screen, scrolling all 25 rows on the last.
  void WriteReport(std::string_view text);
  // The end of the run: a shown key line becomes blanks.
  void HandBack();

  // State, for the terminal and for tests.
  const Frame& View() const { return frame_; }
  Frame TakeFrame();  // the frame to draw now; resets the bell count
  int Row() const { return frame_.cursorRow; }
  int Column() const { return column_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  std::uint8_t Attribute() const { return attribute_; }
  int ViewportTop() const { return top_; }
  int ViewportBottom() const { return bottom_; }
  bool KeyLine() const { return keyLine_; }
  bool Drawn() const { return drawn_; }  // the program has drawn at least once

 private:
  void Print(std::string_view text, bool lineEnd);
  void ScrollUp(int top, int bottom);
  void BlankRow(int row);
  void DrawKeyLine();
  void ControlCharacter(std::uint8_t code);
  static bool IsControl(std::uint8_t code);
  void PutGlyph(std::uint8_t code);  // one character at the cursor, wrapping from column 81
  void NewLine();                    // the line end, scrolling the viewport on its bottom row
  void Clear();                      // ClearScreen's cells and cursor
  void StartOperation();             // the start-up scroll, once, when the cursor began on row 25
  void StartDrawing();
  void SyncCursor();

  Stop& stop_;
  Frame frame_;
  int column_ = 1;  // 1..81; the frame shows 81 as 80
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = 0x07;
  int top_ = 1;
  int bottom_ = 24;
  bool keyLine_ = false;
  bool drawn_ = false;
  bool pendingStartScroll_ = false;
};

// Text builders: no screen, no cursor.
Text BlankText(int count, Stop& stop, std::source_location where = std::source_location::current());
Text RepeatText(int count, int code, Stop& stop,
                std::source_location where = std::source_location::current());
Text CharText(int code, Stop& stop, std::source_location where = std::source_location::current());

}  // namespace countylog
