// The frames of the program's screens, drawn with what each terminal's entry offers, read back
// by a terminal emulator cell by cell; and the entries read as they are.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal/capabilities.h"
#include "console/terminal/cp437.h"
#include "console/terminal/render.h"
#include "program_fixture.h"
#include "program_frames.h"
#include "pc_colors.h"
#include "vterm_screen.h"

namespace countylog {
namespace {

using testing::BlankCode;
using testing::CellColor;
using testing::ExpectedColor;
using testing::VtermScreen;

// The terminal holds `held` exactly (the renderer's record of it), `held` looks like `frame`
// (it may differ only in a blank's unseen foreground), nothing is written beyond the screen,
// and the cursor is on its cell.
::testing::AssertionResult Shows(const VtermScreen& term, const Frame& held, const Frame& frame, ColorMode mode) {
  for (int row = 1; row <= term.Rows(); ++row) {
    for (int column = 1; column <= term.Columns(); ++column) {
      if (row > kRows || column > kColumns) {
        if (term.Character(row, column) != U' ' || term.Background(row, column) != CellColor{}) {
          return ::testing::AssertionFailure() << "written outside the screen at " << row << "," << column;
        }
        continue;
      }
      const Cell& cell = held.At(row, column);
      const Cell& wanted = frame.At(row, column);
      if (!(cell == wanted) && !(BlankCode(cell.code) && BlankCode(wanted.code) &&
                                 (cell.attribute & 0xF0) == (wanted.attribute & 0xF0))) {
        return ::testing::AssertionFailure() << "kept a cell that looks otherwise at " << row << "," << column;
      }
      const testing::ScreenCell seen = term.Cell(row, column);
      if (seen.character != Cp437ToUnicode(cell.code) || seen.foreground != ExpectedColor(cell.attribute & 0x0F, mode) ||
          seen.background != ExpectedColor((cell.attribute >> 4) & 0x07, mode) ||
          seen.blink != ((cell.attribute & 0x80) != 0) || seen.otherAttributes) {
        return ::testing::AssertionFailure() << "cell " << row << "," << column << " code " << int{cell.code}
                                             << " attribute " << int{cell.attribute} << " shows U+" << std::hex
                                             << static_cast<std::uint32_t>(seen.character) << std::dec << " fg "
                                             << Describe(seen.foreground) << " bg " << Describe(seen.background)
                                             << "\n"
                                             << term.Dump();
      }
    }
  }
  const bool shown = frame.cursor != CursorShape::Hidden;
  if (term.CursorVisible() != shown) return ::testing::AssertionFailure() << "cursor visibility";
  const int column = std::min(frame.cursorColumn, kColumns);
  if (term.CursorRow() != frame.cursorRow || term.CursorColumn() != column) {
    return ::testing::AssertionFailure() << "cursor at " << term.CursorRow() << "," << term.CursorColumn()
                                         << ", wanted " << frame.cursorRow << "," << column;
  }
  if (term.ScrolledLines() != 0) return ::testing::AssertionFailure() << "the terminal scrolled";
  return ::testing::AssertionSuccess();
}

// Every sequence and control in the bytes is one the terminal takes: the forms drawing always
// uses (addresses, the display erase, colours, the cursor's modes and shape, BEL) and those
// the capabilities name.
::testing::AssertionResult OnlyWhatTheTerminalTakes(std::string_view bytes, const RenderTarget& target) {
  const Capabilities& caps = target.capabilities;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == '\r' && caps.carriageReturn) continue;
    if (b == '\n' && caps.lineFeed && i > 0 && (bytes[i - 1] == '\r' || bytes[i - 1] == '\n')) continue;
    if (b == '\b' && caps.backspace) continue;
    if (b == '\a' || b >= 0x20) continue;
    if (b != 0x1B || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      return ::testing::AssertionFailure() << "control byte " << int{b} << " at " << i;
    }
    std::size_t j = i + 2;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x20 && static_cast<unsigned char>(bytes[j]) <= 0x3F) ++j;
    if (j >= bytes.size()) return ::testing::AssertionFailure() << "unfinished sequence at " << i;
    const std::string_view parameters = bytes.substr(i + 2, j - i - 2);
    const char final = bytes[j];
    bool taken = false;
    switch (final) {
      case 'H': case 'm': taken = true; break;
      case 'J': taken = parameters == "2"; break;
      case 'h': case 'l': taken = parameters == "?25"; break;
      case 'q': taken = !parameters.empty() && parameters.back() == ' '; break;
      case 'G': taken = caps.columnAddress; break;
      case 'd': taken = caps.rowAddress; break;
      case 'C': taken = caps.forward; break;
      case 'D': taken = caps.back; break;
      case 'A': taken = caps.up; break;
      case 'B': taken = caps.down; break;
      case 'X': taken = caps.eraseCharacters && caps.backgroundErase; break;
      case 'K': taken = caps.eraseLine && caps.backgroundErase && target.exactSize; break;
      case 'b': taken = caps.repeat; break;
      default: break;
    }
    // An erase of the display in other than the default colours needs both.
    if (final == 'J' && !(caps.backgroundErase && target.exactSize)) {
      taken = taken && i >= 7 && bytes.substr(i - 7, 7) == "\x1b[0m\x1b[H";
    }
    if (!taken) {
      return ::testing::AssertionFailure() << "sequence CSI " << parameters << final << " at " << i;
    }
    i = j;
  }
  return ::testing::AssertionSuccess();
}

struct Entry {
  const char* term;
  bool bce, ech, rep, hpa, vpa;
};

// What Debian's entries hold, as a terminal's manual would tell.
constexpr Entry kEntries[] = {
    {"xterm-256color", true, true, true, true, true},
    {"screen", false, false, false, true, true},
    {"tmux-256color", false, false, false, true, true},
    {"linux", true, true, false, true, true},
    {"vt220", false, true, false, false, false},
};

TEST(Capabilities, EntriesAreReadAsTheyAre) {
  for (const Entry& entry : kEntries) {
    const Capabilities caps = LoadCapabilities(entry.term);
    SCOPED_TRACE(entry.term);
    EXPECT_EQ(caps.backgroundErase, entry.bce);
    EXPECT_EQ(caps.eraseCharacters, entry.ech);
    EXPECT_TRUE(caps.eraseLine);
    EXPECT_EQ(caps.repeat, entry.rep);
    EXPECT_EQ(caps.columnAddress, entry.hpa);
    EXPECT_EQ(caps.rowAddress, entry.vpa);
    EXPECT_TRUE(caps.forward && caps.back && caps.up && caps.down);
    EXPECT_TRUE(caps.backspace && caps.carriageReturn && caps.lineFeed);
  }
  // No entry, or one without cursor addressing: the forms drawing has always used.
  for (const char* term : {static_cast<const char*>(nullptr), "", "no-such-terminal", "dumb"}) {
    EXPECT_EQ(LoadCapabilities(term), Capabilities{}) << (term == nullptr ? "(none)" : term);
  }
}

// The program's screens: the menu, the empty-log notice, Add Counties with a retried band, a
// second record, the key line, Search found and not found, and the cleared screen after Q.
std::vector<std::vector<Frame>> Sessions() {
  const std::vector<CountyRecord> one = {testing::MakeRecord("JACKSON-MS", "K5ABC", "JACKSON", 20, "SSB")};
  return {
      testing::ProgramFrames("sxq", {}),
      testing::ProgramFrames("aJACKSON-MS\rW5XYZ\rJACKSON\rforty\r40\rSSB\ryHARRIS-TX\x14\rK5\x1b\x08W5Q\rHOUSTON\r"
                             "20\rCW\rnsJACKSON-MS\rFOO\rHARRIS-TX\rq\rq",
                             one),
      testing::ProgramFrames("s\x02\x7f\x01\x1b" "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123"
                             "456789abcdefghij\rq\rq",
                             one),
  };
}

struct Case {
  const char* term;
  ColorMode mode;
  bool exactSize;
};

class EveryScreenInTerminal : public ::testing::TestWithParam<Case> {};

TEST_P(EveryScreenInTerminal, EveryCellExact) {
  const Case& c = GetParam();
  const RenderTarget target{c.mode, LoadCapabilities(c.term), c.exactSize};
  const auto sessions = Sessions();
  for (std::size_t s = 0; s < sessions.size(); ++s) {
    const std::vector<Frame>& frames = sessions[s];
    ASSERT_GT(frames.size(), 3u);
    VtermScreen term(c.exactSize ? 25 : 27, c.exactSize ? 80 : 83);
    DrawnFrame drawn;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      if (f == frames.size() / 2) drawn.valid = false;  // a resize: drawn again in full
      const RenderResult result = RenderFrame(drawn, frames[f], target);
      term.Write(result.bytes);
      ASSERT_TRUE(Shows(term, result.drawn.frame, frames[f], c.mode)) << "session " << s << " frame " << f;
      ASSERT_TRUE(OnlyWhatTheTerminalTakes(result.bytes, target)) << "session " << s << " frame " << f << " "
                                                                  << ::testing::PrintToString(result.bytes);
      drawn = result.drawn;
      ASSERT_EQ(RenderFrame(drawn, frames[f], target).bytes, "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, EveryScreenInTerminal,
                         ::testing::Values(Case{"xterm-256color", ColorMode::Ansi16, true},
                                           Case{"xterm-256color", ColorMode::TrueColor, true},
                                           Case{"xterm-256color", ColorMode::Ansi16, false},
                                           Case{"screen", ColorMode::Ansi16, true},
                                           Case{"tmux-256color", ColorMode::Ansi16, true},
                                           Case{"tmux-256color", ColorMode::TrueColor, true},
                                           Case{"linux", ColorMode::Ansi16, true},
                                           Case{"linux", ColorMode::Ansi16, false},
                                           Case{"vt220", ColorMode::Ansi16, true}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           std::string name = p.param.term;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name + (p.param.mode == ColorMode::TrueColor ? "_truecolor" : "_ansi16") +
                                  (p.param.exactSize ? "" : "_larger");
                         });

// Runs of one glyph up to each column near the row's end, then another glyph: libvterm takes a
// repeat that ends on column 79 as if it ended on 80, so none may.
TEST(RenderWithEntry, RepeatedGlyphsEndWhereTheyShould) {
  const RenderTarget target{ColorMode::Ansi16, LoadCapabilities("xterm-256color"), true};
  ASSERT_TRUE(target.capabilities.repeat);
  for (const int last : {76, 77, 78, 79, 80}) {
    for (const std::uint8_t code : {std::uint8_t{'='}, std::uint8_t{0xCD}, std::uint8_t{32}}) {
      Frame frame;
      for (Cell& cell : frame.cells) cell = Cell{32, 0x17};
      for (int column = 60; column <= last; ++column) frame.At(3, column) = Cell{code, 0x1E};
      if (last < kColumns) frame.At(3, last + 1) = Cell{'x', 0x1E};
      frame.At(4, 1) = Cell{'y', 0x1E};
      VtermScreen term;
      RenderResult result = RenderFrame(DrawnFrame{}, frame, target);
      term.Write(result.bytes);
      ASSERT_TRUE(Shows(term, result.drawn.frame, frame, target.mode)) << last << " " << int{code};
      // The same run drawn as a change over another.
      Frame next = frame;
      for (int column = 50; column <= last; ++column) next.At(3, column) = Cell{code, 0x1B};
      result = RenderFrame(result.drawn, next, target);
      term.Write(result.bytes);
      ASSERT_TRUE(Shows(term, result.drawn.frame, next, target.mode)) << last << " " << int{code};
    }
  }
}

// A frame that recolours very many blanks' foreground and changes a few cells visibly: a run or
// a rewrite over the gap between those cells may send some of the recoloured blanks anyway. The
// blanks are left only where as many are left as the frame drawn once more would leave, so that
// draw sends nothing.
TEST(RenderWithEntry, RecolouredBlanksAreLeftOnlyWhereTheyStayLeft) {
  Capabilities caps;  // bce, rep and column addresses, as read from an entry
  caps.entry = true;
  caps.backgroundErase = true;
  caps.repeat = true;
  caps.forward = false;
  caps.back = false;
  // Row 5's cells at column 10 and at `last` change visibly, the 3 blanks 11..13 only in foreground.
  struct Change {
    const char* what;
    std::uint8_t before;
    std::uint8_t after;
    int last;
    int cursorColumn;  // of the hidden cursor, on row 5
    int sent;          // of the 3 blanks, sent on the way
  };
  const Change changes[] = {
      {"written again between two glyphs", ' ', 'x', 14, 1, 3},
      {"repeated between two blanks", 'x', ' ', 14, 1, 3},
      {"passed over on the way to the cursor", ' ', 'x', 10, 14, 0},
  };
  for (const Change& change : changes) {
    for (const int rows : {3, 4}) {  // whole rows of recoloured blanks besides
      for (const bool exactSize : {false, true}) {
        SCOPED_TRACE(::testing::Message() << change.what << ", " << rows << " rows, exact size " << exactSize);
        const RenderTarget target{ColorMode::Ansi16, caps, exactSize};
        Frame frame;
        for (Cell& cell : frame.cells) cell = Cell{32, 0x07};
        frame.At(5, 10).code = frame.At(5, change.last).code = change.before;
        frame.cursorRow = 5;
        frame.cursorColumn = change.cursorColumn;
        VtermScreen term(exactSize ? 25 : 26, 80);
        RenderResult result = RenderFrame(DrawnFrame{}, frame, target);
        term.Write(result.bytes);
        Frame next = frame;
        for (int i = 0; i < rows * kColumns; ++i) next.cells[static_cast<std::size_t>(i)].attribute = 0x0A;
        for (int column = 10; column <= change.last; ++column) next.At(5, column) = Cell{32, 0x0A};
        for (int column = 11; column <= 13; ++column) next.At(5, column) = Cell{32, 0x0A};
        next.At(5, 10).code = next.At(5, change.last).code = change.after;
        result = RenderFrame(result.drawn, next, target);
        term.Write(result.bytes);
        EXPECT_TRUE(Shows(term, result.drawn.frame, next, target.mode));
        const bool left = rows * kColumns + 3 - change.sent > 240;
        EXPECT_EQ(result.drawn.frame.At(1, 1).attribute, left ? 0x07 : 0x0A);
        if (left) {
          EXPECT_LT(result.bytes.size(), 24u) << ::testing::PrintToString(result.bytes);
        }
        EXPECT_EQ(RenderFrame(result.drawn, next, target).bytes, "");
      }
    }
  }
}

int Count(std::string_view bytes, std::string_view what) {
  int count = 0;
  for (std::size_t at = bytes.find(what); at != std::string_view::npos; at = bytes.find(what, at + 1)) ++count;
  return count;
}

// What the steps a user sees most cost where the entry offers the erase in the background
// colour, and where it does not.
TEST(RenderWithEntry, StepsCostLittle) {
  const auto menu = testing::ProgramFrames("q", {});  // the menu, then the cleared screen Q leaves
  const auto typing = testing::ProgramFrames("aJ", {});
  ASSERT_EQ(menu.size(), 2u);
  ASSERT_GE(typing.size(), 3u);

  const RenderTarget xterm{ColorMode::Ansi16, LoadCapabilities("xterm-256color"), true};
  const RenderResult first = RenderFrame(DrawnFrame{}, menu[0], xterm);
  // One erase in the menu's blanks' colours, then only what differs from them.
  EXPECT_EQ(first.bytes.rfind("\x1b[?25l\x1b[0;93;47m\x1b[H\x1b[2J", 0), 0u) << ::testing::PrintToString(first.bytes);
  EXPECT_LT(first.bytes.size(), 700u);
  const RenderResult quit = RenderFrame(first.drawn, menu[1], xterm);
  EXPECT_EQ(Count(quit.bytes, "\x1b[2J"), 1) << ::testing::PrintToString(quit.bytes);
  EXPECT_LT(quit.bytes.size() + RenderRestore(quit.drawn).size(), 40u);
  DrawnFrame drawn;
  for (std::size_t i = 0; i < 2; ++i) drawn = RenderFrame(drawn, typing[i], xterm).drawn;
  EXPECT_EQ(RenderFrame(drawn, typing[2], xterm).bytes, "J");

  // Without bce an erase would leave the default colours: every cell is written, no erase in colour.
  const RenderTarget screen{ColorMode::Ansi16, LoadCapabilities("screen"), true};
  const RenderResult plain = RenderFrame(DrawnFrame{}, menu[0], screen);
  EXPECT_EQ(plain.bytes.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(Count(plain.bytes, "X"), 0);
  EXPECT_EQ(Count(RenderFrame(plain.drawn, menu[1], screen).bytes, "\x1b[2J"), 0);
}

}  // namespace
}  // namespace countylog
