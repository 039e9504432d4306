// What the user must see, said once: the screens' texts, where each prompt stands and where its
// typed text starts, and whole expected pictures compared cell by cell with a terminal.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pty_harness.h"

namespace countylog::testing {

inline constexpr std::string_view kSelectKey = " Select a key...";
inline constexpr std::string_view kBanner = "  TYPE COUNTY LIKE THIS ==> JACKSON-MS  ";
inline constexpr std::string_view kQuestion = "Add another [Y/N]? ";
inline constexpr std::string_view kSearchPrompt =
    "Type a county to search for (or Q to quit) and press <ENTER>: ";
inline constexpr std::string_view kNotFound = "County not found.";
inline constexpr std::string_view kRedo = "Redo from start";
inline constexpr std::string_view kPressAnyKey = "Press any key to continue.";
inline constexpr std::string_view kEmptyNotice = "No Counties in file yet. ";
inline constexpr std::string_view kBreakWait = "Hit any key to return to system";
// The tail of a fatal report's line, as a regular expression.
inline constexpr std::string_view kReportAddress = "at address [0-9A-F]{4}:[0-9A-F]{4}";

// A prompt: its text at (row, column); the typed text starts at `input`.
struct Prompt {
  std::string_view text;
  int row;
  int column;
  int input;

  // The prompt's line with `typed` after it.
  std::string With(std::string_view typed) const { return std::string(text).append(typed); }
  // The same prompt printed again at the left margin of `atRow`, as after a refused line.
  constexpr Prompt Again(int atRow) const { return {text, atRow, 1, 1 + input - column}; }
};

// The Add Counties screen's prompts in order, and the Search screen's first one.
inline constexpr std::array<Prompt, 5> kAddPrompts{{{"County: ", 11, 25, 33},
                                                    {"Callsign: ", 13, 25, 35},
                                                    {"City: ? ", 15, 25, 33},
                                                    {"Band: ? ", 17, 25, 33},
                                                    {"Mode: ? ", 19, 25, 33}}};
inline constexpr Prompt kCountyPrompt = kAddPrompts[0];
inline constexpr Prompt kCallsignPrompt = kAddPrompts[1];
inline constexpr Prompt kCityPrompt = kAddPrompts[2];
inline constexpr Prompt kBandPrompt = kAddPrompts[3];
inline constexpr Prompt kModePrompt = kAddPrompts[4];
inline constexpr Prompt kQuestionPrompt{kQuestion, 23, 25, 44};
inline constexpr Prompt kSearch{kSearchPrompt, 9, 5, 67};

// The expected screen, painted with colours as the program sets them (foreground 0..31,
// background 0..15) and held as they show (foreground mod 16, blinking, background mod 8).
// Blanks show no foreground, so theirs is checked only in a picture made with one.
class Picture {
 public:
  struct Cell {
    int code = 32;
    int foreground = 0;
    int background = 0;
    bool blink = false;
  };

  // Every cell blank in `background`; with `blankForeground` (0..15), blanks are checked for it.
  explicit Picture(int background, int blankForeground = -1);
  Picture& Code(int row, int column, int code, int foreground, int background);
  Picture& Put(int row, int column, std::string_view text, int foreground, int background);
  // The prompt at its place with `typed` after it; the Add screen's prompts are 0 on 11.
  Picture& Put(const Prompt& prompt, std::string_view typed = "", int foreground = 0, int background = 11);
  // Typed text alone where the prompt's input starts.
  Picture& PutTyped(const Prompt& prompt, std::string_view typed, int foreground, int background) {
    return Put(prompt.row, prompt.input, typed, foreground, background);
  }
  const Cell& At(int row, int column) const { return cells_.at(row - 1).at(column - 1); }
  bool ChecksBlankForeground() const { return blankForeground_ >= 0; }
  int BlankForeground() const { return blankForeground_; }

 private:
  int blankForeground_;
  std::array<std::array<Cell, 80>, 25> cells_{};
};

// Every cell of the terminal against the picture; the differing cells described.
::testing::AssertionResult Shows(const PtyProgram& program, const Picture& want);
// The prompt at its place on the terminal with `typed` (ASCII) after it.
bool PromptShown(const PtyProgram& program, const Prompt& prompt, std::string_view typed = "");
::testing::AssertionResult ShowsPrompt(const PtyProgram& program, const Prompt& prompt, std::string_view typed = "");

// The finished main menu. `blankForeground`: the foreground its clear and shadow leave on the
// blanks (14 from the start-up's 14 on 1 on the first pass), or -1 not to check them.
Picture Menu(int blankForeground = -1);
// The menu with a notice on rows 22 and 23.
Picture MenuWithNotice(std::string_view notice, int blankForeground = -1);
// The Add Counties screen as each record starts: the banner and the County prompt.
Picture AddStart(int blankForeground = -1);
// The Search screen as it opens: the first prompt in the menu's colours.
Picture SearchStart();

// The Add Counties screen after HINDS-MS, N5AB, JACKSON, 80 and two refused modes A,B, the
// third Mode prompt on row 25 (with SSB typed when `accepted`), every row moved up by `shift`.
Picture RetriedModesScreen(int shift, bool accepted);

// A found record as the Search screen prints it; band as printed, e.g. " 40 ".
struct Shown {
  std::string county, callsign, city, band, mode;
};
// The five lines of a found record, the county line on `row`.
void PutDisplay(Picture& picture, int row, const Shown& record);
// Row 25 with the function-key line in the given colours.
void PutKeyLine(Picture& picture, int foreground, int background);
// The key line's text: the numbers 1 to 10, eight columns apart.
std::string KeyLineText();

}  // namespace countylog::testing
