// Ends from outside while the program works: SIGTERM, SIGHUP and the terminal closing under it,
// at each kind of wait. Each must end the run at once, hand the terminal back and keep the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "expected_screens.h"
#include "log_bytes.h"
#include "program_steps.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Every run starts with one record in the log, so that the Search screen opens.
const std::string kFirstRecord = Record("ADAMS-OH", "K8AA", "PORTSMOUTH", 40, "CW");
// The record the LaterRecord place adds in full before the end comes.
const std::string kAddedRecord = Record("LEE-FL", "W4LEE", "FORT MYERS", 20, "SSB");

bool AwaitText(PtyProgram& program, int row, int column, std::string_view text) {
  return program.WaitForText(row, column, text);
}

bool AwaitPrompt(PtyProgram& program, const Prompt& prompt, std::string_view typed = "") {
  return program.WaitForText(prompt.row, prompt.column, prompt.With(typed));
}

// ---------------------------------------------------------------------------------------------
// Where the end finds the program.

struct Place {
  const char* name;
  // Brings the program there; false when it did not get there.
  std::function<bool(PtyProgram&)> reach;
  // The log the run must leave: the records added before the end, whole.
  std::string logAfter;
  // What stays on the screen: the text typed so far, at its cell.
  int row;
  int column;
  std::string shown;
  bool menu = false;  // the whole menu's picture stays
};

bool ReachMenu(PtyProgram& program) { return AwaitText(program, 16, 22, kSelectKey); }

bool ReachCountyMidLine(PtyProgram& program) {
  if (!ReachMenu(program)) return false;
  program.Send("a");
  if (!AwaitPrompt(program, kCountyPrompt)) return false;
  program.Send("JACK");
  return AwaitPrompt(program, kCountyPrompt, "JACK");
}

bool ReachSearchPrompt(PtyProgram& program) {
  if (!ReachMenu(program)) return false;
  program.Send("s");
  if (!AwaitPrompt(program, kSearch)) return false;
  program.Send("ADA");
  return AwaitPrompt(program, kSearch, "ADA");
}

bool ReachLaterRecordMidLine(PtyProgram& program) {
  if (!ReachMenu(program)) return false;
  program.Send("a");
  if (!AwaitPrompt(program, kCountyPrompt)) return false;
  program.Send("LEE-FL\rW4LEE\rFORT MYERS\r20\rSSB\r");
  // The question comes once the record is in the file.
  if (!AwaitPrompt(program, kQuestionPrompt)) return false;
  program.Send("y");
  if (!program.WaitUntil([&] { return program.Text(kQuestionPrompt.row, kQuestionPrompt.column, 5) == "     "; })) {
    return false;
  }
  program.Send("MAR");
  return AwaitPrompt(program, kCountyPrompt, "MAR");
}

const Place kPlaces[] = {
    {"AtMenu", ReachMenu, kFirstRecord, 16, 22, std::string(kSelectKey), true},
    {"CountyMidLine", ReachCountyMidLine, kFirstRecord, kCountyPrompt.row, kCountyPrompt.column,
     kCountyPrompt.With("JACK")},
    {"SearchPrompt", ReachSearchPrompt, kFirstRecord, kSearch.row, kSearch.column, kSearch.With("ADA")},
    {"LaterRecordMidLine", ReachLaterRecordMidLine, kFirstRecord + kAddedRecord, kCountyPrompt.row,
     kCountyPrompt.column, kCountyPrompt.With("MAR")},
};

// What ends the run.
struct Ending {
  const char* name;
  int signal;  // sent to the process; 0: the terminal's master side is closed instead
  int status;  // the exit status it must give
};
void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

const Ending kEndings[] = {
    {"Terminate", SIGTERM, 128 + SIGTERM},
    {"Hangup", SIGHUP, 128 + SIGHUP},
    {"MasterClosed", 0, 128 + SIGHUP},
};

struct EndCase {
  Place place;
  Ending ending;
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.ending.name << " " << c.place.name; }

std::vector<EndCase> AllCases() {
  std::vector<EndCase> cases;
  for (const Ending& ending : kEndings) {
    for (const Place& place : kPlaces) cases.push_back({place, ending});
  }
  return cases;
}

class EndFromOutside : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndFromOutside, EndsAtOnceHandsTerminalBackAndKeepsLog) {
  const Place& place = GetParam().place;
  const Ending& ending = GetParam().ending;
  PtyOptions options;
  options.logBytes = kFirstRecord;
  PtyProgram program(options);
  ASSERT_TRUE(place.reach(program)) << program.Dump();
  ASSERT_TRUE(program.WaitForKeyWait()) << program.Dump();
  ASSERT_TRUE(program.TerminalModes());
  ASSERT_NE(ModeDifferences(*program.TerminalModes(), program.ModesAtStart()), "")
      << "the terminal should be raw while the program runs";

  const auto start = Clock::now();
  if (ending.signal != 0) {
    program.Signal(ending.signal);
  } else {
    program.CloseMaster();
  }
  const bool ended = program.WaitUntil([&] { return !program.Running(); }, 5s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  const PtyExit exit = program.WaitExit();

  ASSERT_TRUE(ended) << "still running 5 s after the end\n" << program.Dump();
  EXPECT_LT(took, 1000ms);
  EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
  EXPECT_EQ(exit.status, ending.status);
  EXPECT_LT(exit.cpuSeconds, 0.5) << "spinning";
  EXPECT_EQ(program.LogBytes(), std::optional<std::string>(place.logAfter));

  if (ending.signal == 0) return;  // no terminal left to look at
  // The cells stay as they were: the typed text, no "*Break*" or report after it.
  EXPECT_EQ(program.Text(place.row, place.column, static_cast<int>(place.shown.size())),
            place.shown)
      << program.Dump();
  EXPECT_EQ(program.Output().find("*Break*"), std::string::npos);
  if (place.menu) {
    EXPECT_TRUE(Shows(program, Menu(14)));
  }
  EXPECT_TRUE(program.CursorVisible()) << program.Dump();
  EXPECT_EQ(program.Screen().CursorShape(), VtermScreen::Shape::Block);  // the default, not the editor's
  EXPECT_TRUE(program.PenIsDefault());
  EXPECT_NE(program.Output().rfind("\x1b[0 q"), std::string::npos);
  ASSERT_TRUE(program.TerminalModes());
  EXPECT_EQ(ModeDifferences(*program.TerminalModes(), program.ModesAtStart()), "");
}

INSTANTIATE_TEST_SUITE_P(Places, EndFromOutside, ::testing::ValuesIn(AllCases()), [](const auto& testInfo) {
  return std::string(testInfo.param.ending.name) + "_" + testInfo.param.place.name;
});

// ---------------------------------------------------------------------------------------------
// A terminal that stopped reading (a frozen window, a stalled connection): the program's
// output fills the terminal's buffer and its write blocks. An end must still end it.

// Whether the process is blocked in write(2) now.
bool InWrite(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  in >> number;
  return in && number == SYS_write;
}

// Polls without reading the terminal: reading would let the blocked write go on.
bool WaitWithoutReading(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class StalledTerminal : public ::testing::TestWithParam<Ending> {};

TEST_P(StalledTerminal, EndStillEndsTheRunPromptly) {
  PtyProgram program;
  ASSERT_TRUE(ReachMenu(program)) << program.Dump();
  // Every resize redraws in full; nobody reads the terminal any more.
  bool blocked = false;
  for (int i = 0; i < 400 && !blocked; ++i) {
    program.Resize(25 + i % 2, 80);
    blocked = WaitWithoutReading([&] { return InWrite(program.Pid()); }, 20ms);
  }
  ASSERT_TRUE(blocked) << "the program's output never filled the terminal";
  ASSERT_TRUE(WaitWithoutReading([&] { return InWrite(program.Pid()); }, 200ms));

  const auto start = Clock::now();
  program.Signal(GetParam().signal);
  const bool ended = WaitWithoutReading([&] { return !program.Running(); }, 5s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  const PtyExit exit = program.WaitExit();

  ASSERT_TRUE(ended) << "still running 5 s after the end, blocked on the terminal";
  EXPECT_LT(took, 1000ms);
  EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
  EXPECT_EQ(exit.status, GetParam().status);
  EXPECT_LT(exit.cpuSeconds, 0.5) << "spinning";
  ASSERT_TRUE(program.TerminalModes());
  EXPECT_EQ(ModeDifferences(*program.TerminalModes(), program.ModesAtStart()), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, StalledTerminal,
                         ::testing::Values(kEndings[0], kEndings[1]),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---------------------------------------------------------------------------------------------
// A crash signal still hands the terminal back, and ends the run as the crash it is.

struct CrashCase {
  const char* name;
  int signal;
};
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

class CrashSignal : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashSignal, RestoresTheTerminal) {
  PtyProgram program;
  ASSERT_TRUE(AwaitMenu(program));
  program.Signal(GetParam().signal);
  const PtyExit exit = program.WaitExit(3s);
  EXPECT_EQ(exit.signal, GetParam().signal);
  EXPECT_TRUE(program.CursorVisible());
  EXPECT_TRUE(program.PenIsDefault());
  EXPECT_TRUE(ModesRestored(program));
}

// (The sanitizers take SIGSEGV, SIGBUS and SIGFPE for themselves.)
INSTANTIATE_TEST_SUITE_P(Signals, CrashSignal,
                         ::testing::Values(CrashCase{"Abort", SIGABRT}, CrashCase{"IllegalInstruction", SIGILL},
                                           CrashCase{"CpuLimit", SIGXCPU}, CrashCase{"User1", SIGUSR1}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace countylog::testing
