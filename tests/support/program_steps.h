// The steps a user takes through the built program on a terminal, each waiting by condition for
// the screen it leads to: the menu, an input at its cell, the question, a notice, a break's wait.
#pragma once

#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "expected_screens.h"
#include "pty_harness.h"

namespace countylog::testing {

// Waits for the condition, then for the program to wait for its next key (the frame complete).
::testing::AssertionResult Await(PtyProgram& program, const std::function<bool()>& condition,
                                 std::string_view what);
// The finished menu, no notice on it, the cursor hidden.
::testing::AssertionResult AwaitMenu(PtyProgram& program);
// The line input waiting at a cell, its cursor the overwrite underline, and `also` true.
::testing::AssertionResult AwaitInput(PtyProgram& program, int row, int column,
                                      const std::function<bool()>& also = {});
// The line input waiting where the prompt's typed text starts.
::testing::AssertionResult AwaitInput(PtyProgram& program, const Prompt& prompt,
                                      const std::function<bool()>& also = {});
// The line input waiting `past` cells after the prompt's typed text starts.
::testing::AssertionResult AwaitInput(PtyProgram& program, const Prompt& prompt, int past,
                                      const std::function<bool()>& also = {});
// The same in insert mode: the cursor a block.
::testing::AssertionResult AwaitInsertInput(PtyProgram& program, int row, int column,
                                            const std::function<bool()>& also = {});
::testing::AssertionResult AwaitInsertInput(PtyProgram& program, const Prompt& prompt, int past,
                                            const std::function<bool()>& also = {});
// `length` cells of the prompt's typed text, from `past` cells after its start.
std::string FieldText(const PtyProgram& program, const Prompt& prompt, int length, int past = 0);
// The question "Add another [Y/N]? " waiting for its key.
::testing::AssertionResult AwaitQuestion(PtyProgram& program);
// A notice's "Press any key to continue." waiting for its key.
::testing::AssertionResult AwaitNotice(PtyProgram& program);
// "Hit any key to return to system" on `row` and the program past its pause, in the key wait.
::testing::AssertionResult AwaitBreakWait(PtyProgram& program, int row);
// Bells rung up to `bells` and the program waiting again with no more of them.
::testing::AssertionResult AwaitBells(PtyProgram& program, int bells);

// From the menu: A, and the County input on the fresh Add Counties screen.
void OpenAdd(PtyProgram& program, std::string_view key = "a");
// From the menu: S, and the input after the Search screen's first prompt.
void OpenSearch(PtyProgram& program, std::string_view key = "s");

// One line typed with Enter, and the input that follows it (row 0: the question comes next).
struct Entry {
  Entry(std::string line, int row, int column) : typed(std::move(line)), nextRow(row), nextColumn(column) {}
  Entry(std::string line, const Prompt& next) : Entry(std::move(line), next.row, next.input) {}
  // The question comes next.
  Entry(std::string line) : Entry(std::move(line), 0, 0) {}
  Entry(const char* line) : Entry(std::string(line)) {}

  std::string typed;
  int nextRow = 0;
  int nextColumn = 0;
};
void EnterLines(PtyProgram& program, const std::vector<Entry>& entries);
// From the County input: Enter, then the later prompts on their rows with these lines (blank
// when not given), then N at the question and the menu again.
void FinishRecord(PtyProgram& program, const std::vector<std::string>& laterLines = {});
// Q at the menu: status 0, the cleared screen in background 11, the cursor at the top left, the
// terminal's pen and modes as they were.
void QuitFromMenu(PtyProgram& program);

// The differences between two sets of terminal modes, by name; empty when they agree.
std::string ModeDifferences(const struct termios& now, const struct termios& start);
// The terminal's modes as they were before the program started.
bool ModesRestored(const PtyProgram& program);

// The cells of rows `from` to `to` that are not blanks on `background`, described; empty when none.
std::string NonBlankCells(const PtyProgram& program, int from, int to, int background = 3);

PtyOptions WithLog(std::string bytes);
// `count` copies of one record.
std::string Records(int count);
std::string Trimmed(std::string text);
std::string Padded(std::string text, std::size_t width);

}  // namespace countylog::testing
