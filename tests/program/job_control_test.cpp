// Stopped and continued from outside: while stopped the terminal is the shell's, as after the
// end of a run; once continued the program takes it again and draws its whole screen.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "expected_screens.h"
#include "log_bytes.h"
#include "program_steps.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

// The process state letter from /proc: 'T' while stopped.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

bool IsRaw(const struct termios& modes) {
  return (modes.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (modes.c_iflag & (IXON | ICRNL)) == 0 &&
         (modes.c_oflag & OPOST) == 0;
}

// Every cell as the terminal shows it: character and colours (a blank shows no foreground).
std::vector<std::string> CellsAndColours(const PtyProgram& program) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) {
    std::string line = program.RowText(row) + "|";
    for (int column = 1; column <= 80; ++column) {
      const bool blank = program.Character(row, column) == U' ';
      line += (blank ? std::string("-") : std::to_string(program.Foreground(row, column))) + "/" +
              std::to_string(program.Background(row, column)) + (program.Blink(row, column) ? "b" : "") + " ";
    }
    rows.push_back(line);
  }
  return rows;
}

// While the program is stopped, what a shell does with the terminal: prints over the screen.
void ScribbleOnTerminal(pid_t pid) {
  char path[64];
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/0";
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
  ASSERT_GT(n, 0);
  path[n] = '\0';
  const int fd = ::open(path, O_WRONLY | O_NOCTTY);
  ASSERT_GE(fd, 0) << path;
  const std::string_view text = "\x1b[H\x1b[2J\x1b[41m[1]+  Stopped                 countylog\r\n$ fg\r\n";
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

struct StopCase {
  const char* name;
  int signal;       // what stops the program
  bool handsBack;   // the terminal is the shell's while stopped
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopAndContinue : public ::testing::TestWithParam<StopCase> {
 protected:
  // Stops the program, checks the terminal while it is stopped, lets a shell print over the
  // screen, continues it and waits for the screen as it was before the stop.
  void StopScribbleContinue(PtyProgram& program) {
    const std::vector<std::string> before = CellsAndColours(program);
    const bool cursorShown = program.CursorVisible();
    const VtermScreen::Shape shape = program.Screen().CursorShape();

    const std::size_t sent = program.Output().size();
    program.Signal(GetParam().signal);
    ASSERT_TRUE(program.WaitUntil([&] { return ProcessState(program.Pid()) == 'T'; })) << "not stopped";
    ASSERT_TRUE(program.TerminalModes());
    if (GetParam().handsBack) {
      // The stopped program writes no more, but what it wrote before it stopped reaches this
      // side of the terminal a moment later.
      program.WaitUntil([&] {
        return program.Output().find("\x1b[0 q", sent) != std::string::npos && program.CursorVisible() &&
               program.Screen().CursorShape() == VtermScreen::Shape::Block && program.PenIsDefault();
      });
      EXPECT_TRUE(ModesRestored(program));
      EXPECT_TRUE(program.CursorVisible());
      EXPECT_EQ(program.Screen().CursorShape(), VtermScreen::Shape::Block);
      EXPECT_TRUE(program.PenIsDefault());
      EXPECT_NE(program.Output().find("\x1b[0 q", sent), std::string::npos);
      EXPECT_EQ(CellsAndColours(program), before) << "the cells stay as they were\n" << program.Dump();
    } else {
      EXPECT_TRUE(IsRaw(*program.TerminalModes()));  // nothing could be done about SIGSTOP
    }

    ScribbleOnTerminal(program.Pid());
    ASSERT_TRUE(program.WaitUntil([&] { return program.RowText(1).find("Stopped") != std::string::npos; }));
    EXPECT_EQ(ProcessState(program.Pid()), 'T');  // still stopped: it drew nothing over the shell

    program.Signal(SIGCONT);
    EXPECT_TRUE(program.WaitUntil([&] { return CellsAndColours(program) == before; })) << program.Dump();
    ASSERT_TRUE(program.WaitForKeyWait()) << program.Dump();
    const std::vector<std::string> after = CellsAndColours(program);
    for (std::size_t row = 0; row < before.size(); ++row) {
      EXPECT_EQ(after[row], before[row]) << "row " << row + 1;
    }
    EXPECT_EQ(program.CursorVisible(), cursorShown);
    EXPECT_EQ(program.Screen().CursorShape(), shape);
    ASSERT_TRUE(program.TerminalModes());
    EXPECT_TRUE(IsRaw(*program.TerminalModes()));
  }
};

TEST_P(StopAndContinue, AtMenuThenKeysWorkAndQuitEndsNormally) {
  PtyProgram program;
  ASSERT_TRUE(AwaitMenu(program));
  StopScribbleContinue(program);

  // The empty log's notice and back: keys reach the program again.
  program.Send("s");
  ASSERT_TRUE(AwaitNotice(program));
  program.Send("x");
  ASSERT_TRUE(AwaitMenu(program));
  QuitFromMenu(program);
}

TEST_P(StopAndContinue, MidLineTheLineGoesOnAndItsRecordIsStoredWhole) {
  PtyProgram program;
  ASSERT_TRUE(AwaitMenu(program));
  program.Send("a");
  ASSERT_TRUE(AwaitInput(program, kCountyPrompt));
  program.Send("JACK");
  ASSERT_TRUE(AwaitInput(program, kCountyPrompt, 4));
  StopScribbleContinue(program);

  program.Send("SON-MS\rK5ABC\rJACKSON\r20\rSSB\r");
  ASSERT_TRUE(AwaitQuestion(program));
  EXPECT_TRUE(ShowsPrompt(program, kCountyPrompt, "JACKSON-MS"));
  program.Send("n");
  ASSERT_TRUE(AwaitMenu(program));
  QuitFromMenu(program);
  EXPECT_EQ(program.LogBytes(), Record("JACKSON-MS", "K5ABC", "JACKSON", 20, "SSB"));
}

INSTANTIATE_TEST_SUITE_P(Stops, StopAndContinue,
                         ::testing::Values(StopCase{"TerminalStop", SIGTSTP, true},
                                           StopCase{"StopFromOutside", SIGSTOP, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A stop that an end follows: the end wins, the terminal is handed back once, for good.
TEST(JobControl, TerminateWhileStoppedEndsTheRunAtContinue) {
  PtyProgram program;
  ASSERT_TRUE(AwaitMenu(program));
  program.Signal(SIGTSTP);
  ASSERT_TRUE(program.WaitUntil([&] { return ProcessState(program.Pid()) == 'T'; }));
  program.Signal(SIGTERM);  // pending until the program runs again
  program.Signal(SIGCONT);
  const PtyExit exit = program.WaitExit(3s);
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 128 + SIGTERM);
  EXPECT_TRUE(program.CursorVisible());
  EXPECT_TRUE(program.PenIsDefault());
  EXPECT_TRUE(ModesRestored(program));
}

// The window closed while the program is stopped: the hang-up continues it, and it ends.
TEST(JobControl, TerminalClosedWhileStoppedEndsTheRun) {
  PtyProgram program;
  ASSERT_TRUE(AwaitMenu(program));
  program.Signal(SIGTSTP);
  ASSERT_TRUE(program.WaitUntil([&] { return ProcessState(program.Pid()) == 'T'; }));
  program.CloseMaster();
  const PtyExit exit = program.WaitExit(3s);
  EXPECT_FALSE(exit.timedOut);
  EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
  EXPECT_EQ(exit.status, 128 + SIGHUP);
  EXPECT_LT(exit.cpuSeconds, 0.5);
}

}  // namespace
}  // namespace countylog::testing
