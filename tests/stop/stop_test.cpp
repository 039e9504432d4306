/*
 * Checks how a run ends through Stop: what is written, whether open files are closed, whether a
 * key is awaited, and the exit status. Each Stop test puts a Stop over a console double, triggers
 * one ending inside EndStatus, which yields the status, and then reads the double's text and
 * counters. The Stop tests build their expected report with FatalReport itself, so its wording is
 * pinned only by the first test, against literal text.
 */
#include <gtest/gtest.h>

#include <source_location>

#include "recording_stop_console.h"
#include "stop/stop.h"

namespace countylog {
namespace {

using testing::EndStatus;
using testing::RecordingStopConsole;

class FakeFile final : public RecordFileHandle {
 public:
  // Registers itself at once, so the Stop must be built first and outlive the file. CloseQuietly
  // unregisters again, which means the stop's set of open files changes while the stop is closing
  // them.
  explicit FakeFile(Stop& stop) : stop_(stop) { stop_.RegisterOpenFile(this); }
  void CloseQuietly() override {
    ++closes;
    stop_.UnregisterOpenFile(this);
  }
  int closes = 0;

 private:
  Stop& stop_;
};

TEST(FatalReport, ExactLineForEveryMessage) {
  const auto here = std::source_location::current();
  const std::string location = FormatLocation(here);
  struct Case {
    int number;
    const char* message;
  } cases[] = {
      {5, "Illegal function call"}, {6, "Overflow"},         {7, "Out of memory"},
      {14, "Out of string space"},  {25, "Device fault"},    {57, "Device I/O error"},
      {61, "Disk full"},            {62, "Input past end of file"},
      {63, "Bad record number"},    {67, "Too many files"},  {68, "Device unavailable"},
      {70, "Permission denied"},    {71, "Disk not ready"},  {72, "Disk-media error"},
      {75, "Path/File access error"}, {76, "Path not found"}, {1, "Unprintable error"},
      {255, "Unprintable error"},
  };
  for (const auto& c : cases) {
    // Numbers without a message of their own, here 1 and 255, must give "Unprintable error" in the
    // same frame as the others.
    EXPECT_EQ(FatalReport(c.number, here),
              std::string("\r\n") + c.message + " in module LOG-B    at address " + location + "\r\n");
  }
}

TEST(FatalReport, LocationIsFileNumberAndLineInHex) {
  // This test file is not one of the program's sources: segment 0.
  const auto here = std::source_location::current();
  char expected[16];
  std::snprintf(expected, sizeof expected, "0000:%04X", here.line());
  EXPECT_EQ(FormatLocation(here), expected);
  // Numbers start at 1, and 0 means not listed. The last case ends in "main.cpp" as well, so a
  // bare suffix match would wrongly number it.
  EXPECT_EQ(SourceFileNumber("/x/src/main.cpp"), 1);
  EXPECT_EQ(SourceFileNumber("/x/src/log/log_file.cpp"), 2);
  EXPECT_EQ(SourceFileNumber("/x/src/notmain.cpp"), 0);
}

TEST(Stop, FatalErrorReportsClosesFilesWaitsAndEndsWithItsNumber) {
  RecordingStopConsole console(/*bothConsole=*/true);
  Stop stop(console);
  FakeFile file(stop);
  const auto where = std::source_location::current();
  // The location is passed in so that the expected report can be built from the same one.
  EXPECT_EQ(EndStatus([&] { stop.FatalError(71, where); }), 71);
  EXPECT_EQ(file.closes, 1);
  EXPECT_EQ(console.output, FatalReport(71, where) + "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(console.discards, 1);
  EXPECT_EQ(console.keyWaits, 1);
  EXPECT_EQ(console.handBacks, 1);
}

TEST(Stop, NoKeyWaitUnlessBothStreamsAreTheConsole) {
  RecordingStopConsole console(/*bothConsole=*/false);
  Stop stop(console);
  const auto where = std::source_location::current();
  EXPECT_EQ(EndStatus([&] { stop.FatalError(61, where); }), 61);
  EXPECT_EQ(console.output, FatalReport(61, where));
  EXPECT_EQ(console.keyWaits, 0);
  EXPECT_EQ(console.handBacks, 1);
}

TEST(Stop, BreakWritesBreakWithoutLineBreaksAndEndsWith130) {
  RecordingStopConsole redirected(false);
  Stop quiet(redirected);
  FakeFile file(quiet);
  // 130 is 128 plus 2, the shell's status for an interrupt. Type-ahead is discarded even though
  // this console is redirected.
  EXPECT_EQ(EndStatus([&] { quiet.BreakStop(); }), 130);
  EXPECT_EQ(redirected.output, "*Break*");
  EXPECT_EQ(redirected.discards, 1);
  EXPECT_EQ(file.closes, 1);

  RecordingStopConsole console(true);
  Stop stop(console);
  EXPECT_EQ(EndStatus([&] { stop.BreakStop(); }), 130);
  EXPECT_EQ(console.output, "*Break*\r\nHit any key to return to system\r\n");
  EXPECT_EQ(console.keyWaits, 1);
}

TEST(Stop, EndRunClosesFilesSilentlyWithStatusZero) {
  RecordingStopConsole console(true);
  Stop stop(console);
  FakeFile file(stop);
  EXPECT_EQ(EndStatus([&] { stop.EndRun(); }), 0);
  EXPECT_EQ(console.output, "");
  EXPECT_EQ(console.keyWaits, 0);
  EXPECT_EQ(file.closes, 1);
  EXPECT_EQ(console.handBacks, 1);
}

// A failure inside the stop (the key wait cut by a signal, say) ends the run at once,
// keeping the first status and still handing the console back.
class FailingWaitConsole final : public StopConsole {
 public:
  // Holds a reference to the pointer because the console must exist before the Stop that takes it.
  // The test fills the pointer in afterwards, before any wait can use it.
  explicit FailingWaitConsole(Stop*& stop) : stop_(stop) {}
  void WriteOutput(std::string_view text) override { output += text; }
  bool BothConsole() override { return true; }
  void Pause() override {}
  void DiscardTypeAhead() override {}
  void WaitAnyKey() override { stop_->EndBySignal(143); }
  void HandBack() override { ++handBacks; }
  std::string output;
  int handBacks = 0;

 private:
  Stop*& stop_;
};

TEST(Stop, FailureInsideTheStopKeepsTheFirstStatus) {
  Stop* stopPointer = nullptr;
  FailingWaitConsole console(stopPointer);
  Stop stop(console);
  stopPointer = &stop;
  // The wait asks for 143 while 57 is already under way, and 57 must win.
  EXPECT_EQ(EndStatus([&] { stop.FatalError(57); }), 57);
  EXPECT_EQ(console.handBacks, 1);
}

}  // namespace
}  // namespace countylog
