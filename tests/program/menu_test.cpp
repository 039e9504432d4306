// The program on a terminal: the main menu as the user sees it, its keys, and how a run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <array>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "pty_harness.h"

namespace countylog::testing {
namespace {

constexpr int kRecordSize = 58;

// What one cell of the menu should show.
struct ExpectedCell {
  int code = 32;
  int foreground = 0;
  int background = 7;
};

using ExpectedScreen = std::array<std::array<ExpectedCell, 80>, 25>;

void PutText(ExpectedScreen& screen, int row, int column, std::string_view text, int foreground,
             int background) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    screen[row - 1][column - 1 + i] = {static_cast<unsigned char>(text[i]), foreground, background};
  }
}

// The finished menu: background 15 (shown as 7), the box in 0 on 11 (shown as 0 on 3),
// the shadow in background 0, the two red lines. The clear and the shadow keep the foreground
// from before: 14 (from the start-up's 14 on 1) on the first pass, 0 (from 0 on 11) later;
// -1 where only the blanks' backgrounds count.
ExpectedScreen ExpectedMenu(int foreground = 14) {
  ExpectedScreen screen{};
  for (auto& row : screen) {
    for (ExpectedCell& cell : row) cell.foreground = foreground;
  }
  for (int row = 6; row <= 19; ++row) {
    for (int column = 26; column <= 59; ++column) screen[row - 1][column - 1] = {32, foreground, 0};
  }
  for (int row = 5; row <= 18; ++row) {
    for (int column = 19; column <= 54; ++column) {
      int code = 32;
      const bool edgeRow = row == 5 || row == 18;
      const bool edgeColumn = column == 19 || column == 54;
      if (edgeRow && edgeColumn) {
        code = row == 5 ? (column == 19 ? 201 : 187) : (column == 19 ? 200 : 188);
      } else if (edgeRow) {
        code = 205;
      } else if (edgeColumn) {
        code = 186;
      }
      screen[row - 1][column - 1] = {code, 0, 3};
    }
  }
  PutText(screen, 10, 23, "(A)dd Counties", 0, 3);
  PutText(screen, 6, 29, " VESTRAMOLIDANE", 0, 3);
  PutText(screen, 7, 35, "LOG", 0, 3);
  PutText(screen, 8, 31, " MAIN MENU", 0, 3);
  PutText(screen, 11, 23, "(S)earch For Counties", 0, 3);
  PutText(screen, 12, 23, "(Q)uit Return to Dos", 0, 3);
  PutText(screen, 14, 23, "BE SURE YOUR CAPS LOCK IS ON", 4, 3);
  PutText(screen, 16, 22, " Select a key...", 4, 3);
  return screen;
}

// The cells that differ from the expected screen, the first few of them described.
std::string Differences(const PtyProgram& program, const ExpectedScreen& expected) {
  std::string report;
  int count = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const ExpectedCell& want = expected[row - 1][column - 1];
      const int code = program.Code(row, column);
      const int foreground = program.Foreground(row, column);
      const int background = program.Background(row, column);
      const bool blink = program.Blink(row, column);
      if (code == want.code && background == want.background && !blink &&
          (want.foreground < 0 || foreground == want.foreground)) {
        continue;
      }
      if (++count <= 8) {
        report += "(" + std::to_string(row) + "," + std::to_string(column) + "): code " +
                  std::to_string(code) + " want " + std::to_string(want.code) + ", colours " +
                  std::to_string(foreground) + " on " + std::to_string(background) + " want " +
                  std::to_string(want.foreground) + " on " + std::to_string(want.background) +
                  (blink ? ", blinking" : "") + "\n";
      }
    }
  }
  if (count > 0) report += std::to_string(count) + " cells differ\n";
  return report;
}

bool MenuShown(const PtyProgram& program) {
  return program.Text(16, 22, 16) == " Select a key..." && program.Text(12, 23, 20) == "(Q)uit Return to Dos";
}

void WaitForMenu(PtyProgram& program) {
  ASSERT_TRUE(program.WaitUntil([&] { return MenuShown(program); })) << program.Dump();
  program.Settle(100ms);
}

bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Test names from the cases' own names.
constexpr auto ParamName = [](const auto& testInfo) { return std::string(testInfo.param.name); };

// ---------------------------------------------------------------------------------------------

struct ColorModeCase {
  const char* name;
  std::optional<std::string> colorTerm;
  CellColor::Kind kind;  // how the program's colours reach the terminal
};
void PrintTo(const ColorModeCase& c, std::ostream* out) { *out << c.name; }


class MenuColors : public ::testing::TestWithParam<ColorModeCase> {};

TEST_P(MenuColors, MenuIsDrawnCellByCell) {
  PtyOptions options;
  options.Set("COLORTERM", GetParam().colorTerm);
  PtyProgram program(options);
  WaitForMenu(program);

  EXPECT_EQ(Differences(program, ExpectedMenu()), "") << program.Dump();
  EXPECT_EQ(program.Text(5, 19, 3), "╔══");
  EXPECT_EQ(program.Text(18, 52, 3), "══╝");
  EXPECT_EQ(program.Text(9, 19, 1), "║");
  EXPECT_EQ(program.Text(18, 19, 1), "╚");
  EXPECT_EQ(program.Text(5, 54, 1), "╗");
  // The line end after " Select a key..." left the cursor, hidden, at row 17, column 1.
  EXPECT_FALSE(program.CursorVisible());
  EXPECT_EQ(program.CursorRow(), 17);
  EXPECT_EQ(program.CursorColumn(), 1);
  // Every colour the program set arrives in the form of the mode, never as the default.
  for (const auto& [row, column] : {std::pair{1, 1}, {6, 55}, {14, 23}, {10, 24}, {19, 40}}) {
    EXPECT_EQ(program.BackgroundColor(row, column).kind, GetParam().kind) << row << "," << column;
  }
  EXPECT_EQ(program.ForegroundColor(14, 23).kind, GetParam().kind);
  EXPECT_EQ(program.ForegroundColor(10, 23).kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MenuColors,
    ::testing::Values(ColorModeCase{"TrueColor", "truecolor", CellColor::Kind::Rgb},
                      ColorModeCase{"TwentyFourBit", "24bit", CellColor::Kind::Rgb},
                      ColorModeCase{"Ansi16", std::nullopt, CellColor::Kind::Indexed}),
    ParamName);

TEST(Menu, IgnoredKeysChangeNothingAndSendNothing) {
  PtyProgram program;
  WaitForMenu(program);
  const std::size_t before = program.Output().size();

  // Letters, digits, Enter, Esc, Tab, Backspace, arrows, F1, Alt-x, Ctrl-C, a UTF-8 letter.
  for (const char* key : {"x", "Z", "1", "\r", "\x1b", "\t", "\x7f", " ", "\x1b[A", "\x1b[D", "\x1bOP",
                          "\x1b[11~", "\x1bx", "\x03", "\x1a", "\xc3\xa9", "\x1b[1;5C"}) {
    program.Send(key);
    program.Settle(60ms);
  }
  // Ctrl-Break: a SIGINT is a key like the others here.
  program.Signal(SIGINT);
  program.Settle(150ms);

  EXPECT_TRUE(program.Running());
  EXPECT_EQ(program.Output().size(), before) << "bytes sent for keys the menu ignores";
  EXPECT_EQ(Differences(program, ExpectedMenu()), "") << program.Dump();

  // Still listening.
  program.Send("q");
  const PtyExit exit = program.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
}

struct QuitCase {
  const char* name;
  const char* key;
};
void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }


class MenuQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(MenuQuit, LeavesClearedCyanScreenAndTerminalAsFound) {
  PtyProgram program;
  WaitForMenu(program);
  program.Send(GetParam().key);
  const PtyExit exit = program.WaitExit();

  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(program.LogBytes(), std::optional<std::string>(""));
  // Every cell blanked in the colours of the clear, 4 on 11.
  int wrong = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      wrong += program.Code(row, column) != 32 || program.Foreground(row, column) != 4 ||
               program.Background(row, column) != 3;
    }
  }
  EXPECT_EQ(wrong, 0) << program.Dump();
  EXPECT_EQ(program.CursorRow(), 1);
  EXPECT_EQ(program.CursorColumn(), 1);
  EXPECT_TRUE(program.CursorVisible());
  // Later output in the terminal's own colours, the cursor in its own shape.
  EXPECT_TRUE(program.PenIsDefault());
  const std::string& output = program.Output();
  const std::string tail = output.substr(output.size() > 64 ? output.size() - 64 : 0);
  EXPECT_TRUE(tail.find("\x1b[0 q") != std::string::npos || tail.find("\x1b[ q") != std::string::npos);
  ASSERT_TRUE(program.TerminalModes());
  EXPECT_TRUE(SameModes(*program.TerminalModes(), program.ModesAtStart()));
  EXPECT_NE(output.find("\x1b[2J"), std::string::npos);  // the takeover cleared the terminal
  EXPECT_EQ(output.find("\x1b[?1049h"), std::string::npos);  // on the normal screen
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuQuit,
                         ::testing::Values(QuitCase{"Capital", "Q"}, QuitCase{"Small", "q"}),
                         ParamName);

class MenuEmptyLogSearch : public ::testing::TestWithParam<QuitCase> {};

TEST_P(MenuEmptyLogSearch, ShowsNoticeAndAnyKeyRedrawsMenu) {
  PtyProgram program;
  WaitForMenu(program);
  program.Send(GetParam().key);
  ASSERT_TRUE(program.WaitForText(23, 25, "Press any key to continue.")) << program.Dump();
  program.Settle(100ms);

  ExpectedScreen withNotice = ExpectedMenu();
  PutText(withNotice, 22, 25, "No Counties in file yet. ", 4, 7);
  PutText(withNotice, 23, 25, "Press any key to continue.", 4, 7);
  EXPECT_EQ(Differences(program, withNotice), "") << program.Dump();
  EXPECT_FALSE(program.CursorVisible());

  // An extended key is a key too. The menu again: its blanks now carry the notice's last
  // foreground, 0, which no eye sees and the terminal is not sent; only backgrounds count.
  program.Send("\x1b[B");
  ASSERT_TRUE(program.WaitUntil([&] { return program.Text(23, 25, 5) == "     "; })) << program.Dump();
  program.Settle(100ms);
  EXPECT_EQ(Differences(program, ExpectedMenu(-1)), "") << program.Dump();
  EXPECT_EQ(program.LogBytes(), std::optional<std::string>(""));
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuEmptyLogSearch,
                         ::testing::Values(QuitCase{"Capital", "S"}, QuitCase{"Small", "s"}),
                         ParamName);

class MenuAdd : public ::testing::TestWithParam<QuitCase> {};

TEST_P(MenuAdd, OpensAddCountiesScreen) {
  PtyProgram program;
  WaitForMenu(program);
  program.Send(GetParam().key);
  EXPECT_TRUE(program.WaitForText(10, 25, "  TYPE COUNTY LIKE THIS ==> JACKSON-MS  ")) << program.Dump();
  EXPECT_TRUE(program.WaitForText(11, 25, "County: ")) << program.Dump();
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuAdd,
                         ::testing::Values(QuitCase{"Capital", "A"}, QuitCase{"Small", "a"}),
                         ParamName);

TEST(Menu, TooManyRecordsReportOverflowAsPlainTextAndWaitForKey) {
  PtyOptions options;
  const std::string log((32767 + 1) * std::size_t{kRecordSize}, ' ');
  options.logBytes = log;
  PtyProgram program(options);

  ASSERT_TRUE(program.WaitForText(4, 1, "Hit any key to return to system")) << program.Dump();
  const std::regex report("Overflow in module LOG-B    at address [0-9A-F]{4}:[0-9A-F]{4} *");
  EXPECT_TRUE(std::regex_match(program.RowText(2), report)) << program.Dump();
  // Nothing but text: the screen was never taken over.
  EXPECT_EQ(program.Output().find('\x1b'), std::string::npos);
  program.Settle(300ms);  // past the pause: keys typed during it are thrown away
  EXPECT_TRUE(program.Running());

  program.Send("x");
  const PtyExit exit = program.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 6);
  EXPECT_EQ(program.Output().find('\x1b'), std::string::npos);
  EXPECT_EQ(program.LogBytes(), log);
  ASSERT_TRUE(program.TerminalModes());
  EXPECT_TRUE(SameModes(*program.TerminalModes(), program.ModesAtStart()));
}

// ---------------------------------------------------------------------------------------------
// Ends from outside.

struct SignalCase {
  const char* name;
  int signal;
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }


class MenuSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(MenuSignal, EndsPromptlyAndHandsTerminalBack) {
  PtyProgram program;
  WaitForMenu(program);
  ASSERT_FALSE(SameModes(*program.TerminalModes(), program.ModesAtStart()));  // raw while it runs

  program.Signal(GetParam().signal);
  const PtyExit exit = program.WaitExit(3s);
  EXPECT_FALSE(exit.timedOut);
  EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
  EXPECT_EQ(exit.status, 128 + GetParam().signal);  // an interrupted run is no success
  EXPECT_TRUE(program.CursorVisible());
  ASSERT_TRUE(program.TerminalModes());
  const struct termios modes = *program.TerminalModes();
  EXPECT_TRUE(SameModes(modes, program.ModesAtStart()));
  EXPECT_NE(modes.c_lflag & ECHO, 0u);
  EXPECT_NE(modes.c_lflag & ICANON, 0u);
  // The cells stay as they were.
  EXPECT_EQ(Differences(program, ExpectedMenu()), "") << program.Dump();
  EXPECT_EQ(program.LogBytes(), std::optional<std::string>(""));
}

INSTANTIATE_TEST_SUITE_P(Signals, MenuSignal,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM}, SignalCase{"Hangup", SIGHUP}),
                         ParamName);

TEST(Menu, TerminalClosedUnderProgramEndsItWithoutSpinning) {
  PtyProgram program;
  WaitForMenu(program);
  program.CloseMaster();
  const PtyExit exit = program.WaitExit(3s);
  EXPECT_FALSE(exit.timedOut);
  EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
  EXPECT_EQ(exit.status, 128 + SIGHUP);
  EXPECT_LT(exit.cpuSeconds, 1.0);
  EXPECT_EQ(program.LogBytes(), std::optional<std::string>(""));
}

class MenuCrash : public ::testing::TestWithParam<SignalCase> {};

TEST_P(MenuCrash, CrashSignalRestoresTerminal) {
  PtyProgram program;
  WaitForMenu(program);
  program.Signal(GetParam().signal);
  const PtyExit exit = program.WaitExit(3s);
  EXPECT_EQ(exit.signal, GetParam().signal);  // the crash still ends the run as a crash
  EXPECT_TRUE(program.CursorVisible());
  EXPECT_TRUE(program.PenIsDefault());
  ASSERT_TRUE(program.TerminalModes());
  EXPECT_TRUE(SameModes(*program.TerminalModes(), program.ModesAtStart()));
}

// (The sanitizers take SIGSEGV, SIGBUS and SIGFPE for themselves.)
INSTANTIATE_TEST_SUITE_P(Signals, MenuCrash,
                         ::testing::Values(SignalCase{"Abort", SIGABRT}, SignalCase{"IllegalInstruction", SIGILL},
                                           SignalCase{"CpuLimit", SIGXCPU}, SignalCase{"User1", SIGUSR1}),
                         ParamName);

// A SIGINT is Ctrl-Break: at the line input it ends the run with "*Break*".
TEST(Menu, InterruptAtPromptIsBreak) {
  PtyProgram program;
  WaitForMenu(program);
  program.Send("a");
  ASSERT_TRUE(program.WaitForText(11, 25, "County: ")) << program.Dump();
  program.Send("JACK");
  ASSERT_TRUE(program.WaitForText(11, 33, "JACK")) << program.Dump();
  program.Signal(SIGINT);
  ASSERT_TRUE(program.WaitForText(11, 33, "JACK*Break*")) << program.Dump();
  ASSERT_TRUE(program.WaitUntil([&] {
    for (int row = 12; row <= 25; ++row) {
      if (program.RowText(row).find("Hit any key to return to system") != std::string::npos) return true;
    }
    return false;
  })) << program.Dump();
  program.Settle(300ms);
  program.Send(" ");
  const PtyExit exit = program.WaitExit();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 130);
  EXPECT_EQ(program.LogBytes(), std::optional<std::string>(""));
  EXPECT_TRUE(program.CursorVisible());
  EXPECT_TRUE(SameModes(*program.TerminalModes(), program.ModesAtStart()));
}

// Standard output redirected: the screen goes to the controlling terminal, a report to the file.
TEST(Menu, RedirectedOutputDrawsOnControllingTerminal) {
  PtyOptions options;
  options.redirectStdout = true;
  PtyProgram program(options);
  WaitForMenu(program);
  EXPECT_EQ(Differences(program, ExpectedMenu()), "") << program.Dump();
  program.Send("q");
  const PtyExit exit = program.WaitExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(program.StdoutBytes(), "");
  EXPECT_TRUE(SameModes(*program.TerminalModes(), program.ModesAtStart()));
}

TEST(Menu, RedirectedOutputTakesReportWithoutKeyWait) {
  PtyOptions options;
  options.redirectStdout = true;
  options.logBytes = std::string((32767 + 1) * std::size_t{kRecordSize}, 'x');
  PtyProgram program(options);
  const PtyExit exit = program.WaitExit();  // no key is sent: there must be no wait
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 6);
  const std::regex report("\r\nOverflow in module LOG-B    at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  EXPECT_TRUE(std::regex_match(program.StdoutBytes(), report)) << program.StdoutBytes();
  EXPECT_EQ(program.Output(), "");  // nothing ever reached the terminal
}

// Standard input redirected: one byte a key, the terminal's modes never touched.
TEST(Menu, RedirectedInputDrawsAndReadsBytesAsKeys) {
  PtyOptions options;
  options.stdinBytes = std::string("x\x1b[Bs");  // ESC [ B are three keys here, none of them A
  PtyProgram program(options);
  ASSERT_TRUE(program.WaitForText(23, 25, "Press any key to continue.")) << program.Dump();
  // The end of the input ends the run normally at the notice's key wait.
  const PtyExit exit = program.WaitExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_TRUE(program.CursorVisible());
  EXPECT_TRUE(program.PenIsDefault());
  EXPECT_TRUE(SameModes(*program.TerminalModes(), program.ModesAtStart()));
}

// ---------------------------------------------------------------------------------------------
// The terminal's size.

TEST(Menu, SmallTerminalShowsNoticeThenFullMenuOnceLargeEnough) {
  PtyOptions options;
  options.rows = 24;
  options.columns = 80;
  PtyProgram program(options);
  ASSERT_TRUE(program.WaitUntil([&] { return program.RowText(1).find("80 columns") != std::string::npos; }))
      << program.Dump();
  program.Settle(100ms);
  EXPECT_NE(program.Output().find("\x1b[8;25;80t"), std::string::npos);

  program.Resize(25, 80);
  ASSERT_TRUE(program.WaitUntil([&] { return MenuShown(program); })) << program.Dump();
  program.Settle(100ms);
  EXPECT_EQ(Differences(program, ExpectedMenu()), "") << program.Dump();

  // Smaller again and back: the notice, then the whole menu; the resize request went once.
  program.Resize(25, 60);
  ASSERT_TRUE(program.WaitUntil([&] { return program.RowText(1).find("80 columns") != std::string::npos; }))
      << program.Dump();
  program.Resize(25, 80);
  ASSERT_TRUE(program.WaitUntil([&] { return MenuShown(program); })) << program.Dump();
  program.Settle(100ms);
  EXPECT_EQ(Differences(program, ExpectedMenu()), "") << program.Dump();
  const std::string& output = program.Output();
  const std::size_t first = output.find("\x1b[8;25;80t");
  EXPECT_EQ(output.find("\x1b[8;25;80t", first + 1), std::string::npos);

  program.Send("q");
  EXPECT_EQ(program.WaitExit().status, 0);
}

TEST(Menu, ResizeWhileWaitingRedrawsInFull) {
  PtyProgram program;
  WaitForMenu(program);
  const std::size_t before = program.Output().size();
  program.Resize(30, 100);
  program.Settle(200ms);
  // A full redraw: at least every non-blank cell of the menu went out again.
  EXPECT_GT(program.Output().size() - before, std::size_t{36 * 14});
  EXPECT_EQ(Differences(program, ExpectedMenu()), "") << program.Dump();
}

// ---------------------------------------------------------------------------------------------
// The cost of drawing.

TEST(Menu, FirstFrameAndRedrawCost) {
  PtyProgram program;
  WaitForMenu(program);
  const std::size_t firstFrame = program.Output().size();

  // The notice and back to the menu, twice; each step's bytes.
  std::vector<std::size_t> steps;
  for (int round = 0; round < 2; ++round) {
    std::size_t before = program.Output().size();
    program.Send("s");
    ASSERT_TRUE(program.WaitForText(23, 25, "Press any key to continue.")) << program.Dump();
    program.Settle(100ms);
    steps.push_back(program.Output().size() - before);
    before = program.Output().size();
    program.Send("x");
    ASSERT_TRUE(program.WaitUntil([&] { return program.Text(23, 25, 5) == "     "; })) << program.Dump();
    program.Settle(100ms);
    steps.push_back(program.Output().size() - before);
  }
  std::printf("[ bytes    ] first menu frame %zu; notice %zu, menu again %zu; notice %zu, menu again %zu\n",
              firstFrame, steps[0], steps[1], steps[2], steps[3]);
  RecordProperty("first_frame_bytes", static_cast<int>(firstFrame));
  RecordProperty("first_redraw_bytes", static_cast<int>(steps[1]));
  RecordProperty("second_redraw_bytes", static_cast<int>(steps[3]));
  EXPECT_EQ(Differences(program, ExpectedMenu(-1)), "") << program.Dump();
  // 2000 cells with a few dozen colour changes.
  EXPECT_LT(firstFrame, std::size_t{6000});
  // The notice is 51 cells; the second redraw sets every cell as the first redraw did, so only
  // the notice's cells change back.
  // The first redraw also changes the unseen foreground of the blank cells (the menu's first
  // clear was under 14 on 1, later ones under 0 on 11): the terminal is not sent those.
  for (const std::size_t step : steps) EXPECT_LT(step, std::size_t{200});
}

// ---------------------------------------------------------------------------------------------
// Without a terminal.

struct PlainCase {
  const char* name;
  const char* input;
};
void PrintTo(const PlainCase& c, std::ostream* out) { *out << c.name; }


class WithoutTerminal : public ::testing::TestWithParam<PlainCase> {};

TEST_P(WithoutTerminal, RedirectedInputEndsRunNormally) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("countylog-plain-" + std::to_string(::getpid()));
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  const PlainRun run = RunWithoutTerminal(directory, GetParam().input);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");  // the screen is kept in memory only
  EXPECT_TRUE(std::filesystem::exists(directory / "COU.DAT"));
  EXPECT_EQ(std::filesystem::file_size(directory / "COU.DAT"), 0u);
  std::filesystem::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(Inputs, WithoutTerminal,
                         ::testing::Values(PlainCase{"Quit", "q"}, PlainCase{"IgnoredKeysThenQuit", "x\x1b[B\r1q"},
                                           PlainCase{"EndOfInput", ""}, PlainCase{"EndOfInputAfterKeys", "zz"}),
                         ParamName);

}  // namespace
}  // namespace countylog::testing
