/*
 * Keeps an 80 by 25 grid of cells and applies text, colours, viewport and cursor moves to it;
 * callers read the result through View or TakeFrame. After TakeOver, and apart from the final
 * report and hand back, operations that draw or move the cursor first settle a scroll left over
 * from start-up, then change cells and column_. SyncCursor copies the column into the frame.
 * column_ may stand at 81, a full row whose line break waits for the next character.
 */
#include "console/text_screen.h"

#include <algorithm>
#include <string>

namespace countylog {

namespace {

// Foreground 16 to 31 is 0 to 15 with the blink bit; background 8 to 15 folds onto 0 to 7.
// Foreground 20 on background 9 gives 4, 0x10 and 0x80, so 0x94.
std::uint8_t DeriveAttribute(int foreground, int background) {
  int attribute = (foreground % 16) | ((background % 8) << 4);
  if (foreground >= 16) attribute |= 0x80;
  return static_cast<std::uint8_t>(attribute);
}

}  // namespace

TextScreen::TextScreen(Stop& stop) : stop_(stop) { SyncCursor(); }

void TextScreen::TakeOver(int cursorRow, int cursorColumn) {
  int row = std::clamp(cursorRow, 1, kRows);
  if (row == kRows) {
    // The last row is not part of the start-up viewport: the rows above make room first.
    row = kRows - 1;
    pendingStartScroll_ = true;
  }
  frame_.cursorRow = row;
  column_ = std::clamp(cursorColumn, 1, kColumns);
  SyncCursor();
}

// ---------------------------------------------------------------------------------------------
// The screens' operations.

void TextScreen::ClearScreen() {
  StartDrawing();
  Clear();
  SyncCursor();
}

void TextScreen::SetColors(std::optional<int> foreground, std::optional<int> background,
                           Where where) {
  StartOperation();
  // Both values are checked before either is stored; a missing one passes and keeps the current
  // colour.
  if ((foreground && (*foreground < 0 || *foreground > 31)) ||
      (background && (*background < 0 || *background > 15))) {
    stop_.FatalError(error::kIllegalFunctionCall, where);
  }
  if (foreground) foreground_ = *foreground;
  if (background) background_ = *background;
  attribute_ = DeriveAttribute(foreground_, background_);
}

void TextScreen::MoveCursor(int row, int column, Where where) {
  StartOperation();
  const bool rowValid = (row >= top_ && row <= bottom_) || (row == kRows && !keyLine_);
  if (!rowValid || column < 1 || column > kColumns) {
    stop_.FatalError(error::kIllegalFunctionCall, where);
  }
  frame_.cursorRow = row;
  column_ = column;
  SyncCursor();
}

void TextScreen::PrintText(std::string_view text) { Print(text, false); }

void TextScreen::PrintLine(std::string_view text) { Print(text, true); }

void TextScreen::Print(std::string_view text, bool lineEnd) {
  if (text.empty() && !lineEnd) return;
  StartDrawing();
  // A text that would not fit on the rest of the row starts on the next one.
  if (column_ != 1 && static_cast<std::size_t>(column_ - 1) + text.size() > kColumns) {
    // From column 71 ten characters just fit (70 + 10), eleven move down. Control codes count
    // towards the length, and a text over 80 long can wrap again in PutGlyph.
    NewLine();
  }
  for (const char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (IsControl(code)) {
      ControlCharacter(code);
    } else {
      PutGlyph(code);
    }
  }
  if (lineEnd) NewLine();
  SyncCursor();
}

void TextScreen::PrintInteger(std::int16_t value) {
  const int number = value;  // -32768 has no 16-bit magnitude
  // The blank takes the place of a plus sign: 5 prints as " 5 " and -5 as "-5 ".
  Text text = number < 0 ? "-" : " ";
  text += std::to_string(number < 0 ? -number : number);
  text += ' ';
  PrintText(text);
}

void TextScreen::SetViewport(int top, int bottom, Where where) {
  StartOperation();
  const int lowest = keyLine_ ? kRows - 1 : kRows;
  if (top < 1 || top > bottom || bottom > lowest) {
    stop_.FatalError(error::kIllegalFunctionCall, where);
  }
  top_ = top;
  bottom_ = bottom;
  frame_.cursorRow = top;
  column_ = 1;
  SyncCursor();
}

void TextScreen::ResetViewport() {
  StartOperation();
  top_ = 1;
  // Without a key line the viewport becomes all 25 rows, one more than the 24 it has at
  // construction.
  bottom_ = keyLine_ ? kRows - 1 : kRows;
  frame_.cursorRow = 1;
  column_ = 1;
  SyncCursor();
}

// ---------------------------------------------------------------------------------------------
// The line input's operations.

void TextScreen::WriteChar(std::uint8_t code) {
  StartDrawing();
  PutGlyph(code);
  SyncCursor();
}

void TextScreen::LineEnd() {
  StartDrawing();
  NewLine();
  SyncCursor();
}

void TextScreen::CursorBack() {
  StartOperation();
  // The viewport plays no part here. From 81 the step leads to 80, and at row 1, column 1 the
  // cursor stays.
  if (column_ > 1) {
    --column_;
  } else if (frame_.cursorRow > 1) {
    --frame_.cursorRow;
    column_ = kColumns;
  }
  SyncCursor();
}

void TextScreen::PlaceCursor(int row, int column) {
  StartOperation();
  // Unchecked for the caller, but never outside the grid.
  frame_.cursorRow = std::clamp(row, 1, kRows);
  // Column 81 is let through: it means a full row, and the next glyph breaks the line first.
  column_ = std::clamp(column, 1, kColumns + 1);
  SyncCursor();
}

void TextScreen::ToggleKeyLine() {
  StartDrawing();
  keyLine_ = !keyLine_;
  if (keyLine_) {
    DrawKeyLine();
  } else {
    BlankRow(kRows);
  }
}

// ---------------------------------------------------------------------------------------------
// The end of the run.

void TextScreen::WriteReport(std::string_view text) {
  // The report keeps to no viewport and sets no colours.
  const auto nextRow = [this] {
    if (frame_.cursorRow == kRows) {
      ScrollUp(1, kRows);
    } else {
      ++frame_.cursorRow;
    }
  };
  for (const char c : text) {
    if (c == '\r') {
      column_ = 1;
    } else if (c == '\n') {
      // A line feed keeps the column, so text without a carriage return continues further right on
      // the next row.
      nextRow();
    } else {
      // The break waits for a further character, so a full row followed by CR and LF advances one
      // row, not two.
      if (column_ > kColumns) {
        nextRow();
        column_ = 1;
      }
      frame_.At(frame_.cursorRow, column_).code = static_cast<std::uint8_t>(c);
      ++column_;
    }
  }
  SyncCursor();
}

void TextScreen::HandBack() {
  if (!keyLine_) return;
  keyLine_ = false;
  BlankRow(kRows);
}

Frame TextScreen::TakeFrame() {
  SyncCursor();
  // Copied before the count is cleared, so a bell goes out with one frame and is not repeated in
  // the next.
  Frame frame = frame_;
  frame_.bells = 0;
  return frame;
}

// ---------------------------------------------------------------------------------------------
// The cell rules.

void TextScreen::StartOperation() {
  if (!pendingStartScroll_) return;
  pendingStartScroll_ = false;
  ScrollUp(1, kRows - 1);
}

void TextScreen::StartDrawing() {
  StartOperation();
  drawn_ = true;
}

void TextScreen::SyncCursor() { frame_.cursorColumn = std::min(column_, kColumns); }

void TextScreen::ScrollUp(int top, int bottom) {
  for (int row = top; row < bottom; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      frame_.At(row, column) = frame_.At(row + 1, column);
    }
  }
  BlankRow(bottom);
}

void TextScreen::BlankRow(int row) {
  for (int column = 1; column <= kColumns; ++column) frame_.At(row, column) = Cell{32, attribute_};
}

void TextScreen::DrawKeyLine() {
  BlankRow(kRows);
  for (int key = 1; key <= 10; ++key) {
    const std::string number = std::to_string(key);
    for (std::size_t i = 0; i < number.size(); ++i) {
      // Labels stand 8 columns apart: key 1 in column 1, key 10 in columns 73 and 74. The
      // attribute from BlankRow stays.
      frame_.At(kRows, 1 + 8 * (key - 1) + static_cast<int>(i)).code =
          static_cast<std::uint8_t>(number[i]);
    }
  }
}

void TextScreen::Clear() {
  for (int row = top_; row <= bottom_; ++row) BlankRow(row);
  if (keyLine_) {
    DrawKeyLine();
  } else {
    BlankRow(kRows);
  }
  frame_.cursorRow = top_;
  column_ = 1;
}

void TextScreen::PutGlyph(std::uint8_t code) {
  // Breaking here and not after column 80 lets a full bottom row stand without scrolling until
  // more follows.
  if (column_ > kColumns) NewLine();
  frame_.At(frame_.cursorRow, column_) = Cell{code, attribute_};
  ++column_;
}

void TextScreen::NewLine() {
  column_ = 1;
  int& row = frame_.cursorRow;
  // On row 25 below the viewport the line end counts as one on the bottom row: with viewport 5 to
  // 10, rows 5 to 10 scroll and the cursor lands on 10.
  if (row == kRows) row = bottom_;
  if (row == bottom_) {
    ScrollUp(top_, bottom_);
  } else {
    ++row;
  }
}

bool TextScreen::IsControl(std::uint8_t code) {
  // Codes outside these, such as 0, 8 and 27, are printed as glyphs.
  return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
}

void TextScreen::ControlCharacter(std::uint8_t code) {
  int& row = frame_.cursorRow;
  const bool inViewport = row >= top_ && row <= bottom_;
  const bool canGoUp = inViewport && row > top_;
  const bool canGoDown = inViewport && row < bottom_;
  switch (code) {
    case 7:
      RingBell();
      break;
    // At least one blank is written: column 5 goes to 9, and column 9 to 17. From 81 PutGlyph
    // breaks the line first, and the blanks end at column 9 of the new row.
    case 9:
      // Blanks up to the next tab stop 9, 17, ..., 73, or the end of the row.
      do {
        PutGlyph(' ');
      } while ((column_ - 1) % 8 != 0);
      break;
    case 10:
    // Carriage return ends the line as line feed does, so the pair ends two lines.
    case 13:
      NewLine();
      break;
    case 11:
      row = top_;
      column_ = 1;
      break;
    case 12:
      Clear();
      break;
    case 28:
      // A cursor past the end of the row counts as standing on column 80.
      if (column_ < kColumns) {
        ++column_;
      } else if (canGoDown) {
        ++row;
        column_ = 1;
      }
      break;
    case 29:
      if (column_ > 1) {
        --column_;
      } else if (canGoUp) {
        --row;
        column_ = kColumns;
      }
      break;
    case 30:
      if (canGoUp) --row;
      break;
    case 31:
      if (canGoDown) ++row;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Text builders.

Text BlankText(int count, Stop& stop, std::source_location where) {
  // Refused before the cast, which would turn -1 into an enormous length.
  if (count < 0) stop.FatalError(error::kIllegalFunctionCall, where);
  return Text(static_cast<std::size_t>(count), ' ');
}

Text RepeatText(int count, int code, Stop& stop, std::source_location where) {
  if (count < 0 || code < 0 || code > 255) stop.FatalError(error::kIllegalFunctionCall, where);
  return Text(static_cast<std::size_t>(count), static_cast<char>(static_cast<std::uint8_t>(code)));
}

Text CharText(int code, Stop& stop, std::source_location where) {
  if (code < 0 || code > 255) stop.FatalError(error::kIllegalFunctionCall, where);
  return Text(1, static_cast<char>(static_cast<std::uint8_t>(code)));
}

}  // namespace countylog
