/*
 * Paints the screens the program should show and compares them with the terminal cell by cell. A
 * Picture starts blank and is painted in layers, later text replacing whatever lies beneath, so
 * the order of the calls matters. Colours are reduced to their visible form as they are painted,
 * which lets Shows compare them directly with what the terminal reports.
 */
#include "expected_screens.h"

namespace countylog::testing {

Picture::Picture(int background, int blankForeground) : blankForeground_(blankForeground) {
  // Background 15 is held as 7 and 11 as 3. Without a blank foreground, 0 fills the field and is
  // not compared on blanks.
  for (auto& row : cells_) row.fill(Cell{32, blankForeground < 0 ? 0 : blankForeground, background % 8, false});
}

Picture& Picture::Code(int row, int column, int code, int foreground, int background) {
  // Foreground 20 becomes 4 with blinking. A position outside 25 rows by 80 columns throws.
  cells_.at(row - 1).at(column - 1) = Cell{code, foreground % 16, background % 8, foreground >= 16};
  return *this;
}

Picture& Picture::Put(int row, int column, std::string_view text, int foreground, int background) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The unsigned cast keeps codes above 127 positive. Text does not wrap: running past column 80
    // throws.
    Code(row, column + static_cast<int>(i), static_cast<unsigned char>(text[i]), foreground, background);
  }
  return *this;
}

Picture& Picture::Put(const Prompt& prompt, std::string_view typed, int foreground, int background) {
  return Put(prompt.row, prompt.column, prompt.With(typed), foreground, background);
}

// Compares characters only; the prompt's colours are left to Shows.
bool PromptShown(const PtyProgram& p, const Prompt& prompt, std::string_view typed) {
  const std::string want = prompt.With(typed);
  return p.Text(prompt.row, prompt.column, static_cast<int>(want.size())) == want;
}

::testing::AssertionResult ShowsPrompt(const PtyProgram& p, const Prompt& prompt, std::string_view typed) {
  if (PromptShown(p, prompt, typed)) return ::testing::AssertionSuccess();
  const std::string want = prompt.With(typed);
  const std::string shown = p.Text(prompt.row, prompt.column, static_cast<int>(want.size()));
  return ::testing::AssertionFailure() << "at " << prompt.row << "," << prompt.column << " \"" << shown
                                       << "\", want \"" << want << "\"\n" << p.Dump();
}

::testing::AssertionResult Shows(const PtyProgram& p, const Picture& want) {
  std::string diffs;
  int count = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Picture::Cell& w = want.At(row, column);
      std::string what;
      const int code = p.Code(row, column);
      if (code != w.code) what += " code " + std::to_string(code) + " want " + std::to_string(w.code);
      const int background = p.Background(row, column);
      if (background != w.background) {
        what += " bg " + std::to_string(background) + " want " + std::to_string(w.background);
      }
      // Codes 32 and 0 both count as blank. Blinking follows the same rule as the foreground,
      // while the background is compared on every cell.
      if ((w.code != 32 && w.code != 0) || want.ChecksBlankForeground()) {
        const int foreground = p.Foreground(row, column);
        if (foreground != w.foreground) {
          what += " fg " + std::to_string(foreground) + " want " + std::to_string(w.foreground);
        }
        if (p.Blink(row, column) != w.blink) what += w.blink ? " not blinking" : " blinking";
      }
      if (!what.empty()) {
        // Only the first 30 differences are described, but the count covers them all.
        if (count < 30) diffs += "  (" + std::to_string(row) + "," + std::to_string(column) + ")" + what + "\n";
        ++count;
      }
    }
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " cells differ:\n" << diffs << p.Dump();
}

Picture Menu(int blankForeground) {
  Picture pic(15, blankForeground);
  // -1 is no colour to paint with, so 0 stands in and goes unchecked on the blanks.
  const int shadow = blankForeground < 0 ? 0 : blankForeground;
  // The shadow covers columns 26 to 59. The box painted next hides all of it but columns 55 to 59
  // and row 19.
  for (int row = 6; row <= 19; ++row) pic.Put(row, 26, std::string(34, ' '), shadow, 0);
  pic.Code(5, 19, 201, 0, 11).Code(5, 54, 187, 0, 11);
  pic.Code(18, 19, 200, 0, 11).Code(18, 54, 188, 0, 11);
  for (int column = 20; column <= 53; ++column) pic.Code(5, column, 205, 0, 11).Code(18, column, 205, 0, 11);
  for (int row = 6; row <= 17; ++row) {
    // The blanks inside the box are painted with foreground 0, so a menu made with blankForeground
    // 14 still expects 0 here.
    pic.Code(row, 19, 186, 0, 11).Put(row, 20, std::string(34, ' '), 0, 11).Code(row, 54, 186, 0, 11);
  }
  pic.Put(10, 23, "(A)dd Counties", 0, 11)
      .Put(6, 29, " VESTRAMOLIDANE", 0, 11)
      .Put(7, 35, "LOG", 0, 11)
      .Put(8, 31, " MAIN MENU", 0, 11)
      .Put(11, 23, "(S)earch For Counties", 0, 11)
      .Put(12, 23, "(Q)uit Return to Dos", 0, 11)
      .Put(14, 23, "BE SURE YOUR CAPS LOCK IS ON", 4, 11)
      .Put(16, 22, kSelectKey, 4, 11);
  return pic;
}

Picture MenuWithNotice(std::string_view notice, int blankForeground) {
  Picture pic = Menu(blankForeground);
  pic.Put(22, 25, notice, 4, 15).Put(23, 25, kPressAnyKey, 4, 15);
  return pic;
}

Picture AddStart(int blankForeground) {
  Picture pic(11, blankForeground);
  pic.Put(10, 25, kBanner, 20, 15).Put(kCountyPrompt);
  return pic;
}

Picture SearchStart() {
  Picture pic(11);
  pic.Put(kSearch, "", 4, 11);
  return pic;
}

Picture RetriedModesScreen(int shift, bool accepted) {
  Picture pic(11);
  const auto put = [&](int row, int column, std::string_view text, int fg, int bg) {
    // Rows are given as they stood before scrolling. With shift 10 the banner on row 10 would land
    // on row 0, so it is dropped rather than painted out of range.
    if (row - shift >= 1) pic.Put(row - shift, column, text, fg, bg);
  };
  put(10, 25, kBanner, 20, 15);
  const auto prompt = [&](const Prompt& at, std::string_view typed) {
    put(at.row, at.column, at.With(typed), 0, 11);
  };
  prompt(kCountyPrompt, "HINDS-MS");
  prompt(kCallsignPrompt, "N5AB");
  prompt(kCityPrompt, "JACKSON");
  prompt(kBandPrompt, "80");
  prompt(kModePrompt, "A,B");
  put(21, 1, kRedo, 0, 11);
  // Each refusal puts the message two rows below the refused line and the new prompt one row below
  // that: 19, 21, 22, then 24, 25. The repeated prompt starts at column 1, so its typed text
  // starts at column 9.
  prompt(kModePrompt.Again(22), "A,B");
  put(24, 1, kRedo, 0, 11);
  prompt(kModePrompt.Again(25), accepted ? "SSB" : "");
  return pic;
}

void PutDisplay(Picture& pic, int row, const Shown& r) {
  // Pads with blanks or cuts to exactly the width, so a short value also blanks what an earlier
  // display left in its field.
  const auto field = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  // The row may be at most 21, since five rows are painted. The band is neither padded nor cut: "
  // 40 " gives " 40 meters".
  pic.Put(row, 25, "County/State ==> " + field(r.county, 25), 4, 11)
      .Put(row + 1, 25, "Callsign     ==> " + field(r.callsign, 8), 4, 11)
      .Put(row + 2, 25, "City/Town    ==> " + field(r.city, 20), 4, 11)
      .Put(row + 3, 25, "Band         ==> " + r.band + "meters", 4, 11)
      .Put(row + 4, 25, "Mode         ==> " + field(r.mode, 3), 4, 11);
}

void PutKeyLine(Picture& pic, int foreground, int background) {
  pic.Put(25, 1, KeyLineText(), foreground, background);
}

std::string KeyLineText() {
  std::string line;
  for (int key = 1; key <= 10; ++key) {
    std::string number = std::to_string(key);
    // Ten numbers of eight characters fill the 80 columns exactly; "10" gets six blanks where the
    // others get seven.
    number.resize(8, ' ');
    line += number;
  }
  return line;
}

}  // namespace countylog::testing
