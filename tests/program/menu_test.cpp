// The main menu on a terminal: its picture in each colour mode, its keys, its notices, the
// start that stops before it, the terminal's size, and what its frames cost.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "expected_screens.h"
#include "log_bytes.h"
#include "program_steps.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

constexpr auto ParamName = [](const auto& testInfo) { return std::string(testInfo.param.name); };

struct ColorModeCase {
  const char* name;
  std::optional<std::string> colorTerm;
  CellColor::Kind kind;  // how the program's colours reach the terminal
};
void PrintTo(const ColorModeCase& c, std::ostream* out) { *out << c.name; }

class MenuColors : public ::testing::TestWithParam<ColorModeCase> {};

TEST_P(MenuColors, MenuAndNoticeAreDrawnCellByCell) {
  PtyOptions options;
  options.Set("COLORTERM", GetParam().colorTerm);
  PtyProgram p(options);
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu(14)));
  EXPECT_EQ(p.Text(5, 19, 3), "╔══");
  EXPECT_EQ(p.Text(18, 52, 3), "══╝");
  EXPECT_EQ(p.Text(9, 19, 1), "║");
  // The line end after " Select a key..." left the cursor, hidden, at row 17, column 1.
  EXPECT_EQ(p.CursorRow(), 17);
  EXPECT_EQ(p.CursorColumn(), 1);
  // Every colour the program set arrives in the form of the mode, never as the default.
  for (const auto& [row, column] : {std::pair{1, 1}, {6, 55}, {14, 23}, {10, 24}, {19, 40}}) {
    EXPECT_EQ(p.BackgroundColor(row, column).kind, GetParam().kind) << row << "," << column;
  }
  EXPECT_EQ(p.ForegroundColor(14, 23).kind, GetParam().kind);
  EXPECT_EQ(p.ForegroundColor(10, 23).kind, GetParam().kind);

  p.Send("S");
  ASSERT_TRUE(AwaitNotice(p));
  EXPECT_TRUE(Shows(p, MenuWithNotice(kEmptyNotice)));
  EXPECT_EQ(p.LogBytes(), std::optional<std::string>("")) << "the log is created at the first start";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MenuColors,
    ::testing::Values(ColorModeCase{"TrueColor", "truecolor", CellColor::Kind::Rgb},
                      ColorModeCase{"TwentyFourBit", "24bit", CellColor::Kind::Rgb},
                      ColorModeCase{"Ansi16", std::nullopt, CellColor::Kind::Indexed}),
    ParamName);

// The bytes a fresh program sends from its first menu to the empty log's notice.
std::string NoticeFrameBytes() {
  PtyProgram reference;
  if (!AwaitMenu(reference)) return "<no menu>";
  const std::size_t menu = reference.Output().size();
  reference.Send("s");
  if (!AwaitNotice(reference)) return "<no notice>";
  return reference.Output().substr(menu);
}

TEST(Menu, IgnoredKeysChangeNothingAndSendNothing) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  const std::size_t before = p.Output().size();

  // Letters, digits, Enter, Esc, Tab, Backspace, blank, arrows, F-keys, Alt-x, Ctrl-C, Ctrl-Z,
  // a UTF-8 letter, Ctrl-Right; then Ctrl-Break, which a SIGINT is.
  for (const char* key : {"x", "Z", "b", "1", "\r", "\x1b", "\t", "\x7f", " ", "\x1b[A", "\x1b[D", "\x1bOP",
                          "\x1b[11~", "\x1bx", "\x03", "\x1a", "\xc3\xa9", "\x1b[1;5C"}) {
    p.Send(key);
  }
  p.Signal(SIGINT);
  ASSERT_TRUE(p.WaitForKeyWait()) << p.Dump();
  EXPECT_EQ(p.Output().size(), before) << "bytes sent for keys the menu ignores";
  EXPECT_TRUE(Shows(p, Menu(14)));
  EXPECT_FALSE(p.CursorVisible());
  EXPECT_EQ(p.Bells(), 0);

  // Still listening, and in the state it was: the notice's frame is the one a fresh menu sends.
  p.Send("s");
  ASSERT_TRUE(AwaitNotice(p));
  EXPECT_EQ(p.Output().substr(before), NoticeFrameBytes());
}

struct KeyCase {
  const char* name;
  const char* key;
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class MenuQuit : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MenuQuit, LeavesClearedCyanScreenAndTerminalAsFound) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  p.Send(GetParam().key);
  const PtyExit exit = p.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(p.LogBytes(), std::optional<std::string>(""));
  // Every cell blanked in the colours of the clear, 4 on 11.
  EXPECT_TRUE(Shows(p, Picture(11, 4)));
  EXPECT_EQ(p.CursorRow(), 1);
  EXPECT_EQ(p.CursorColumn(), 1);
  EXPECT_TRUE(p.CursorVisible());
  // Later output in the terminal's own colours, the cursor in its own shape.
  EXPECT_TRUE(p.PenIsDefault());
  const std::string& output = p.Output();
  const std::string tail = output.substr(output.size() > 64 ? output.size() - 64 : 0);
  EXPECT_TRUE(tail.find("\x1b[0 q") != std::string::npos || tail.find("\x1b[ q") != std::string::npos);
  EXPECT_TRUE(ModesRestored(p));
  EXPECT_NE(output.find("\x1b[2J"), std::string::npos);      // the takeover cleared the terminal
  EXPECT_EQ(output.find("\x1b[?1049h"), std::string::npos);  // on the normal screen
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuQuit, ::testing::Values(KeyCase{"Capital", "Q"}, KeyCase{"Small", "q"}),
                         ParamName);

class MenuEmptyLogSearch : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MenuEmptyLogSearch, ShowsNoticeAndTheKeyThatLeavesItIsDiscarded) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  // An extended key is a key too; A, Q and S leave the notice and do nothing more.
  for (std::string_view leave : {"\x1b[B", "A", "Q", "s"}) {
    SCOPED_TRACE("key at the notice: " + std::string(leave));
    p.Send(GetParam().key);
    ASSERT_TRUE(AwaitNotice(p));
    EXPECT_TRUE(Shows(p, MenuWithNotice(kEmptyNotice)));
    EXPECT_FALSE(p.CursorVisible());
    p.Send(leave);
    // The menu again: its blanks now carry the notice's last foreground, 0, which no eye sees.
    ASSERT_TRUE(AwaitMenu(p));
    ASSERT_TRUE(p.Running());
    EXPECT_TRUE(Shows(p, Menu()));
  }
  EXPECT_EQ(p.LogBytes(), std::optional<std::string>(""));
  QuitFromMenu(p);
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuEmptyLogSearch,
                         ::testing::Values(KeyCase{"Capital", "S"}, KeyCase{"Small", "s"}), ParamName);

class MenuAdd : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MenuAdd, OpensAddCountiesScreen) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  OpenAdd(p, GetParam().key);
  EXPECT_TRUE(Shows(p, AddStart()));
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuAdd, ::testing::Values(KeyCase{"Capital", "A"}, KeyCase{"Small", "a"}),
                         ParamName);

TEST(Menu, FullLogRefusesAddWithNoticeAndStillSearches) {
  std::string log;
  for (int n = 1; n <= 32767; ++n) {
    char county[16];
    std::snprintf(county, sizeof county, "C%05d", n);
    log += Record(county, "K0AA", "TOWN", 20, "CW");
  }
  PtyProgram p(WithLog(log));
  ASSERT_TRUE(AwaitMenu(p));

  p.Send("a");
  ASSERT_TRUE(AwaitNotice(p));
  EXPECT_TRUE(Shows(p, MenuWithNotice("The log is full: 32767 counties. ")));
  p.Send("y");
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu()));

  OpenSearch(p, "S");
  p.Send("C32767\r");
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return p.Text(10, 42, 6) == "C32767"; }));
  Picture found(11);
  found.Put(kSearch);
  PutDisplay(found, 10, {"C32767", "K0AA", "TOWN", " 20 ", "CW"});
  EXPECT_TRUE(Shows(p, found));
  p.Send("q\r");
  ASSERT_TRUE(AwaitMenu(p));
  QuitFromMenu(p);
  EXPECT_EQ(p.LogBytes(), log);
}

// More records than the log may hold: the report as plain text before anything is drawn.
TEST(Menu, TooManyRecordsReportOverflowBeforeTheFirstDrawAndWaitForAKey) {
  const std::string log = Records(32768);
  PtyProgram p(WithLog(log));
  p.Send("k");  // typed ahead: must not end the wait
  ASSERT_TRUE(AwaitBreakWait(p, 4));
  // Row 1 holds at most the terminal's own echo of the key typed before the program took it over.
  EXPECT_TRUE(Trimmed(p.RowText(1)) == "" || Trimmed(p.RowText(1)) == "k") << p.Dump();
  EXPECT_TRUE(std::regex_match(Trimmed(p.RowText(2)),
                               std::regex("Overflow in module LOG-B    " + std::string(kReportAddress))))
      << p.Dump();
  EXPECT_EQ(Trimmed(p.RowText(3)), "");
  EXPECT_EQ(Trimmed(p.RowText(16)), "");
  // Nothing but text: the screen was never taken over.
  EXPECT_EQ(p.Output().find('\x1b'), std::string::npos);
  EXPECT_TRUE(p.Running());

  p.Send("x");
  const PtyExit end = p.WaitExit();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 6);
  EXPECT_EQ(p.Output().find('\x1b'), std::string::npos);
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 5);
  EXPECT_EQ(p.CursorColumn(), 1);
  EXPECT_TRUE(ModesRestored(p));
  EXPECT_EQ(p.LogBytes(), log);
}

// ---------------------------------------------------------------------------------------------
// The terminal's size.

bool SizeNoticeShown(const PtyProgram& p) { return p.RowText(1).find("80 columns") != std::string::npos; }

TEST(Menu, SmallTerminalShowsNoticeThenFullMenuOnceLargeEnough) {
  PtyOptions options;
  options.rows = 24;
  PtyProgram p(options);
  ASSERT_TRUE(Await(p, [&] { return SizeNoticeShown(p); }, "the size notice"));
  EXPECT_NE(p.Output().find("\x1b[8;25;80t"), std::string::npos);

  p.Resize(25, 80);
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu(14)));

  // Smaller again and back: the notice, then the whole menu; the resize request went once.
  p.Resize(25, 60);
  ASSERT_TRUE(Await(p, [&] { return SizeNoticeShown(p); }, "the size notice again"));
  p.Resize(25, 80);
  ASSERT_TRUE(AwaitMenu(p));
  EXPECT_TRUE(Shows(p, Menu(14)));
  const std::string& output = p.Output();
  const std::size_t first = output.find("\x1b[8;25;80t");
  EXPECT_EQ(output.find("\x1b[8;25;80t", first + 1), std::string::npos);
  p.Send("q");
  EXPECT_EQ(p.WaitExit().status, 0);
}

TEST(Menu, ResizeWhileWaitingRedrawsInFull) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  const std::size_t before = p.Output().size();
  p.Resize(30, 100);
  ASSERT_TRUE(p.WaitForKeyWait());
  // A full redraw: at least every non-blank cell of the menu went out again.
  EXPECT_GT(p.Output().size() - before, std::size_t{36 * 14});
  EXPECT_TRUE(Shows(p, Menu(14)));
}

// ---------------------------------------------------------------------------------------------
// The cost of drawing.

TEST(Menu, FirstFrameAndRedrawCost) {
  PtyProgram p;
  ASSERT_TRUE(AwaitMenu(p));
  const std::size_t firstFrame = p.Output().size();

  // The notice and back to the menu, twice; each step's bytes.
  std::vector<std::size_t> steps;
  for (int round = 0; round < 2; ++round) {
    std::size_t before = p.Output().size();
    p.Send("s");
    ASSERT_TRUE(AwaitNotice(p));
    steps.push_back(p.Output().size() - before);
    before = p.Output().size();
    p.Send("x");
    ASSERT_TRUE(AwaitMenu(p));
    steps.push_back(p.Output().size() - before);
  }
  std::printf("[ bytes    ] first menu frame %zu; notice %zu, menu again %zu; notice %zu, menu again %zu\n",
              firstFrame, steps[0], steps[1], steps[2], steps[3]);
  RecordProperty("first_frame_bytes", static_cast<int>(firstFrame));
  RecordProperty("first_redraw_bytes", static_cast<int>(steps[1]));
  RecordProperty("second_redraw_bytes", static_cast<int>(steps[3]));
  EXPECT_TRUE(Shows(p, Menu()));
  // 2000 cells with a few dozen colour changes.
  EXPECT_LT(firstFrame, std::size_t{6000});
  // The notice is 51 cells; the redraws set every cell as the first frame did, so only the
  // notice's cells change back. (The first redraw also changes the unseen foreground of the
  // blank cells: the terminal is not sent those.)
  for (const std::size_t step : steps) EXPECT_LT(step, std::size_t{200});
}

}  // namespace
}  // namespace countylog::testing
