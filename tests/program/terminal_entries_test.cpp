// The program on terminals of other types: whatever the entry for $TERM offers (or none at all),
// the menu, the notice, the menu again and the screen Q leaves are every cell as the program drew them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/terminal/cp437.h"
#include "program_frames.h"
#include "program_steps.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

// Every cell of the terminal looks as the frame's: glyph, colours and blink (a blank's foreground,
// which shows nowhere, may be the one it had).
::testing::AssertionResult ShowsFrame(const PtyProgram& p, const Frame& frame) {
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = frame.At(row, column);
      const bool blank = cell.code == 0 || cell.code == 32 || cell.code == 255;
      if (p.Character(row, column) != Cp437ToUnicode(cell.code) ||
          (!blank && p.Foreground(row, column) != (cell.attribute & 0x0F)) ||
          p.Background(row, column) != ((cell.attribute >> 4) & 0x07) ||
          p.Blink(row, column) != ((cell.attribute & 0x80) != 0)) {
        return ::testing::AssertionFailure() << "cell " << row << "," << column << " code " << int{cell.code}
                                             << " attribute " << int{cell.attribute} << " shows fg "
                                             << p.Foreground(row, column) << " bg " << p.Background(row, column)
                                             << "\n"
                                             << p.Dump();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class OtherTerminals : public ::testing::TestWithParam<std::optional<std::string>> {};

TEST_P(OtherTerminals, ScreensAreExactAndQLeavesTheClearedScreen) {
  // In-process, the frames the program draws on these keys: the menu, the notice, the menu, the end.
  const std::vector<Frame> frames = ProgramFrames("sxq", {});
  ASSERT_EQ(frames.size(), 4u);
  PtyOptions options;
  options.Set("TERM", GetParam()).Set("COLORTERM", std::nullopt);
  PtyProgram program(options);
  ASSERT_TRUE(AwaitMenu(program));
  EXPECT_TRUE(ShowsFrame(program, frames[0]));
  program.Send("s");
  ASSERT_TRUE(AwaitNotice(program));
  EXPECT_TRUE(ShowsFrame(program, frames[1]));
  program.Send("x");
  ASSERT_TRUE(AwaitMenu(program));
  EXPECT_TRUE(ShowsFrame(program, frames[2]));
  program.Send("q");
  const PtyExit end = program.WaitExit();
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(ShowsFrame(program, frames[3]));
  EXPECT_TRUE(program.CursorVisible());
  EXPECT_TRUE(program.PenIsDefault());
  EXPECT_EQ(program.StderrBytes(), "");
}

INSTANTIATE_TEST_SUITE_P(Entries, OtherTerminals,
                         ::testing::Values(std::optional<std::string>("screen"),
                                           std::optional<std::string>("tmux-256color"),
                                           std::optional<std::string>("linux"), std::optional<std::string>("vt220"),
                                           std::optional<std::string>("no-such-terminal"),
                                           std::optional<std::string>()),
                         [](const ::testing::TestParamInfo<std::optional<std::string>>& p) {
                           std::string name = p.param.value_or("unset");
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace countylog::testing
