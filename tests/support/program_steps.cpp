/*
 * Drives the program through a pseudo-terminal: steps send keys, then wait until the screen shows
 * the expected state and the program is waiting for a key again. The Await functions build on
 * Await and return a result for the caller to assert, with a screen dump when the wait fails. The
 * steps that return void use ASSERT macros, which leave only the function they stand in, so a
 * caller that must stop has to check for a fatal failure itself.
 */
#include "program_steps.h"

#include <algorithm>
#include <chrono>

#include "log_bytes.h"

namespace countylog::testing {

::testing::AssertionResult Await(PtyProgram& p, const std::function<bool()>& condition, std::string_view what) {
  // The condition must hold once the program waits again: it may have held before the last
  // keys were taken.
  const auto deadline = std::chrono::steady_clock::now() + kPtyTimeout;
  // A condition can hold on the old screen while sent keys are still being handled. So it is
  // waited for, then the key wait, then it is tested again; if the screen has moved on meanwhile,
  // another round starts against the same deadline.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms || !p.WaitUntil(condition, left)) {
      return ::testing::AssertionFailure() << "never came: " << what << "\n" << p.Dump();
    }
    if (!p.WaitForKeyWait(std::max(left, 1ms))) {
      return ::testing::AssertionFailure() << "no key wait after: " << what << "\n" << p.Dump();
    }
    if (condition()) return ::testing::AssertionSuccess();
  }
}

::testing::AssertionResult AwaitMenu(PtyProgram& p) {
  return Await(p, [&] {
    // The blank at row 23, column 25 is where AwaitNotice finds its text, so a menu with the
    // notice still up does not count.
    return !p.CursorVisible() && p.Text(16, 22, 16) == kSelectKey && p.Code(18, 54) == 188 &&
           p.Text(12, 23, 20) == "(Q)uit Return to Dos" && p.Text(23, 25, 1) == " ";
  }, "the menu");
}

namespace {

::testing::AssertionResult AwaitShape(PtyProgram& p, int row, int column, const std::function<bool()>& also,
                                      VtermScreen::Shape shape) {
  auto result = Await(p, [&] {
    // An empty function is allowed for also and means no further condition.
    return p.CursorVisible() && p.CursorRow() == row && p.CursorColumn() == column && (!also || also());
  }, "input at " + std::to_string(row) + "," + std::to_string(column));
  // Tested after the wait and not inside it, so a wrong shape is reported at once under its own
  // message instead of running into the timeout.
  if (result && p.Screen().CursorShape() != shape) {
    return ::testing::AssertionFailure() << "the input cursor has the other shape\n" << p.Dump();
  }
  return result;
}

}  // namespace

::testing::AssertionResult AwaitInput(PtyProgram& p, int row, int column, const std::function<bool()>& also) {
  return AwaitShape(p, row, column, also, VtermScreen::Shape::Underline);
}

::testing::AssertionResult AwaitInput(PtyProgram& p, const Prompt& prompt, const std::function<bool()>& also) {
  return AwaitInput(p, prompt.row, prompt.input, also);
}

::testing::AssertionResult AwaitInput(PtyProgram& p, const Prompt& prompt, int past,
                                      const std::function<bool()>& also) {
  // past counts cells from the start of the input: with input at column 30, a past of 3 expects
  // the cursor at column 33.
  return AwaitInput(p, prompt.row, prompt.input + past, also);
}

::testing::AssertionResult AwaitInsertInput(PtyProgram& p, int row, int column, const std::function<bool()>& also) {
  return AwaitShape(p, row, column, also, VtermScreen::Shape::Block);
}

::testing::AssertionResult AwaitInsertInput(PtyProgram& p, const Prompt& prompt, int past,
                                            const std::function<bool()>& also) {
  return AwaitInsertInput(p, prompt.row, prompt.input + past, also);
}

std::string FieldText(const PtyProgram& p, const Prompt& prompt, int length, int past) {
  return p.Text(prompt.row, prompt.input + past, length);
}

::testing::AssertionResult AwaitQuestion(PtyProgram& p) {
  return Await(p, [&] {
    return !p.CursorVisible() && PromptShown(p, kQuestionPrompt);
  }, "Add another");
}

::testing::AssertionResult AwaitNotice(PtyProgram& p) {
  return Await(p, [&] { return p.Text(23, 25, 26) == kPressAnyKey; }, "the notice");
}

::testing::AssertionResult AwaitBreakWait(PtyProgram& p, int row) {
  return Await(p, [&] { return p.Text(row, 1, 31) == kBreakWait; }, "the break's key wait");
}

::testing::AssertionResult AwaitBells(PtyProgram& p, int bells) {
  // Waiting for at least the wanted number lets one bell too many end the wait and be reported
  // with its count. Bells that ring after the wait has ended are not seen here.
  auto result = Await(p, [&] { return p.Bells() >= bells; }, std::to_string(bells) + " bells");
  if (result && p.Bells() != bells) {
    return ::testing::AssertionFailure() << p.Bells() << " bells, want " << bells;
  }
  return result;
}

void OpenAdd(PtyProgram& p, std::string_view key) {
  p.Send(key);
  ASSERT_TRUE(AwaitInput(p, kCountyPrompt, [&] {
    // The question prompt's first five cells must be blank, so a question left from the previous
    // record does not pass for a fresh form.
    return p.Text(10, 25, 40) == kBanner && p.Text(kQuestionPrompt.row, kQuestionPrompt.column, 5) == "     ";
  }));
}

void OpenSearch(PtyProgram& p, std::string_view key) {
  p.Send(key);
  ASSERT_TRUE(AwaitInput(p, kSearch, [&] { return PromptShown(p, kSearch); }));
}

void EnterLines(PtyProgram& p, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    SCOPED_TRACE("typed: " + e.typed);
    p.Send(e.typed + "\r");
    // A nextRow of 0 stands for no further input line: the question is expected instead.
    if (e.nextRow == 0) {
      ASSERT_TRUE(AwaitQuestion(p));
    } else {
      ASSERT_TRUE(AwaitInput(p, e.nextRow, e.nextColumn));
    }
  }
}

void FinishRecord(PtyProgram& p, const std::vector<std::string>& laterLines) {
  // The first entry stands for the County line and gives only the place where the cursor goes
  // next; its text is not sent from here.
  std::vector<Entry> entries{{"", kAddPrompts[1]}};
  for (std::size_t i = 1; i < kAddPrompts.size(); ++i) {
    // Prompt i takes line i - 1, and missing lines are sent empty: with one later line given, the
    // second prompt gets it and the rest get Enter alone.
    const std::string line = i - 1 < laterLines.size() ? laterLines[i - 1] : "";
    if (i + 1 < kAddPrompts.size()) {
      entries.push_back({line, kAddPrompts[i + 1]});
    } else {
      entries.push_back({line});
    }
  }
  // The County line is already typed: its Enter alone.
  p.Send("\r");
  ASSERT_TRUE(AwaitInput(p, entries[0].nextRow, entries[0].nextColumn));
  EnterLines(p, std::vector<Entry>(entries.begin() + 1, entries.end()));
  // Answers the question that the last line led to, which brings back the menu.
  p.Send("n");
  ASSERT_TRUE(AwaitMenu(p));
}

void QuitFromMenu(PtyProgram& p) {
  p.Send("Q");
  const PtyExit end = p.WaitExit();
  // Fatal, because the status means something only after a normal exit. The checks below are not,
  // so one run reports all that differ.
  ASSERT_TRUE(end.exited) << p.Dump();
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(Shows(p, Picture(11)));
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(p.CursorRow(), 1);
  EXPECT_EQ(p.CursorColumn(), 1);
  EXPECT_TRUE(p.PenIsDefault());
  EXPECT_TRUE(ModesRestored(p));
}

std::string ModeDifferences(const struct termios& now, const struct termios& start) {
  struct Flag {
    const char* name;
    // A pointer to member lets one table cover flags from different words of termios.
    tcflag_t termios::*field;
    tcflag_t bit;
  };
  static constexpr Flag kFlags[] = {
      {"ECHO", &termios::c_lflag, ECHO},     {"ICANON", &termios::c_lflag, ICANON},
      {"ISIG", &termios::c_lflag, ISIG},     {"IEXTEN", &termios::c_lflag, IEXTEN},
      {"ECHOE", &termios::c_lflag, ECHOE},   {"ECHOK", &termios::c_lflag, ECHOK},
      {"IXON", &termios::c_iflag, IXON},     {"ICRNL", &termios::c_iflag, ICRNL},
      {"BRKINT", &termios::c_iflag, BRKINT}, {"OPOST", &termios::c_oflag, OPOST},
      {"ONLCR", &termios::c_oflag, ONLCR},
  };
  std::string report;
  for (const Flag& flag : kFlags) {
    if (((now.*flag.field) & flag.bit) != ((start.*flag.field) & flag.bit)) {
      report += std::string(flag.name) + ((now.*flag.field & flag.bit) != 0 ? " on " : " off ");
    }
  }
  // The whole words are compared too, so a changed bit that the table does not name still shows.
  // With only ECHO turned off the report is "ECHO off c_lflag ".
  if (now.c_iflag != start.c_iflag) report += "c_iflag ";
  if (now.c_oflag != start.c_oflag) report += "c_oflag ";
  if (now.c_cflag != start.c_cflag) report += "c_cflag ";
  if (now.c_lflag != start.c_lflag) report += "c_lflag ";
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (now.c_cc[i] != start.c_cc[i]) report += "c_cc[" + std::to_string(i) + "] ";
  }
  return report;
}

bool ModesRestored(const PtyProgram& p) {
  const auto now = p.TerminalModes();
  // Modes that cannot be read count as not restored.
  return now && ModeDifferences(*now, p.ModesAtStart()).empty();
}

std::string NonBlankCells(const PtyProgram& p, int from, int to, int background) {
  std::string report;
  for (int row = from; row <= to; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // Only code 32 on the given background passes; a cell reporting code 0 or 255 is listed.
      if (p.Code(row, column) == 32 && p.Background(row, column) == background) continue;
      // Appended piece by piece: g++ 12 at -O3 takes the chain of temporaries for an overlapping copy.
      report += '(';
      report += std::to_string(row);
      report += ',';
      report += std::to_string(column);
      report += ") code ";
      report += std::to_string(p.Code(row, column));
      report += " background ";
      report += std::to_string(p.Background(row, column));
      report += '\n';
      // Stops after the cell that takes the report past 400 characters, so a full screen does not
      // flood the failure message.
      if (report.size() > 400) return report;
    }
  }
  return report;
}

PtyOptions WithLog(std::string bytes) {
  PtyOptions options;
  options.logBytes = std::move(bytes);
  return options;
}

std::string Records(int count) {
  const std::string record = Record("ADAMS-MS", "W5AA", "NATCHEZ", 40, "SSB");
  std::string bytes;
  // Each record is 58 bytes, so Records(3) gives 174 bytes of identical records.
  bytes.reserve(record.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) bytes += record;
  return bytes;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Padded(std::string text, std::size_t width) {
  // Also cuts: "ABC" at width 2 becomes "AB".
  text.resize(width, ' ');
  return text;
}

}  // namespace countylog::testing
