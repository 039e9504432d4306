// The line editor fed arbitrary keys. Byte 0 starts an extended key whose scan code is the next
// byte (0 0 marks a pause: the next key is typed after the editor has caught up); every other
// byte is a typed character. The screen is filled with a pattern first, so any cell the editor
// writes outside its line shows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "console/keyboard.h"
#include "console/line_input.h"
#include "console/text_screen.h"
#include "stop/stop.h"

namespace {

using namespace countylog;

constexpr int kMaxLine = 255;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "edit_line_fuzz: %s\n", what);
    std::abort();
  }
}

class FuzzKeys final : public KeySource {
 public:
  struct Item {
    Key key;
    bool afterPause;
  };
  std::deque<Item> items;

  KeyEvent WaitKey() override {
    if (items.empty()) return KeyEvent{KeyEvent::Type::EndOfInput, Key{}, 0};
    const Key key = items.front().key;
    items.pop_front();
    return KeyEvent{KeyEvent::Type::Key, key, 0};
  }
  bool KeyWaiting() override { return !items.empty() && !items.front().afterPause; }
  void DiscardTypeAhead() override { items.clear(); }
};

std::uint8_t PatternCode(int row, int column) {
  return static_cast<std::uint8_t>(33 + (row * 7 + column * 3) % 190);  // never a blank or control
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Rows 1..20 and at most 256 cells keep the line above row 25 and away from any scroll.
  const int startRow = data[0] % 20 + 1;
  const int startColumn = data[1] % 81 + 1;  // 81: a prompt that ended in column 80

  FuzzKeys keys;
  bool pause = false;
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] != 0) {
      keys.items.push_back({Key::Char(data[i]), pause});
      pause = false;
    } else if (i + 1 < size) {
      const std::uint8_t scan = data[++i];
      if (scan == 0) {
        pause = true;
      } else {
        keys.items.push_back({Key::Extended(scan), pause});
        pause = false;
      }
    }
  }

  SilentStopConsole quiet;
  Stop stop(quiet);
  TextScreen screen(stop);
  screen.ClearScreen();
  screen.SetColors(14, 1);
  for (int row = 1; row <= 24; ++row) {
    std::string text;
    for (int column = 1; column <= kColumns; ++column) text += static_cast<char>(PatternCode(row, column));
    screen.MoveCursor(row, 1);
    screen.PrintText(text);
  }
  screen.SetColors(7, 0);
  const Frame before = screen.View();

  screen.PlaceCursor(startRow, startColumn);
  const int originRow = startColumn > kColumns ? startRow + 1 : startRow;
  const int originColumn = startColumn > kColumns ? 1 : startColumn;
  const auto offsetOf = [&](int row, int column) {
    return (row - originRow) * kColumns + (column - originColumn);
  };

  Keyboard keyboard(keys, stop, [&] {
    Check(screen.Column() >= 1 && screen.Column() <= kColumns, "cursor beyond column 80 while waiting");
    const int offset = offsetOf(screen.Row(), screen.Column());
    Check(offset >= 0 && offset <= kMaxLine, "cursor outside the line while waiting");
    Check(screen.View().cursor != CursorShape::Hidden, "cursor hidden while waiting");
  });
  LineInput input(screen, keyboard, stop);

  Text line;
  bool ended = false;
  try {
    line = input.EditLine();
  } catch (const RunEnded&) {
    ended = true;
  }

  // The cells the editor wrote run from the origin without a gap; past the line they are blanks.
  const Frame& after = screen.View();
  int last = -1;
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = after.At(row, column);
      if (cell == before.At(row, column)) continue;
      const int offset = offsetOf(row, column);
      Check(offset >= 0 && offset <= kMaxLine, "a cell outside the line changed");
      Check(cell.attribute == 0x07, "a cell written in other colours");
      last = std::max(last, offset);
    }
  }
  for (int offset = 0; offset <= last; ++offset) {
    const int row = originRow + (originColumn - 1 + offset) / kColumns;
    const int column = (originColumn - 1 + offset) % kColumns + 1;
    Check(after.At(row, column).attribute == 0x07, "a gap in the written cells");
    if (!ended && offset >= static_cast<int>(line.size())) {
      Check(after.At(row, column).code == ' ', "no blank after the end of the line");
    }
  }
  if (ended) return 0;

  Check(line.size() <= static_cast<std::size_t>(kMaxLine), "line longer than 255");
  Check(last + 1 >= static_cast<int>(line.size()), "the line is not all on the screen");
  for (std::size_t i = 0; i < line.size(); ++i) {
    const int offset = static_cast<int>(i);
    const int row = originRow + (originColumn - 1 + offset) / kColumns;
    const int column = (originColumn - 1 + offset) % kColumns + 1;
    Check(after.At(row, column).code == static_cast<std::uint8_t>(line[i]), "the screen differs from the line");
  }
  const int cursor = offsetOf(screen.Row(), screen.Column());
  Check(cursor >= 0 && cursor <= static_cast<int>(line.size()), "cursor outside the line after Enter");
  Check(screen.Column() <= kColumns, "cursor beyond column 80 after Enter");
  Check(after.cursor == CursorShape::Hidden, "cursor shown after Enter");
  Check(screen.Attribute() == 0x07, "colours changed");
  return 0;
}
